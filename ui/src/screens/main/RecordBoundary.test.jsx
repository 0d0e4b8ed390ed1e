import { cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import BuildsColumn from './BuildsColumn.jsx';
import MiniStrip from './MiniStrip.jsx';
import NewsColumn from './NewsColumn.jsx';

// A record with a field that cannot be read, standing for any data that
// makes a card throw.
const unreadable = (field) => () =>
  Object.defineProperty({}, field, { get() { throw new Error('unreadable'); } });

const lists = [
  ['build cards', (records) => <BuildsColumn profiles={records} selectedIndex={0} />, unreadable('displayName'),
    (n) => ({ name: `build-${n}` }), '.profile-frame'],
  ['mini cards', (records) => <MiniStrip profiles={records} selectedIndex={0} />, unreadable('displayName'),
    (n) => ({ name: `build-${n}` }), '.mini-server-frame'],
  ['news items', (records) => <NewsColumn news={records} />, unreadable('title'), (n) => ({ title: `news-${n}` }), '.news-frame'],
];

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('a card that failed to render', () => {
  it.each(lists)('%s: stays out while its record is the same, and comes back with a new record in its place',
    (_, column, makeBroken, valid, card) => {
      const bad = makeBroken();
      const second = valid(2);
      const view = render(column([bad, second]));
      const cards = () => view.container.querySelectorAll(card).length;
      expect(cards()).toBe(1);
      const failures = console.error.mock.calls.filter(([text]) => text === 'Record not shown:').length;
      expect(failures).toBeGreaterThan(0);

      // The same records again (an unchanged refresh keeps them): no new try.
      view.rerender(column([bad, second]));
      expect(cards()).toBe(1);
      expect(console.error.mock.calls.filter(([text]) => text === 'Record not shown:')).toHaveLength(failures);

      view.rerender(column([valid(1), second]));
      expect(cards()).toBe(2);
    });
});
