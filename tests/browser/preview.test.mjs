// A preset's Preview: the plan the service works out, drawn in a popover, with nothing
// done to the displays.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {displayId, document, monitor, output, preset, space, text, texts, useBrowser, withApp} from './harness.mjs';

const DESK = displayId('DSK1111', 1);
const TV = displayId('TVX2222', 2);
const LAPTOP = displayId('LAP3333', 3);

const home = space('home', 'Home', {
  monitors: [monitor(DESK, 'Desk Monitor'), monitor(TV, 'Room TV', {icon: 'tv.fill'})],
  presets: [
    preset('tv-off', 'Desk alone', `displayplacer "id:${DESK} origin:(0,0)" "id:${TV} enabled:false"`),
    // One member more than there are displays: the last finds none.
    preset('gone', 'With the old TV',
        `displayplacer "id:${DESK} origin:(0,0)" "id:${TV} origin:(1920,0)" "id:${LAPTOP} origin:(-1920,0)" ` +
            '"id:GONE-DISPLAY9 origin:(3840,0)"'),
    preset('tv-main', 'TV main', `displayplacer "id:${TV} origin:(0,0)" "id:${DESK} origin:(-1920,0)"`),
    preset('far', 'Too far', `displayplacer "id:${DESK} origin:(0,0)" "id:${TV} origin:(3000000000,0)"`),
    preset('external', 'TV only', '@win:external'),
  ],
});
const outputs = [
  output({code: 'DSK1111', index: 1, primary: true}),
  output({code: 'TVX2222', index: 2, x: 1920}),
  output({code: 'LAP3333', index: 3, x: -1920, monitorString: 'Internal Panel'}),
];

const shared = useBrowser();

// What the open preview shows: its title, paragraphs, and per drawn display its
// classes and name.
function preview(page) {
  return page.evaluate(() => {
    const box = document.getElementById('previewPopover');
    return {
      open: box.matches(':popover-open'),
      title: box.querySelector('h2')?.textContent,
      words: Array.from(box.querySelectorAll('p'), (p) => p.textContent),
      label: box.querySelector('svg')?.getAttribute('aria-label') ?? null,
      screens: Array.from(box.querySelectorAll('g.screen'), (g) => [
        g.querySelector('.screen-name').textContent,
        Array.from(g.classList).filter((c) => c !== 'screen').sort().join(' '),
        getComputedStyle(g.querySelector('rect')).strokeDasharray !== 'none',
      ]),
    };
  });
}

async function openPreview(page, name) {
  await page.getByRole('button', {name: `Preview ${name}`, exact: true}).click();
  await page.getByRole('dialog', {name: `Preview: ${name}`}).waitFor();
  return preview(page);
}

describe('Preview', () => {
  const it = withApp(shared, () => ({root: document({folders: [home]}), outputs}));

  test('draws the result: changed displays outlined, switched off dashed, missing ones named', async () => {
    const {page, app} = it;
    const shown = await openPreview(page, 'Desk alone');
    assert.equal(shown.open, true);
    assert.deepEqual(shown.screens, [
      ['Desk Monitor', 'changed main', false],
      ['Internal Panel', '', false],
      ['Room TV', 'changed off', true],
    ]);
    assert.match(shown.label, /Room TV, 1920x1080, off, changed/);
    assert.deepEqual(shown.words, ['Runs the Windows display switch\'s Extend first.']);
    await page.keyboard.press('Escape');

    const gone = await openPreview(page, 'With the old TV');
    assert.deepEqual(gone.screens.map(([name, classes]) => [name, classes]), [
      ['Desk Monitor', 'changed main'],
      ['Room TV', 'changed'],
      ['Internal Panel', 'changed'],
    ]);
    assert.deepEqual(gone.words, [
      'Runs the Windows display switch\'s Extend first.',
      'No display connected for: GONE-DISPLAY9',
    ]);
    // Seen, not done.
    assert.deepEqual(app.callLog(), []);
    assert.equal(
        await page.evaluate(() => state.connected.find((d) => d.name === 'Room TV').enabled), true);
  });

  test('closes with Escape, the focus back on its button, and with a click outside', async () => {
    const {page} = it;
    await openPreview(page, 'TV main');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'previewPopover');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('previewPopover').matches(':popover-open'));
    assert.equal(
        await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Preview TV main');

    await openPreview(page, 'TV main');
    await page.mouse.click(5, 5);
    await page.waitForFunction(() => !document.getElementById('previewPopover').matches(':popover-open'));
  });

  test('names the switch run of a switch command and lists what would fail', async () => {
    const {page, app} = it;
    const external = await openPreview(page, 'TV only');
    assert.deepEqual(external.screens, []);
    assert.deepEqual(external.words, [
      'Runs the Windows display switch: Second screen only (DisplaySwitch.exe /external). ' +
          'Windows decides where each display goes.',
    ]);
    assert.deepEqual(app.switchLog(), []);
    await page.keyboard.press('Escape');

    await openPreview(page, 'Too far');
    const {plan} = await page.evaluate(
        async (command) => (await fetch('/api/plan', {method: 'POST', body: JSON.stringify({command})})).json(),
        home.presets.find((p) => p.id === 'far').command);
    assert.equal(plan.errors.length, 1);
    assert.deepEqual(await texts(page, '#previewPopover .danger'), [`⚠ Would fail: ${plan.errors[0]}`]);
    await page.keyboard.press('Escape');
  });

  test('a plan that cannot be made is said in the toast', async () => {
    const {page} = it;
    await page.route('**/api/plan', (route) => route.fulfill({
      contentType: 'application/json',
      body: '{"error":"the body is not a plan request","ok":false}',
    }));
    await page.getByRole('button', {name: 'Preview TV main', exact: true}).click();
    await page.waitForFunction(() => document.getElementById('statusToast').textContent !== '');
    assert.equal(
        await text(page, '#statusToast'), 'Could not preview TV main: the body is not a plan request');
    assert.equal(await page.evaluate(() => document.getElementById('previewPopover').matches(':popover-open')), false);
    await page.unroute('**/api/plan');
  });
});
