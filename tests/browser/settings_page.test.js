// The settings page in a real browser against the main job: what it shows, the switch by mouse
// and keyboard, every way a switch can fail, the access token, a host that has gone away, the
// operator's notice, and the page's files revalidated rather than sent again.
const { test, expect, keepScreenshot } = require('./fixtures');
const {
  REFRESH_INTERVAL_MS, REQUEST_TIMEOUT_MS, syncSwitch, switchControl, switchWord, summary,
  problems, tokenInput, tokenError, notice, noticeText, OPERATOR_NOTICE, expectStatusUnknown,
  holdNextCall,
} = require('./page_helpers');

const MVX_CONF = 'etc/config/mvx.conf';
const VOLUME_MAP = 'etc/config/service_map/volume.map';

test('shows the simulated server\'s state and follows it as it changes', async ({ page, appliance }) => {
  await page.clock.install();
  const noticeAnswered = page.waitForEvent('requestfinished',
                                           (request) => new URL(request.url()).pathname === '/notice.txt');
  const response = await page.goto(appliance.url);
  expect(response.headers()['content-security-policy']).toMatch(/^default-src 'self';/);
  await expect(syncSwitch(page)).not.toBeChecked();
  await expect(syncSwitch(page)).toBeEnabled();
  await expect(summary(page)).toHaveText('The sync server is off. When it is on, it accepts several source clients.');
  await expect(page.getByText('Activity')).toBeHidden();
  await expect(problems(page)).toBeEmpty();
  // On loopback without a token the page asks for none.
  await expect(page.locator('#token-form')).toBeHidden();
  // A host without a notice answers 404 for it, and the page shows none.
  expect((await (await noticeAnswered).response()).status()).toBe(404);
  await expect(page.locator('#notice')).toBeHidden();
  await keepScreenshot(page, 'off');

  appliance.write(MVX_CONF, 'enabled=1\nsupport_tag=single\n');
  appliance.forceState(1);
  await page.clock.runFor(REFRESH_INTERVAL_MS);
  await expect(syncSwitch(page)).toBeChecked();
  await expect(summary(page)).toHaveText(
    'The sync server is on and syncing. It accepts one source client at a time.');
  await expect(page.locator('#activity')).toHaveText('Syncing');
  await expect(page.locator('#multi-client')).toHaveText('No');
  await keepScreenshot(page, 'syncing');
});

test('shows "Syncing" within its next refresh while a transfer runs', async ({ page, appliance }) => {
  await page.clock.install();
  await page.goto(appliance.url);
  await syncSwitch(page).click();
  await expect(page.locator('#activity')).toHaveText('Idle');
  const transfer = await appliance.startTransfer();
  await page.clock.runFor(REFRESH_INTERVAL_MS);
  await expect(page.locator('#activity')).toHaveText('Syncing');
  await expect(summary(page)).toHaveText(/^The sync server is on and syncing\./);
  await transfer.end();
  expect(appliance.read(`share/DataVol1/mvx/${transfer.file}`)).toBe('sent by a held push\n');
  await page.clock.runFor(REFRESH_INTERVAL_MS);
  await expect(page.locator('#activity')).toHaveText('Idle');
});

test('a switch on its way shows on the control and is announced', async ({ page, appliance }) => {
  await page.goto(appliance.url);
  await expect(syncSwitch(page)).not.toBeChecked();
  for (const [word, announced, endsOn] of [
    ['Switching on…', 'Switching the sync server on…', true],
    ['Switching off…', 'Switching the sync server off…', false],
  ]) {
    const call = await holdNextCall(page, 'set');
    await syncSwitch(page).click();
    await call.arrived;
    await expect(switchWord(page)).toBeVisible();
    await expect(switchWord(page)).toHaveText(word);
    await expect(syncSwitch(page)).toHaveAttribute('aria-busy', 'true');
    // The status line is a polite live region: what it says next, a screen reader speaks.
    await expect(summary(page)).toHaveAttribute('aria-live', 'polite');
    await expect(summary(page)).toHaveText(announced);
    if (endsOn) await keepScreenshot(page, 'switching-on');
    // A second press while the first is on its way does nothing.
    await syncSwitch(page).click();
    call.release();
    if (endsOn) await expect(syncSwitch(page)).toBeChecked();
    else await expect(syncSwitch(page)).not.toBeChecked();
    await expect(syncSwitch(page)).not.toHaveAttribute('aria-busy', 'true');
    expect(appliance.valueOf(MVX_CONF, 'enabled')).toBe(endsOn ? '1' : '0');
  }
});

