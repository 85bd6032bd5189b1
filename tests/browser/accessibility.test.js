// The settings page for people who use it with a screen reader, a keyboard, a phone or the dark
// scheme: axe-core finds nothing in any state the page can be in, the token form's and the
// operator's notice included, at desktop width, at 360 px and in the dark scheme; the switch's
// name holds the word it shows; the switch keeps beside its label down to 320 px; the lines of its
// controls keep their contrast; and the token form moves nothing on the page.
const { test, expect } = require('./fixtures');
const { runAxe, contrastRatio, keepFigures } = require('./accessibility');
const {
  REFRESH_INTERVAL_MS, syncSwitch, switchControl, switchWord, summary, problems, tokenInput,
  tokenError, notice, OPERATOR_NOTICE, expectStatusUnknown, expectNameHoldsWord, holdNextCall,
  expectSwitchBesideLabel,
} = require('./page_helpers');

const layouts = [
  { name: 'desktop width', use: { viewport: { width: 1280, height: 800 } } },
  { name: '360 px', use: { viewport: { width: 360, height: 740 } }, narrowWidths: [320, 375] },
  { name: 'desktop width, dark scheme',
    use: { viewport: { width: 1280, height: 800 }, colorScheme: 'dark' } },
];

// Checks the page in one state: the switch's name against its word, the switch beside its label
// (at the layout's width and, for a phone, at the narrowest and widest phone widths too), then
// axe. Answers axe's text contrasts.
async function checkState(page, layout, state) {
  await expectNameHoldsWord(page);
  const size = page.viewportSize();
  for (const width of layout.narrowWidths ?? []) {
    await page.setViewportSize({ ...size, width });
    await expectSwitchBesideLabel(page);
  }
  await page.setViewportSize(size);
  await expectSwitchBesideLabel(page);
  const { violations, contrasts } = await runAxe(page);
  expect(violations, `axe finds nothing at ${layout.name} in the state "${state}"`).toEqual([]);
  return contrasts;
}

// The lowest text contrast axe measured in each state, kept for people to read.
function lowestContrasts(states) {
  return states.map(({ state, contrasts }) => {
    const lowest = contrasts.reduce(
      (low, contrast) => (low && low.ratio <= contrast.ratio ? low : contrast), null);
    return { state, lowest };
  });
}

