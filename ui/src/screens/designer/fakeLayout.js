// jsdom lays nothing out and has no ResizeObserver: this stand-in reports a
// size for every element observed (as the engine does once it is laid out)
// and, on a test's word, a new one.
import { act } from '@testing-library/react';

export function installFakeLayout(initial = { width: 100, height: 100 }) {
  const observers = new Map();
  class FakeResizeObserver {
    constructor(callback) {
      this.callback = callback;
    }

    observe(element) {
      observers.set(element, this);
      this.callback([{ target: element, contentRect: { ...initial } }]);
    }

    disconnect() {
      for (const [element, observer] of observers) if (observer === this) observers.delete(element);
    }
  }
  const original = Object.getOwnPropertyDescriptor(globalThis, 'ResizeObserver');
  globalThis.ResizeObserver = FakeResizeObserver;
  return {
    observed: () => [...observers.keys()],
    layOut(element, width, height) {
      const observer = observers.get(element);
      act(() => observer.callback([{ target: element, contentRect: { width, height } }]));
    },
    uninstall() {
      if (original) Object.defineProperty(globalThis, 'ResizeObserver', original);
      else delete globalThis.ResizeObserver;
    },
  };
}
