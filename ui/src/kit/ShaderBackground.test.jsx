import { cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import ShaderBackground from './ShaderBackground.jsx';

afterEach(cleanup);

describe('ShaderBackground without WebGL2', () => {
  beforeEach(() => {
    // jsdom has no canvas contexts at all; report none, as an engine without WebGL2 does.
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  });
  afterEach(() => vi.restoreAllMocks());

  it('shows one full-window canvas with the still background and asks for no frames', () => {
    const raf = vi.spyOn(window, 'requestAnimationFrame');
    const { container } = render(<ShaderBackground />);
    const canvas = container.firstChild;
    expect(container.children).toHaveLength(1);
    expect(canvas.tagName).toBe('CANVAS');
    expect(canvas.className).toBe('shader-bg static');
    expect(HTMLCanvasElement.prototype.getContext).toHaveBeenCalledWith('webgl2');
    expect(raf).not.toHaveBeenCalled();
  });
});
