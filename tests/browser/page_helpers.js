// What the settings page tests ask of the page: its controls by role and name, the look of a
// status that is not known, calls held on their way until a test lets them go, and an operator's
// notice as a run script would write one.
const { expect } = require('./fixtures');

// The page's own refresh and request timeout (page.js, api_client.js).
const REFRESH_INTERVAL_MS = 5000;
const REQUEST_TIMEOUT_MS = 10000;

// The switch once its state is known; before that the same element is a plain button.
const syncSwitch = (page) => page.getByRole('switch', { name: 'Sync server' });
const switchControl = (page) => page.locator('#enable-switch');
const switchWord = (page) => page.locator('#switch-word');
const summary = (page) => page.getByRole('status');
const problems = (page) => page.locator('#problems');
const tokenInput = (page) => page.getByRole('textbox', { name: 'Token', exact: true });
const tokenError = (page) => page.locator('#token-error');
const notice = (page) => page.getByRole('region', { name: 'About this server' });
const noticeText = (page) => page.locator('#notice-text');

// How clients reach the server: markup that must stay text, an indented line, and a fingerprint
// wider than a phone with no space to wrap at.
const OPERATOR_NOTICE = 'Clients reach this server over rsync:\n' +
  '  rsync -av <b>folder</b>/ rsync://127.0.0.1:8873/mvx/\n' +
  `Certificate fingerprint (SHA-256): ${'AB:'.repeat(31)}AB\n`;

// While the status is not known the control claims neither on nor off: no switch role, no
// aria-checked, and it cannot be pressed.
async function expectStatusUnknown(page, word = 'Unknown') {
  const control = switchControl(page);
  await expect(control).toHaveAttribute('aria-disabled', 'true');
  await expect(control).not.toHaveAttribute('aria-checked');
  await expect(control).not.toHaveAttribute('role');
  await expect(page.getByRole('button', { name: 'Sync server' })).toBeVisible();
  await expect(switchWord(page)).toHaveText(word);
}

// The control's accessible name is its label followed by the word it shows, whatever the word.
async function expectNameHoldsWord(page) {
  const word = await switchWord(page).textContent();
  await expect(switchControl(page), `the switch's name holds the word it shows, "${word}"`)
    .toHaveAccessibleName(`Sync server ${word}`);
}

// The API method a request of the page calls: in the query of a GET, in the form of a POST.
function methodOf(request) {
  const fields = request.method() === 'POST'
    ? new URLSearchParams(request.postData() ?? '')
    : new URL(request.url()).searchParams;
  return fields.get('method');
}

// Holds the page's next call of method (get or set) until release() is called; arrived resolves
// once the call is held. Later calls go on as if nothing were in their way.
async function holdNextCall(page, method) {
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  let arrive;
  const arrived = new Promise((resolve) => { arrive = resolve; });
  let held = false;
  await page.route((url) => url.pathname === '/webapi/entry.cgi', async (route) => {
    if (held || methodOf(route.request()) !== method) return route.fallback();
    held = true;
    arrive();
    await released;
    // The page may have given the call up by now; the browser may refuse to send it on.
    return route.continue().catch(() => {});
  });
  return { arrived, release: () => release() };
}

// The switch and its label share a line, the switch on the right, and nothing scrolls sideways.
async function expectSwitchBesideLabel(page) {
  const label = await page.locator('#switch-label').boundingBox();
  const control = await switchControl(page).boundingBox();
  const width = page.viewportSize().width;
  expect(control.x, `at ${width} px the switch stands right of its label`)
    .toBeGreaterThanOrEqual(label.x + label.width);
  expect(control.y < label.y + label.height && label.y < control.y + control.height,
         `at ${width} px the switch shares its label's line`).toBe(true);
  const overflow = await page.evaluate(
    () => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  expect(overflow, `at ${width} px nothing scrolls sideways`).toBeLessThanOrEqual(0);
}

module.exports = {
  REFRESH_INTERVAL_MS,
  REQUEST_TIMEOUT_MS,
  syncSwitch,
  switchControl,
  switchWord,
  summary,
  problems,
  tokenInput,
  tokenError,
  notice,
  noticeText,
  OPERATOR_NOTICE,
  expectStatusUnknown,
  expectNameHoldsWord,
  methodOf,
  holdNextCall,
  expectSwitchBesideLabel,
};
