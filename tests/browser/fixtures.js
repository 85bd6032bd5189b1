// What every settings page test gets: the main job started for it alone, and a watch on the page
// that fails the test on a console error, a request to another origin, or two status reads on
// their way at once. The host's 404 for the operator's notice, when the test gives none, is the
// one error the browser reports that the page itself expects.
const path = require('node:path');
const base = require('@playwright/test');
const { Appliance } = require('./appliance');

const { expect } = base;
const artifactDirectory = path.join(
  process.env.BROWSER_TEST_OUTPUT ?? path.join(__dirname, 'test-results'), 'screenshots');

const test = base.test.extend({
  // The token the host wants on every call; none when null.
  accessToken: [null, { option: true }],
  // The operator's notice the host serves the page; none when null.
  pageNotice: [null, { option: true }],
  // Console errors the browser itself prints for answers a test provokes (a 401, a refused
  // connection); anything else on the console fails the test.
  expectedConsoleErrors: [[], { option: true }],

  appliance: async ({ accessToken, pageNotice }, use, testInfo) => {
    const appliance = await Appliance.start({ accessToken, pageNotice });
    try {
      await expect.poll(() => appliance.rsyncDaemonAnnounced()).toBe(true);
      await use(appliance);
    } finally {
      const exit = await appliance.stop();
      await testInfo.attach('host log', { body: appliance.hostLog, contentType: 'text/plain' });
      expect(exit, `the host stops cleanly; its log:\n${appliance.hostLog}`)
        .toEqual({ code: 0, signal: null });
    }
  },

  pageWatch: [async ({ page, appliance, expectedConsoleErrors, pageNotice }, use) => {
    const origin = new URL(appliance.url).origin;
    const noticeAddress = new URL('/notice.txt', origin).href;
    // The browser names the address of a load that failed as where its message comes from.
    const isNoticeNotFound = (message) => pageNotice === null &&
      message.location().url === noticeAddress && / status of 404 /.test(message.text());
    const consoleErrors = [];
    const foreignRequests = [];
    let readsOnTheirWay = 0;
    let mostReadsAtOnce = 0;
    const isRead = (request) => new URL(request.url()).searchParams.get('method') === 'get';
    const readEnded = (request) => {
      if (isRead(request)) readsOnTheirWay -= 1;
    };
    page.on('console', (message) => {
      if (message.type() !== 'error') return;
      if (expectedConsoleErrors.some((pattern) => pattern.test(message.text()))) return;
      if (isNoticeNotFound(message)) return;
      consoleErrors.push(message.text());
    });
    page.on('pageerror', (error) => consoleErrors.push(`uncaught: ${error.message}`));
    page.on('request', (request) => {
      if (new URL(request.url()).origin !== origin) foreignRequests.push(request.url());
      if (!isRead(request)) return;
      readsOnTheirWay += 1;
      mostReadsAtOnce = Math.max(mostReadsAtOnce, readsOnTheirWay);
    });
    page.on('requestfinished', readEnded);
    page.on('requestfailed', readEnded);
    await use();
    expect(consoleErrors, 'the console shows no error').toEqual([]);
    expect(foreignRequests, 'nothing is requested from another origin').toEqual([]);
    expect(mostReadsAtOnce, 'never more than one status read on its way').toBeLessThanOrEqual(1);
    // The browser's kept-alive connections would hold the host's workers while it stops.
    await page.context().close();
  }, { auto: true }],
});

// Keeps a picture of the page in the build tree, for people to look at.
async function keepScreenshot(page, name) {
  await page.screenshot({
    path: path.join(artifactDirectory, `${name}.png`), fullPage: true, animations: 'disabled',
  });
}

module.exports = { test, expect, keepScreenshot };
