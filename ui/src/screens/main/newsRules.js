// The news card's text and date.

const TAG = /<[^>]*>/g;
const LIMIT = 120;

// Tags removed, the first 120 UTF-16 code units kept, and "..." when the raw
// content (tags included) is longer than that.
export function newsText(content) {
  if (typeof content !== 'string') return '';
  const stripped = content.replace(TAG, '');
  return stripped.slice(0, LIMIT) + (content.length > LIMIT ? '...' : '');
}

const DATE_FORMAT = new Intl.DateTimeFormat('ru-RU', { day: '2-digit', month: '2-digit', year: 'numeric' });

// The local date as dd.mm.yyyy; nothing for an empty or unreadable date.
export function newsDate(date) {
  if (date === null || date === undefined || date === '' || typeof date === 'boolean') return '';
  const parsed = new Date(date);
  return Number.isNaN(parsed.getTime()) ? '' : DATE_FORMAT.format(parsed);
}

export function newsList(value) {
  return Array.isArray(value) ? value.filter((n) => n !== null && typeof n === 'object') : [];
}
