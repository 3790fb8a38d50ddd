// A long list of presets: the filter, one tab stop per row, the keys of a row, reordering
// by keyboard and by drag (saved), and the drawing reached by Tab, against the real program.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {displayId, document, monitor, output, preset, space, text, useBrowser, withApp} from './harness.mjs';

const DESK = displayId('DSK1111', 1);
const TV = displayId('TVX2222', 2);
const outputs = [
  output({code: 'DSK1111', index: 1, primary: true, monitorString: 'Desk Panel'}),
  output({code: 'TVX2222', index: 2, x: 1920, monitorString: 'Room Screen'}),
];
const monitors = [monitor(DESK, 'Desk Monitor'), monitor(TV, 'Living Room TV', {icon: 'tv.fill'})];
const presets = [
  preset('p1', 'Work', `"id:${DESK} origin:(0,0)"`, 'Just the desk'),
  preset('p2', 'Movie night', `"id:${TV} origin:(0,0)"`),
  preset('p3', 'Both', `"id:${DESK} origin:(0,0)" "id:${TV} origin:(1920,0)"`, 'Side by side'),
  preset('p4', 'Mirror', '@win:clone'),
];
const root = () => document({folders: [space('s', 'Desk', {monitors, presets})]});

const rowNames = (page) => page.locator('#spaceDetail .preset:not([hidden]) h3').allTextContents();
const focusedRow = (page) => page.evaluate(() => {
  const a = document.activeElement;
  return a && a.classList.contains('preset') ? a.querySelector('h3').textContent : a && a.tagName;
});
const storedOrder = (app) => app.readPresets().folders[0].presets.map((p) => p.id);

describe('the filter box', () => {
  const it = withApp(useBrowser(), () => ({root: root(), outputs}));

  test('shows the rows whose name, subtitle or display names hold the text', async () => {
    const {page} = it;
    const filter = page.getByRole('searchbox', {name: 'Filter presets'});
    for (const [typed, shown] of [
             ['movie', ['Movie night']],
             ['SIDE BY', ['Both']],
             ['living room', ['Movie night', 'Both']],
             ['', ['Work', 'Movie night', 'Both', 'Mirror']],
    ]) {
      await filter.fill(typed);
      assert.deepEqual(await rowNames(page), shown, typed);
    }
    await filter.fill('nothing like it');
    assert.deepEqual(await rowNames(page), []);
    assert.equal(await text(page, '.filter-none:not([hidden])'), 'No presets match the filter');
    await filter.fill('');
  });

  test(
      '"/" focuses it unless a text field has the keyboard, and it outlives a render', async () => {
        const {page} = it;
        await page.locator('#spaceDetail .preset').first().focus();
        await page.keyboard.press('/');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'presetFilter');
        await page.keyboard.type('mo/');
        assert.equal(await page.locator('#presetFilter').inputValue(), 'mo/');
        await page.evaluate(() => render());
        assert.equal(await page.locator('#presetFilter').inputValue(), 'mo/');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'presetFilter');
        await page.locator('#presetFilter').fill('');
      });
});

