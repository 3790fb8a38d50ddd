// The page follows the program by itself: a command-line apply, a display plugged in and
// a hand edit of the presets file show within 3 s, without closing an open dialog, and the
// page says when it cannot reach the program and catches up once it is back.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {describe, test} from 'node:test';

import {discardChanges, displayId, document, monitor, output, preset, space, text, texts, useBrowser, withApp} from './harness.mjs';

const DESK = displayId('DSK1111', 1);
const TV = displayId('TVX2222', 2);
const LIVE_MS = 3000;

const desk = output({code: 'DSK1111', index: 1, primary: true});
const tv = output({code: 'TVX2222', index: 2, x: 1920});
const root = document({
  folders: [space('desk', 'Desk', {
    monitors: [monitor(DESK, 'Desk Monitor'), monitor(TV, 'Room TV', {icon: 'tv.fill'})],
    presets: [
      preset('desk-only', 'Desk Only', `displayplacer "id:${DESK} origin:(0,0)"`),
      preset('both', 'Desk and TV', `displayplacer "id:${DESK} origin:(0,0)" "id:${TV} origin:(1920,0)"`),
    ],
  })],
  lastApplied: 'desk-only',
});

const shared = useBrowser();

// Opens the space dialog and types into it; gives a check that it is still open as left,
// which then closes it unless asked to keep it.
async function typeInDialog(page, words) {
  await page.getByRole('button', {name: 'Edit Space'}).click();
  await page.fill('#spDesc', words);
  return async ({keep = false} = {}) => {
    assert.equal(await page.locator('#modalBackdrop').isVisible(), true, 'the dialog was closed');
    assert.equal(await page.locator('#spDesc').inputValue(), words, 'the typed text was lost');
    if (keep) return;
    await page.locator('#modalContent').getByRole('button', {name: 'Cancel'}).click();
    await discardChanges(page);
  };
}

describe('changes made elsewhere', () => {
  const it = withApp(shared, () => ({root, outputs: [desk]}));

  test('a command-line apply shows within 3 s; the open dialog keeps its text', async () => {
    const {page, app} = it;
    const stillOpen = await typeInDialog(page, 'Typed while the program changes');
    const result = app.commandLine(['apply', 'Desk and TV']);
    // The TV is not plugged in yet: the desk is arranged and the TV named as missing.
    assert.equal(result.stdout, `Applied: Desk and TV (not connected: ${TV})\n`, result.stderr);
    await page.waitForFunction(
        () => document.querySelector('.preset.active h3')?.textContent === 'Desk and TV', null,
        {timeout: LIVE_MS});
    await stillOpen();
  });

  test('a display plugged in shows within 3 s', async () => {
    const {page, app} = it;
    const stillOpen = await typeInDialog(page, 'Still typing');
    app.setOutputs([desk, tv]);
    await page.waitForFunction(
        () => document.getElementById('connHeader').textContent === 'CONNECTED TO THIS PC (2)', null,
        {timeout: LIVE_MS});
    assert.deepEqual(await texts(page, '.chip .dot.live + span b'), ['Desk Monitor', 'Room TV']);
    await stillOpen();
  });

  test('a hand edit of the presets file shows within 3 s', async () => {
    const {page, app} = it;
    const stillOpen = await typeInDialog(page, 'And typing');
    const edited = app.readPresets();
    edited.folders[0].presets[0].name = 'Edited by hand';
    fs.writeFileSync(app.presetsFile, JSON.stringify(edited, null, 2));
    await page.waitForFunction(
        () => document.querySelector('.preset h3')?.textContent === 'Edited by hand', null,
        {timeout: LIVE_MS});
    await stillOpen({keep: true});
    // Saved on top of the edit, the dialog's text joins it.
    await page.locator('#modalContent').getByRole('button', {name: 'Save', exact: true}).click();
    await page.waitForFunction(() => document.getElementById('statusToast').textContent === 'Saved space info');
    const stored = app.readPresets();
    assert.equal(stored.folders[0].description, 'And typing');
    assert.equal(stored.folders[0].presets[0].name, 'Edited by hand');
  });
});

