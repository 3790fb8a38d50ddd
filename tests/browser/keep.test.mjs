// Keep or revert: an apply that switches a display on or off, moves the main display or
// changes a display's mode asks "Keep this arrangement?" and goes back unless kept; the
// question is one, whichever front end asked it, and every page shows it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {describe, test} from 'node:test';

import {discardChanges, displayId, document, monitor, output, preset, space, text, useBrowser, withApp} from './harness.mjs';

const DESK = displayId('DSK1111', 1);
const TV = displayId('TVX2222', 2);

const home = space('home', 'Home', {
  monitors: [monitor(DESK, 'Desk Monitor'), monitor(TV, 'Room TV', {icon: 'tv.fill'})],
  presets: [
    preset('tv-left', 'TV left', `displayplacer "id:${DESK} origin:(0,0)" "id:${TV} origin:(-1920,0)"`),
    preset('tv-off', 'Desk alone', `displayplacer "id:${DESK} origin:(0,0)" "id:${TV} enabled:false"`),
    preset('tv-main', 'TV main', `displayplacer "id:${TV} origin:(0,0)" "id:${DESK} origin:(1920,0)"`),
    {...preset('tv-off-key', 'TV off by key', `displayplacer "id:${DESK} origin:(0,0)" "id:${TV} enabled:false"`),
      hotkey: 'Ctrl+Alt+1'},
  ],
});
const outputs = [
  output({code: 'DSK1111', index: 1, primary: true}),
  output({code: 'TVX2222', index: 2, x: 1920}),
];

const shared = useBrowser();

// Which displays are on and which is main, as the page shows them now.
function displays(page) {
  return page.evaluate(() => state.connected.map((d) => [d.name, d.enabled, d.isMain]));
}

const asKept = [['Desk Monitor', true, true], ['Room TV', true, false]];

// Both displays on, the desk main, as the command line puts them (it never asks), once
// the page has caught up.
async function bothOn(page, app) {
  const result = app.commandLine(['apply', 'TV left']);
  assert.equal(result.status, 0, result.stderr);
  await page.waitForFunction(
      () => state.connected.every((d) => d.enabled !== false) && state.connected[0].isMain, null,
      {timeout: 60000});
}

async function applyAndAsk(page, name) {
  const request = page.waitForRequest('**/api/apply');
  await page.getByRole('button', {name: `Apply ${name}`, exact: true}).click();
  const body = (await request).postDataJSON();
  await page.getByRole('dialog', {name: 'Keep this arrangement?'}).waitFor();
  return body;
}

// The seconds the open question's countdown shows. Read as soon as it appears, they are
// those of the service's 15 s less the time the page took to hear of it.
async function secondsShown(page) {
  const shown = await text(page, '#keepCount');
  const seconds = /^Reverting in (\d+) s$/.exec(shown);
  assert.ok(seconds, shown);
  return Number(seconds[1]);
}

function toastIs(page, words) {
  return page.waitForFunction(
      (w) => document.getElementById('statusToast').textContent === w, words, {timeout: 60000});
}

// Waits for the notice that says what came back, checks that it stays until dismissed,
// and dismisses it.
async function revertNoticeIs(page, words) {
  const notice = page.locator('#notices .notice', {hasText: words});
  await notice.waitFor({timeout: 60000});
  assert.equal(await notice.locator('span').textContent(), words);
  // Nothing takes it away but its own button: not the toast's next message, nor a redraw.
  await page.evaluate(() => {
    showToast('Something else');
    render();
  });
  assert.equal(await notice.count(), 1);
  await notice.getByRole('button', {name: `Dismiss: ${words}`}).click();
  assert.equal(await notice.count(), 0);
}

