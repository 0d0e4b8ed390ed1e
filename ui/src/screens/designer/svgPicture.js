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
//
// An image sizes itself by other rules than markup in the page does (a
// picture with only a viewBox, or with a size in percent, has no size of its
// own as an image). So the picture's size is left to the page's own layout:
// an empty <svg> carrying only the root's sizing (width, height, viewBox) is
// laid out where the picture would be, and the image is then written out at
// exactly the size that <svg> was given.

const SVG_NS = 'http://www.w3.org/2000/svg';
const SIZING_ATTRIBUTES = ['width', 'height', 'viewBox'];

// { kind: 'picture', frame, imageAt } for markup holding an <svg>: `frame`
// holds the root's sizing as attributes of an empty <svg> (`style` for the
// width and height its style attribute sets), and `imageAt(width, height)`
// gives the address of the picture as an image of that size in CSS pixels.
// Otherwise { kind: 'text', text } with the text the markup would show.
export function pictureSource(markup) {
  const doc = new DOMParser().parseFromString(String(markup), 'text/html');
  const svg = doc.getElementsByTagNameNS(SVG_NS, 'svg')[0];
  if (!svg) return { kind: 'text', text: doc.body?.textContent ?? '' };

  const frame = {};
  for (const name of SIZING_ATTRIBUTES) {
    if (svg.hasAttribute(name)) frame[name] = svg.getAttribute(name);
  }
  // Only parsed lengths are taken over: they can name nothing to load.
  const style = {};
  for (const name of ['width', 'height']) {
    const value = svg.style.getPropertyValue(name);
    if (value) style[name] = value;
    svg.style.removeProperty(name);
  }
  if (style.width || style.height) frame.style = style;

  return {
    kind: 'picture',
    frame,
    imageAt(width, height) {
      // The root's own sizing gave way to the size the page laid out; its
      // viewBox still maps the drawing into it as it would in the page.
      svg.setAttribute('width', String(width));
      svg.setAttribute('height', String(height));
      const xml = new XMLSerializer().serializeToString(svg);
      return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(xml)}`;
    },
  };
}
