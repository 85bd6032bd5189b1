// Debian's chromium, one test at a time, nothing written into the checkout: results and pictures go
// where BROWSER_TEST_OUTPUT points (the build tree, when ctest runs it).
const path = require('node:path');
const { defineConfig } = require('@playwright/test');

const output = process.env.BROWSER_TEST_OUTPUT ?? path.join(__dirname, 'test-results');

module.exports = defineConfig({
  testDir: __dirname,
  testMatch: '*.test.js',
  outputDir: path.join(output, 'results'),
  workers: 1,
  fullyParallel: false,
  forbidOnly: true,
  retries: 0,
  reporter: [['list']],
  // Generous for a loaded two-core machine; a passing test never waits for them.
  timeout: 60000,
  expect: { timeout: 10000 },
  use: {
    browserName: 'chromium',
    headless: true,
    viewport: { width: 800, height: 400 },
    screenshot: 'only-on-failure',
    launchOptions: {
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
      // Without this chromium asks the machine's resolver about outside names (its own services).
      args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1'],
    },
  },
});