describe('keep or revert', () => {
  const it = withApp(shared, () => ({root: document({folders: [home]}), outputs}));

  test('a move that leaves every display on and the main one in place is not asked about', async () => {
    const {page} = it;
    const request = page.waitForRequest('**/api/apply');
    await page.getByRole('button', {name: 'Apply TV left', exact: true}).click();
    assert.equal('revertAfter' in (await request).postDataJSON(), false);
    await toastIs(page, 'Applied: TV left');
    assert.equal(await page.locator('#modalBackdrop').isVisible(), false);
  });

  for (const [how, answer] of [
           ['"Revert now"', (page) => page.getByRole('button', {name: 'Revert now'}).click()],
           ['Escape', (page) => page.keyboard.press('Escape')],
  ]) {
    test(`${how} puts the displays and the last applied preset back`, async () => {
      const {page, app} = it;
      const body = await applyAndAsk(page, 'Desk alone');
      assert.equal(body.askToKeep, true);
      assert.equal(app.readPresets().lastAppliedPresetID, 'tv-off');
      assert.equal(await page.evaluate(() => state.connected[1].enabled), false);
      const seconds = await secondsShown(page);
      assert.ok(seconds >= 10 && seconds <= 15, `${seconds} s`);
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Keep');
      // The question names what Revert brings back.
      assert.equal(await text(page, '#keepRestores'), 'Revert brings back: Desk Monitor + Room TV');
      await answer(page);
      await revertNoticeIs(page, 'Reverted to the previous arrangement: Desk Monitor + Room TV');
      assert.deepEqual(await displays(page), asKept);
      assert.equal(app.readPresets().lastAppliedPresetID, 'tv-left');
      assert.equal(await page.locator('#modalBackdrop').isVisible(), false);
    });
  }

  test('"Keep" keeps them; nothing is left to revert', async () => {
    const {page, app} = it;
    await applyAndAsk(page, 'Desk alone');
    // It counts down.
    const first = await secondsShown(page);
    await page.waitForFunction((s) => {
      const seconds = /^Reverting in (\d+) s$/.exec(document.getElementById('keepCount').textContent);
      return seconds !== null && Number(seconds[1]) < s;
    }, first);
    await page.getByRole('button', {name: 'Keep', exact: true}).click();
    await toastIs(page, 'Kept the new arrangement');
    assert.deepEqual(await displays(page), [['Desk Monitor', true, true], ['Room TV', false, false]]);
    assert.equal(app.readPresets().lastAppliedPresetID, 'tv-off');
    assert.deepEqual(
        await page.evaluate(async () => (await fetch('/api/keep', {method: 'POST', body: '{}'})).json()),
        {error: 'nothing to keep', ok: false});
  });

  test('when the time runs out the arrangement goes back and the page says so', async () => {
    const {page, app} = it;
    await applyAndAsk(page, 'TV main');
    assert.deepEqual(await displays(page), [['Desk Monitor', true, false], ['Room TV', true, true]]);
    assert.equal(await text(page, '#keepRestores'), 'Revert brings back: Desk Monitor');
    await revertNoticeIs(page, 'Reverted to the previous arrangement: Desk Monitor');
    assert.equal(await page.locator('#modalBackdrop').isVisible(), false);
    assert.deepEqual(await displays(page), [['Desk Monitor', true, true], ['Room TV', false, false]]);
    assert.equal(app.readPresets().lastAppliedPresetID, 'tv-off');
  });

  test('a hotkey\'s apply asks on the page, and "Keep" there ends the question everywhere', async () => {
    const {page, app} = it;
    await bothOn(page, app);
    app.desktopInput(['press Ctrl+Alt+1']);
    const question = page.getByRole('dialog', {name: 'Keep this arrangement?'});
    await question.waitFor({timeout: 60000});
    assert.equal(await text(page, '#keepRestores'), 'Revert brings back: Desk Monitor + Room TV');
    const seconds = await secondsShown(page);
    assert.ok(seconds >= 10 && seconds <= 15, `${seconds} s`);
    assert.ok(app.desktopLog().some((line) => line.startsWith('keep question: ')));
    await page.getByRole('button', {name: 'Keep', exact: true}).click();
    await toastIs(page, 'Kept the new arrangement');
    assert.deepEqual(await displays(page), [['Desk Monitor', true, true], ['Room TV', false, false]]);
    assert.equal(app.readPresets().lastAppliedPresetID, 'tv-off-key');
    // The tray has nothing left to answer either.
    const state = await page.evaluate(async () => (await fetch('/api/state')).json());
    assert.equal('keepQuestion' in state, false);
  });

  test('a tray item\'s question shows above an open dialog and ends when the tray keeps it', async () => {
    const {page, app} = it;
    await bothOn(page, app);
    await page.getByRole('button', {name: 'Edit Desk alone', exact: true}).click();
    await page.fill('#pName', 'Half typed');
    app.desktopInput(['choose Desk alone']);
    const question = page.getByRole('dialog', {name: 'Keep this arrangement?'});
    await question.waitFor({timeout: 60000});
    // Above the edit, which waits beneath it as the user left it.
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Keep');
    app.desktopInput(['choose Keep this arrangement']);
    await question.waitFor({state: 'hidden', timeout: 60000});
    await toastIs(page, 'Kept the new arrangement');
    assert.equal(await page.locator('#pName').inputValue(), 'Half typed');
    await page.locator('#modalContent').getByRole('button', {name: 'Cancel'}).click();
    await discardChanges(page);
    assert.deepEqual(await displays(page), [['Desk Monitor', true, true], ['Room TV', false, false]]);
  });

  test('an apply from the command line during the countdown ends it without a revert', async () => {
    const {page, app} = it;
    await bothOn(page, app);
    await applyAndAsk(page, 'Desk alone');
    const result = app.commandLine(['apply', 'TV main']);
    assert.equal(result.status, 0, result.stderr);
    const question = page.getByRole('dialog', {name: 'Keep this arrangement?'});
    await question.waitFor({state: 'hidden', timeout: 60000});
    await toastIs(page, 'Another apply changed the displays, so nothing was reverted');
    assert.deepEqual(await displays(page), [['Desk Monitor', true, false], ['Room TV', true, true]]);
    assert.equal(app.readPresets().lastAppliedPresetID, 'tv-main');
    assert.equal(fs.existsSync(path.join(path.dirname(app.presetsFile), 'pending-revert.json')), false);
  });
});

