import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSkin } from './useSkin.js';

let revoked;
// Bytes behind each fake address: s1 and s2 differ, s3 and s3same are equal.
const bytes = { 'blob:s1': [1], 'blob:s2': [2], 'blob:s3': [3, 3], 'blob:s3same': [3, 3], 'blob:c1': [9] };
beforeEach(() => {
  revoked = [];
  URL.revokeObjectURL = vi.fn((url) => revoked.push(url));
  vi.stubGlobal('fetch', vi.fn(async (url) => ({ arrayBuffer: async () => new Uint8Array(bytes[url]).buffer })));
});
afterEach(() => {
  delete URL.revokeObjectURL;
  vi.unstubAllGlobals();
});

describe('useSkin', () => {
  it('releases replaced addresses once a newer one settles, never the one on show', async () => {
    const { result, unmount } = renderHook(() => useSkin());
    for (const [kind, url] of [['skin', 'blob:s1'], ['cloak', 'blob:c1'], ['skin', 'blob:s2'], ['skin', 'blob:s3']]) {
      await act(() => result.current.texture(kind, url));
    }
    expect(result.current.skinTextureUrl).toBe('blob:s3');
    expect(result.current.cloakTextureUrl).toBe('blob:c1');
    expect(revoked).toEqual([]);

    // The viewer took up s2: s1 goes; s3 is still loading, so s2 stays.
    act(() => result.current.settled('skin', 'blob:s2'));
    expect(revoked).toEqual(['blob:s1']);
    act(() => result.current.settled('skin', 'blob:s3'));
    expect(revoked).toEqual(['blob:s1', 'blob:s2']);
    // A late settle of an address already released changes nothing.
    act(() => result.current.settled('skin', 'blob:s1'));
    expect(revoked).toEqual(['blob:s1', 'blob:s2']);

    // The same picture downloaded again is dropped at once; nothing reloads.
    await act(() => result.current.texture('skin', 'blob:s3same'));
    expect(result.current.skinTextureUrl).toBe('blob:s3');
    expect(revoked.at(-1)).toBe('blob:s3same');
    revoked.pop();

    unmount();
    expect(revoked.sort()).toEqual(['blob:c1', 'blob:s1', 'blob:s2', 'blob:s3']);
  });

  it('drops a download overtaken while its bytes are compared: by a newer one, or by leaving', async () => {
    const { result, unmount } = renderHook(() => useSkin());
    await act(() => result.current.texture('skin', 'blob:s1'));
    // s2 is still being compared when s3 arrives: s3 is shown, s2 released.
    await act(() => Promise.all([result.current.texture('skin', 'blob:s2'), result.current.texture('skin', 'blob:s3')]));
    expect(result.current.skinTextureUrl).toBe('blob:s3');
    expect(revoked).toEqual(['blob:s2']);

    // The screen is left while a download is compared: it is released too.
    const late = result.current.texture('skin', 'blob:c1');
    unmount();
    await act(() => late);
    expect(revoked.sort()).toEqual(['blob:c1', 'blob:s1', 'blob:s2', 'blob:s3']);
  });
});
