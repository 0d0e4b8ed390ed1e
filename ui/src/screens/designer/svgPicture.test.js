import { describe, expect, it } from 'vitest';
import { pictureSource } from './svgPicture.js';

const SVG_NS = 'http://www.w3.org/2000/svg';

// The standalone document an image source carries.
function imageDocument(source) {
  expect(source.kind).toBe('image');
  const prefix = 'data:image/svg+xml;charset=utf-8,';
  expect(source.src.startsWith(prefix)).toBe(true);
  const encoded = source.src.slice(prefix.length);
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
