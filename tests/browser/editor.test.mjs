// The preset dialog's arrangement editor against the real program on the topology desk:
// the laptop panel and the desk monitor on, the living-room TV off.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {document, space, useBrowser, withApp} from './harness.mjs';

const desk = JSON.parse(fs.readFileSync(
    path.join(path.dirname(fileURLToPath(import.meta.url)), '../data/topology-desk.json'), 'utf8'));
const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const LAPTOP = 'SIM0001-DISPLAY1';
const MONITOR = 'DEL41A8-DISPLAY2';
const TV = 'SAM0F9E-DISPLAY3';
const TV_RIGHT = `displayplacer "id:${MONITOR} res:2560x1440 hz:60 origin:(0,0)" ` +
    `"id:${TV} res:3840x2160 hz:60 origin:(2560,0)" "id:${LAPTOP} enabled:false"`;

const shared = useBrowser();
const options = () => ({root: document({folders: [space('home', 'Home')]}), displays: desk});

const boxOf = (page, id) => page.locator(`.editor-box[data-box="${id}"]`);
// The name a screen reader gives a box.
async function nameOf(locator) {
  const [, name] = /^- button "(.*)"/.exec(await locator.ariaSnapshot());
  return name;
}
const labelOf = (page, id) => nameOf(boxOf(page, id));
const focusedName = (page) => nameOf(page.locator(':focus'));
const target = (app, id) => app.readDisplays().targets.find((t) => t.id === id);

async function openEditor(page) {
  await page.getByRole('button', {name: '+ Preset', exact: true}).click();
  await page.locator('#editorArea .editor-box').first().waitFor();
}

// Drags a box by the mouse so that its top-left corner lands `dx`, `dy` pixels away.
async function drag(page, id, dx, dy) {
  const at = await boxOf(page, id).boundingBox();
  await page.mouse.move(at.x + 5, at.y + 5);
  await page.mouse.down();
  await page.mouse.move(at.x + 5 + dx / 2, at.y + 5 + dy / 2, {steps: 3});
  await page.mouse.move(at.x + 5 + dx, at.y + 5 + dy, {steps: 3});
  await page.mouse.up();
}

// Applies a saved preset and keeps the result; gives once the simulated file shows it.
async function applyAndKeep(page, name) {
  await page.getByRole('button', {name: `Apply ${name}`, exact: true}).click();
  await page.getByRole('button', {name: 'Keep', exact: true}).click();
  await page.getByRole('dialog').waitFor({state: 'hidden'});
}

describe('arranged with the mouse', () => {
  const it = withApp(shared, options);

  test('the TV dragged right of the monitor, the monitor at 60 Hz, the laptop off: saved, applied, captured alike', async () => {
    const {page, app} = it;
    await openEditor(page);
    assert.equal(await labelOf(page, LAPTOP), 'Internal Display, 2560x1600 at 0, 0, main');
    assert.equal(await labelOf(page, TV), 'Living Room TV, off');
    await boxOf(page, TV).click();
    await page.locator('#edOn').check();
    // Switched on, it is placed against the desktop; dragged below the laptop, it joins its bottom edge.
    const laptop = await boxOf(page, LAPTOP).boundingBox();
    const tv = await boxOf(page, TV).boundingBox();
    await drag(page, TV, laptop.x - tv.x, laptop.y + laptop.height + 8 - tv.y);
    assert.equal(await labelOf(page, TV), 'Living Room TV, 3840x2160 at 0, 1600');
    assert.match(await page.locator('#editorAnnounce').textContent(), /^Living Room TV moved: .* at 0, 1600$/);
    // Let go with a gap right of the monitor: it closes.
    const monitor = await boxOf(page, MONITOR).boundingBox();
    const below = await boxOf(page, TV).boundingBox();
    await drag(page, TV, monitor.x + monitor.width + 15 - below.x, monitor.y + 1 - below.y);
    assert.equal(await labelOf(page, TV), 'Living Room TV, 3840x2160 at 5120, 0');

    await boxOf(page, MONITOR).click();
    assert.deepEqual(await page.locator('#edRes option').allTextContents(), ['2560x1440 (recommended)', '1920x1080']);
    assert.deepEqual(await page.locator('#edHz option').allTextContents(), ['144 Hz', '60 Hz']);
    await page.locator('#edHz').selectOption('60');
    await boxOf(page, LAPTOP).click();
    await page.locator('#edOn').uncheck();
    assert.equal(await labelOf(page, LAPTOP), 'Internal Display, off');
    assert.equal(await labelOf(page, MONITOR), 'Desk Monitor, 2560x1440 at 0, 0, main');
    assert.equal(await labelOf(page, TV), 'Living Room TV, 3840x2160 at 2560, 0');
    assert.equal(await page.locator('#pCmd').inputValue(), TV_RIGHT);
    assert.equal(await page.locator('#pCmd').getAttribute('readonly'), '');

    await page.locator('#pName').fill('TV right');
    await page.getByRole('button', {name: 'Add Preset', exact: true}).click();
    await page.getByRole('button', {name: 'Apply TV right', exact: true}).waitFor();
    assert.equal(app.readPresets().folders[0].presets.find((p) => p.name === 'TV right').command, TV_RIGHT);

    await applyAndKeep(page, 'TV right');
    assert.equal(target(app, 1).path, null);
    assert.deepEqual([target(app, 2).path.x, target(app, 2).path.y], [0, 0]);
    const tvPath = target(app, 3).path;
    assert.deepEqual([tvPath.x, tvPath.y, tvPath.width, tvPath.height, tvPath.hz], [2560, 0, 3840, 2160, 60]);
    assert.equal(target(app, 2).path.hz, 60);
    const captured = await page.evaluate(async () => (await (await fetch('/api/capture')).json()).command);
    assert.equal(captured, TV_RIGHT);
  });
});

