// Calls of the sync server's web API on the host that served this page, each ending in either
// { ok: true, data } or { ok: false, problem } (see messages.js for the kinds of problem).

const ENTRY_PATH = '/webapi/entry.cgi';
const API_FIELDS = { api: 'QUAV.MVX.Server', version: '1' };
// A slow host must not leave the page waiting forever; the next refresh tries again.
const REQUEST_TIMEOUT_MS = 10000;
const TOKEN_KEY = 'mvx-settings-access-token';
// The host's code for a missing or wrong access token.
const ACCESS_DENIED = 105;

// The token lives in this tab's session storage only: it is gone when the tab closes.
export function storedToken() {
  return sessionStorage.getItem(TOKEN_KEY);
}

export function storeToken(token) {
  sessionStorage.setItem(TOKEN_KEY, token);
}

export function forgetToken() {
  sessionStorage.removeItem(TOKEN_KEY);
}

function requestFor(method, parameters) {
  const fields = new URLSearchParams({ ...API_FIELDS, method, ...parameters });
  const headers = {};
  const token = storedToken();
  if (token !== null) headers.Authorization = `Bearer ${token}`;
  const options = {
    headers,
    cache: 'no-store',
    credentials: 'omit',
    signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
  };
  // Reads go by GET; the switch goes by POST, so no link or reload can repeat it.
  if (method === 'get') return [`${ENTRY_PATH}?${fields}`, { ...options, method: 'GET' }];
  headers['Content-Type'] = 'application/x-www-form-urlencoded';
  return [ENTRY_PATH, { ...options, method: 'POST', body: fields.toString() }];
}

async function answerOf(response) {
  try {
    return await response.json();
  } catch {
    return null;
  }
}

function deniedProblem() {
  return storedToken() === null ? { kind: 'token-needed' } : { kind: 'token-refused' };
}

// Calls one method; parameters are JSON texts by name (for example { enable: 'true' }).
export async function apiCall(method, parameters = {}) {
  let response;
  try {
    response = await fetch(...requestFor(method, parameters));
  } catch (error) {
    const timedOut = error.name === 'TimeoutError' || error.name === 'AbortError';
    return { ok: false, problem: { kind: timedOut ? 'timeout' : 'unreachable' } };
  }
  const answer = await answerOf(response);
  const code = answer?.success === false ? answer.error?.code : undefined;
  if (response.status === 401 || code === ACCESS_DENIED) return { ok: false, problem: deniedProblem() };
  // The host's own refusals (a 403 among them) say why in a code.
  if (Number.isInteger(code)) return { ok: false, problem: { kind: 'code', code } };
  if (!response.ok) return { ok: false, problem: { kind: 'http', status: response.status } };
  if (answer?.success === true) return { ok: true, data: answer.data };
  return { ok: false, problem: { kind: 'unreadable' } };
}
