// The settings page's loop: reads the sync server's status every few seconds and after each
// switch, never with more than one read on its way; sends the switch; asks for the access token
// when the host wants one, and keeps asking until a read with it succeeds. The operator's notice,
// fixed while the host runs, is read once.
import { apiCall, forgetToken, storeToken } from './api_client.js';
import { sentenceFor } from './messages.js';
import { readNotice } from './notice.js';
import * as view from './view.js';

const REFRESH_INTERVAL_MS = 5000;

let status = null; // the last status read, null while it is not known
let statusProblem = null; // why the last read failed
let switchProblem = null; // why the last switch failed; kept until the next switch
let reading = false;
let readAgain = false; // a read was asked for while another was on its way
let switching = false;
let waitingForToken = false; // no read goes out until a token is entered
let refreshTimer = 0;

function showProblems() {
  view.showProblems([switchProblem, statusProblem].filter((sentence) => sentence !== null));
}

function isStatus(data) {
  return typeof data?.enable === 'boolean' && typeof data.is_multi_client === 'boolean' &&
         (!data.enable || typeof data.status === 'string');
}

function isTokenProblem(problem) {
  return problem.kind === 'token-needed' || problem.kind === 'token-refused';
}

function askForToken(problem) {
  // A token the host refused is no use for the next call either.
  const refused = problem.kind === 'token-refused';
  if (refused) forgetToken();
  waitingForToken = true;
  status = null;
  statusProblem = null;
  switchProblem = null;
  view.showStatus(null);
  showProblems();
  view.askForToken(refused ? sentenceFor(problem) : null);
}

async function readStatus() {
  clearTimeout(refreshTimer);
  if (waitingForToken) return;
  if (reading || switching) {
    readAgain = true;
    return;
  }
  reading = true;
  readAgain = false;
  const result = await apiCall('get');
  reading = false;
  // An answer that may predate a switch is dropped; the switch's own read follows.
  if (switching) return;
  if (readAgain) {
    readStatus();
    return;
  }
  if (!result.ok && isTokenProblem(result.problem)) {
    askForToken(result.problem);
    return;
  }
  if (result.ok && isStatus(result.data)) {
    status = result.data;
    statusProblem = null;
  } else {
    status = null;
    statusProblem = sentenceFor(result.ok ? { kind: 'unreadable' } : result.problem);
  }
  view.showStatus(status);
  showProblems();
  view.hideTokenForm();
  refreshTimer = setTimeout(readStatus, REFRESH_INTERVAL_MS);
}

async function switchTo(enable) {
  if (switching || waitingForToken || status === null) return;
  switching = true;
  switchProblem = null;
  view.showSwitching(enable);
  showProblems();
  const result = await apiCall('set', { enable: enable ? 'true' : 'false' });
  switching = false;
  if (!result.ok && isTokenProblem(result.problem)) {
    askForToken(result.problem);
    return;
  }
  if (!result.ok) switchProblem = sentenceFor(result.problem);
  // The control says "Switching…" until the fresh read shows what the server has now.
  readStatus();
}

view.onSwitchPressed(switchTo);
// The form stays until a read with the token succeeds (readStatus hides it) or is refused again.
view.onTokenEntered((token) => {
  if (!waitingForToken) return;
  storeToken(token);
  waitingForToken = false;
  readStatus();
});
readStatus();
readNotice().then((text) => {
  if (text !== null) view.showNotice(text);
});