test('switching on succeeds while the rsync daemon runs', async ({ page, appliance }) => {
  await page.goto(appliance.url);
  await expect(syncSwitch(page)).not.toBeChecked();
  await syncSwitch(page).click();
  await expect(syncSwitch(page)).toBeChecked();
  await expect(summary(page)).toHaveText('The sync server is on and idle. It accepts several source clients.');
  await expect(problems(page)).toBeEmpty();
  expect(appliance.valueOf(MVX_CONF, 'enabled')).toBe('1');
  expect(appliance.valueOf(VOLUME_MAP, 'mvx')).toBe('DataVol1');
  await keepScreenshot(page, 'on');

  await syncSwitch(page).click();
  await expect(syncSwitch(page)).not.toBeChecked();
  expect(appliance.valueOf(MVX_CONF, 'enabled')).toBe('0');
  expect(appliance.valueOf(VOLUME_MAP, 'mvx')).toBeNull();
});

test('with the rsync daemon stopped, switching on says why and stays off', async ({ page, appliance }) => {
  await appliance.stopRsyncDaemon();
  await page.goto(appliance.url);
  await expect(syncSwitch(page)).toBeEnabled();
  await syncSwitch(page).click();
  await expect(problems(page)).toHaveText(
    'The rsync daemon is not running. Start it, then switch the sync server on.');
  await expect(syncSwitch(page)).not.toBeChecked();
  await expect(summary(page)).toHaveText('The sync server is off. When it is on, it accepts several source clients.');
  expect(appliance.valueOf(MVX_CONF, 'enabled')).toBe('0');
  await keepScreenshot(page, 'rsync-daemon-stopped');
});

test('on without a live rsync daemon, says it is not running and how to start it', async ({ page, appliance }) => {
  appliance.write(MVX_CONF, 'enabled=1\nsupport_tag=single\n');
  // The daemon that was serving goes away: the appliance reports neither idle nor syncing.
  await appliance.stopRsyncDaemon();
  await page.goto(appliance.url);
  await expect(syncSwitch(page)).toBeChecked();
  await expect(summary(page)).toHaveText(
    'The sync server is on, but the rsync daemon is not running, or its state cannot be read. ' +
    'To start it again, send SIGHUP to the program that runs the appliance ' +
    '(scripts/run-appliance, or mvx-run-appliance where it is installed: the kill -HUP command ' +
    'it printed), or restart it.');
  await expect(page.locator('#activity')).toHaveText('Unknown');
  await expect(problems(page)).toBeEmpty();
  await keepScreenshot(page, 'rsync-daemon-not-running');

  // The switch still answers: off, the page says what the server does once it is on again.
  await syncSwitch(page).click();
  await expect(syncSwitch(page)).not.toBeChecked();
  await expect(summary(page)).toHaveText(
    'The sync server is off. When it is on, it accepts one source client at a time.');
  expect(appliance.valueOf(MVX_CONF, 'enabled')).toBe('0');
});

test('a status that cannot be read says so, and the page recovers when it can', async ({ page, appliance }) => {
  appliance.write(MVX_CONF, 'enabled=1\n');
  appliance.forceState('idle');
  await page.clock.install();
  await page.goto(appliance.url);
  await expect(problems(page)).toHaveText(
    'The sync server\'s status cannot be read. The page tries again every few seconds.');
  await expectStatusUnknown(page);
  await expect(summary(page)).toHaveText('The sync server\'s status is not known.');
  await keepScreenshot(page, 'status-unreadable');

  // Unknown, the control can still take the focus, and its ring is drawn in full.
  await page.keyboard.press('Tab');
  await expect(switchControl(page)).toBeFocused();
  await expect(switchControl(page)).toHaveCSS('outline-style', 'solid');
  await expect(switchControl(page)).toHaveCSS('opacity', '1');
  await page.keyboard.press('Space');
  expect(appliance.valueOf(MVX_CONF, 'enabled')).toBe('1');

  appliance.forceState(0);
  await page.clock.runFor(REFRESH_INTERVAL_MS);
  await expect(syncSwitch(page)).toBeChecked();
  await expect(syncSwitch(page)).toBeEnabled();
  await expect(problems(page)).toBeEmpty();
});

