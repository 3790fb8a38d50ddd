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

// Closes the dialog, throwing its changes away.
async function cancelAndDiscard(page) {
  await page.getByRole('button', {name: 'Cancel', exact: true}).click();
  await page.getByRole('button', {name: 'Discard', exact: true}).click();
  await page.locator('#modalBackdrop').waitFor({state: 'hidden'});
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
    await cancelAndDiscard(page);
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
    await cancelAndDiscard(page);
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
    await cancelAndDiscard(page);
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

describe('room, the strip of displays that are off, and Identify', () => {
  const it = withApp(shared, options);

  test('the drawing takes most of the dialog, at 1280 and at 800 pixels, and names fit their boxes', async () => {
    const {page} = it;
    for (const width of [1280, 800]) {
      await page.setViewportSize({width, height: 720});
      await openEditor(page);
      const dialog = await page.locator('#modalBackdrop').boundingBox();
      const canvas = await page.locator('#editorArea').boundingBox();
      assert.ok(canvas.width >= 0.7 * dialog.width, `${width}: ${canvas.width} of ${dialog.width}`);
      assert.ok(dialog.width >= 0.9 * width, `${width}: the dialog is ${dialog.width} wide`);
      const cut = await page.$$eval('#editorArea .editor-name', (names) =>
        names.filter((n) => n.scrollWidth > n.clientWidth + 1).map((n) => n.textContent));
      assert.deepEqual(cut, [], `${width}`);
      assert.equal(await boxOf(page, LAPTOP).getAttribute('title'), 'Internal Display, 2560x1600 at 0, 0, main');
      // Nothing changed: Cancel closes it without asking.
      await page.getByRole('button', {name: 'Cancel', exact: true}).click();
      await page.locator('#modalBackdrop').waitFor({state: 'hidden'});
    }
    await page.setViewportSize({width: 1280, height: 720});
  });

  test('a long name is cut with an ellipsis and shown whole on focus', async () => {
    const {page} = it;
    await openEditor(page);
    await page.$eval(`.editor-box[data-box="${MONITOR}"] .editor-name`,
        (name) => (name.textContent = 'Desk Monitor with a very long name from its maker, model 27GN950-B,'));
    const name = boxOf(page, MONITOR).locator('.editor-name');
    const widths = () => name.evaluate((n) => [n.scrollWidth, n.clientWidth, getComputedStyle(n).textOverflow]);
    const [scroll, client, overflow] = await widths();
    assert.ok(scroll > client);
    assert.equal(overflow, 'ellipsis');
    await boxOf(page, MONITOR).focus();
    const [scrollFocused, clientFocused] = await widths();
    assert.ok(clientFocused >= scrollFocused, `${clientFocused} < ${scrollFocused}`);
    await page.getByRole('button', {name: 'Cancel', exact: true}).click();
  });

  test('the TV dragged in from the strip joins the monitor; dragged out again it is off', async () => {
    const {page} = it;
    await openEditor(page);
    const tv = boxOf(page, TV);
    assert.equal(await page.locator('#editorOff').locator(`[data-box="${TV}"]`).count(), 1);
    // One scale for all: the TV's box is 3840 wide where the laptop's 2560 is.
    const laptop = await boxOf(page, LAPTOP).boundingBox();
    const off = await tv.boundingBox();
    assert.ok(Math.abs(off.width / laptop.width - 1.5) < 0.03, `${off.width} / ${laptop.width}`);
    // Let go over the canvas with a gap right of the monitor: on, touching it.
    const monitor = await boxOf(page, MONITOR).boundingBox();
    await drag(page, TV, monitor.x + monitor.width + 20 - off.x, monitor.y + 1 - off.y);
    assert.equal(await labelOf(page, TV), 'Living Room TV, 3840x2160 at 5120, 0');
    assert.equal(await page.locator('#editorArea').locator(`[data-box="${TV}"]`).count(), 1);
    assert.match(await page.locator('#pCmd').inputValue(), new RegExp(`"id:${TV} res:3840x2160 hz:60 origin:\\(5120,0\\)"`));
    // Dropped under the laptop with a gap: it joins the laptop's bottom edge.
    const under = await boxOf(page, LAPTOP).boundingBox();
    const on = await tv.boundingBox();
    await drag(page, TV, under.x - on.x, under.y + under.height + 12 - on.y);
    assert.equal(await labelOf(page, TV), 'Living Room TV, 3840x2160 at 0, 1600');
    // Out onto the strip: off again.
    const strip = await page.locator('#editorOff').boundingBox();
    const now = await tv.boundingBox();
    await drag(page, TV, strip.x + 10 - now.x, strip.y + strip.height - 5 - now.y);
    assert.equal(await labelOf(page, TV), 'Living Room TV, off');
    assert.match(await page.locator('#pCmd').inputValue(), new RegExp(`"id:${TV} enabled:false"`));
    // The last display that is on cannot be dragged off.
    const monitorNow = await boxOf(page, MONITOR).boundingBox();
    await drag(page, MONITOR, strip.x + 10 - monitorNow.x, strip.y + 20 - monitorNow.y);
    assert.equal(await labelOf(page, MONITOR), 'Desk Monitor, off');
    const last = await boxOf(page, LAPTOP).boundingBox();
    await drag(page, LAPTOP, strip.x + 10 - last.x, strip.y + 20 - last.y);
    assert.equal(await labelOf(page, LAPTOP), 'Internal Display, 2560x1600 at 0, 0, main');
    assert.equal(await page.locator('#editorAnnounce').textContent(), 'Internal Display stays on: one display must be on');
    await cancelAndDiscard(page);
  });

  test('switched on by its tick, a display lands against the others', async () => {
    const {page} = it;
    await openEditor(page);
    await boxOf(page, MONITOR).click();
    await page.locator('#edOn').uncheck();
    await boxOf(page, TV).click();
    await page.locator('#edOn').check();
    assert.equal(await labelOf(page, TV), 'Living Room TV, 3840x2160 at 2560, 0');
    await cancelAndDiscard(page);
  });

  test('arrow keys slide along an edge and stop where the box would leave it, never leaping', async () => {
    const {page} = it;
    await openEditor(page);
    await boxOf(page, TV).click();
    await page.locator('#edOn').check();
    await boxOf(page, TV).focus();
    assert.equal(await focusedName(page), 'Living Room TV, 3840x2160 at 5120, 0');
    for (let n = 0; n < 16; n += 1) await page.keyboard.press('ArrowDown');
    assert.equal(await focusedName(page), 'Living Room TV, 3840x2160 at 5120, 1400');
    assert.equal(await page.locator('#editorAnnounce').textContent(),
        'Living Room TV cannot move further down: it would leave the other displays or overlap one');
    // Into the monitor: refused, where it used to leap over it.
    await page.keyboard.press('Shift+ArrowLeft');
    assert.equal(await focusedName(page), 'Living Room TV, 3840x2160 at 5120, 1400');
    // Up in large steps: the step that would pass the monitor's top edge stops there.
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Shift+ArrowUp');
    assert.equal(await focusedName(page), 'Living Room TV, 3840x2160 at 5120, 800');
    await page.keyboard.press('Shift+ArrowUp');
    await page.keyboard.press('Shift+ArrowUp');
    assert.equal(await focusedName(page), 'Living Room TV, 3840x2160 at 5120, 0');
    await page.keyboard.press('Shift+ArrowUp');
    assert.equal(await focusedName(page), 'Living Room TV, 3840x2160 at 5120, -500');
    await cancelAndDiscard(page);
  });

  test('mirrored with a portrait monitor, the picture stays portrait and says which display turned', async () => {
    const {page} = it;
    await openEditor(page);
    await boxOf(page, MONITOR).click();
    await page.locator('#edDegree').selectOption({label: 'Portrait'});
    await page.locator('#edMirror').selectOption({label: 'Internal Display'});
    assert.equal(await nameOf(page.locator('.editor-box', {hasText: 'Desk Monitor'})),
        'Internal Display + Desk Monitor, 1080x1920 at 0, 0, main');
    assert.equal(await page.locator('#pCmd').inputValue(),
        `displayplacer "id:${LAPTOP}+${MONITOR} res:1920x1080 hz:60 degree:90 origin:(0,0)" "id:${TV} enabled:false"`);
    assert.equal(await page.locator('#editorNote').textContent(),
        'Internal Display turned to Portrait too: one picture has one orientation.');
    await cancelAndDiscard(page);
  });

  test('Identify names each display on the display itself, with the numbers the boxes show', async () => {
    const {page, app} = it;
    await openEditor(page);
    assert.deepEqual(await page.locator('.editor-box .editor-number').allTextContents(), ['1', '2', '3']);
    await page.getByRole('button', {name: 'Identify', exact: true}).click();
    await page.waitForFunction(() => document.getElementById('editorAnnounce').textContent.startsWith('Each display'));
    assert.deepEqual(app.desktopLog().filter((line) => line.startsWith('identify:')),
        ['identify: 1 Internal Display; 2 Desk Monitor']);
    await page.getByRole('button', {name: 'Cancel', exact: true}).click();
    // Like the other routes that act: POST only, and only from the page itself.
    const answers = await page.evaluate(async () => [
      (await fetch('/api/identify')).status,
      (await fetch('/api/identify', {method: 'POST'})).status,
    ]);
    assert.deepEqual(answers, [405, 200]);
    const foreign = await fetch(new URL('/api/identify', app.url), {method: 'POST', headers: {Origin: 'http://example.com'}});
    assert.equal(foreign.status, 403);
    assert.equal(app.desktopLog().filter((line) => line.startsWith('identify:')).length, 2);
  });
});

describe('two graphics cards', () => {
  // The laptop panel on the built-in card; the monitor and the TV on the other.
  const cards = structuredClone(desk);
  delete cards.adapter;
  delete cards.sources;
  cards.adapters = [{name: 'Intel(R) UHD Graphics', sources: 3}, {name: 'NVIDIA GeForce RTX 4060 Laptop GPU', sources: 4}];
  cards.targets[1].adapter = 1;
  cards.targets[1].path.source = 0;
  cards.targets[2].adapter = 1;
  cards.targets[2].lastSource = 1;
  const it = withApp(shared, () => ({...options(), displays: cards}));

  test('"Mirror with" offers the displays of one card and greys the others with the program\'s reason', async () => {
    const {page} = it;
    const ids = await page.evaluate(() => state.connected.map((d) => d.id));
    const [laptop, monitor, tv] = ids;
    await openEditor(page);
    await boxOf(page, tv).click();
    await page.locator('#edOn').check();
    await boxOf(page, monitor).click();
    const options = page.locator('#edMirror option');
    const reason = 'Internal Display and Desk Monitor are on different graphics cards and cannot show one picture';
    assert.deepEqual(await options.allTextContents(), ['No one (extend)', `Internal Display (${reason})`, 'Living Room TV']);
    assert.deepEqual(await options.evaluateAll((all) => all.map((o) => o.disabled)), [false, true, false]);
    // The program refuses that pair in the same words.
    const plan = await page.evaluate(async (command) => (await (await fetch('/api/plan', {
      method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify({command}),
    })).json()).plan, `displayplacer "id:${laptop}+${monitor} res:1920x1080 hz:60 origin:(0,0)"`);
    assert.deepEqual(plan.errors, [reason]);
    await page.locator('#edMirror').selectOption({label: 'Living Room TV'});
    assert.match(await page.locator('#pCmd').inputValue(), new RegExp(`"id:${monitor}\\+${tv} `));
    await cancelAndDiscard(page);
  });
});
