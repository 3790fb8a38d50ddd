// The page's controls for switching without it: a preset's hotkey recorded by pressing
// it, a space's automatic switch, starting at sign-in, and what the program says of
// them, against the real program and its simulated displays.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {describe, test} from 'node:test';

import {dialogButton, document, output, preset, saved, space, text, texts, useBrowser, withApp} from './harness.mjs';

function withHotkey(p, hotkey) {
  return {...p, hotkey};
}

const desk = space('desk', 'Desk', {
  presets: [
    withHotkey(preset('desk-only', 'Desk only', '@win:internal'), 'Ctrl+Alt+1'),
    preset('desk-tv', 'Desk and TV', '@win:extend'),
    preset('tv', 'TV', '@win:external'),
  ],
});
const office = space('office', 'Office', {
  presets: [withHotkey(preset('office-tv', 'Office TV', '@win:clone'), 'alt+ctrl+2')],
});
const outputs = [output({code: 'DSK1111', index: 1, primary: true})];

const shared = useBrowser();

function deskOf(app) {
  return app.readPresets().folders.find((f) => f.id === 'desk');
}

function presetOf(app, id) {
  return deskOf(app).presets.find((p) => p.id === id);
}

async function editPreset(page, name) {
  await page.getByRole('button', {name: `Edit ${name}`, exact: true}).click();
  await page.getByRole('dialog', {name: 'Edit Preset Title & Description'}).waitFor();
}

describe('a preset\'s hotkey', () => {
  const it = withApp(shared, () => ({root: document({folders: [desk, office]}), outputs}));

  test('is recorded by pressing it, a clash said at once, and saved to the presets file', async () => {
    const {page, app} = it;
    await editPreset(page, 'Desk and TV');
    const hotkey = page.getByRole('textbox', {name: 'Hotkey'});
    assert.equal(await hotkey.inputValue(), '');
    await hotkey.focus();

    await page.keyboard.press('Control+Alt+2');
    assert.equal(await hotkey.inputValue(), 'Ctrl+Alt+2');
    assert.equal(await text(page, '#pHotkeyCheck'),
        '⚠ Ctrl+Alt+2 is also the hotkey of "Office TV" in Office: only one of them can have it');

    // A key alone is refused and leaves the hotkey as it was.
    await page.keyboard.press('a');
    assert.equal(await hotkey.inputValue(), 'Ctrl+Alt+2');
    assert.equal(await text(page, '#pHotkeyCheck'), '⚠ "A" needs Ctrl, Alt, Shift or Win with its key, or use F1–F24 alone');

    await page.keyboard.press('Control+Shift+Digit3');
    assert.equal(await hotkey.inputValue(), 'Ctrl+Shift+3');
    assert.equal(await text(page, '#pHotkeyCheck'), '');

    // Tab leaves the field, for a keyboard alone, and Shift+Tab comes back.
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pHotkeyClear');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pHotkey');
    assert.equal(await hotkey.inputValue(), 'Ctrl+Shift+3');

    await saved(page, () => dialogButton(page, 'Save Changes').click());
    assert.equal(presetOf(app, 'desk-tv').hotkey, 'Ctrl+Shift+3');
    assert.equal(presetOf(app, 'desk-only').hotkey, 'Ctrl+Alt+1');
    assert.deepEqual(await texts(page, '.preset kbd.hotkey'), ['Ctrl+Alt+1', 'Ctrl+Shift+3']);
  });

  test('a stored hotkey that another preset has is said when the dialog opens', async () => {
    const {page} = it;
    await editPreset(page, 'Desk only');
    await page.locator('#pHotkey').focus();
    await page.keyboard.press('Control+Alt+Digit2');
    await saved(page, () => dialogButton(page, 'Save Changes').click());
    await editPreset(page, 'Desk only');
    assert.match(await text(page, '#pHotkeyCheck'), /^⚠ Ctrl\+Alt\+2 is also the hotkey of "Office TV" in Office/);
    await dialogButton(page, 'Cancel').click();
  });

  test('Duplicate leaves the hotkey with the original', async () => {
    const {page, app} = it;
    await saved(page, () => page.getByRole('button', {name: 'Duplicate Desk and TV', exact: true}).click());
    const presets = deskOf(app).presets;
    assert.deepEqual(presets.map((p) => [p.id, p.hotkey]), [
      ['desk-only', 'Ctrl+Alt+2'],
      ['desk-tv', 'Ctrl+Shift+3'],
      ['desk-desk-and-tv-copy', undefined],
      ['tv', undefined],
    ]);
    assert.ok(!('hotkey' in presets[2]));
  });

  test('is cleared with Backspace or "Clear", and the preset then has no hotkey member', async () => {
    const {page, app} = it;
    await editPreset(page, 'Desk only');
    await page.locator('#pHotkey').focus();
    await page.keyboard.press('Backspace');
    assert.equal(await page.locator('#pHotkey').inputValue(), '');
    await saved(page, () => dialogButton(page, 'Save Changes').click());

    await editPreset(page, 'Desk and TV');
    await page.getByRole('button', {name: 'Clear hotkey', exact: true}).click();
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pHotkey');
    await saved(page, () => dialogButton(page, 'Save Changes').click());

    for (const id of ['desk-only', 'desk-tv']) assert.ok(!('hotkey' in presetOf(app, id)), id);
    assert.equal(app.readPresets().folders[1].presets[0].hotkey, 'alt+ctrl+2');
    assert.deepEqual(await texts(page, '.preset kbd.hotkey'), []);
  });
});

