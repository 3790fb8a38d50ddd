// Presets made, copied and removed from the page: "+ Save current", "+ Preset",
// Duplicate and Delete, against the real program and its simulated displays.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {dialogButton, displayId, document, monitor, output, preset, saved, space, text, typeCommand, useBrowser, withApp} from './harness.mjs';

const DESK = displayId('DSK1111', 1);
const TV = displayId('TVX2222', 2);
const LAPTOP = displayId('LAP3333', 3);

const desk = space('desk', 'Desk', {
  monitors: [monitor(DESK, 'Desk Monitor'), monitor(TV, 'Room TV', {icon: 'tv.fill'})],
  presets: [preset('desk-extend', 'Extend', '@win:extend')],
});
const root = document({folders: [desk]});
// The TV above and right of the desk, the laptop panel off.
const arranged = [
  output({code: 'DSK1111', index: 1, primary: true}),
  output({code: 'TVX2222', index: 2, x: 1920, y: -540, width: 3840, height: 2160}),
  output({code: 'LAP3333', index: 3, attached: false, monitorString: 'Internal Panel'}),
];
// The same displays moved about: the TV main, the desk to its left, the laptop on.
const MOVE_ABOUT = `displayplacer "id:${TV} origin:(0,0)" "id:${DESK} origin:(-1920,0)" ` +
    `"id:${LAPTOP} origin:(3840,0)"`;

const shared = useBrowser();

function presetsOf(app) {
  return app.readPresets().folders[0].presets;
}

// The connected displays as the page holds them: which are on, which is main, and where
// each lies seen from the main display.
function arrangement(page) {
  return page.evaluate(() => {
    const main = state.connected.find((d) => d.isMain);
    return state.connected.map(
        (d) => [d.id, d.enabled, d.isMain,
                d.enabled ? [d.originX - main.originX, d.originY - main.originY] : null]);
  });
}

describe('"+ Save current"', () => {
  const it = withApp(shared, () => ({root, outputs: arranged}));

  test('saves the arrangement, which its Apply brings back after the displays changed', async () => {
    const {page, app} = it;
    const before = await arrangement(page);
    const captured = await page.evaluate(async () => (await fetch('/api/capture')).json());
    assert.equal(captured.ok, true);

    await page.getByRole('button', {name: '+ Save current', exact: true}).click();
    const dialog = page.getByRole('dialog', {name: 'Save Current Arrangement as a Preset'});
    await dialog.waitFor();
    assert.equal(await page.locator('#pName').inputValue(), captured.name);
    assert.match(captured.name, /Desk Monitor \+ Room TV/);
    assert.equal(await page.locator('#pCmd').inputValue(), captured.command);
    assert.equal(await page.locator('#pCmd').getAttribute('readonly'), '');
    await page.locator('#pName').fill('  Desk and TV up  ');
    await page.locator('#pSub').fill('The TV raised');
    await page.locator('#pIcon').selectOption('tv.fill');
    await saved(page, () => dialogButton(page, 'Add Preset').click());
    assert.deepEqual(presetsOf(app).at(-1), {
      id: 'desk-desk-and-tv-up',
      name: 'Desk and TV up',
      subtitle: 'The TV raised',
      icon: 'tv.fill',
      command: captured.command,
    });
    await page.waitForFunction(() => document.querySelectorAll('.preset').length === 2);
    assert.equal(await text(page, '#statusToast'), 'Added preset: Desk and TV up');

    // Each apply moves the main display and switches the laptop: the page asks to keep it.
    const applyAndKeep = async (apply) => {
      await apply();
      await page.locator('#keepDialog').getByRole('button', {name: 'Keep', exact: true}).click();
      await page.waitForFunction(
          () => document.getElementById('statusToast').textContent === 'Kept the new arrangement');
    };
    await applyAndKeep(() => page.evaluate((c) => applyCommand('', c, 'Moved about'), MOVE_ABOUT));
    assert.deepEqual(await page.evaluate(() => state.connected.map((d) => [d.enabled, d.isMain])),
        [[true, false], [true, true], [true, false]]);

    await applyAndKeep(
        () => page.getByRole('button', {name: 'Apply Desk and TV up', exact: true}).click());
    assert.deepEqual(await arrangement(page), before);
    assert.equal(app.readPresets().lastAppliedPresetID, 'desk-desk-and-tv-up');
  });

});

