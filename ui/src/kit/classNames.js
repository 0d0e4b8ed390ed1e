// Joins class names, skipping empty and false entries.
export function classNames(...names) {
  return names.filter(Boolean).join(' ');
}
