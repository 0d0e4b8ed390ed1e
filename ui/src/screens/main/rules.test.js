import { describe, expect, it } from 'vitest';
import { AUTO_RAM_LAUNCH, launchArguments } from './launchArguments.js';
import { newsDate, newsList, newsText } from './newsRules.js';
import {
  LOGO_ICON, descriptionText, descriptionTitle, miniName, modDetailsMap, onlineTotal, profileIcon, profileList,
  profileOnline, profileTitle,
} from './profileRules.js';
import { triangleOffset, percentText } from './Notification.jsx';

describe('news text', () => {
  const tags = '<p>' + 'x'.repeat(110) + '</p><b></b><br/><i></i>'; // 110 characters and 20 of tags
  it.each([
    ['one paragraph around a short word shows the word alone', '<p>Привет</p>', 'Привет'],
    ['130 characters of which 20 are tags: the rest and "..."', tags, 'x'.repeat(110) + '...'],
    ['a "<" without a later ">" stays', 'a < b and c', 'a < b and c'],
    ['character references are not decoded', '<b>Tom &amp; Jerry</b>', 'Tom &amp; Jerry'],
    ['the first 120 code units of a long text', 'я'.repeat(121), 'я'.repeat(120) + '...'],
    ['exactly 120 characters get no "..."', 'z'.repeat(120), 'z'.repeat(120)],
    ['a missing content shows nothing', undefined, ''],
    ['a content that is not text shows nothing', 42, ''],
  ])('%s', (_name, content, text) => {
    expect(newsText(content)).toBe(text);
  });
});

describe('news date', () => {
  it.each([
    ['a date with time in the local zone', '2025-03-14T12:00:00', '14.03.2025'],
    ['a short day and month get two digits', '2025-01-05T12:00:00', '05.01.2025'],
    ['an empty date shows nothing', '', ''],
    ['a missing date shows nothing', undefined, ''],
    ['an unreadable date shows nothing', 'вчера', ''],
    ['an object shows nothing', {}, ''],
  ])('%s', (_name, date, shown) => {
    expect(newsDate(date)).toBe(shown);
  });

  it('keeps only the records of a news answer', () => {
    expect(newsList([{ title: 'a' }, null, 'x', { title: 'b' }])).toEqual([{ title: 'a' }, { title: 'b' }]);
    expect(newsList({ data: [] })).toEqual([]);
  });
});

describe('builds', () => {
  it.each([
    ['servers summed', { servers: [{ online: 37 }, { online: 12 }] }, 49],
    ['missing and zero counts count 0', { servers: [{ online: 0 }, {}, { online: 5 }] }, 5],
    ['no servers', { name: 'x' }, 0],
    ['servers not a list', { servers: { online: 4 } }, 0],
    ['a count of the wrong type counts 0', { servers: [{ online: '12' }, null, { online: 3 }] }, 3],
  ])('online count: %s', (_name, profile, count) => {
    expect(profileOnline(profile)).toBe(count);
  });

  it('online total over all builds, 0 for an answer that is not a list', () => {
    expect(onlineTotal([{ servers: [{ online: 2 }] }, {}, { servers: [{ online: 3 }] }])).toBe(5);
    expect(onlineTotal({ data: [] })).toBe(0);
    expect(onlineTotal(null)).toBe(0);
  });

  it.each([
    ['Quorvalen HiTech', 'Quorvalen HiTech'],
    ['Магия и древние руины', 'Магия и...'],
    ['Classic', 'Classic'],
    ['a  b c', 'a ...'], // split at single spaces: the second word is empty
    ['', ''],
  ])('mini name of %j is %j', (name, shown) => {
    expect(miniName(name)).toBe(shown);
  });

  it('shows displayName, else name; the icon from iconBase64, else the logo', () => {
    expect(profileTitle({ name: 'n', displayName: 'D' })).toBe('D');
    expect(profileTitle({ name: 'n', displayName: '' })).toBe('n');
    expect(profileTitle({ name: 'n', displayName: 7 })).toBe('n');
    expect(profileIcon({ iconBase64: 'QUJD' })).toBe('data:image/png;base64,QUJD');
    expect(profileIcon({ iconBase64: '' })).toBe(LOGO_ICON);
    expect(profileIcon({})).toBe(LOGO_ICON);
  });

  it('describes a missing build as loading without description', () => {
    expect(descriptionTitle(undefined)).toBe('Загрузка...');
    expect(descriptionText(undefined)).toBe('Описание отсутствует');
    expect(descriptionText({ description: 'short', fullDescription: 'long' })).toBe('long');
    expect(descriptionText({ description: 'short', fullDescription: '' })).toBe('short');
  });

  it('keeps the records of a profiles answer and nothing else', () => {
    const a = { name: 'a' };
    expect(profileList([a, null, 'b', [1], { name: 'c' }])).toEqual([a, { name: 'c' }]);
    expect(profileList({ data: [a] })).toEqual([]);
    expect(profileList(undefined)).toEqual([]);
  });

  it('keys mod details by key, else Key; skips records without; the later one wins', () => {
    const map = modDetailsMap([
      { key: 'a.jar', title: 'A1' }, { Key: 'b.jar', Title: 'B' }, { title: 'none' }, null,
      { key: 'a.jar', title: 'A2' }, { key: 5, title: 'bad' },
    ]);
    expect(map).toEqual({ 'a.jar': { key: 'a.jar', title: 'A2' }, 'b.jar': { Key: 'b.jar', Title: 'B' } });
    expect(modDetailsMap('nope')).toEqual({});
  });
});

describe('launch arguments', () => {
  const user = { accessToken: 'tok', name: 'Аня', uuid: 'u-1', extra: true };
  const settings = { ram: 6144, isAutoRam: false, winWidth: 1280, winHeight: 720, installPath: '/games/q',
    isFullscreen: true };
  const modEntries = [{ name: 'b', enabled: true }, { name: 'a', enabled: false }, { name: 'c', enabled: true }];

  it('carries every argument the host expects', () => {
    expect(launchArguments({ profile: { name: 'Sky' }, user, settings, modEntries, hwid: 'hw' })).toEqual({
      profile: 'Sky', accessToken: 'tok', userName: 'Аня', userUuid: 'u-1', ram: 6144, width: 1280, height: 720,
      fullScreen: true, hwid: 'hw', optionalMods: ['b', 'c'], installPath: '/games/q',
    });
  });

  it('sends 4096 while the memory amount is automatic, whatever the slider shows', () => {
    const args = launchArguments({ profile: { name: 'Sky' }, user, settings: { ...settings, isAutoRam: true, ram: 8192 },
      modEntries: [], hwid: 'hw' });
    expect(args.ram).toBe(AUTO_RAM_LAUNCH);
    expect(AUTO_RAM_LAUNCH).toBe(4096);
  });

  it('leaves a missing user field out', () => {
    const args = launchArguments({ profile: { name: 'Sky' }, user: { accessToken: 't', name: 'n' }, settings,
      modEntries: [], hwid: 'hw' });
    expect('userUuid' in args).toBe(false);
    expect(Object.keys(args)).toHaveLength(10);
  });
});

describe('progress card', () => {
  it.each([[0, 135], [100, 0], [50, 67.5], [150, -67.5]])('offset at %d %% is %d', (progress, offset) => {
    expect(triangleOffset(progress)).toBeCloseTo(offset);
  });
  it.each([[42.5, '43%'], [42.6, '43%'], [42.4, '42%'], [0, '0%'], [100, '100%']])('%d shows %s', (p, text) => {
    expect(percentText(p)).toBe(text);
  });
});
