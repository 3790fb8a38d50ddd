// What the page tells the user and where: the status toast, the refresh button's answer,
// and a save refused because the presets changed in another window.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {describe, test} from 'node:test';

import {document, openPage, output, preset, space, text, useBrowser, withApp} from './harness.mjs';

const GREEN = 'rgb(52, 211, 153)';
const RED = 'rgb(248, 113, 113)';

const shared = useBrowser();
const KEPT_TEXT = 'Your change was not saved: the presets changed in another window. Here they are now, ' +
    'and your text is still in the dialog: save it again to add it to them.';

const longList = space('long', 'Long List', {
  presets: Array.from(
      {length: 30}, (_, i) => preset(`p${i}`, `Preset ${i}`, i === 1 ? '@win:clone' : '@win:extend')),
});
const outputs = [output({code: 'DSK1111', index: 1, primary: true})];

function toast(page) {
  return page.evaluate(() => {
    const line = document.getElementById('statusToast');
    return {
      text: line.textContent,
      role: line.getAttribute('role'),
      colour: line.textContent ? getComputedStyle(line).color : '',
    };
  });
}

describe('the status toast', () => {
  const it = withApp(shared, () => ({root: document({folders: [longList]}), outputs}));

  test('is in view after applying the top preset of a long list', async () => {
    const {page} = it;
    await page.setViewportSize({width: 1366, height: 768});
    await page.clock.install();
    assert.ok(
        await page.evaluate(() => document.documentElement.scrollHeight > window.innerHeight),
        'the list is longer than the window');
    await page.getByRole('button', {name: 'Apply Preset 0', exact: true}).click();
    await page.waitForFunction(
        () => document.getElementById('statusToast').textContent === 'Applied: Preset 0');
    const inView = await page.evaluate(() => {
      const box = document.getElementById('statusToast').getBoundingClientRect();
      const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return box.top >= 0 && box.bottom <= window.innerHeight &&
          document.getElementById('statusToast').contains(top);
    });
    assert.equal(inView, true);
    assert.deepEqual(await toast(page), {text: 'Applied: Preset 0', role: 'status', colour: GREEN});
  });

  test('success clears itself after about 6 seconds', async () => {
    const {page} = it;
    await page.clock.fastForward(5000);
    assert.equal((await toast(page)).text, 'Applied: Preset 0');
    await page.clock.fastForward(1500);
    await page.waitForFunction(() => document.getElementById('statusToast').textContent === '');
  });

  test('an error is red and stays until the next action', async () => {
    const {page} = it;
    it.app.setSwitchExit(3);
    await page.getByRole('button', {name: 'Apply Preset 1', exact: true}).click();
    await page.waitForFunction(
        () => document.getElementById('statusToast').textContent.startsWith('Could not'));
    it.app.setSwitchExit(0);
    const shown = await toast(page);
    assert.match(shown.text, /^Could not apply Preset 1: /);
    assert.equal(shown.role, 'alert');
    assert.equal(shown.colour, RED);
    await page.clock.fastForward(60000);
    assert.deepEqual(await toast(page), shown);

    await page.getByRole('button', {name: 'Edit Space'}).click();
    assert.equal((await toast(page)).text, '');
    await page.keyboard.press('Escape');
  });

  test('↻ says the displays were refreshed, or why they could not be', async () => {
    const {page} = it;
    const refresh = page.getByRole('button', {name: 'Refresh displays'});
    await refresh.click();
    await page.waitForFunction(
        () => document.getElementById('statusToast').textContent === 'Displays refreshed');
    assert.equal((await toast(page)).colour, GREEN);

    await it.app.stop();
    await refresh.click();
    await page.waitForFunction(
        () => document.getElementById('statusToast').textContent.startsWith('Could not'));
    assert.deepEqual(await toast(page), {
      text: 'Could not refresh displays: no answer from Tessaview',
      role: 'alert',
      colour: RED,
    });
  });
});