describe('a display that is off', () => {
  // The TV was on once: the program remembers the modes it offered then.
  const tvOn = structuredClone(desk);
  tvOn.targets[2].path = {source: 2, x: 5120, y: 0, width: 3840, height: 2160, hz: 60};
  tvOn.targets[2].lastSource = 2;
  const it = withApp(shared, () => ({...options(), displays: tvOn}));

  test('offers the modes it had when it was last on, and is switched on at the one picked', async () => {
    const {page, app} = it;
    app.setDisplays(desk);
    await page.reload();
    await openEditor(page);
    assert.equal(await labelOf(page, TV), 'Living Room TV, off');
    await boxOf(page, TV).click();
    await page.locator('#edOn').check();
    assert.deepEqual(await page.locator('#edRes option').allTextContents(), ['3840x2160 (recommended)', '1920x1080']);
    await page.locator('#edRes').selectOption('1920x1080');
    assert.match(await labelOf(page, TV), /^Living Room TV, 1920x1080 at /);
    assert.match(await page.locator('#pCmd').inputValue(), new RegExp(`"id:${TV} res:1920x1080 hz:60 `));
  });
});

describe('arranged with the keyboard only', () => {
  const it = withApp(shared, options);

  async function tabTo(page, check, arg) {
    for (let n = 0; n < 40; n += 1) {
      if (await page.evaluate(check, arg)) return;
      await page.keyboard.press('Tab');
    }
    throw new Error('the focus never came there');
  }

  test('the TV switched on, moved and made main; the laptop off; saved', async () => {
    const {page, app} = it;
    await page.getByRole('button', {name: '+ Preset', exact: true}).focus();
    await page.keyboard.press('Enter');
    await page.locator('#editorArea .editor-box').first().waitFor();
    await page.keyboard.type('Movie');
    const onBox = (id) => document.activeElement.dataset.box === id;
    await tabTo(page, onBox, TV);
    assert.equal(await focusedName(page), 'Living Room TV, off');
    await page.keyboard.press('Enter');
    await tabTo(page, () => document.activeElement.id === 'edOn');
    await page.keyboard.press('Space');
    await tabTo(page, onBox, TV);
    assert.equal(await focusedName(page),
        'Living Room TV, 3840x2160 at 5120, 0');
    // Down slides it along the monitor's edge; Shift+Down in larger steps.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Shift+ArrowDown');
    assert.equal(await focusedName(page),
        'Living Room TV, 3840x2160 at 5120, 600');
    assert.equal(await page.locator('#editorAnnounce').textContent(),
        'Living Room TV moved: Living Room TV, 3840x2160 at 5120, 600');
    await tabTo(page, () => document.activeElement.id === 'edMain');
    await page.keyboard.press('Enter');
    // The button is spent: the focus goes back to the box.
    assert.equal(await focusedName(page),
        'Living Room TV, 3840x2160 at 0, 0, main');
    await tabTo(page, onBox, LAPTOP);
    assert.equal(await focusedName(page), 'Internal Display, 2560x1600 at -5120, -600');
    await page.keyboard.press('Space');
    await tabTo(page, () => document.activeElement.id === 'edOn');
    await page.keyboard.press('Space');
    const command = await page.locator('#pCmd').inputValue();
    assert.equal(command, `displayplacer "id:${TV} res:3840x2160 hz:60 origin:(0,0)" ` +
        `"id:${MONITOR} res:2560x1440 hz:144 origin:(-2560,-600)" "id:${LAPTOP} enabled:false"`);
    await tabTo(page, () => document.activeElement.textContent === 'Add Preset');
    await page.keyboard.press('Enter');
    await page.getByRole('button', {name: 'Apply Movie', exact: true}).waitFor();
    assert.equal(app.readPresets().folders[0].presets[0].command, command);
  });
});

