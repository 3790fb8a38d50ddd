// The page without a mouse and through a screen reader's eyes: every dialog by keyboard
// alone, the names of the controls, the headings and the announced status.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {displayId, document, monitor, output, preset, space, text, useBrowser, withApp} from './harness.mjs';

const DESK = displayId('DSK1111', 1);
const TV = displayId('TVX2222', 2);

const desk = space('desk', 'Desk', {
  description: 'Work corner',
  monitors: [monitor(DESK, 'Desk Monitor'), monitor(TV, 'Room TV', {icon: 'tv.fill'})],
  presets: [
    preset('desk-extend', 'Extend Desk + TV', `"id:${DESK} origin:(0,0)" "id:${TV} origin:(1920,0)"`),
    preset('desk-clone', 'Clone Everything', '@win:clone'),
  ],
});
const root = document({folders: [desk, space('empty', 'Empty Room')], selected: 'desk'});
const outputs = [
  output({code: 'DSK1111', index: 1, primary: true}),
  output({code: 'TVX2222', index: 2, x: 1920}),
];

const shared = useBrowser();

// What has the focus: its ID, or its accessible name, and whether it is in the dialog.
function focused(page) {
  return page.evaluate(() => {
    const node = document.activeElement;
    const spoken = node.cloneNode(true);
    for (const silent of spoken.querySelectorAll('[aria-hidden="true"]')) silent.remove();
    return {
      id: node.id,
      name: node.getAttribute('aria-label') || spoken.textContent,
      inDialog: document.getElementById('modalBackdrop').contains(node),
    };
  });
}

describe('dialogs by keyboard alone', () => {
  const it = withApp(shared, () => ({root, outputs}));
  const posts = [];

  // Each dialog: how it is reached, its name, and what has the focus when it opens.
  const dialogs = [
    ['Edit Space', 'Edit Space / Room Info', 'spName'],
    ['+ Space', 'Add New Space / Room', 'newSpName'],
    ['📺 Room TV', 'Edit Monitor in Space', 'mLabel'],
    ['+ Monitor', 'Add Monitor to Space History', 'mLabel'],
    ['Edit Clone Everything', 'Edit Preset Title & Description', 'pName'],
    ['↻ Updates', '↻ Tessaview Software Updates', 'Close'],
    ['🐞 Report Bug', '🐞 Report a Bug or Layout Issue', 'bugTitle'],
  ];
  for (const [opener, name, first] of dialogs) {
    test(`${name}: opens named, keeps Tab inside, closes with Escape`, async () => {
      const {page} = it;
      if (posts.length === 0) page.on('request', (r) => r.method() === 'POST' && posts.push(r.url()));
      await page.getByRole('button', {name: opener, exact: true}).focus();
      await page.keyboard.press('Enter');
      const dialog = page.getByRole('dialog', {name, exact: true});
      await dialog.waitFor();
      const start = await focused(page);
      assert.equal(start.id || start.name, first);

      const controls = await dialog.evaluate(
          (d) => Array.from(d.querySelectorAll('button, input, select, a[href]'))
                     .filter((c) => c.getClientRects().length > 0)
                     .length);
      const seen = new Set();
      for (let i = 0; i < controls + 2; i += 1) {
        await page.keyboard.press('Tab');
        const now = await focused(page);
        assert.equal(now.inDialog, true, `Tab ${i + 1} stays in the dialog`);
        seen.add(now.id || now.name);
      }
      assert.equal(seen.size, controls, 'Tab reaches every control of the dialog');
      await page.keyboard.press('Shift+Tab');
      assert.equal((await focused(page)).inDialog, true);

      await page.keyboard.press('Escape');
      await dialog.waitFor({state: 'hidden'});
      assert.equal((await focused(page)).name, opener);
      assert.deepEqual(posts, [], 'closing changes nothing');
    });
  }

  test('a control focused as soon as a dialog has closed keeps the focus', async () => {
    const {page} = it;
    await page.getByRole('button', {name: 'Edit Space', exact: true}).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', {name: 'Edit Space / Room Info'}).waitFor();
    const focusedAfter = await page.evaluate(async () => {
      const dialog = document.getElementById('modalBackdrop');
      const closed = new Promise((resolve) => dialog.addEventListener('close', resolve, {once: true}));
      closeModal();
      document.getElementById('bugBtn').focus();
      await closed;
      return document.activeElement.id;
    });
    assert.equal(focusedAfter, 'bugBtn');
  });

  test('Enter in a field saves; the focus returns to the control drawn anew', async () => {
    const {page, app} = it;
    await page.getByRole('button', {name: 'Edit Space', exact: true}).focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('End');
    await page.keyboard.type(' North');
    const saved = page.waitForResponse('**/api/save');
    await page.keyboard.press('Enter');
    await saved;
    await page.waitForFunction(
        () => document.getElementById('statusToast').textContent === 'Saved space info');
    assert.equal(app.readPresets().folders[0].name, 'Desk North');
    assert.equal(await page.locator('#modalBackdrop').isHidden(), true);
    assert.equal((await focused(page)).name, 'Edit Space');
  });

  test('Enter with a blank new-space name keeps the dialog open', async () => {
    const {page} = it;
    await page.getByRole('button', {name: '+ Space', exact: true}).focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    assert.equal(
        await page.getByRole('dialog', {name: 'Add New Space / Room'}).isVisible(), true);
    await page.keyboard.press('Escape');
  });
});

