// The body, label and code faces (Inter, Orbitron, Montserrat) come from the
// font service of the build settings, as one style sheet whose faces swap in
// when they arrive; every use names a fallback that stands until then.
//
// The sheet must never hold the window: a pending style sheet that applies
// holds the web view's first paint (an @import or a plain <link>, even one
// added from script), and any sheet in the document holds its load. A host
// that can't be reached (an unanswered name lookup, a filtered or silent
// server) would keep the window black for as long as the request hangs. So
// the sheet is linked once the page has loaded, for media that match nothing,
// and switched to all media when it has arrived.
const FAMILIES = [
  'Inter:wght@300;400;500;600;700;800',
  'Orbitron:wght@400;500;600;700;800;900',
  'Montserrat:wght@400;500;600;700',
];

export function webFontsUrl(serviceUrl) {
  return `${serviceUrl}?${FAMILIES.map((family) => `family=${family}`).join('&')}&display=swap`;
}

export function loadWebFonts(serviceUrl, doc = document, win = window) {
  const link = doc.createElement('link');
  link.rel = 'stylesheet';
  link.href = webFontsUrl(serviceUrl);
  link.media = 'not all';
  link.addEventListener('load', () => { link.media = 'all'; }, { once: true });
  const insert = () => doc.head.appendChild(link);
  if (doc.readyState === 'complete') insert();
  else win.addEventListener('load', insert, { once: true });
  return link;
}