describe('a space\'s automatic switch', () => {
  const it = withApp(shared, () => ({root: document({folders: [desk, office]}), outputs}));

  async function chooseAutoApply(page, label) {
    await page.getByRole('button', {name: 'Edit Space', exact: true}).click();
    const choice = page.getByLabel('Apply automatically when these monitors are connected');
    await choice.selectOption({label});
    await saved(page, () => dialogButton(page, 'Save').click());
  }

  test('is one of the space\'s presets or none, chosen in the space dialog', async () => {
    const {page, app} = it;
    await page.getByRole('button', {name: 'Edit Space', exact: true}).click();
    const choice = page.getByLabel('Apply automatically when these monitors are connected');
    assert.deepEqual(await choice.locator('option').allTextContents(), ['None', 'Desk only', 'Desk and TV', 'TV']);
    assert.equal(await choice.inputValue(), '');
    await dialogButton(page, 'Cancel').click();

    await chooseAutoApply(page, 'Desk and TV');
    assert.equal(deskOf(app).autoApply, 'desk-tv');
    assert.equal(app.readPresets().folders[1].autoApply, undefined);
    assert.equal(await page.locator('.preset', {hasText: 'AUTOMATIC'}).getAttribute('data-preset-id'), 'desk-tv');

    await chooseAutoApply(page, 'None');
    assert.ok(!('autoApply' in deskOf(app)));
    assert.equal(await page.locator('.preset', {hasText: 'AUTOMATIC'}).count(), 0);
  });

  test('goes with the preset it names when that is deleted', async () => {
    const {page, app} = it;
    await chooseAutoApply(page, 'TV');
    assert.equal(deskOf(app).autoApply, 'tv');
    await page.getByRole('button', {name: 'Delete TV', exact: true}).click();
    await saved(page, () => dialogButton(page, 'Remove').click());
    assert.equal(await text(page, '#statusToast'), 'Removed preset: TV');
    assert.deepEqual(deskOf(app).presets.map((p) => p.id), ['desk-only', 'desk-tv']);
    assert.ok(!('autoApply' in deskOf(app)));
  });
});

