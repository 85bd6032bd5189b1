// Debian's chromium, one test at a time, nothing written into the checkout: results and pictures go
// where BROWSER_TEST_OUTPUT points (the build tree, when ctest runs it).
const fs = require('node:fs');
const path = require('node:path');
const { defineConfig } = require('@playwright/test');

// The chromium on PATH, as a user's own would be found; CHROMIUM names another. Never a browser
// of Playwright's own.
function chromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const directory of (process.env.PATH ?? '').split(path.delimiter).filter(Boolean)) {
    const candidate = path.join(directory, 'chromium');
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not in this directory
    }
  }
  throw new Error('chromium is not on PATH: run scripts/install-deps, or set CHROMIUM');
}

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
      executablePath: chromium(),
      args: [
        // Without these chromium asks the machine's resolver about outside names and calls its
        // own services, which a closed network refuses. 127.0.0.2 is the other origin's
        // (other_origin.js).
        '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1, EXCLUDE 127.0.0.2',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--disable-quic', '--no-first-run',
      ],
    },
  },
});