describe('a save refused because the presets changed elsewhere', () => {
  const home = space('home', 'Home', {description: 'As stored'});
  // The ETags given here name no revision of the program's: a page following the
  // program's events would fetch the state again whenever they disagree.
  const it = withApp(shared, () => ({root: document({folders: [home]}), outputs}), {live: false});

  // Answers the state with the given ETag (none when null), the rest from the program.
  async function stateWithETag(page, etag) {
    await page.unroute('**/api/state*');
    await page.route('**/api/state*', async (route) => {
      const response = await route.fetch();
      const headers = {...response.headers()};
      delete headers.etag;
      if (etag) headers.etag = etag;
      await route.fulfill({response, headers});
    });
  }

  // The program checks If-Match itself; these tests give the page ETags of their own,
  // so its saves reach the program without one.
  function saveWithoutIfMatch(route) {
    const headers = {...route.request().headers()};
    delete headers['if-match'];
    return route.fetch({headers});
  }

  async function saveDescription(page, description) {
    await page.getByRole('button', {name: 'Edit Space'}).click();
    await page.fill('#spDesc', description);
    const request = page.waitForRequest('**/api/save');
    await page.locator('#modalContent').getByRole('button', {name: 'Save', exact: true}).click();
    return (await request).headers()['if-match'];
  }

  test('without an ETag the page sends no If-Match', async () => {
    const {page} = it;
    await page.route(
        '**/api/save', async (route) => route.fulfill({response: await saveWithoutIfMatch(route)}));
    await stateWithETag(page, null);
    await page.getByRole('button', {name: 'Refresh displays'}).click();
    await page.waitForFunction(
        () => document.getElementById('statusToast').textContent === 'Displays refreshed');
    assert.equal(await saveDescription(page, 'First'), undefined);
    await page.waitForFunction(
        () => document.getElementById('statusToast').textContent === 'Saved space info');
  });

  test('sends the state\'s ETag, then the one its own save answered with', async () => {
    const {page} = it;
    await stateWithETag(page, '"r1"');
    await page.getByRole('button', {name: 'Refresh displays'}).click();
    await page.waitForFunction(
        () => document.getElementById('statusToast').textContent === 'Displays refreshed');
    await page.route('**/api/save', async (route) => {
      const response = await saveWithoutIfMatch(route);
      await route.fulfill({response, headers: {...response.headers(), etag: '"r2"'}});
    }, {times: 1});
    assert.equal(await saveDescription(page, 'Second'), '"r1"');
    await page.waitForFunction(
        () => document.getElementById('statusToast').textContent === 'Saved space info');
    assert.equal(await saveDescription(page, 'Third'), '"r2"');
  });

  test('on 412 the page shows the presets as they are now, says so and keeps the dialog', async () => {
    const {page, app} = it;
    await page.waitForFunction(
        () => document.getElementById('statusToast').textContent === 'Saved space info');
    await page.route('**/api/save', (route) => route.fulfill({
      status: 412,
      contentType: 'application/json',
      body: '{"error":"the presets changed elsewhere","ok":false}\n',
    }), {times: 1});
    const stateAgain = page.waitForRequest('**/api/state*');
    await saveDescription(page, 'Lost');
    await stateAgain;
    await page.waitForFunction(
        () => document.getElementById('statusToast').textContent.startsWith('Your change'));
    assert.deepEqual(await toast(page), {
      text: KEPT_TEXT,
      role: 'alert',
      colour: RED,
    });
    assert.equal(app.readPresets().folders[0].description, 'Third');
    assert.equal(await text(page, '.space-head .muted'), 'Third');
    assert.equal(await page.evaluate(() => state.root.folders[0].description), 'Third');
    // The dialog is back as it was left, over the presets as they are now.
    assert.equal(await page.locator('#modalBackdrop').isVisible(), true);
    assert.equal(await page.locator('#spDesc').inputValue(), 'Lost');
    await page.locator('#modalContent').getByRole('button', {name: 'Cancel'}).click();
  });
});

