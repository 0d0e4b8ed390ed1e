// What the builds column, the mini strip and the detail panel show of a
// build. The backend's records are read defensively: a field of the wrong
// type counts as absent, so one odd record cannot blank the screen.

export const LOGO_ICON = '/assets/images/logo.png';

const text = (value) => (typeof value === 'string' ? value : '');

// The records of a profiles answer that are objects; anything that is not a
// list counts as no builds.
export function profileList(value) {
  return Array.isArray(value) ? value.filter((p) => p !== null && typeof p === 'object' && !Array.isArray(p)) : [];
}

// Sum of `online` over the build's servers; a missing, zero or non-numeric
// count, and a build without servers, count 0.
export function profileOnline(profile) {
  const servers = profile?.servers;
  if (!Array.isArray(servers)) return 0;
  let total = 0;
  for (const server of servers) {
    const online = server?.online;
    if (typeof online === 'number' && Number.isFinite(online)) total += online;
  }
  return total;
}

export function onlineTotal(profiles) {
  return Array.isArray(profiles) ? profiles.reduce((sum, p) => sum + profileOnline(p), 0) : 0;
}

export function profileTitle(profile) {
  return text(profile?.displayName) || text(profile?.name);
}

export function profileIcon(profile) {
  const icon = text(profile?.iconBase64);
  return icon ? `data:image/png;base64,${icon}` : LOGO_ICON;
}

export function profileVersion(profile) {
  return text(profile?.gameVersion);
}

// The first two words (split at single spaces), with "..." after them when
// there are more.
export function miniName(name) {
  const words = text(name).split(' ');
  return words.slice(0, 2).join(' ') + (words.length > 2 ? '...' : '');
}

export function descriptionTitle(profile) {
  return profileTitle(profile) || 'Загрузка...';
}

export function descriptionText(profile) {
  return text(profile?.fullDescription) || text(profile?.description) || 'Описание отсутствует';
}

// Mod details keyed by `key`, else `Key`; records with neither are skipped and
// a later record replaces an earlier one of the same key.
export function modDetailsMap(list) {
  const map = {};
  if (!Array.isArray(list)) return map;
  for (const record of list) {
    if (record === null || typeof record !== 'object') continue;
    const key = record.key ?? record.Key;
    if (typeof key !== 'string' || !key) continue;
    map[key] = record;
  }
  return map;
}