describe('rows by keyboard', () => {
  const it = withApp(useBrowser(), () => ({root: root(), outputs}));

  test('each row is one tab stop; the arrow keys, Home and End go between rows', async () => {
    const {page} = it;
    await page.locator('#presetFilter').focus();
    const stops = [];
    for (let i = 0; i < 4; i += 1) {
      await page.keyboard.press('Tab');
      stops.push(await focusedRow(page));
    }
    assert.deepEqual(stops, ['Work', 'Movie night', 'Both', 'Mirror']);
    for (const [key, row] of [
             ['ArrowUp', 'Both'], ['Home', 'Work'], ['ArrowDown', 'Movie night'],
             ['End', 'Mirror']]) {
      await page.keyboard.press(key);
      assert.equal(await focusedRow(page), row, key);
    }
  });

  test(
      'Enter applies the row, and its menu offers its actions and gives the focus back',
      async () => {
        const {page, app} = it;
        await page.locator('.preset[data-preset-id="p1"]').focus();
        await page.keyboard.press('Enter');
        await page.waitForFunction(
            () => document.getElementById('statusToast').textContent === 'Applied: Work');
        assert.equal(app.readPresets().lastAppliedPresetID, 'p1');
        assert.equal(await page.locator('#keepDialog[open]').count(), 0);

        await page.locator('.preset[data-preset-id="p3"]').focus();
        await page.keyboard.press('Shift+F10');
        const menu = page.getByRole('menu', {name: 'Actions of Both'});
        assert.deepEqual(
            await menu.getByRole('menuitem').allTextContents(),
            ['Preview Both', 'Edit Both', 'Duplicate Both', 'Delete Both', 'Apply Both']);
        assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Preview Both');
        await page.keyboard.press('ArrowUp');
        assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Apply Both');
        await page.keyboard.press('Escape');
        assert.equal(await menu.count(), 0);
        assert.equal(await focusedRow(page), 'Both');

        await page.keyboard.press('ContextMenu');
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('Enter');
        const dialog = page.getByRole('dialog');
        await dialog.waitFor();
        assert.equal(await page.locator('#pName').inputValue(), 'Both');
        await page.keyboard.press('Escape');
        await dialog.waitFor({state: 'hidden'});
        assert.equal(await focusedRow(page), 'Both');
      });
});

describe('reordering', () => {
  const it = withApp(useBrowser(), () => ({root: root(), outputs}));

  test(
      'Alt+↑/↓ moves the focused row and saves the order; not while the filter holds text',
      async () => {
        const {page, app} = it;
        await page.locator('.preset[data-preset-id="p1"]').focus();
        let saved = page.waitForResponse('**/api/save');
        await page.keyboard.press('Alt+ArrowDown');
        await saved;
        saved = page.waitForResponse('**/api/save');
        await page.keyboard.press('Alt+ArrowDown');
        await saved;
        assert.deepEqual(storedOrder(app), ['p2', 'p3', 'p1', 'p4']);
        assert.equal(await text(page, '#statusToast'), 'Moved Work to place 3 of 4');
        assert.equal(await focusedRow(page), 'Work');
        // The first row goes no higher.
        await page.locator('.preset[data-preset-id="p2"]').focus();
        await page.keyboard.press('Alt+ArrowUp');

        await page.locator('#presetFilter').fill('o');
        await page.locator('.preset[data-preset-id="p3"]').focus();
        await page.keyboard.press('Alt+ArrowUp');
        assert.equal(
            await page.locator('.preset[data-preset-id="p3"]').getAttribute('draggable'), 'false');
        await page.locator('#presetFilter').fill('');
        assert.deepEqual(storedOrder(app), ['p2', 'p3', 'p1', 'p4']);

        await page.reload();
        await page.waitForFunction(() => window.pageReady === true);
        assert.deepEqual(await rowNames(page), ['Movie night', 'Both', 'Work', 'Mirror']);
      });

  test('dragging a row onto another puts it there and saves the order', async () => {
    const {page, app} = it;
    const saved = page.waitForResponse('**/api/save');
    // Onto the lower half of the last row: after it.
    await page.locator('.preset[data-preset-id="p2"]')
        .dragTo(page.locator('.preset[data-preset-id="p4"]'), {targetPosition: {x: 20, y: 40}});
    await saved;
    assert.deepEqual(storedOrder(app), ['p3', 'p1', 'p4', 'p2']);
    await page.reload();
    await page.waitForFunction(() => window.pageReady === true);
    assert.deepEqual(await rowNames(page), ['Both', 'Work', 'Mirror', 'Movie night']);
  });
});

describe('the drawing of the connected displays', () => {
  const it = withApp(useBrowser(), () => ({root: root(), outputs}));

  test('is reached by Tab and says each display', async () => {
    const {page} = it;
    await page.getByRole('button', {name: 'Mirror All'}).focus();
    await page.keyboard.press('Tab');
    const label = await page.evaluate(
        () => document.activeElement.closest('#arrangement') &&
            document.activeElement.getAttribute('aria-label'));
    assert.match(label, /Desk Monitor/);
    assert.match(label, /Living Room TV/);
    assert.match(label, /at 1920, 0/);
  });
});