describe('mirror, portrait, text, try and refusals', () => {
  const it = withApp(shared, options);

  test('mirrored with the monitor: one box with both names, at a mode both offer', async () => {
    const {page} = it;
    await openEditor(page);
    await boxOf(page, LAPTOP).click();
    await page.locator('#edMirror').selectOption({label: 'Desk Monitor'});
    const mirrored = page.locator('.editor-box', {hasText: 'Internal Display'});
    assert.deepEqual(await mirrored.locator('.editor-name').allInnerTexts(), ['Internal Display +', 'Desk Monitor,']);
    assert.equal(await nameOf(mirrored), 'Internal Display + Desk Monitor, 1920x1080 at 0, 0, main');
    assert.equal(await page.locator('#pCmd').inputValue(),
        `displayplacer "id:${LAPTOP}+${MONITOR} res:1920x1080 hz:60 origin:(0,0)" "id:${TV} enabled:false"`);
    await page.locator('#edSplit').click();
    assert.equal(await page.locator('.editor-box').count(), 3);
    assert.equal(await labelOf(page, MONITOR), 'Desk Monitor, 2560x1440 at 1920, 0');
    await page.getByRole('button', {name: 'Cancel', exact: true}).click();
  });

  test('"Edit as text" both ways, and a mode not offered shown on its box', async () => {
    const {page} = it;
    await openEditor(page);
    await page.locator('#pCmdAsText').check();
    await page.locator('#pCmd').fill(`displayplacer "id:${LAPTOP} res:2560x1600 hz:60 origin:(0,0)" ` +
        `"id:${MONITOR} res:1280x1024 hz:60 origin:(0,1600)"`);
    await page.waitForFunction(() => document.querySelector('.editor-box.refused'));
    assert.equal(await labelOf(page, MONITOR), 'Desk Monitor, 1280x1024 at 0, 1600');
    assert.match(await boxOf(page, MONITOR).locator('.editor-refused').textContent(), /Desk Monitor does not offer 1280x1024/);
    assert.equal(await page.locator('.editor-box.refused').count(), 1);
    // Back to the drawing: a change there writes the text anew.
    await page.locator('#pCmdAsText').uncheck();
    assert.equal(await page.locator('#pCmd').getAttribute('readonly'), '');
    await boxOf(page, MONITOR).click();
    await page.locator('#edRes').selectOption('1920x1080');
    assert.equal(await page.locator('#pCmd').inputValue(), `displayplacer "id:${LAPTOP} res:2560x1600 hz:60 origin:(0,0)" ` +
        `"id:${MONITOR} res:1920x1080 hz:60 origin:(0,1600)" "id:${TV} enabled:false"`);
    await page.waitForFunction(() => !document.querySelector('.editor-box.refused'));
    await page.getByRole('button', {name: 'Cancel', exact: true}).click();
  });

  test('portrait kept from "Try it": turned on the desk, nothing saved, the dialog again', async () => {
    const {page, app} = it;
    await openEditor(page);
    await page.locator('#pName').fill('Tall');
    await boxOf(page, MONITOR).click();
    await page.locator('#edDegree').selectOption({label: 'Portrait'});
    assert.equal(await labelOf(page, MONITOR), 'Desk Monitor, 1440x2560 at 2560, 0');
    const command = await page.locator('#pCmd').inputValue();
    assert.match(command, /"id:DEL41A8-DISPLAY2 res:2560x1440 hz:144 degree:90 origin:\(2560,0\)"/);
    await page.getByRole('button', {name: 'Try it', exact: true}).click();
    await page.getByRole('button', {name: 'Keep', exact: true}).click();
    await page.locator('#editorArea .editor-box').first().waitFor();
    assert.equal(target(app, 2).path.rotation, 90);
    assert.equal(await page.locator('#pName').inputValue(), 'Tall');
    assert.equal(await page.locator('#pCmd').inputValue(), command);
    assert.deepEqual(app.readPresets().folders[0].presets, []);
    await page.getByRole('button', {name: 'Cancel', exact: true}).click();
  });

  test('"Try it" with Revert: the TV switched on goes off again', async () => {
    const {page, app} = it;
    await openEditor(page);
    await boxOf(page, TV).click();
    await page.locator('#edOn').check();
    await page.getByRole('button', {name: 'Try it', exact: true}).click();
    await page.getByRole('button', {name: 'Revert now', exact: true}).waitFor();
    // The monitor stands in portrait since the test before: 1440 wide.
    assert.equal(target(app, 3).path.x, 4000);
    await page.getByRole('button', {name: 'Revert now', exact: true}).click();
    await page.locator('#editorArea .editor-box').first().waitFor();
    assert.equal(target(app, 3).path, null);
    assert.equal(await labelOf(page, TV), 'Living Room TV, 3840x2160 at 4000, 0');
  });

  test('the editor has no serious or critical axe findings', async () => {
    const {page} = it;
    await page.evaluate(axeSource);
    const results = await page.evaluate(() => axe.run(document.getElementById('modalBackdrop'), {resultTypes: ['violations']}));
    const serious = results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    assert.deepEqual(serious.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`), []);
  });
});