test('a slow host gets one status read at a time, and one that does not answer a sentence', async ({ page, appliance }) => {
  let releaseRead;
  const readHeld = new Promise((resolve) => { releaseRead = resolve; });
  let reads = 0;
  await page.route((url) => url.searchParams.get('method') === 'get', async (route) => {
    reads += 1;
    if (reads > 1) return route.continue();
    await readHeld;
    // The page has given this read up by now; the browser may refuse to send it on.
    return route.continue().catch(() => {});
  });
  await page.clock.install();
  await page.goto(appliance.url);
  await expect.poll(() => reads).toBe(1);
  await page.clock.runFor(REQUEST_TIMEOUT_MS - 1);
  expect(reads).toBe(1);

  await page.clock.runFor(1);
  await expect(problems(page)).toHaveText('The host did not answer in time. The page keeps trying.');
  await expectStatusUnknown(page);
  releaseRead();
  await page.clock.runFor(REFRESH_INTERVAL_MS);
  await expect(syncSwitch(page)).toBeEnabled();
  await expect(problems(page)).toBeEmpty();
  expect(reads).toBe(2);
});

test('the switch works from the keyboard, with its focus in sight', async ({ page, appliance }) => {
  await page.goto(appliance.url);
  await expect(syncSwitch(page)).toBeEnabled();
  await page.keyboard.press('Tab');
  await expect(syncSwitch(page)).toBeFocused();
  await expect(syncSwitch(page)).toHaveCSS('outline-style', 'solid');
  await page.keyboard.press('Space');
  await expect(syncSwitch(page)).toBeChecked();
  await expect(syncSwitch(page)).not.toHaveAttribute('aria-busy', 'true');
  expect(appliance.valueOf(MVX_CONF, 'enabled')).toBe('1');
  await expect(syncSwitch(page)).toBeFocused();
  await keepScreenshot(page, 'keyboard-focus');
  await page.keyboard.press('Enter');
  await expect(syncSwitch(page)).not.toBeChecked();
  await expect(syncSwitch(page)).not.toHaveAttribute('aria-busy', 'true');
  expect(appliance.valueOf(MVX_CONF, 'enabled')).toBe('0');
});