describe('"Start Tessaview when I sign in"', () => {
  const it = withApp(shared, () => ({root: document({folders: [desk]}), outputs}));

  test('shows whether it is set and switches it both ways', async () => {
    const {page, app} = it;
    const signInFile = path.join(path.dirname(app.presetsFile), 'sign-in.command');
    const line = page.locator('#signInLine');
    const open = async () => {
      await page.getByRole('button', {name: '⚙ Settings', exact: true}).click();
      await page.getByRole('dialog', {name: 'Settings'}).waitFor();
      await page.waitForFunction(() => !document.getElementById('signInSwitch').disabled);
      return page.getByRole('switch', {name: 'Start Tessaview when I sign in'});
    };

    let toggle = await open();
    assert.equal(await toggle.isChecked(), false);
    assert.equal(await line.textContent(), 'Tessaview starts only when you open it.');
    await toggle.click();
    await page.waitForFunction(() => document.getElementById('signInLine').textContent.includes('in the background'));
    assert.equal(await toggle.isChecked(), true);
    assert.match(fs.readFileSync(signInFile, 'utf8'), /" -open=false$/);
    await dialogButton(page, 'Close').click();

    toggle = await open();
    assert.equal(await toggle.isChecked(), true);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'signInSwitch');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.getElementById('signInLine').textContent.includes('only when'));
    assert.equal(await toggle.isChecked(), false);
    assert.equal(fs.existsSync(signInFile), false);
    await dialogButton(page, 'Close').click();
  });

  test('a change the program refuses leaves the switch as it was, saying why', async () => {
    const {page} = it;
    await page.route('**/api/startup', (route) => route.request().method() === 'POST' ?
      route.fulfill({status: 500, contentType: 'application/json', body: '{"error":"access denied","ok":false}'}) :
      route.fallback());
    try {
      await page.getByRole('button', {name: '⚙ Settings', exact: true}).click();
      const toggle = page.getByRole('switch', {name: 'Start Tessaview when I sign in'});
      await page.waitForFunction(() => !document.getElementById('signInSwitch').disabled);
      await toggle.click();
      await page.waitForFunction(() => document.getElementById('signInLine').textContent.startsWith('⚠'));
      assert.equal(await text(page, '#signInLine'), '⚠ Could not set Tessaview to start at sign-in: access denied');
      assert.equal(await toggle.isChecked(), false);
      await dialogButton(page, 'Close').click();
    } finally {
      await page.unroute('**/api/startup');
    }
  });
});

// The program's reports of hotkeys and automatic switches, served in its state answer.
describe('what the program says of hotkeys and automatic switches', () => {
  const it = withApp(shared, () => ({root: document({folders: [desk, office]}), outputs}));
  const SWITCHED = 'Switched to "Desk only": the monitors of Desk were connected';

  test('a hotkey issue beside its preset, and an automatic switch as a notice until dismissed', async () => {
    const {page} = it;
    await page.route('**/api/state*', async (route) => {
      const response = await route.fetch();
      const answer = await response.json();
      answer.hotkeyIssues = [
        {spaceID: 'desk', presetID: 'desk-only', hotkey: 'Ctrl+Alt+1', message: 'Ctrl+Alt+1 is taken by another program'},
        {spaceID: 'office', presetID: 'desk-only', hotkey: 'Ctrl+Alt+2', message: 'Not this space'},
      ];
      answer.autoApplied = SWITCHED;
      await route.fulfill({response, json: answer});
    });
    try {
      await page.evaluate(() => refreshState());
      const issues = page.locator('.preset .hotkey-issue');
      assert.deepEqual(await issues.allTextContents(), ['⚠ Ctrl+Alt+1 is taken by another program']);
      assert.equal(await page.locator('.preset', {has: page.locator('.hotkey-issue')}).getAttribute('data-preset-id'), 'desk-only');

      const notice = page.locator('#notices .notice', {hasText: SWITCHED});
      assert.equal(await notice.count(), 1);
      await notice.getByRole('button', {name: 'Dismiss: ' + SWITCHED}).click();
      await page.evaluate(() => refreshState());
      assert.equal(await notice.count(), 0);
    } finally {
      // A state request the handler is still answering finishes first.
      await page.unrouteAll({behavior: 'wait'});
    }
    await page.evaluate(() => refreshState());
    assert.equal(await page.locator('.preset .hotkey-issue').count(), 0);
  });
});

// The program's own report of two presets sharing a hotkey, as it serves it.
describe('a hotkey two presets share, reported by the program', () => {
  const shared2 = space('desk', 'Desk', {
    presets: [
      withHotkey(preset('desk-only', 'Desk only', '@win:internal'), 'Ctrl+Alt+1'),
      withHotkey(preset('desk-tv', 'Desk and TV', '@win:extend'), 'alt+ctrl+1'),
      preset('tv', 'TV', '@win:external'),
    ],
  });
  const it = withApp(shared, () => ({root: document({folders: [shared2]}), outputs}));

  test('stands beside each of the two presets', async () => {
    const {page} = it;
    const rows = page.locator('.preset', {has: page.locator('.hotkey-issue')});
    assert.deepEqual(await rows.evaluateAll((all) => all.map((r) => r.dataset.presetId)), ['desk-only', 'desk-tv']);
    for (const message of await page.locator('.preset .hotkey-issue').allTextContents()) {
      assert.match(message, /^⚠ Ctrl\+Alt\+1 is also the hotkey of /);
    }
  });
});