for (const layout of layouts) {
  test.describe(`at ${layout.name}`, () => {
    test.use(layout.use);

    test.describe('the main job', () => {
      // It ends with the host gone; its notice is on the page throughout.
      test.use({
        expectedConsoleErrors: [/^Failed to load resource: net::ERR_CONNECTION_(REFUSED|RESET)$/],
        pageNotice: OPERATOR_NOTICE,
      });

      test('axe finds nothing in any state, up to the host gone', async ({ page, appliance }) => {
        const checked = [];
        const check = async (state) => {
          checked.push({ state, contrasts: await checkState(page, layout, state) });
        };
        await page.clock.install();
        const firstRead = await holdNextCall(page, 'get');
        await page.goto(appliance.url);
        await firstRead.arrived;
        await expectStatusUnknown(page, 'Loading…');
        await check('loading');
        firstRead.release();
        await expect(syncSwitch(page)).not.toBeChecked();
        await expect(notice(page)).toBeVisible();
        await check('off');

        const switchingOn = await holdNextCall(page, 'set');
        await syncSwitch(page).click();
        await switchingOn.arrived;
        await expect(switchWord(page)).toHaveText('Switching on…');
        await check('switching on');
        switchingOn.release();
        await expect(summary(page)).toHaveText(/^The sync server is on and idle\./);
        await check('on, idle');

        const transfer = await appliance.startTransfer();
        await page.clock.runFor(REFRESH_INTERVAL_MS);
        await expect(page.locator('#activity')).toHaveText('Syncing');
        await check('on, syncing');
        await transfer.end();

        appliance.forceState(2);
        await page.clock.runFor(REFRESH_INTERVAL_MS);
        await expect(summary(page))
          .toHaveText(/^The sync server is on, but the rsync daemon is not running/);
        await check('on, rsync daemon not running');

        const switchingOff = await holdNextCall(page, 'set');
        await syncSwitch(page).click();
        await switchingOff.arrived;
        await expect(switchWord(page)).toHaveText('Switching off…');
        await check('switching off');
        switchingOff.release();
        await expect(syncSwitch(page)).not.toBeChecked();
        await expect(syncSwitch(page)).not.toHaveAttribute('aria-busy', 'true');

        appliance.injectFault('QUAVUISetMVX');
        await syncSwitch(page).click();
        await expect(problems(page)).toHaveText('The appliance could not switch the sync server.');
        await check('switch failed');

        appliance.forceState('idle');
        await page.clock.runFor(REFRESH_INTERVAL_MS);
        await expect(problems(page)).toHaveText(/The sync server's status cannot be read\./);
        await expectStatusUnknown(page);
        await check('status unreadable (601)');

        await appliance.stopHost();
        await page.clock.runFor(REFRESH_INTERVAL_MS);
        await expect(problems(page)).toHaveText(/The host cannot be reached\./);
        await expectStatusUnknown(page);
        await check('host unreachable');
        keepFigures(`axe-states-${layout.name.replace(/\W+/g, '-')}`, lowestContrasts(checked));
      });
    });

    test.describe('with an access token', () => {
      test.use({
        accessToken: 'the-right-token',
        expectedConsoleErrors: [/^Failed to load resource: the server responded with a status of 401/],
      });

      test('axe finds nothing in any state of the token form', async ({ page, appliance }) => {
        const checked = [];
        const check = async (state) => {
          checked.push({ state, contrasts: await checkState(page, layout, state) });
        };
        await page.goto(appliance.url);
        await expect(tokenInput(page)).toBeFocused();
        await expectStatusUnknown(page);
        await check('token asked');

        await tokenInput(page).fill('a-wrong-token');
        await tokenInput(page).press('Enter');
        await expect(tokenError(page)).toHaveText('The access token was not accepted. Enter it again.');
        await check('token refused');
        const button = checked.at(-1).contrasts
          .find((contrast) => contrast.target.startsWith('button'));
        expect(button, 'axe measured the "Use token" button').toBeDefined();
        expect(button.ratio, 'the "Use token" button\'s text').toBeGreaterThanOrEqual(4.5);

        await tokenInput(page).fill('the-right-token');
        await tokenInput(page).press('Enter');
        await expect(syncSwitch(page)).toBeEnabled();
        await check('token accepted, off');
        keepFigures(`axe-token-states-${layout.name.replace(/\W+/g, '-')}`,
                    { useTokenButton: button, lowestPerState: lowestContrasts(checked) });
      });
    });
  });
}

// The colour of an inset ring drawn by a box-shadow ("rgb(…) 0px 0px 0px 2px inset").
function shadowColour(boxShadow) {
  const colour = boxShadow.match(/rgba?\([^)]*\)/)?.[0];
  if (!colour) throw new Error(`no colour in the box-shadow ${boxShadow}`);
  return colour;
}

const computed = (locator, property) => locator.evaluate(
  (element, name) => getComputedStyle(element).getPropertyValue(name), property);

