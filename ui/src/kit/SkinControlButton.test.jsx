import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import SkinControlButton from './SkinControlButton.jsx';

afterEach(cleanup);

describe('SkinControlButton', () => {
  it.each([
    [{}, 'skin-ctrl-btn'],
    [{ active: true }, 'skin-ctrl-btn active'],
    [{ variant: 'play' }, 'skin-ctrl-btn play-btn'],
    [{ active: true, variant: 'play', className: 'extra' }, 'skin-ctrl-btn active play-btn extra'],
  ])('%o gives the classes "%s"', (props, classes) => {
    const { container } = render(<SkinControlButton {...props}>↻</SkinControlButton>);
    expect(container.firstChild.className).toBe(classes);
  });

  it('shows its glyph and title, reports clicks, and none while disabled', () => {
    const onClick = vi.fn();
    const { container, rerender } = render(<SkinControlButton title="Повернуть" onClick={onClick}>↻</SkinControlButton>);
    const button = container.firstChild;
    expect([button.textContent, button.title]).toEqual(['↻', 'Повернуть']);
    fireEvent.click(button);
    rerender(<SkinControlButton title="Повернуть" onClick={onClick} disabled>↻</SkinControlButton>);
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});
