// Closing a dialog whose fields changed asks "Discard changes?" first, however it is
// closed; "Keep editing" is the default and keeps everything typed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {document, preset, space, useBrowser, withApp} from './harness.mjs';

const desk = JSON.parse(fs.readFileSync(
    path.join(path.dirname(fileURLToPath(import.meta.url)), '../data/topology-desk.json'), 'utf8'));
const SIDE_BY_SIDE = 'displayplacer "id:SIM0001-DISPLAY1 res:2560x1600 hz:60 origin:(0,0)" ' +
    '"id:DEL41A8-DISPLAY2 res:2560x1440 hz:144 origin:(2560,0)" "id:SAM0F9E-DISPLAY3 enabled:false"';

const shared = useBrowser();
const options = () => ({
  root: document({folders: [space('home', 'Home', {presets: [preset('home-desk', 'Desk', SIDE_BY_SIDE)]})]}),
  displays: desk,
});

const dialog = (page) => page.locator('#modalBackdrop');
const question = (page) => page.getByRole('alertdialog', {name: 'Discard changes?'});
const button = (page, name) => page.getByRole('button', {name, exact: true});

// Each dialog with fields: how it opens, a change of one of its fields, and that field.
const DIALOGS = [
  ['"+ Preset", its name typed', (page) => button(page, '+ Preset').click(),
    (page) => page.fill('#pName', 'Movie night'), '#pName', 'Movie night'],
  ['"+ Preset", its drawing changed', (page) => button(page, '+ Preset').click(), async (page) => {
    await page.locator('.editor-box[data-box="DEL41A8-DISPLAY2"]').focus();
    await page.keyboard.press('ArrowDown');
  }, '#pCmd', /origin:\(2560,100\)/],
  ['the preset dialog', (page) => button(page, 'Edit Desk').click(),
    (page) => page.fill('#pSub', 'Both screens'), '#pSub', 'Both screens'],
  ['the space dialog', (page) => page.getByRole('button', {name: 'Edit Space'}).click(),
    (page) => page.fill('#spName', 'Office'), '#spName', 'Office'],
  ['the monitor dialog', (page) => page.getByRole('button', {name: '+ Monitor'}).click(),
    (page) => page.fill('#mLabel', 'Projector'), '#mLabel', 'Projector'],
];
// Each way of closing a dialog other than its save button.
const WAYS = [
  ['Cancel', (page) => button(page, 'Cancel').click()],
  ['Escape', (page) => page.keyboard.press('Escape')],
  ['a click beside it', (page) => page.mouse.click(4, 4)],
];

async function fieldHolds(page, selector, expected) {
  const value = await page.locator(selector).inputValue();
  if (expected instanceof RegExp) assert.match(value, expected);
  else assert.equal(value, expected);
}

describe('the discard question', () => {
  const it = withApp(shared, options);

  for (const [what, open, change, selector, expected] of DIALOGS) {
    test(`${what}: each way of closing asks; Keep editing by default, Discard closes`, async () => {
      const {page, app} = it;
      const before = fs.readFileSync(app.presetsFile, 'utf8');
      await open(page);
      await dialog(page).waitFor();
      await change(page);
      for (const [way, close] of WAYS) {
        await close(page);
        await question(page).waitFor();
        assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Keep editing', way);
        await page.keyboard.press('Enter');
        await question(page).waitFor({state: 'detached'});
        assert.equal(await dialog(page).isVisible(), true, way);
        await fieldHolds(page, selector, expected);
      }
      // Escape in the question is Keep editing too.
      await button(page, 'Cancel').click();
      await page.keyboard.press('Escape');
      await question(page).waitFor({state: 'detached'});
      await fieldHolds(page, selector, expected);
      await button(page, 'Cancel').click();
      await button(page, 'Discard').click();
      await dialog(page).waitFor({state: 'hidden'});
      assert.equal(fs.readFileSync(app.presetsFile, 'utf8'), before);
      // Opened again, it starts from what is stored.
      await open(page);
      await dialog(page).waitFor();
      assert.notEqual(await page.locator(selector).inputValue(), expected instanceof RegExp ? '' : expected);
      await button(page, 'Cancel').click();
      await dialog(page).waitFor({state: 'hidden'});
    });
  }

  test('a dialog left as it opened, or changed back, closes at once every way', async () => {
    const {page} = it;
    for (const [way, close] of WAYS) {
      await button(page, '+ Preset').click();
      await dialog(page).waitFor();
      await page.fill('#pName', 'Temporary');
      await page.fill('#pName', '');
      await close(page);
      await dialog(page).waitFor({state: 'hidden'});
      assert.equal(await question(page).count(), 0, way);
    }
  });

  test('Settings, whose switch takes effect at once, closes without asking', async () => {
    const {page} = it;
    await page.getByRole('button', {name: 'Settings'}).click();
    const toggle = page.locator('#signInSwitch');
    await page.waitForFunction(() => !document.getElementById('signInSwitch').disabled);
    // The switch shows what the program answers, so it is clicked and then waited for.
    await toggle.click();
    await page.waitForFunction(() => document.getElementById('signInSwitch').checked &&
        !document.getElementById('signInSwitch').disabled);
    await button(page, 'Close').click();
    await dialog(page).waitFor({state: 'hidden'});
    assert.equal(await question(page).count(), 0);
  });
});
