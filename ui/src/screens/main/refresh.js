// One refresh of the main screen's data, its steps one after another. The
// writes go through `sink`; `isCurrent()` says whether this refresh is still
// the newest one, and only the newest one writes (an older refresh that ends
// late must not overwrite a newer one's results).
import { modDetailsMap, onlineTotal, profileList } from './profileRules.js';
import { newsList } from './newsRules.js';

export const REFRESH_INTERVAL_MS = 30_000;

// sink: { profiles(list), news(list), modDetails(map), texture(kind, url), onlineTotal(n), discard(url) }
export async function refreshData({ api, user, sink, isCurrent = () => true }) {
  try {
    const profilesAnswer = await api.getProfiles(user.accessToken);
    if (!isCurrent()) return;
    sink.profiles(profileList(profilesAnswer));

    const news = await api.getNews(user.accessToken);
    if (!isCurrent()) return;
    sink.news(newsList(news));

    const details = await api.getModDetails(user.accessToken);
    if (!isCurrent()) return;
    sink.modDetails(modDetailsMap(details));

    const info = await api.getUserInfo(user.name);
    if (!isCurrent()) return;
    if (info) {
      for (const [kind, pathOf] of [['skin', api.skinTexturePath], ['cloak', api.cloakTexturePath]]) {
        const path = pathOf(info);
        if (!path) continue;
        const url = await api.fetchTextureUrl(path);
        if (!url) continue;
        // A texture fetched for a refresh that lost its place is never shown.
        if (!isCurrent()) {
          sink.discard(url);
          return;
        }
        sink.texture(kind, url);
      }
    }

    sink.onlineTotal(onlineTotal(profilesAnswer));
  } catch (error) {
    console.error('Failed to load data:', error);
  }
}

// Test builds may shorten the interval (the host then sets
// window.__QVL_TEST__.refreshIntervalMs); release builds never do.
export function refreshInterval(win = window) {
  const ms = win.__QVL_TEST__?.refreshIntervalMs;
  return Number.isInteger(ms) && ms > 0 ? ms : REFRESH_INTERVAL_MS;
}
