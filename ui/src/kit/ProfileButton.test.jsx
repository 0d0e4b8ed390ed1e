import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import ProfileButton from './ProfileButton.jsx';

afterEach(cleanup);

const visibleLayers = (button) => [...button.querySelectorAll(':scope > .btn-layer')].map((layer) => layer.classList.contains('visible'));
const fills = (layer) => [...layer.querySelectorAll('path')].map((path) => path.getAttribute('fill'));
const gradient = (button, fill) => button.querySelector(fill.slice(4, -1));

describe('ProfileButton', () => {
  it('defaults to a "button" with the account-page caption and the default drawing', () => {
    const { container } = render(<ProfileButton />);
    const button = container.firstChild;
    expect([button.type, button.className, button.getAttribute('style')]).toEqual(['button', 'profile-custom-btn default', null]);
    expect(button.querySelector('.profile-btn-text').textContent).toBe('ЛИЧНЫЙ КАБИНЕТ');
    expect(button.querySelector('.profile-btn-icon')).toBeNull();
  });

  it.each([
    // variant, layers, outline viewBox and height, pieces per layer
    ['default', [true, false], '0 0 243 54', '54', 3],
    ['back', [true], '0 0 190 54', '54', 3],
    ['settings', [true], '0 0 188 43', '43', 1],
    ['ghost', [], null, null, 0],
  ])('variant %s draws its layers', (variant, layers, viewBox, height, pieces) => {
    const { container } = render(<ProfileButton variant={variant} text="X" />);
    const button = container.firstChild;
    expect(button.className).toBe(`profile-custom-btn ${variant}`);
    expect(visibleLayers(button)).toEqual(layers);
    expect(button.querySelector('.profile-btn-text').textContent).toBe('X');
    const outline = button.querySelector('.btn-layer svg');
    if (!viewBox) return expect(outline).toBeNull();
    expect([outline.getAttribute('viewBox'), outline.getAttribute('height'), outline.getAttribute('width')]).toEqual([viewBox, height, '100%']);
    expect(outline.getAttribute('preserveAspectRatio')).toBe('none');
    expect(button.querySelectorAll('.btn-layer')[0].querySelectorAll('.svg-element')).toHaveLength(pieces);
  });

  it('cross-fades the default layers on hover, the hover layer drawing outline, right and left accent', () => {
    const { container } = render(<ProfileButton />);
    const button = container.firstChild;
    const [normal, hover] = button.querySelectorAll('.btn-layer');
    const stops = (fill) => [...gradient(button, fill).querySelectorAll('stop')].map((s) => s.getAttribute('stop-color'));
    expect(stops(fills(normal)[0])).toEqual(['#5E4C74', '#0F0624', '#5E4C74']);
    expect(stops(fills(hover)[0])).toEqual(['#76549F', '#2A1359', '#76549F']);
    expect([...hover.querySelectorAll('svg')].map((svg) => svg.getAttribute('viewBox'))).toEqual(['0 0 243 54', '0 0 38 45', '0 0 15 53']);

    fireEvent.mouseEnter(button);
    expect(visibleLayers(button)).toEqual([false, true]);
    fireEvent.mouseLeave(button);
    expect(visibleLayers(button)).toEqual([true, false]);
  });

  it('back variant: only its outline fill opacity follows the pointer', () => {
    const { container } = render(<ProfileButton variant="back" width={190} className="play-btn" text="ИГРАТЬ" />);
    const button = container.firstChild;
    expect(button.className).toBe('profile-custom-btn back play-btn');
    expect(button.style.width).toBe('190px');
    const outline = () => button.querySelector('path');
    expect(outline().getAttribute('fill-opacity')).toBe('0.3');
    fireEvent.mouseEnter(button);
    expect(outline().getAttribute('fill-opacity')).toBe('0.5');
    expect(visibleLayers(button)).toEqual([true]);
  });

  it('settings variant strokes with a fading violet gradient and bevelled joins', () => {
    const { container } = render(<ProfileButton variant="settings" />);
    const path = container.querySelector('path');
    expect([path.getAttribute('fill'), path.getAttribute('stroke-width'), path.getAttribute('stroke-linejoin')]).toEqual(['#3F3B46', '2', 'bevel']);
    const stops = [...gradient(container, path.getAttribute('stroke')).querySelectorAll('stop')];
    expect(stops.map((s) => [s.getAttribute('offset'), s.getAttribute('stop-color'), s.getAttribute('stop-opacity')])).toEqual([
      ['0', '#A870F5', null],
      ['1', '#A870F5', '0'],
    ]);
  });

  it('keeps its hover state while disabled, until pointer moves happen while enabled', () => {
    const onClick = vi.fn();
    const { container, rerender } = render(<ProfileButton onClick={onClick} />);
    const button = container.firstChild;
    fireEvent.mouseEnter(button);
    rerender(<ProfileButton onClick={onClick} disabled />);
    expect(button.className).toBe('profile-custom-btn disabled default');
    expect(button.disabled).toBe(true);
    fireEvent.mouseLeave(button);
    expect(visibleLayers(button)).toEqual([false, true]);
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();

    rerender(<ProfileButton onClick={onClick} />);
    fireEvent.mouseLeave(button);
    expect(visibleLayers(button)).toEqual([true, false]);
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it('shows the icon before the caption and children instead of the text', () => {
    const { container } = render(
      <ProfileButton type="submit" icon={<svg data-icon="sliders" />} text="unused">
        <b>ВОЙТИ</b>
      </ProfileButton>,
    );
    const content = container.querySelector('.profile-btn-content');
    expect(container.firstChild.type).toBe('submit');
    expect([...content.children].map((c) => c.className)).toEqual(['profile-btn-icon', 'profile-btn-text']);
    expect(content.querySelector('.profile-btn-icon svg').dataset.icon).toBe('sliders');
    expect(content.querySelector('.profile-btn-text').innerHTML).toBe('<b>ВОЙТИ</b>');
  });

  it('gives every button its own gradient ids, all of them resolvable', () => {
    const { container } = render(
      <>
        <ProfileButton />
        <ProfileButton />
        <ProfileButton variant="back" />
      </>,
    );
    const ids = [...container.querySelectorAll('linearGradient')].map((g) => g.id);
    expect(new Set(ids).size).toBe(ids.length);
    for (const path of container.querySelectorAll('path')) {
      const paint = [path.getAttribute('fill'), path.getAttribute('stroke')].find((v) => v?.startsWith('url('));
      if (paint) expect(path.closest('svg').querySelector(paint.slice(4, -1))).not.toBeNull();
    }
  });
});
