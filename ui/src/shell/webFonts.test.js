import { describe, expect, it } from 'vitest';
import { loadWebFonts, webFontsUrl } from './webFonts.js';

const SERVICE = 'https://fonts.example.test/css2';

// A document still loading: the page's scripts run before its load event.
function loadingPage() {
  let state = 'interactive';
  const doc = document.implementation.createHTMLDocument('page');
  const win = new EventTarget();
  Object.defineProperty(doc, 'readyState', { get: () => state, configurable: true });
  return { doc, win, loaded: () => { state = 'complete'; win.dispatchEvent(new Event('load')); } };
}

describe('web fonts', () => {
  it('asks for the three families with their weights, swapped in when they arrive', () => {
    expect(webFontsUrl(SERVICE)).toBe(`${SERVICE}?family=Inter:wght@300;400;500;600;700;800`
      + '&family=Orbitron:wght@400;500;600;700;800;900&family=Montserrat:wght@400;500;600;700&display=swap');
  });

  it('links the sheet only once the page has loaded, and applies it only once it has arrived', () => {
    const page = loadingPage();
    const link = loadWebFonts(SERVICE, page.doc, page.win);
    expect(page.doc.head.contains(link)).toBe(false);

    page.loaded();
    expect(page.doc.head.contains(link)).toBe(true);
    expect([link.rel, link.href, link.media]).toEqual(['stylesheet', webFontsUrl(SERVICE), 'not all']);

    link.dispatchEvent(new Event('load'));
    expect(link.media).toBe('all');
  });

  it('links it at once in a page that has loaded; a failed sheet never applies', () => {
    const page = loadingPage();
    page.loaded();
    const link = loadWebFonts(SERVICE, page.doc, page.win);
    expect(page.doc.head.querySelectorAll('link')).toHaveLength(1);
    link.dispatchEvent(new Event('error'));
    expect(link.media).toBe('not all');
  });
});
