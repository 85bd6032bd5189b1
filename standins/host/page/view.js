// Puts the sync server's status, the switch and the page's sentences on screen. Text is replaced
// only when it changes, so a screen reader announces changes and not every refresh.

const byId = (id) => document.getElementById(id);
const enableSwitch = byId('enable-switch');
const switchWord = byId('switch-word');
const activityRow = byId('activity-row');
const activity = byId('activity');
const multiClient = byId('multi-client');
const summary = byId('summary');
const problems = byId('problems');
const tokenForm = byId('token-form');
const tokenInput = byId('token-input');
const tokenError = byId('token-error');
const notice = byId('notice');
const noticeText = byId('notice-text');

const ACTIVITY_WORDS = { syncing: 'Syncing', idle: 'Idle' };

function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

function setAttribute(element, name, value) {
  if (element.getAttribute(name) !== value) element.setAttribute(name, value);
}

function summaryOf(status) {
  const clients = status.is_multi_client
    ? 'accepts several source clients'
    : 'accepts one source client at a time';
  if (!status.enable) return `The sync server is off. When it is on, it ${clients}.`;
  const doing = ACTIVITY_WORDS[status.status]?.toLowerCase();
  if (doing) return `The sync server is on and ${doing}. It ${clients}.`;
  // On, yet neither idle nor syncing: what the appliance reports when no live rsync daemon serves it.
  // The page does not know which program runs the appliance: a checkout's or the installed one.
  return 'The sync server is on, but the rsync daemon is not running, or its state cannot be ' +
         'read. To start it again, send SIGHUP to the program that runs the appliance ' +
         '(scripts/run-appliance, or mvx-run-appliance where it is installed: the kill -HUP ' +
         'command it printed), or restart it.';
}

// status: the answer of "get", or null while it is not known. Ends the look of a switch on its
// way: only a read moves the control.
export function showStatus(status) {
  setAttribute(enableSwitch, 'aria-busy', 'false');
  setAttribute(enableSwitch, 'aria-disabled', status === null ? 'true' : 'false');
  if (status === null) {
    // Neither on nor off: a switch without a state would be read as off.
    enableSwitch.removeAttribute('role');
    enableSwitch.removeAttribute('aria-checked');
    setText(switchWord, 'Unknown');
    setText(multiClient, 'Unknown');
    activityRow.hidden = true;
    setText(summary, 'The sync server\'s status is not known.');
    return;
  }
  setAttribute(enableSwitch, 'role', 'switch');
  setAttribute(enableSwitch, 'aria-checked', status.enable ? 'true' : 'false');
  setText(switchWord, status.enable ? 'On' : 'Off');
  setText(multiClient, status.is_multi_client ? 'Yes' : 'No');
  activityRow.hidden = !status.enable;
  setText(activity, ACTIVITY_WORDS[status.status] ?? 'Unknown');
  setText(summary, summaryOf(status));
}

// While a switch is on its way the control says so, the status line announces it, and the
// control takes no second press. It keeps the state last read until showStatus.
export function showSwitching(enable) {
  setAttribute(enableSwitch, 'aria-busy', 'true');
  setText(switchWord, enable ? 'Switching on…' : 'Switching off…');
  setText(summary, enable ? 'Switching the sync server on…' : 'Switching the sync server off…');
}

// sentences: the page's current problems, most recent first; empty when there is none.
export function showProblems(sentences) {
  const current = [...problems.children].map((paragraph) => paragraph.textContent);
  if (current.join('\n') === sentences.join('\n')) return;
  problems.replaceChildren(...sentences.map((sentence) => {
    const paragraph = document.createElement('p');
    paragraph.textContent = sentence;
    return paragraph;
  }));
}

// refusal: why the token entered last was refused, or null when none was entered. The field then
// reads as invalid and its message is announced.
export function askForToken(refusal) {
  tokenForm.hidden = false;
  tokenInput.value = '';
  setAttribute(tokenInput, 'aria-invalid', refusal === null ? 'false' : 'true');
  setAttribute(tokenInput, 'aria-describedby',
               refusal === null ? 'token-reason' : 'token-error token-reason');
  setText(tokenError, refusal ?? '');
  tokenInput.focus();
}

// Focus goes back to the switch, so a keyboard user carries on where the page is used; a form
// already hidden leaves the focus where it is.
export function hideTokenForm() {
  if (tokenForm.hidden) return;
  tokenForm.hidden = true;
  enableSwitch.focus();
}

// text: the operator's notice, shown as it is written; never read as HTML.
export function showNotice(text) {
  setText(noticeText, text);
  notice.hidden = false;
}

export function onSwitchPressed(handler) {
  enableSwitch.addEventListener('click', () => {
    if (enableSwitch.getAttribute('aria-disabled') === 'true') return;
    if (enableSwitch.getAttribute('aria-busy') === 'true') return;
    handler(enableSwitch.getAttribute('aria-checked') !== 'true');
  });
}

// The message of a refusal goes while the next token is checked, so that a second refusal is
// announced again.
export function onTokenEntered(handler) {
  tokenForm.addEventListener('submit', (event) => {
    event.preventDefault();
    const token = tokenInput.value.trim();
    if (token === '') return;
    setText(tokenError, '');
    handler(token);
  });
}