describe('"+ Save current" with every display off', () => {
  const it = withApp(shared, () => ({
                       root,
                       outputs: arranged.map((o) => ({...o, stateFlags: 0, current: null})),
                     }));

  test('names the reason the displays cannot be saved', async () => {
    const {page, app} = it;
    const before = app.readPresets();
    await page.getByRole('button', {name: '+ Save current', exact: true}).click();
    await page.getByRole('dialog', {name: 'Save Current Arrangement as a Preset'}).waitFor();
    assert.equal(
        await text(page, '#modalContent p'),
        'The displays as they are cannot be saved as a preset: no display is on');
    assert.equal(await page.locator('#pName').count(), 0);
    await dialogButton(page, 'Close').click();
    assert.deepEqual(app.readPresets(), before);
  });
});

describe('"+ Preset", Duplicate and Delete', () => {
  const it = withApp(shared, () => ({
                       root: document({folders: [desk], lastApplied: 'desk-extend'}),
                       outputs: arranged,
                     }));

  test('a preset written by hand needs a title and a command', async () => {
    const {page, app} = it;
    await page.getByRole('button', {name: '+ Preset', exact: true}).click();
    await page.getByRole('dialog', {name: 'Add Preset'}).waitFor();
    // The command is drawn from the displays as they are, read-only until "Edit as text".
    assert.match(await page.locator('#pCmd').inputValue(), /^displayplacer "id:/);
    assert.equal(await page.locator('#pCmd').getAttribute('readonly'), '');
    await typeCommand(page, '');
    await page.locator('#pName').fill('Mirror');
    await page.locator('#pName').press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pCmd');
    await page.locator('#pCmd').fill(`displayplacer "id:${DESK}+${TV} origin:(0,0)"`);
    await saved(page, () => page.getByRole('button', {name: 'Add Preset', exact: true}).click());
    assert.deepEqual(presetsOf(app).map((p) => [p.id, p.name, p.icon, p.command]), [
      ['desk-extend', 'Extend', 'rectangle.split.2x1.fill', '@win:extend'],
      ['desk-mirror', 'Mirror', 'rectangle.split.2x1.fill', `displayplacer "id:${DESK}+${TV} origin:(0,0)"`],
    ]);
  });

  test('Duplicate adds a copy with a fresh ID right after the original', async () => {
    const {page, app} = it;
    await saved(page, () => page.getByRole('button', {name: 'Duplicate Extend', exact: true}).click());
    await saved(page, () => page.getByRole('button', {name: 'Duplicate Extend', exact: true}).click());
    assert.deepEqual(presetsOf(app).map((p) => [p.id, p.name, p.subtitle, p.icon, p.command]), [
      ['desk-extend', 'Extend', '', 'rectangle.split.2x1.fill', '@win:extend'],
      ['desk-extend-copy-2', 'Extend (copy)', '', 'rectangle.split.2x1.fill', '@win:extend'],
      ['desk-extend-copy', 'Extend (copy)', '', 'rectangle.split.2x1.fill', '@win:extend'],
      ['desk-mirror', 'Mirror', '', 'rectangle.split.2x1.fill', `displayplacer "id:${DESK}+${TV} origin:(0,0)"`],
    ]);
    assert.equal(await text(page, '#statusToast'), 'Duplicated preset: Extend');
  });

  test('Delete asks first, naming the preset, and removes only it', async () => {
    const {page, app} = it;
    const before = app.readPresets();
    const remove = page.getByRole('button', {name: 'Delete Extend', exact: true});
    await remove.click();
    await page.getByRole('dialog', {name: 'Remove preset: Extend?'}).waitFor();
    await page.keyboard.press('Escape');
    assert.deepEqual(app.readPresets(), before);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Delete Extend');

    await remove.click();
    await saved(page, () => dialogButton(page, 'Remove').click());
    const after = app.readPresets();
    assert.deepEqual(after.folders[0].presets.map((p) => p.id), ['desk-extend-copy-2', 'desk-extend-copy', 'desk-mirror']);
    // The record of the last applied preset went with it.
    assert.equal(after.lastAppliedPresetID, undefined);
    assert.equal(await text(page, '#statusToast'), 'Removed preset: Extend');
    assert.equal(await page.locator('.preset h3', {hasText: /^Extend$/}).count(), 0);
  });
});