describe('names, headings and the status', () => {
  const it = withApp(shared, () => ({root, outputs}));

  test('every button says what it does', async () => {
    const {page} = it;
    const namesOf = (selector) => page.locator(selector).evaluateAll(
        (nodes) => nodes.map((n) => n.getAttribute('aria-label') || n.textContent));
    assert.deepEqual(
        await namesOf('.preset-actions button[aria-label^="Apply "]'),
        ['Apply Extend Desk + TV', 'Apply Clone Everything']);
    assert.deepEqual(
        await namesOf('.preset-actions button:not([aria-label^="Apply "])'), [
          'Preview Extend Desk + TV', 'Edit Extend Desk + TV', 'Duplicate Extend Desk + TV',
          'Delete Extend Desk + TV', 'Preview Clone Everything', 'Edit Clone Everything',
          'Duplicate Clone Everything', 'Delete Clone Everything',
        ]);
    assert.deepEqual(
        await page.locator('.monitors .chip').evaluateAll((chips) => chips.map((c) => c.title)),
        ['Connected now', 'Connected now']);
    for (const name of ['Apply Extend Desk + TV', 'Edit Clone Everything', 'Refresh displays',
                        'Edit Space', '📺 Room TV', '+ Save current', '+ Preset',
                        'Preview Clone Everything', 'Delete Extend Desk + TV']) {
      assert.equal(
          await page.getByRole('button', {name, exact: true}).count(), 1, `a button named ${name}`);
    }
  });

  test('the app title, then a heading per section and per preset', async () => {
    const {page} = it;
    const headings = await page.locator('h1, h2, h3').evaluateAll(
        (hs) => hs.map((h) => [h.tagName, h.textContent]));
    assert.deepEqual(headings, [
      ['H1', '🖥 Tessaview'],
      ['H2', 'CONNECTED TO THIS PC (2)'],
      ['H2', 'SPACES / ROOMS'],
      ['H2', 'Desk:'],
      ['H3', 'Extend Desk + TV'],
      ['H3', 'Clone Everything'],
    ]);
    assert.equal(
        await page.getByRole('heading', {level: 1, name: 'Tessaview', exact: true}).count(), 1);
  });

  test('messages are announced, errors as alerts', async () => {
    const {page} = it;
    assert.equal(await page.locator('#statusToast').getAttribute('role'), 'status');
    await page.evaluate(() => showToast('Went wrong', 'error'));
    assert.equal(await page.getByRole('alert').textContent(), 'Went wrong');
    await page.evaluate(() => showToast('Fine'));
    assert.equal(await page.getByRole('status').textContent(), 'Fine');
  });

  test('a space without presets says how to add the first one', async () => {
    const {page} = it;
    await page.getByRole('button', {name: '📁 Empty Room0'}).click();
    await page.waitForFunction(() => document.querySelector('.space-head b').textContent === 'Empty Room');
    assert.equal(
        await text(page, '#spaceDetail .empty-hint'),
        'No presets in this space yet. Add the first one with "+ Save current" (the displays as they ' +
            'are now) or "+ Preset" (a command you write).');
  });
});
