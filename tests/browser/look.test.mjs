// The page's look in both themes: contrast and the other serious accessibility rules
// checked with axe-core, no text under 12 px, and the width of the content.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';

import {discardChanges, displayId, document, monitor, openPage, output, preset, space, typeCommand, useBrowser, withApp} from './harness.mjs';

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const DESK = displayId('DSK1111', 1);
const TV = displayId('TVX2222', 2);
const LAPTOP = displayId('LAP3333', 3);
const desk = space('desk', 'Desk', {
  description: 'Work corner',
  monitors: [
    monitor(DESK, 'Desk Monitor', {note: 'Left'}),
    monitor(TV, 'Room TV', {icon: 'tv.fill'}),
    monitor(LAPTOP, 'Laptop', {icon: 'laptopcomputer', hidden: true}),
    monitor('GONE-DISPLAY9', 'Gone'),
  ],
  presets: [
    preset('all-roles', 'Every Role',
        `"id:${DESK}+GONE-DISPLAY9 origin:(0,0)" "id:${TV} origin:(-1920,0)" ` +
            `"id:GONE-DISPLAY9 origin:(1920,0)" "id:${DESK} enabled:false"`, 'Badges of each kind'),
    {...preset('tv', 'TV Only', '@win:external', 'Through the switcher'), hotkey: 'Ctrl+Alt+1'},
  ],
});
// The hotkey and the automatic switch marked on their rows.
desk.autoApply = 'tv';
const root = document({folders: [desk, space('other', 'Other')], lastApplied: 'all-roles'});
const outputs = [
  output({code: 'DSK1111', index: 1, primary: true, monitorString: 'Dell U2720Q'}),
  output({code: 'TVX2222', index: 2, x: 1920}),
  output({code: 'LAP3333', index: 3, attached: false, monitorString: 'Internal Panel'}),
];

const shared = useBrowser();

// The serious and critical findings of axe-core on the page as it stands.
async function seriousFindings(page) {
  await page.evaluate(axeSource);
  const results = await page.evaluate(() => axe.run(document, {resultTypes: ['violations']}));
  return results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

// Every visible text, in the page and its drawing, written smaller than 12 px.
function smallTexts(page) {
  return page.evaluate(() => {
    const small = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const parent = node.parentElement;
      if (!node.textContent.trim() || parent.closest('script, style')) continue;
      if (parent.getClientRects().length === 0) continue;
      const size = parseFloat(getComputedStyle(parent).fontSize);
      if (size < 12) small.push(`${size}px: ${node.textContent.trim()}`);
    }
    return small;
  });
}

