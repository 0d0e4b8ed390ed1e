// The page's only road to the community backend. Every request goes through the
// host's HTTP client (bridge fetch), which admits only allow-listed addresses.
// Stateless: every call makes a new request.
import { fetch } from '../bridge/http.js';
import { backendBaseUrl, hardwareId } from '../settings.js';

const PROBE_LIMIT_MS = 8000;
const SIGN_IN_LIMIT_MS = 15000;

const NOT_JSON_ERROR =
  'Сервер вернул HTML вместо JSON. Возможно, произошла ошибка на стороне сервера или прокси.';

const apiUrl = (path) => `${backendBaseUrl}/api/v1/${path}`;

// A value inside a path stays one segment: "/", "?", "#" and "%" are escaped.
const segment = (value) => encodeURIComponent(String(value));

const bearer = (accessToken) => ({ Authorization: `Bearer ${accessToken}` });

const isJson = (contentType) => Boolean(contentType) && contentType.includes('application/json');

// An abort signal that fires `ms` after the call starts; covers reading the answer too.
function timeLimit(ms) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), ms);
  return { signal: controller.signal, clear: () => clearTimeout(timer) };
}

export function getHardwareId() {
  localStorage.setItem('quorvalen_hwid', hardwareId);
  return hardwareId;
}

export async function readEnvelope(response) {
  const contentType = response.headers.get('content-type');
  if (!isJson(contentType)) {
    const body = await response.text();
    console.error('[API] Expected JSON but got:', contentType, body.slice(0, 100));
    return {
      statusCode: response.status,
      message:
        response.status === 404
          ? 'Метод не найден (404)'
          : `Некорректный ответ сервера (${response.status})`,
      errors: [NOT_JSON_ERROR],
    };
  }
  try {
    return await response.json();
  } catch (error) {
    console.error('[API] JSON parse error:', error);
    return {
      statusCode: response.status,
      message: 'Ошибка обработки ответа',
      errors: ['Не удалось разобрать JSON ответ от сервера.'],
    };
  }
}

// Keeps the four envelope fields the answer has. A JSON null throws a TypeError,
// which reaches the caller.
function envelopeFields(value) {
  const envelope = {};
  for (const key of ['statusCode', 'message', 'data', 'errors']) {
    if (value[key] !== undefined) envelope[key] = value[key];
  }
  return envelope;
}

async function postForEnvelope(path, body, limitMs) {
  const limit = limitMs ? timeLimit(limitMs) : null;
  try {
    const response = await fetch(apiUrl(path), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Hwid': getHardwareId() },
      body: JSON.stringify(body),
      signal: limit?.signal,
    });
    return envelopeFields(await readEnvelope(response));
  } finally {
    limit?.clear();
  }
}

export async function checkServer() {
  const limit = timeLimit(PROBE_LIMIT_MS);
  try {
    const response = await fetch(apiUrl('integrations/sentry/dsn'), { signal: limit.signal });
    return response.ok;
  } catch {
    return false;
  } finally {
    limit.clear();
  }
}

export function signIn(login, password) {
  return postForEnvelope(
    'integrations/auth/signin',
    { login, password, accessToken: '' },
    SIGN_IN_LIMIT_MS,
  );
}

export function signInWithCode(login, password, twoFactorCode) {
  return postForEnvelope(
    'integrations/auth/signin',
    { login, password, twoFactorCode, accessToken: '' },
    SIGN_IN_LIMIT_MS,
  );
}

export function verifyAccessToken(accessToken) {
  return postForEnvelope('integrations/auth/checkToken', { accessToken }, null);
}

// Shared by the list requests: a failure status or a non-JSON answer gives an
// empty list; a transport failure reaches the caller.
async function listData(response) {
  if (!response.ok) return [];
  const envelope = await readEnvelope(response);
  return envelope.data ?? [];
}

export async function getProfiles(accessToken) {
  const response = await fetch(apiUrl('profiles'), { headers: bearer(accessToken) });
  console.log('[API] GetProfiles status:', response.status);
  if (!response.ok) {
    console.error('[API] GetProfiles failed:', response.status, response.statusText);
    return [];
  }
  const envelope = await readEnvelope(response);
  console.log('[API] GetProfiles data count:', envelope.data?.length ?? 0);
  return envelope.data ?? [];
}

export async function getOptionalMods(profileName, accessToken) {
  const url = apiUrl(`profiles/${segment(profileName)}/mods/optionals`);
  return listData(await fetch(url, { headers: bearer(accessToken) }));
}

export async function getModDetails(accessToken) {
  return listData(await fetch(apiUrl('mods/details'), { headers: bearer(accessToken) }));
}

function newsItems(value) {
  if (Array.isArray(value)) return value;
  if (value !== null && typeof value === 'object') {
    if (Array.isArray(value.data)) return value.data;
    if (value.data) return [value.data];
  }
  return [];
}

export async function getNews(accessToken) {
  try {
    const response = await fetch(apiUrl('integrations/news/list'), {
      headers: accessToken ? bearer(accessToken) : {},
    });
    console.log('[API] News response status:', response.status);
    if (!response.ok) {
      console.warn('[API] News request failed:', response.status, response.statusText);
      return [];
    }
    const contentType = response.headers.get('content-type');
    if (!isJson(contentType)) {
      console.warn('[API] News: Expected JSON but got', contentType);
      return [];
    }
    const value = await response.json();
    console.log('[API] News raw response:', value);
    return newsItems(value).slice(0, 5);
  } catch (error) {
    console.error('[API] News fetch error:', error);
    return [];
  }
}

export async function getUserInfo(userName) {
  try {
    const response = await fetch(apiUrl(`users/info/${segment(userName)}`));
    if (!response.ok) return null;
    const envelope = await readEnvelope(response);
    return envelope.data ?? null;
  } catch {
    return null;
  }
}

// Resolves with a blob: address holding the texture, or '' when there is none.
export async function fetchTextureUrl(address) {
  try {
    const response = await fetch(address);
    if (!response.ok) return '';
    return URL.createObjectURL(await response.blob());
  } catch {
    return '';
  }
}

export function skinTexturePath(userInfo) {
  const id = userInfo?.textureSkinGuid;
  return id ? apiUrl(`integrations/texture/skins/${segment(id)}`) : '';
}

export function cloakTexturePath(userInfo) {
  const id = userInfo?.textureCloakGuid;
  return id ? apiUrl(`integrations/texture/cloaks/${segment(id)}`) : '';
}
