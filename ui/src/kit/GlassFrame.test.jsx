import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import GlassFrame, { glassClipPath, glassEdgeImage, glassLayerStyles, resolveEdgeColor } from './GlassFrame.jsx';

afterEach(() => {
  cleanup();
  document.documentElement.removeAttribute('style');
});

const layers = (container) => {
  const frame = container.firstChild;
  const [bg, border, content] = frame.children;
  return { frame, bg, border, content };
};

describe('glass edge image', () => {
  it.each([
    [30, 'white', 90, 'M0 30 L30 0 L60 0 L90 30 L90 60 L60 90 L30 90 L0 60 Z'],
    [10, '#ff4444', 30, 'M0 10 L10 0 L20 0 L30 10 L30 20 L20 30 L10 30 L0 20 Z'],
    [20, 'var(--primary)', 60, 'M0 20 L20 0 L40 0 L60 20 L60 40 L40 60 L20 60 L0 40 Z'],
  ])('bevel %i, colour %s: a %i px octagon outline, percent-encoded', (bevel, color, side, path) => {
    const uri = glassEdgeImage(bevel, color);
    expect(uri.startsWith('data:image/svg+xml,')).toBe(true);
    const encoded = uri.slice('data:image/svg+xml,'.length);
    expect(encoded).not.toMatch(/[<>"# ]/);
    const doc = new DOMParser().parseFromString(decodeURIComponent(encoded), 'image/svg+xml');
    const svg = doc.documentElement;
    expect([svg.getAttribute('width'), svg.getAttribute('height')]).toEqual([`${side}`, `${side}`]);
    expect(svg.getAttribute('viewBox')).toBe(`0 0 ${side} ${side}`);
    const paths = svg.getElementsByTagName('path');
    expect(paths).toHaveLength(1);
    expect(paths[0].getAttribute('d')).toBe(path);
    expect(paths[0].getAttribute('fill')).toBe('none');
    expect(paths[0].getAttribute('stroke')).toBe(color);
    expect(paths[0].getAttribute('stroke-width')).toBe('2');
  });

  it.each([
    ['#ff4444', '#ff4444'],
    ['var(--primary)', '#a855f7'],
    ['var( --primary , red )', '#a855f7'],
    ['var(--undeclared, var(--primary))', '#a855f7'],
    ['var(--undeclared, #ff4444)', '#ff4444'],
    ['var(--undeclared)', 'var(--undeclared)'],
  ])('draws the edge colour %s as %s, reading custom properties from the document root', (color, drawn) => {
    document.documentElement.style.setProperty('--primary', '#a855f7');
    expect(resolveEdgeColor(color)).toBe(drawn);
  });

  it('cuts only the top-left and bottom-right corners of the fill', () => {
    expect(glassClipPath(15)).toBe('polygon(0 15px, 15px 0, 100% 0, 100% calc(100% - 15px), calc(100% - 15px) 100%, 0 100%)');
  });
});

describe('GlassFrame', () => {
  it('renders the three layers with the defaults: bevel 30, 10 % white glass, 16 px blur, white edge at var(--border-opacity, 0.1)', () => {
    const { container } = render(<GlassFrame>inside</GlassFrame>);
    const { frame, bg, border, content } = layers(container);
    expect(frame.className).toBe('glass-frame-container');
    expect([bg.className, border.className, content.className]).toEqual(['glass-frame-bg', 'glass-frame-border', 'glass-frame-content']);
    expect(content.textContent).toBe('inside');
    expect(bg.style.background).toBe('rgba(255, 255, 255, var(--glass-opacity, 0.1))');
    expect(bg.style.clipPath).toBe(glassClipPath(30));
    expect(border.style.borderImageSource).toBe(`url("${glassEdgeImage(30, 'white')}")`);
    expect(border.style.borderImageSlice).toBe('30');
    expect(border.style.borderImageWidth).toBe('1px');
    expect(border.style.opacity).toBe('var(--border-opacity, 0.1)');
    expect(glassLayerStyles({ bevel: 30, opacity: 0.1, blur: 16, style: {}, borderColor: 'white' }).background.backdropFilter).toBe(
      'blur(var(--glass-blur, 16px))',
    );
  });

  it('takes the frame values of a selected build card', () => {
    document.documentElement.style.setProperty('--primary', '#a855f7');
    const onClick = vi.fn();
    const { container } = render(
      <GlassFrame className="profile-frame active" bevel={20} opacity={0.05} blur={10} borderColor="var(--primary)" borderOpacity={0.8} onClick={onClick} title="tip" />,
    );
    const { frame, bg, border } = layers(container);
    expect(frame.className).toBe('glass-frame-container profile-frame active');
    expect(frame.title).toBe('tip');
    expect(bg.style.background).toBe('rgba(255, 255, 255, var(--glass-opacity, 0.05))');
    expect(border.style.opacity).toBe('0.8');
    expect(border.style.borderImageSource).toBe(`url("${glassEdgeImage(20, '#a855f7')}")`);
    fireEvent.click(frame);
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it('uses backgroundColor instead of the variable glass fill, and a border opacity of 0 as given', () => {
    const { container } = render(<GlassFrame backgroundColor="rgba(255, 0, 0, 0.2)" borderOpacity={0} />);
    const { bg, border } = layers(container);
    expect(bg.style.background).toBe('rgba(255, 0, 0, 0.2)');
    expect(border.style.opacity).toBe('0');
  });

  it('lets the caller style win over the fixed container values', () => {
    const { container } = render(<GlassFrame style={{ display: 'block', position: 'absolute', width: 420 }} />);
    const { frame } = layers(container);
    expect(frame.style.display).toBe('block');
    expect(frame.style.position).toBe('absolute');
    expect(frame.style.width).toBe('420px');
  });

  it.each([
    ['no style', {}, { display: 'block', flexDirection: 'column', flex: 'none', height: 'auto', width: 'auto' }],
    ['a height', { height: 350 }, { display: 'block', flexDirection: 'column', flex: 1, height: '100%', width: 'auto' }],
    ['a maxHeight', { maxHeight: 400 }, { display: 'block', flexDirection: 'column', flex: 1, height: 'auto', width: 'auto' }],
    ['flex display and a width', { display: 'flex', width: 420 }, { display: 'flex', flexDirection: 'column', flex: 'none', height: 'auto', width: '100%' }],
    ['flex row with its own flex', { display: 'flex', flexDirection: 'row', flex: 2, height: 64 }, { display: 'flex', flexDirection: 'row', flex: 2, height: '100%', width: 'auto' }],
    ['grid display', { display: 'grid' }, { display: 'block', flexDirection: 'column', flex: 'none', height: 'auto', width: 'auto' }],
  ])('content layer with %s', (_, style, expected) => {
    const { content } = glassLayerStyles({ bevel: 30, opacity: 0.1, blur: 16, style, borderColor: 'white' });
    expect(content).toEqual({ position: 'relative', zIndex: 2, ...expected });
  });
});
