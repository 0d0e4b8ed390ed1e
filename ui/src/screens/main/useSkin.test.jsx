import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSkin } from './useSkin.js';

let revoked;
beforeEach(() => {
  revoked = [];
  URL.revokeObjectURL = vi.fn((url) => revoked.push(url));
});
afterEach(() => {
  delete URL.revokeObjectURL;
});

describe('useSkin', () => {
  it('releases replaced addresses once a newer one settles, never the one on show', () => {
    const { result, unmount } = renderHook(() => useSkin());
    act(() => {
      result.current.texture('skin', 'blob:s1');
      result.current.texture('cloak', 'blob:c1');
      result.current.texture('skin', 'blob:s2');
      result.current.texture('skin', 'blob:s3');
    });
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

    unmount();
    expect(revoked.sort()).toEqual(['blob:c1', 'blob:s1', 'blob:s2', 'blob:s3']);
  });
});