describe('state answers that arrive out of order', () => {
  const it = withApp(shared, () => ({root, outputs: [desk]}));

  test('an answer overtaken by a later one is not drawn over it', async () => {
    const {page, app} = it;
    // The program answers the first state request at once, but the answer reaches the
    // page only after those of the requests the plugged-in TV brings.
    let fetched;
    const answered = new Promise((resolve) => (fetched = resolve));
    let release;
    const held = new Promise((resolve) => (release = resolve));
    let first = true;
    await page.route('**/api/state*', async (route) => {
      if (!first) return route.continue();
      first = false;
      const response = await route.fetch();
      fetched();
      await held;
      await route.fulfill({response});
    });
    await page.evaluate(() => {
      window.overtaken = refreshState();
    });
    await answered;
    app.setOutputs([desk, tv]);
    await page.waitForFunction(
        () => document.getElementById('connHeader').textContent === 'CONNECTED TO THIS PC (2)');
    release();
    await page.evaluate(() => window.overtaken);
    await page.unroute('**/api/state*');
    assert.equal(await text(page, '#connHeader'), 'CONNECTED TO THIS PC (2)');
  });
});

describe('state answers asked for before a save', () => {
  // Without the event stream, whose own requests would overtake the one held here.
  const it = withApp(shared, () => ({root, outputs: [desk]}), {live: false});

  // Holds the page's first request to `url` once the program has answered it: gives a
  // promise of that moment and a function that lets the answer through, whose promise ends
  // once the page has it.
  async function hold(page, url) {
    let answered;
    const fetched = new Promise((resolve) => (answered = resolve));
    let release;
    const held = new Promise((resolve) => (release = resolve));
    let delivered;
    const through = new Promise((resolve) => (delivered = resolve));
    let first = true;
    await page.route(url, async (route) => {
      if (!first) return route.continue();
      first = false;
      const response = await route.fetch();
      answered();
      await held;
      await route.fulfill({response});
      delivered();
    });
    return {fetched, letThrough: () => (release(), through)};
  }

  for (const stateFirst of [true, false]) {
    test(`arriving ${stateFirst ? 'before' : 'after'} the save's answer, one does not undo the save`, async () => {
      const {page, app} = it;
      const stale = await hold(page, '**/api/state*');
      await page.evaluate(() => {
        window.staleAnswer = refreshState();
      });
      await stale.fetched;
      const save = await hold(page, '**/api/save');
      await page.getByRole('button', {name: 'Edit Space'}).click();
      await page.fill('#spDesc', `Saved while an older answer was on its way (${stateFirst})`);
      await page.locator('#modalContent').getByRole('button', {name: 'Save', exact: true}).click();
      await save.fetched;
      if (stateFirst) {
        await stale.letThrough();
        await save.letThrough();
      } else {
        await save.letThrough();
        await page.waitForFunction(() => document.getElementById('statusToast').textContent === 'Saved space info');
        await stale.letThrough();
      }
      await page.evaluate(() => window.staleAnswer);
      await page.unroute('**/api/state*');
      await page.unroute('**/api/save');

      // The next save starts from the saved document, and the program takes it.
      await page.getByRole('button', {name: 'Edit Space'}).click();
      assert.equal(await page.locator('#spDesc').inputValue(),
          `Saved while an older answer was on its way (${stateFirst})`);
      await page.fill('#spName', `Desk ${stateFirst}`);
      await page.evaluate(() => showToast(''));
      await page.locator('#modalContent').getByRole('button', {name: 'Save', exact: true}).click();
      await page.waitForFunction(() => document.getElementById('statusToast').textContent !== '');
      assert.equal(await text(page, '#statusToast'), 'Saved space info');
      const stored = app.readPresets().folders[0];
      assert.deepEqual([stored.name, stored.description],
          [`Desk ${stateFirst}`, `Saved while an older answer was on its way (${stateFirst})`]);
    });
  }
});

describe('the program restarted', () => {
  const it = withApp(shared, () => ({root, outputs: [desk]}));

  test('the page says it cannot reach the program, then reconnects and catches up', async () => {
    const {page, app} = it;
    const line = page.locator('#offlineLine');
    assert.equal(await line.isHidden(), true);
    await app.stop();
    await line.waitFor({state: 'visible'});
    assert.equal(await line.textContent(),
        'Tessaview is not answering. This page will catch up when it is back.');
    assert.equal(await page.locator('#offlineLine').getAttribute('role'), 'status');

    // Changed while the program was away: shown once it is back.
    const edited = app.readPresets();
    edited.folders[0].name = 'Back again';
    fs.writeFileSync(app.presetsFile, JSON.stringify(edited, null, 2));
    await app.restart();
    await line.waitFor({state: 'hidden', timeout: 10000});
    await page.waitForFunction(
        () => document.querySelector('.space-head b')?.textContent === 'Back again', null,
        {timeout: LIVE_MS});
    assert.equal(await text(page, '.space-head b'), 'Back again');
  });
});