describe('two windows and a hand edit, against the real service', () => {
  const desk = space('desk', 'Desk', {
    description: 'As stored',
    presets: [preset('desk-extend', 'Extend Desk', '@win:extend')],
  });
  const it = withApp(shared, () => ({root: document({folders: [desk]}), outputs}));

  test('the second window\'s save is refused, the window redrawn, nothing lost', async () => {
    const {page: first, app} = it;
    const second = await openPage(shared.browser, app.url);
    try {
      const {page} = second;
      await page.getByRole('button', {name: 'Edit Extend Desk', exact: true}).click();
      await page.fill('#pName', 'Renamed in the second window');
      // The first window saves while the second's dialog is open; the second is not told
      // before its save (its state requests are held until then).
      let releaseState;
      const held = new Promise((resolve) => (releaseState = resolve));
      await page.route('**/api/state*', async (route) => {
        await held;
        await route.continue();
      });
      await first.evaluate(() => {
        state.root.folders[0].description = 'From the first window';
        return saveRoot('Saved space info');
      });
      const refused = page.waitForResponse('**/api/save');
      await page.locator('#modalContent').getByRole('button', {name: 'Save Changes'}).click();
      assert.equal((await refused).status(), 412);
      releaseState();
      await page.waitForFunction(
          () => document.getElementById('statusToast').textContent.startsWith('Your change'));
      await page.unroute('**/api/state*');
      assert.equal(await text(page, '#statusToast'), KEPT_TEXT);
      // Redrawn underneath, the dialog still open with the user's text.
      assert.equal(await text(page, '.space-head .muted'), 'From the first window');
      assert.equal(await text(page, '.preset-title'), 'Extend Desk');
      assert.equal(await page.locator('#modalBackdrop').isVisible(), true);
      assert.equal(await page.locator('#pName').inputValue(), 'Renamed in the second window');
      assert.equal(app.readPresets().folders[0].description, 'From the first window');

      // Save tries again against the presets as they are now, and both changes stay.
      await page.locator('#modalContent').getByRole('button', {name: 'Save Changes'}).click();
      await page.waitForFunction(
          () => !document.getElementById('statusToast').textContent.startsWith('Your change') &&
              document.querySelector('.preset-title').textContent.startsWith('Renamed'));
      const stored = app.readPresets();
      assert.equal(stored.folders[0].description, 'From the first window');
      assert.equal(stored.folders[0].presets[0].name, 'Renamed in the second window');
    } finally {
      await second.context.close();
    }
  });

  test('a hand edit of the presets file shows after "↻"', async () => {
    const {page, app} = it;
    const edited = app.readPresets();
    edited.folders[0].name = 'Edited by hand';
    fs.writeFileSync(app.presetsFile, JSON.stringify(edited, null, 2));
    await page.getByRole('button', {name: 'Refresh displays', exact: true}).click();
    await page.waitForFunction(
        () => document.getElementById('statusToast').textContent === 'Displays refreshed');
    assert.equal(await text(page, '.space-head b'), 'Edited by hand');
  });
});

describe('a clash after the other window selected another space', () => {
  const desk = space('desk', 'Desk', {presets: [preset('desk-extend', 'Extend Desk', '@win:extend')]});
  const other = withApp(shared, () => ({root: document({folders: [desk]}), outputs}));

  test('after a clash Save tries again though the other window added and selected a space', async () => {
    const {page: first, app} = other;
    const second = await openPage(shared.browser, app.url);
    try {
      const {page} = second;
      const name = await page.evaluate(() => state.root.folders[0].presets[0].name);
      await page.getByRole('button', {name: `Edit ${name}`, exact: true}).click();
      await page.fill('#pName', 'Renamed after the clash');
      let releaseState;
      const held = new Promise((resolve) => (releaseState = resolve));
      await page.route('**/api/state*', async (route) => {
        await held;
        await route.continue();
      });
      await first.evaluate(() => {
        state.root.folders.push({id: 'office', name: 'Office', description: '', signatureUUIDs: [],
          displayAliases: {}, monitors: [], presets: []});
        state.root.selectedFolderID = 'office';
        return saveRoot('Added space: Office');
      });
      const refused = page.waitForResponse('**/api/save');
      await page.locator('#modalContent').getByRole('button', {name: 'Save Changes'}).click();
      assert.equal((await refused).status(), 412);
      releaseState();
      await page.waitForFunction(
          () => document.getElementById('statusToast').textContent.startsWith('Your change'));
      await page.unroute('**/api/state*');
      assert.equal(await page.evaluate(() => state.root.selectedFolderID), 'office');

      const retried = page.waitForResponse('**/api/save');
      await page.locator('#modalContent').getByRole('button', {name: 'Save Changes'}).click();
      assert.equal((await retried).status(), 200);
      const stored = app.readPresets();
      assert.equal(stored.folders[0].presets[0].name, 'Renamed after the clash');
      assert.deepEqual(stored.folders.map((f) => f.id), ['desk', 'office']);
      assert.equal(stored.selectedFolderID, 'office');
    } finally {
      await second.context.close();
    }
  });
});
