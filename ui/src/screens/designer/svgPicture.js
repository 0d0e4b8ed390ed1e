// Pasted picture markup is shown as an image, never put into the page: the
// page holds the host bridge and the signed-in user's token, and markup in
// the page would run its event attributes and scripts and fetch what it
// references. An SVG shown as an image runs no script and loads nothing from
// outside; each picture also keeps its own style rules to itself.
//
// The markup is read the way the page would read it in place (the HTML
// parser, which forgives missing namespaces, unclosed tags and stray text) in
// an inert document, and its first <svg> is written out again as a standalone
// SVG document for the image.

const SVG_NS = 'http://www.w3.org/2000/svg';

// { kind: 'image', src } for markup holding an <svg>; otherwise
// { kind: 'text', text } with the text the markup would show.
export function pictureSource(markup) {
  const doc = new DOMParser().parseFromString(String(markup), 'text/html');
  const svg = doc.getElementsByTagNameNS(SVG_NS, 'svg')[0];
  if (!svg) return { kind: 'text', text: doc.body?.textContent ?? '' };
  const xml = new XMLSerializer().serializeToString(svg);
  return { kind: 'image', src: `data:image/svg+xml;charset=utf-8,${encodeURIComponent(xml)}` };
}