describe('keep or revert for a change of mode', () => {
  // On the display-configuration interface, where a monitor offers its modes.
  const desk = displayId('DSK1111', 1);
  const tv = displayId('TVX2222', 2);
  const modes = space('modes', 'Modes', {
    monitors: [monitor(desk, 'Desk Monitor'), monitor(tv, 'Room TV')],
    presets: [
      preset('desk-720', 'Desk 720p',
          `displayplacer "id:${desk} res:1280x720 origin:(0,0)" "id:${tv} origin:(1280,0)"`),
    ],
  });
  const displays = {
    targets: [
      {id: 1, edid: 'DSK1111', name: 'Desk Monitor', modes: ['1920x1080@60', '1280x720@60'],
        path: {source: 0, x: 0, y: 0, width: 1920, height: 1080, hz: 60}},
      {id: 2, edid: 'TVX2222', name: 'Room TV', modes: ['1920x1080@60'],
        path: {source: 1, x: 1920, y: 0, width: 1920, height: 1080, hz: 60}},
    ],
  };
  const it = withApp(shared, () => ({root: document({folders: [modes]}), displays}));

  test('a display\'s new resolution is asked about, and "Keep" keeps it', async () => {
    const {page, app} = it;
    await applyAndAsk(page, 'Desk 720p');
    assert.equal(await text(page, '#keepRestores'), 'Revert brings back: Desk Monitor + Room TV');
    assert.equal(await page.evaluate(() => state.connected[0].resolution), '1280x720');
    await page.getByRole('button', {name: 'Keep', exact: true}).click();
    await toastIs(page, 'Kept the new arrangement');
    assert.equal(app.readPresets().lastAppliedPresetID, 'desk-720');
    assert.equal(await page.evaluate(() => state.connected[0].resolution), '1280x720');
  });
});
