// A small W3C WebDriver client over fetch: just what the end-to-end tests use.
export class WebDriver {
  constructor(baseUrl, sessionId) {
    this.baseUrl = baseUrl;
    this.sessionId = sessionId;
  }

  static async request(baseUrl, method, path, body) {
    const response = await fetch(baseUrl + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60_000),
    });
    const json = await response.json();
    if (!response.ok || (json.value && json.value.error)) {
      const error = new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
      error.webdriver = json.value;
      throw error;
    }
    return json.value;
  }

  static async newSession(baseUrl, capabilities) {
    const value = await WebDriver.request(baseUrl, 'POST', '/session', {
      capabilities: { alwaysMatch: capabilities },
    });
    return new WebDriver(baseUrl, value.sessionId);
  }

  command(method, path, body) {
    return WebDriver.request(this.baseUrl, method, `/session/${this.sessionId}${path}`, body);
  }

  title() { return this.command('GET', '/title'); }
  url() { return this.command('GET', '/url'); }
  navigate(url) { return this.command('POST', '/url', { url }); }
  windowRect() { return this.command('GET', '/window/rect'); }
  screenshot() { return this.command('GET', '/screenshot').then((b64) => Buffer.from(b64, 'base64')); }
  closeWindow() { return this.command('DELETE', '/window'); }
  deleteSession() { return WebDriver.request(this.baseUrl, 'DELETE', `/session/${this.sessionId}`); }

  // Runs a script body in the page; `arguments` holds args.
  execute(script, ...args) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  // Runs an async function body; its resolved value is returned, a rejection
  // comes back as { rejected: reason }.
  executeAsync(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
        .then((value) => done({ value }), (reason) => done({ rejected: reason instanceof Error ? 'Error: ' + reason.message : reason }));`;
    return this.command('POST', '/execute/async', { script, args });
  }

  // Types a value into the index-th field the selector finds, the way the
  // page sees typing: the native setter, then an input event.
  typeInto(selector, value, index = 0) {
    return this.execute(
      `const input = document.querySelectorAll(arguments[0])[arguments[2]];
       const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
       setter.call(input, arguments[1]);
       input.dispatchEvent(new Event('input', { bubbles: true }));
       return true;`,
      selector,
      value,
      index,
    );
  }

  async waitFor(predicateScript, { timeout = 20_000, interval = 100 } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const value = await this.execute(predicateScript);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for: ${predicateScript}`);
      await new Promise((resolve) => setTimeout(resolve, interval));
    }
  }
}
