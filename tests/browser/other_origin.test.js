// A page of another origin, open in the same browser, cannot switch the sync server: neither its
// image nor its form reaches the switch, and the settings page still switches it.
const { test, expect } = require('./fixtures');
const { syncSwitch } = require('./page_helpers');
const { startOtherOrigin } = require('./other_origin');

const MVX_CONF = 'etc/config/mvx.conf';
const REFUSED_SET = / access (GET|POST) \/webapi\/entry\.cgi 403 QUAV\.MVX\.Server\/1\/set host-error 106 /g;

test('a page of another site cannot switch the sync server off', async ({ page, appliance }) => {
  await page.goto(appliance.url);
  await syncSwitch(page).click();
  await expect(syncSwitch(page)).toBeChecked();
  expect(appliance.valueOf(MVX_CONF, 'enabled')).toBe('1');

  const otherOrigin = await startOtherOrigin(appliance.url);
  try {
    // A tab of its own, beside the settings page, as a user would have one open.
    const other = await page.context().newPage();
    // The page posts its form once its image has had an answer, which the browser keeps from it.
    const form = other.waitForResponse((response) => response.request().method() === 'POST' &&
      new URL(response.url()).pathname === '/webapi/entry.cgi');
    await other.goto(otherOrigin.url);
    const posted = await form;
    expect(posted.status(), 'the form\'s call is refused').toBe(403);
    expect(await posted.json()).toEqual({ success: false, error: { code: 106 } });
    await other.close();
  } finally {
    await otherOrigin.close();
  }
  // The host refused both: the image's call and the form's.
  await expect.poll(() => [...appliance.hostLog.matchAll(REFUSED_SET)].map((match) => match[1]).sort())
    .toEqual(['GET', 'POST']);
  expect(appliance.valueOf(MVX_CONF, 'enabled'), 'the sync server stays on').toBe('1');

  // The page of the host's own origin still switches it.
  await page.reload();
  await expect(syncSwitch(page)).toBeChecked();
  await syncSwitch(page).click();
  await expect(syncSwitch(page)).not.toBeChecked();
  expect(appliance.valueOf(MVX_CONF, 'enabled')).toBe('0');
});