for (const colorScheme of ['dark', 'light']) {
  describe(`the ${colorScheme} theme`, () => {
    const it = withApp(shared, () => ({root, outputs}));

    test('the page with an error and a success message', async () => {
      const {page} = it;
      await page.emulateMedia({colorScheme});
      await page.evaluate(() => showToast('Could not apply Every Role: refused', 'error'));
      assert.deepEqual(await seriousFindings(page), []);
      await page.evaluate(() => showToast('Applied: Every Role'));
      assert.deepEqual(await seriousFindings(page), []);
      assert.deepEqual(await smallTexts(page), []);
    });

    test('the dialogs, an update check that failed and a removal question', async () => {
      const {page} = it;
      await page.emulateMedia({colorScheme});
      await page.locator('.monitors .chip', {hasText: 'Desk Monitor'}).click();
      assert.deepEqual(await seriousFindings(page), []);
      assert.deepEqual(await smallTexts(page), []);
      await page.locator('#modalContent').getByRole('button', {name: 'Delete'}).click();
      assert.deepEqual(await seriousFindings(page), []);
      await page.keyboard.press('Escape');

      await page.getByRole('button', {name: '↻ Updates'}).click();
      await page.waitForFunction(
          () => document.getElementById('winUpdateStatus').textContent.startsWith('Could not'));
      assert.deepEqual(await seriousFindings(page), []);
      assert.deepEqual(await smallTexts(page), []);
      await page.keyboard.press('Escape');

      await page.getByRole('button', {name: '🐞 Report Bug'}).click();
      assert.deepEqual(await seriousFindings(page), []);
      assert.deepEqual(await smallTexts(page), []);
      await page.keyboard.press('Escape');
    });

    test('a preview, the new-preset dialog and the question to keep an arrangement', async () => {
      const {page} = it;
      await page.emulateMedia({colorScheme});
      await page.getByRole('button', {name: 'Preview Every Role', exact: true}).click();
      await page.getByRole('dialog', {name: 'Preview: Every Role'}).waitFor();
      assert.deepEqual(await seriousFindings(page), []);
      assert.deepEqual(await smallTexts(page), []);
      await page.keyboard.press('Escape');

      await page.getByRole('button', {name: '+ Save current', exact: true}).click();
      await page.locator('#pCmd').waitFor();
      assert.deepEqual(await seriousFindings(page), []);
      assert.deepEqual(await smallTexts(page), []);
      await page.keyboard.press('Escape');

      await page.getByRole('button', {name: 'Apply TV Only', exact: true}).click();
      await page.getByRole('dialog', {name: 'Keep this arrangement?'}).waitFor();
      assert.deepEqual(await seriousFindings(page), []);
      assert.deepEqual(await smallTexts(page), []);
      await page.getByRole('button', {name: 'Revert now', exact: true}).click();
      // The notice that stays until dismissed, and a command mistake pointed at as it is typed.
      await page.locator('#notices .notice', {hasText: 'Reverted'}).waitFor();
      await page.getByRole('button', {name: '+ Preset', exact: true}).click();
      await typeCommand(page, 'displayplacer "id:X orign:(0,0)"');
      await page.locator('#pCmdCheck mark').waitFor();
      assert.deepEqual(await seriousFindings(page), []);
      assert.deepEqual(await smallTexts(page), []);
      await page.locator('#modalContent').getByRole('button', {name: 'Cancel'}).click();
      await discardChanges(page);
      await page.locator('#notices').getByRole('button', {name: /^Dismiss/}).click();

      // "+ Monitor" in a space that remembers none offers the connected displays.
      await page.getByRole('button', {name: /^📁 Other/}).click();
      await page.waitForFunction(() => document.querySelector('.space-head b').textContent === 'Other');
      await page.getByRole('button', {name: '+ Monitor', exact: true}).click();
      await page.locator('#mConnected').waitFor();
      assert.deepEqual(await seriousFindings(page), []);
      assert.deepEqual(await smallTexts(page), []);
      await page.locator('#modalContent').getByRole('button', {name: 'Cancel'}).click();
      await page.getByRole('button', {name: /^📁 Desk/}).click();
      await page.waitForFunction(() => document.querySelector('.space-head b').textContent !== 'Other');
    });

    test('a hotkey another preset has, the space dialog and the settings', async () => {
      const {page} = it;
      await page.emulateMedia({colorScheme});
      await page.getByRole('button', {name: 'Edit Every Role', exact: true}).click();
      await page.locator('#pHotkey').focus();
      await page.keyboard.press('Control+Alt+1');
      await page.locator('#pHotkeyCheck', {hasText: 'also the hotkey'}).waitFor();
      assert.deepEqual(await seriousFindings(page), []);
      assert.deepEqual(await smallTexts(page), []);
      // The question to discard the hotkey typed is checked too.
      await page.locator('#modalContent').getByRole('button', {name: 'Cancel'}).click();
      await page.getByRole('alertdialog', {name: 'Discard changes?'}).waitFor();
      assert.deepEqual(await seriousFindings(page), []);
      await discardChanges(page);

      await page.getByRole('button', {name: 'Edit Space', exact: true}).click();
      assert.deepEqual(await seriousFindings(page), []);
      await page.locator('#modalContent').getByRole('button', {name: 'Cancel'}).click();

      await page.getByRole('button', {name: '⚙ Settings', exact: true}).click();
      await page.waitForFunction(() => !document.getElementById('signInSwitch').disabled);
      assert.deepEqual(await seriousFindings(page), []);
      assert.deepEqual(await smallTexts(page), []);
      await page.keyboard.press('Escape');
    });
  });
}

describe('a wide window', () => {
  const it = withApp(shared, () => ({root, outputs}));

  test('keeps the content at most about 1,100 px wide, centred', async () => {
    const {page} = it;
    await page.setViewportSize({width: 1920, height: 1080});
    const shown = await page.evaluate(() => {
      const main = document.querySelector('main').getBoundingClientRect();
      const row = document.querySelector('.preset');
      const name = row.querySelector('h3').getBoundingClientRect();
      const apply = row.querySelector('[aria-label^="Apply"]').getBoundingClientRect();
      return {
        width: main.width,
        left: main.left,
        right: window.innerWidth - main.right,
        reach: apply.right - name.left,
      };
    });
    assert.ok(shown.width <= 1100, `content ${shown.width} px wide`);
    assert.ok(Math.abs(shown.left - shown.right) <= 1, 'centred');
    assert.ok(shown.reach <= 1100, `Apply ${shown.reach} px from its preset's name`);
  });
});

describe('the system\'s colour scheme', () => {
  const it = withApp(shared, () => ({root, outputs}));

  test('chooses the theme', async () => {
    const background = async (colorScheme) => {
      const {context, page} = await openPage(shared.browser, it.app.url, {colorScheme});
      const colour = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      await context.close();
      return colour;
    };
    assert.equal(await background('dark'), 'rgb(22, 23, 29)');
    assert.equal(await background('light'), 'rgb(243, 244, 246)');
  });
});
