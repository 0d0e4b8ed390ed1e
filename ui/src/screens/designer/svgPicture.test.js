import { describe, expect, it } from 'vitest';
import { pictureSource } from './svgPicture.js';

const SVG_NS = 'http://www.w3.org/2000/svg';

// The standalone document of the picture as an image of the given size.
function imageDocument(source, width = 4, height = 4) {
  expect(source.kind).toBe('picture');
  const src = source.imageAt(width, height);
  const prefix = 'data:image/svg+xml;charset=utf-8,';
  expect(src.startsWith(prefix)).toBe(true);
  const encoded = src.slice(prefix.length);
  expect(encoded).not.toMatch(/[<>"'# ]/);
  const doc = new DOMParser().parseFromString(decodeURIComponent(encoded), 'image/svg+xml');
  expect(doc.getElementsByTagName('parsererror')).toHaveLength(0);
  expect(doc.documentElement.namespaceURI).toBe(SVG_NS);
  return doc;
}

describe('pasted picture as an image', () => {
  it.each([
    ['a complete document', `<svg xmlns="${SVG_NS}" viewBox="0 0 4 4"><rect width="4" height="4" fill="red"/></svg>`],
    ['no namespace', '<svg viewBox="0 0 4 4"><rect width="4" height="4" fill="red"/></svg>'],
    ['unclosed elements and upper case', '<SVG viewBox="0 0 4 4"><RECT width="4" height="4" fill="red">'],
    ['text and HTML around it', 'copied: <p>icon</p><svg viewBox="0 0 4 4"><rect width="4" height="4" fill="red"/></svg> <b>x</b>'],
    ['an XML declaration and a comment', `<?xml version="1.0"?><!-- c --><svg xmlns="${SVG_NS}" viewBox="0 0 4 4"><rect width="4" height="4" fill="red"/></svg>`],
  ])('%s becomes a well-formed SVG document with the drawing', (_, markup) => {
    const doc = imageDocument(pictureSource(markup));
    expect(doc.documentElement.getAttribute('viewBox')).toBe('0 0 4 4');
    const rect = doc.getElementsByTagNameNS(SVG_NS, 'rect')[0];
    expect(rect.getAttribute('fill')).toBe('red');
  });

  it('keeps linked references in their namespace', () => {
    const doc = imageDocument(pictureSource('<svg><defs><circle id="c" r="2"/></defs><use xlink:href="#c"/></svg>'));
    const use = doc.getElementsByTagNameNS(SVG_NS, 'use')[0];
    expect(use.getAttributeNS('http://www.w3.org/1999/xlink', 'href')).toBe('#c');
  });

  it.each([
    ['plain text', 'just words', 'just words'],
    ['HTML without a picture', '<b>bold</b> <i>it</i>', 'bold it'],
    ['markup that would run', '<img src=x onerror="window.__hit=1">hi', 'hi'],
  ])('%s is shown as its text', (_, markup, text) => {
    expect(pictureSource(markup)).toEqual({ kind: 'text', text });
    expect(window.__hit).toBeUndefined();
  });
});

describe('the size of a pasted picture', () => {
  it.each([
    ['a size of its own', '<svg width="50" height="50"><rect/></svg>', { width: '50', height: '50' }],
    ['a viewBox only', '<svg viewbox="0 0 100 100"><circle r="5"/></svg>', { viewBox: '0 0 100 100' }],
    ['nothing', '<svg><rect/></svg>', {}],
    ['a size in its style', '<svg style="width: 50%; fill: red" height="2em"/>', { height: '2em', style: { width: '50%' } }],
    ['its sizing and nothing else', '<svg x="3" preserveAspectRatio="none" onload="x()" width="1" style="background:url(http://h/i.png)"/>', { width: '1' }],
  ])('the frame holds the root\'s sizing: %s', (_, markup, frame) => {
    expect(pictureSource(markup).frame).toEqual(frame);
  });

  it('the image takes the size the frame was given; the viewBox and the other styles stay', () => {
    const source = pictureSource('<svg viewBox="0 0 10 10" width="50%" style="height: 3em; opacity: .5" preserveAspectRatio="xMinYMin slice"><rect/></svg>');
    const root = imageDocument(source, 200, 125.5).documentElement;
    expect(['width', 'height', 'viewBox', 'preserveAspectRatio'].map((name) => root.getAttribute(name)))
      .toEqual(['200', '125.5', '0 0 10 10', 'xMinYMin slice']);
    expect(root.style.height).toBe('');
    expect(root.style.opacity).toBe('0.5');
    // The same picture at another size.
    expect(imageDocument(source, 30, 40).documentElement.getAttribute('width')).toBe('30');
  });
});