for (const colorScheme of ['light', 'dark']) {
  test.describe(`in the ${colorScheme} scheme`, () => {
    test.use({
      colorScheme,
      // Colours are measured where they settle, not halfway through a transition.
      reducedMotion: 'reduce',
      accessToken: 'the-right-token',
      expectedConsoleErrors: [/^Failed to load resource: the server responded with a status of 401/],
    });

    test('controls keep their contrast in every state', async ({ page, appliance }, testInfo) => {
      const figures = {};
      // Two colours and the least ratio they must keep: 4.5:1 for text, 3:1 for the edge or state
      // of a control against what lies beside it.
      const measure = (name, first, second, least) => {
        const ratio = contrastRatio(first, second);
        figures[name] = { ratio, first, second };
        expect(ratio, `${name}: ${first} against ${second}`).toBeGreaterThanOrEqual(least);
      };
      const panel = page.getByRole('region', { name: 'Sync server setting' });
      const form = page.locator('#token-form');
      const track = page.locator('.switch-track');
      const thumb = page.locator('.switch-thumb');
      const button = page.getByRole('button', { name: 'Use token' });

      await page.clock.install();
      await page.goto(appliance.url);
      await expect(tokenInput(page)).toBeFocused();
      const formSurface = await computed(form, 'background-color');
      const fieldSurface = await computed(tokenInput(page), 'background-color');
      measure('"Use token" text on the button', await computed(button, 'color'),
              await computed(button, 'background-color'), 4.5);
      const fieldBorder = await computed(tokenInput(page), 'border-top-color');
      measure('token field border against the form', fieldBorder, formSurface, 3);
      measure('token field border against the field', fieldBorder, fieldSurface, 3);

      await tokenInput(page).fill('a-wrong-token');
      await tokenInput(page).press('Enter');
      await expect(tokenInput(page)).toHaveAttribute('aria-invalid', 'true');
      measure('refused token field border against the form',
              await computed(tokenInput(page), 'border-top-color'), formSurface, 3);
      measure('refused token field border against the field',
              await computed(tokenInput(page), 'border-top-color'), fieldSurface, 3);
      measure('refused token message text', await computed(tokenError(page), 'color'),
              await computed(tokenError(page), 'background-color'), 4.5);

      await tokenInput(page).fill('the-right-token');
      await tokenInput(page).press('Enter');
      await expect(syncSwitch(page)).toBeFocused();
      await expect(syncSwitch(page)).toHaveCSS('outline-style', 'solid');
      const panelSurface = await computed(panel, 'background-color');
      measure('focus ring against the panel', await computed(switchControl(page), 'outline-color'),
              panelSurface, 3);
      measure('switch track, off, against the panel', await computed(track, 'background-color'),
              panelSurface, 3);
      measure('switch thumb against the track, off', await computed(thumb, 'background-color'),
              await computed(track, 'background-color'), 3);

      await page.keyboard.press('Space');
      await expect(syncSwitch(page)).toBeChecked();
      await expect(syncSwitch(page)).not.toHaveAttribute('aria-busy', 'true');
      measure('switch track, on, against the panel', await computed(track, 'background-color'),
              panelSurface, 3);
      measure('switch thumb against the track, on', await computed(thumb, 'background-color'),
              await computed(track, 'background-color'), 3);

      appliance.forceState('idle');
      await page.clock.runFor(REFRESH_INTERVAL_MS);
      await expectStatusUnknown(page);
      await expect(switchControl(page)).toBeFocused();
      await expect(switchControl(page)).toHaveCSS('opacity', '1');
      measure('focus ring against the panel, status unknown',
              await computed(switchControl(page), 'outline-color'), panelSurface, 3);
      measure('switch track ring, status unknown, against the panel',
              shadowColour(await computed(track, 'box-shadow')), panelSurface, 3);
      measure('switch thumb, status unknown, against the panel',
              await computed(thumb, 'background-color'), panelSurface, 3);
      // axe leaves out a control that cannot be pressed; its word must still read well.
      measure('switch word "Unknown" text', await computed(switchWord(page), 'color'),
              panelSurface, 4.5);

      keepFigures(`contrast-${colorScheme}`, figures);
      await testInfo.attach(`contrast figures, ${colorScheme} scheme`, {
        body: JSON.stringify(figures, null, 2), contentType: 'application/json',
      });
    });
  });
}

test.describe('with an access token', () => {
  test.use({
    accessToken: 'the-right-token',
    expectedConsoleErrors: [/^Failed to load resource: the server responded with a status of 401/],
  });

  test('the token form moves nothing on the page, nor is moved', async ({ page, appliance }) => {
    // Every layout shift the browser records, whether or not it follows the user's input.
    await page.addInitScript(() => {
      window.layoutShifts = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          window.layoutShifts.push({
            value: entry.value,
            sources: entry.sources.map((source) => source.node?.id || source.node?.nodeName || '?'),
          });
        }
      }).observe({ type: 'layout-shift', buffered: true });
    });
    const shifts = () => page.evaluate(() => window.layoutShifts);
    // Once a frame has been drawn after a change, the browser has recorded its shifts.
    const nextFrameDrawn = () => page.evaluate(() => new Promise((resolve) => {
      requestAnimationFrame(() => requestAnimationFrame(resolve));
    }));
    await page.goto(appliance.url);
    await expect(tokenInput(page)).toBeFocused();
    await tokenInput(page).fill('a-wrong-token');
    await tokenInput(page).press('Enter');
    await expect(tokenError(page)).toHaveText('The access token was not accepted. Enter it again.');
    await tokenInput(page).fill('another-wrong-token');
    await page.getByRole('button', { name: 'Use token' }).click();
    await expect(tokenError(page)).toHaveText('The access token was not accepted. Enter it again.');
    await nextFrameDrawn();
    expect(await shifts(), 'nothing moved while the form came and said the token was wrong')
      .toEqual([]);

    await tokenInput(page).fill('the-right-token');
    await tokenInput(page).press('Enter');
    await expect(page.locator('#token-form')).toBeHidden();
    await expect(syncSwitch(page)).toBeEnabled();
    await nextFrameDrawn();
    // The status now read may move the panel's own lines, but the form was gone by then.
    const formParts = await page.locator('#token-form, #token-form *')
      .evaluateAll((elements) => elements.map((element) => element.id || element.nodeName));
    const formShifts = (await shifts())
      .filter((shift) => shift.sources.some((source) => formParts.includes(source)));
    expect(formShifts, 'the form was never moved').toEqual([]);
  });
});