// Each failure of the switch, arranged in the state; afterwards the control shows what the
// server really has, which for a failed volume step is the new setting.
const switchFailures = [
  { code: 600, startOn: false, fault: 'QUAVUISetMVX', endsOn: false,
    sentence: 'The appliance could not switch the sync server.' },
  { code: 605, startOn: false, arrange: (appliance) => appliance.write(VOLUME_MAP, 'Ravlo=DataVol1\nbroken\n'),
    endsOn: true, sentence: /^The volume of the network backup service \(Ravlo\) could not be looked up/ },
  { code: 606, startOn: false, arrange: (appliance) => appliance.write(VOLUME_MAP, ''),
    endsOn: true, sentence: /^The network backup service \(Ravlo\) has no volume/ },
  { code: 607, startOn: false, fault: 'VolumePathParseEx', endsOn: true,
    sentence: /^The path of the network backup service's volume could not be read/ },
  { code: 608, startOn: false, fault: 'QUAVServiceVolumeRegister', endsOn: true,
    sentence: 'The sync server could not be registered on the network backup service\'s volume.' },
  { code: 609, startOn: true, fault: 'QUAVServiceVolumeUnregister', endsOn: false,
    sentence: 'The sync server could not be removed from its volume in the service map.' },
];

for (const failure of switchFailures) {
  test(`a switch answered ${failure.code} says why and shows the real state`, async ({ page, appliance }) => {
    if (failure.startOn) appliance.write(MVX_CONF, 'enabled=1\n');
    if (failure.fault) appliance.injectFault(failure.fault);
    failure.arrange?.(appliance);
    await page.goto(appliance.url);
    if (failure.startOn) await expect(syncSwitch(page)).toBeChecked();
    else await expect(syncSwitch(page)).not.toBeChecked();
    await expect(syncSwitch(page)).toBeEnabled();
    await syncSwitch(page).click();
    await expect(problems(page)).toHaveText(failure.sentence);
    await expect(syncSwitch(page)).not.toHaveAttribute('aria-busy', 'true');
    if (failure.endsOn) await expect(syncSwitch(page)).toBeChecked();
    else await expect(syncSwitch(page)).not.toBeChecked();
    expect(appliance.valueOf(MVX_CONF, 'enabled')).toBe(failure.endsOn ? '1' : '0');
  });
}

// Answers this host never gives the page (its calls are always well formed), put in the browser's
// way so that each still meets a sentence of the page's own rather than a number.
test.describe('answers the page cannot provoke', () => {
  test.use({ expectedConsoleErrors: [/^Failed to load resource: the server responded with a status of 503/] });

  const answers = [
    ...[100, 101, 102, 103, 104, 106, 114, 120, 401].map((code) => ({
      name: `code ${code}`, status: 200, body: JSON.stringify({ success: false, error: { code } }),
    })),
    { name: 'an HTTP error', status: 503, body: 'busy', sentence: /^The host could not handle the request \(HTTP 503\)/ },
    { name: 'an answer that is no JSON', status: 200, body: '<html>',
      sentence: /^The host's answer could not be understood/ },
  ];
  test('each meets a sentence', async ({ page, appliance }) => {
    let answer = answers[0];
    await page.route((url) => url.searchParams.get('method') === 'get', (route) => route.fulfill({
      status: answer.status, body: answer.body, contentType: 'application/json',
    }));
    await page.clock.install();
    await page.goto(appliance.url);
    const shown = [];
    for (const [index, next] of answers.entries()) {
      answer = next;
      if (index > 0) await page.clock.runFor(REFRESH_INTERVAL_MS);
      // Each answer has a sentence of its own, so the previous one must give way.
      if (index > 0) await expect(problems(page), answer.name).not.toHaveText(shown[index - 1]);
      await expect(problems(page), answer.name).toHaveText(answer.sentence ?? /^[A-Z][^0-9]*\.$/);
      await expect(problems(page), answer.name).not.toHaveText(/does not know/);
      await expectStatusUnknown(page);
      shown.push(await problems(page).textContent());
    }
    expect(new Set(shown).size).toBe(answers.length);
  });
});

test.describe('with an access token', () => {
  test.use({
    accessToken: 'the-right-token',
    expectedConsoleErrors: [/^Failed to load resource: the server responded with a status of 401/],
  });

  test('asks for it once, says when it is wrong and keeps it for the tab', async ({ page, appliance }) => {
    const reason = 'This host needs an access token. It is kept in this browser tab only.';
    const refusal = 'The access token was not accepted. Enter it again.';
    await page.goto(appliance.url);
    await expect(tokenInput(page)).toBeFocused();
    await expect(tokenInput(page)).toHaveAccessibleDescription(reason);
    await expect(tokenInput(page)).toHaveAttribute('aria-invalid', 'false');
    await expect(tokenError(page)).toBeEmpty();
    await expectStatusUnknown(page);
    await keepScreenshot(page, 'token-asked');

    // Refused twice: each time the field reads as invalid and the message is an alert again.
    for (const wrong of ['a-wrong-token', 'another-wrong-token']) {
      await tokenInput(page).fill(wrong);
      await tokenInput(page).press('Enter');
      await expect(tokenError(page)).toHaveText(refusal);
      await expect(tokenError(page)).toHaveRole('alert');
      await expect(tokenInput(page)).toHaveAttribute('aria-invalid', 'true');
      await expect(tokenInput(page)).toHaveAccessibleDescription(`${refusal} ${reason}`);
      await expect(tokenInput(page)).toHaveAccessibleErrorMessage(refusal);
      await expect(tokenInput(page)).toBeFocused();
      await expect(tokenInput(page)).toHaveValue('');
      await expectStatusUnknown(page);
    }
    await keepScreenshot(page, 'token-refused');

    await tokenInput(page).fill('the-right-token');
    await page.getByRole('button', { name: 'Use token' }).click();
    await expect(page.locator('#token-form')).toBeHidden();
    await expect(syncSwitch(page)).toBeFocused();
    await expect(syncSwitch(page)).toBeEnabled();
    await syncSwitch(page).click();
    await expect(syncSwitch(page)).toBeChecked();
    expect(appliance.valueOf(MVX_CONF, 'enabled')).toBe('1');
    expect(await page.evaluate(() => Object.values(sessionStorage))).toEqual(['the-right-token']);
    expect(await page.evaluate(() => Object.values(localStorage))).toEqual([]);

    await page.reload();
    await expect(syncSwitch(page)).toBeChecked();
    await expect(page.locator('#token-form')).toBeHidden();
  });
});

test.describe('when the host goes away', () => {
  test.use({ expectedConsoleErrors: [/^Failed to load resource: net::ERR_CONNECTION_(REFUSED|RESET)$/] });

  test('says it cannot be reached', async ({ page, appliance }) => {
    await page.clock.install();
    await page.goto(appliance.url);
    await expect(syncSwitch(page)).toBeEnabled();
    await appliance.stopHost();
    await page.clock.runFor(REFRESH_INTERVAL_MS);
    await expect(problems(page)).toHaveText(
      'The host cannot be reached. Check that it is running; the page keeps trying.');
    await expectStatusUnknown(page);
    await keepScreenshot(page, 'host-unreachable');
  });
});

test.describe('at phone width', () => {
  test.use({ viewport: { width: 360, height: 720 } });

  test('fits without sideways scrolling', async ({ page, appliance }) => {
    await page.goto(appliance.url);
    await syncSwitch(page).click();
    await expect(syncSwitch(page)).toBeChecked();
    const overflow = await page.evaluate(
      () => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    expect(overflow).toBeLessThanOrEqual(0);
    await keepScreenshot(page, 'phone');
  });
});

test.describe('with a notice from the operator', () => {
  test.use({ pageNotice: OPERATOR_NOTICE });

  test('shows it as text, lines kept, under its own heading below the setting', async ({ page, appliance }) => {
    await page.goto(appliance.url);
    await expect(notice(page)).toBeVisible();
    await expect(notice(page).getByRole('heading', { name: 'About this server' })).toBeVisible();
    expect(await noticeText(page).textContent(), 'the notice as the file holds it').toBe(OPERATOR_NOTICE);
    await expect(noticeText(page).locator('*'), 'its markup stays text').toHaveCount(0);
    // innerText is what is drawn: with the lines collapsed it would differ.
    expect(await noticeText(page).innerText(), 'its lines and spaces as written')
      .toBe(OPERATOR_NOTICE);
    const setting = await page.getByRole('region', { name: 'Sync server setting' }).boundingBox();
    expect((await notice(page).boundingBox()).y, 'the notice stands below the setting')
      .toBeGreaterThanOrEqual(setting.y + setting.height);
    await syncSwitch(page).click();
    await expect(syncSwitch(page)).toBeChecked();
    // The fingerprint wraps in the panel at a phone's width rather than widen the page.
    await page.setViewportSize({ width: 320, height: 720 });
    expect(await noticeText(page).evaluate((element) => element.scrollWidth - element.clientWidth),
           'the notice wraps within its panel').toBeLessThanOrEqual(0);
    expect(await page.evaluate(
      () => document.documentElement.scrollWidth - document.documentElement.clientWidth),
           'nothing scrolls sideways').toBeLessThanOrEqual(0);
    await keepScreenshot(page, 'notice-phone');
  });

  test('a reload revalidates the page\'s files and the notice and gets 304 for each', async ({ page, appliance }) => {
    await page.goto(appliance.url);
    await expect(syncSwitch(page)).toBeEnabled();
    await expect(notice(page)).toBeVisible();
    const before = appliance.hostLog.length;
    // The host's access log, from the reload on: path and status of each fetch of a page file.
    const fetched = () => [...appliance.hostLog.slice(before).matchAll(/ access GET (\/\S*) (\d{3}) -\/-\/- /g)]
      .map(([, path, status]) => `${path} ${status}`);
    await page.reload();
    await expect(syncSwitch(page)).toBeEnabled();
    const files = ['/', '/page.css', '/page.js', '/api_client.js', '/messages.js', '/view.js',
                   '/notice.js', '/notice.txt'];
    await expect.poll(() => files.every((file) => fetched().some((line) => line.startsWith(`${file} `))))
      .toBe(true);
    expect(fetched().filter((line) => !line.endsWith(' 304')), 'every file is revalidated, none sent again')
      .toEqual([]);
  });
});
