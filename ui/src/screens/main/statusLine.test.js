import { describe, expect, it } from 'vitest';
import { INITIAL_STATUS, percentIn, readStatusLine } from './statusLine.js';

const running = { ...INITIAL_STATUS, isRunning: true, statusTitle: 'ПОДГОТОВКА...', progress: 10 };
const error = (message) => ({ title: 'ОШИБКА', message });

describe('readStatusLine', () => {
  // [name, status before, line, expected status after]
  const cases = [
    ['INITIALIZING starts a run, title upper-cased with Cyrillic',
      INITIAL_STATUS, '{"Status":"INITIALIZING","Message":"Подготовка файлов","Progress":55}',
      { ...INITIAL_STATUS, isRunning: true, statusTitle: 'ПОДГОТОВКА ФАЙЛОВ', progress: 0 }],
    ['INITIALIZING with an empty Message keeps the title',
      running, '{"Status":"INITIALIZING","Message":""}', { ...running, progress: 0 }],
    ['PROGRESS sets progress and title', running, '{"Status":"PROGRESS","Message":"загрузка ресурсов","Progress":42.5}',
      { ...running, statusTitle: 'ЗАГРУЗКА РЕСУРСОВ', progress: 42.5 }],
    ['PROGRESS without Progress sets 0', running, '{"Status":"PROGRESS"}', { ...running, progress: 0 }],
    ['PROGRESS with a Progress that is not a number sets 0', running, '{"Status":"PROGRESS","Progress":"50"}',
      { ...running, progress: 0 }],
    ['FINISHED ends the run', running, '{"Status":"FINISHED","Message":"done","Progress":100}',
      { ...running, isRunning: false }],
    ['lower-case finished is a plain report', running, '{"Status":"finished","Message":"готово"}',
      { ...running, statusTitle: 'ГОТОВО' }],
    ['ERROR shows the card with its Message', running, '{"Status":"ERROR","Message":"Нет места на диске"}',
      { ...running, isRunning: false, errorCard: error('Нет места на диске') }],
    ['ERROR without Message shows "Неизвестная ошибка"', running, '{"Status":"ERROR"}',
      { ...running, isRunning: false, errorCard: error('Неизвестная ошибка') }],
    ['a second ERROR replaces the card', { ...INITIAL_STATUS, errorCard: error('first') },
      '{"Status":"ERROR","Message":"second"}', { ...INITIAL_STATUS, errorCard: error('second') }],
    ['a JSON line ending in CRLF is read like any other', running, '{"Status":"FINISHED"}\r\n',
      { ...running, isRunning: false }],
    ['an unknown word reads Message and the percentage of the line', running,
      '{"Status":"DOWNLOADING","Message":"assets 37% done"}', { ...running, statusTitle: 'ASSETS 37% DONE', progress: 37 }],
    ['a line without Status and Message changes nothing', running, '{"Progress":80}', running],
    ['plain text: the digits directly before the percent sign', running, 'Downloaded 12.5% of 3 files\n',
      { ...running, progress: 5 }],
    ['plain text without a percentage changes nothing', running, 'hello world', running],
    ['JSON null falls through to the plain-text rule', running, 'null', running],
    ['a JSON text value is a plain report: its percentage counts', running, '"77%"', { ...running, progress: 77 }],
    ['a Message that is not text: made changes stay, then the plain-text rule', running,
      '{"Status":"INITIALIZING","Message":5,"note":"at 64%"}', { ...running, isRunning: true, progress: 64 }],
  ];
  it.each(cases)('%s', (_name, before, line, after) => {
    expect(readStatusLine(before, line)).toEqual(after);
  });

  it('keeps the same object when nothing changes, so nothing renders', () => {
    expect(readStatusLine(running, 'no numbers here')).toBe(running);
  });

  it('does not touch the status it was given', () => {
    const before = { ...running };
    readStatusLine(before, '{"Status":"ERROR"}');
    expect(before).toEqual(running);
  });
});

describe('percentIn', () => {
  it.each([
    ['50%', 50], ['a 7% b 9%', 7], ['100 %', undefined], ['%', undefined], ['0042%', 42], ['', undefined],
  ])('%j → %j', (text, percent) => {
    expect(percentIn(text)).toBe(percent);
  });
});
