// The space that is here now on the topology desk: "Here now" on the right tab, the page
// opening on it, "This is my desk", and the names of connected displays in the badges and
// the drawing; and the banner of a presets file set aside.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {document, monitor, preset, saved, space, text, texts, useBrowser, withApp} from './harness.mjs';

const topologyDesk = JSON.parse(fs.readFileSync(
    path.join(path.dirname(fileURLToPath(import.meta.url)), '../data/topology-desk.json'), 'utf8'));
// The device path of a target of the topology desk, which names its connector:
// the first adapter's instance and, with no port given, UID 4352 plus the ID.
const identity = (edid, target) =>
    `\\\\?\\DISPLAY#${edid}#5&1f2e3d40&0&UID${4352 + target}#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}`;

// The desk was made when its monitor was on DISPLAY7; the office is elsewhere, and it is
// the space selected.
const root = document({
  folders: [
    space('office', 'Office', {monitors: [monitor('XYZ0001-DISPLAY4', 'Office Screen')]}),
    space('desk', 'Desk', {
      monitors: [
        monitor('SIM0001-DISPLAY1', 'Laptop', {icon: 'laptopcomputer'}),
        monitor('DEL41A8-DISPLAY7', 'Big Desk'),
      ],
      presets: [preset('beside', 'Beside the TV',
          'displayplacer "id:SIM0001-DISPLAY1 origin:(0,0)" "id:SAM0F9E-DISPLAY3 origin:(2560,0)" ' +
              '"id:GONE-DISPLAY9 origin:(-1920,0)"')],
    }),
  ],
  selected: 'office',
});

const shared = useBrowser();

const hereNowTabs = (page) => texts(page, '#spacesBar .tab:has(.pill-here)');

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// The serious and critical findings of axe-core on the spaces bar, in both themes.
async function spacesBarFindings(page) {
  await page.evaluate(axeSource);
  const found = [];
  for (const colorScheme of ['dark', 'light']) {
    await page.emulateMedia({colorScheme});
    const results = await page.evaluate(() => axe.run('#spacesBar', {resultTypes: ['violations']}));
    for (const v of results.violations) {
      if (v.impact === 'serious' || v.impact === 'critical') found.push(`${colorScheme} ${v.id}`);
    }
  }
  await page.emulateMedia({colorScheme: 'dark'});
  return found;
}

describe('the topology desk', () => {
  const it = withApp(shared, () => ({root, displays: topologyDesk}));

  test('the page opens on the space that is here now, without saving the choice', async () => {
    const {page, app} = it;
    assert.deepEqual(await texts(page, '#spacesBar .tab.selected'), ['📁 Desk1Here now']);
    assert.deepEqual(await hereNowTabs(page), ['📁 Desk1Here now']);
    assert.equal(await page.evaluate(() => state.hereNow), 'desk');
    assert.equal(app.readPresets().selectedFolderID, 'office');
    assert.deepEqual(await spacesBarFindings(page), []);
    // Both of its monitors are marked connected, the one on a renumbered output too.
    assert.deepEqual(await page.locator('#spaceDetail .chip').evaluateAll(
        (chips) => chips.map((c) => [c.textContent, c.querySelector('.dot').classList.contains('live')])),
        [['💻 Laptop', true], ['🖥 Big Desk', true]]);
  });

  test('badges and the drawing name connected displays, not their IDs', async () => {
    const {page} = it;
    assert.deepEqual(await texts(page, '#spaceDetail .badge'),
        ['💻 LaptopMAIN', '🖥 Living Room TVright of', '🖥 GONE-DISPLAY9left of']);
    // The panel is named by its monitor's label in a space, the others by their EDID names.
    const drawing = await page.locator('#arrangement svg.arrangement').getAttribute('aria-label');
    for (const name of ['Laptop', 'Desk Monitor', 'Living Room TV']) assert.ok(drawing.includes(name), drawing);
    assert.doesNotMatch(drawing, /DISPLAY\d/);
    assert.deepEqual(await texts(page, '#arrangement .screen-name'), ['Laptop', 'Desk Monitor', 'Living Room TV']);
  });

  test('a space the user picks stays shown, and is saved', async () => {
    const {page, app} = it;
    await page.locator('#spacesBar .tab', {hasText: 'Office'}).click();
    await page.waitForFunction(() => document.querySelector('#spacesBar .tab.selected')?.textContent.startsWith('📁 Office'));
    await page.getByRole('button', {name: 'Refresh displays'}).click();
    await page.waitForFunction(() => document.getElementById('statusToast').textContent === 'Displays refreshed');
    assert.equal(await text(page, '#spacesBar .tab.selected'), '📁 Office0');
    assert.equal(app.readPresets().selectedFolderID, 'office');
    assert.deepEqual(await hereNowTabs(page), ['📁 Desk1Here now']);
    assert.deepEqual(await spacesBarFindings(page), []);
    await page.locator('#spacesBar .tab', {hasText: 'Desk'}).click();
    await page.waitForFunction(() => document.querySelector('#spacesBar .tab.selected')?.textContent.startsWith('📁 Desk'));
  });

  test('"This is my desk" then another monitor plugged in: the desk is not here', async () => {
    const {page, app} = it;
    await page.getByRole('button', {name: 'Edit Space'}).click();
    const tick = page.getByLabel('This is my desk');
    assert.equal(await tick.isChecked(), false);
    await tick.check();
    assert.equal(await text(page, '#spDeskNote'),
        'Here now when exactly these are connected: Laptop, Desk Monitor, Living Room TV');
    await saved(page, () => page.locator('#modalContent').getByRole('button', {name: 'Save'}).click());
    assert.equal(await text(page, '#statusToast'), 'Saved space info');
    const signature = [identity('SIM0001', 1), identity('DEL41A8', 2), identity('SAM0F9E', 3)];
    assert.deepEqual(app.readPresets().folders[1].signatureUUIDs, signature);
    assert.deepEqual(await hereNowTabs(page), ['📁 Desk1Here now']);

    const plugged = structuredClone(topologyDesk);
    plugged.targets.push({id: 4, edid: 'ACR0042', name: 'Spare Screen', modes: ['1920x1080@60'], path: null});
    app.setDisplays(plugged);
    await page.waitForFunction(() => document.querySelectorAll('#spacesBar .pill-here').length === 0);
    assert.equal(await page.evaluate(() => state.hereNow), undefined);

    // Unplugged again, it is here; untick, and its monitors alone decide.
    app.setDisplays(topologyDesk);
    await page.waitForFunction(() => document.querySelectorAll('#spacesBar .pill-here').length === 1);
    await page.getByRole('button', {name: 'Edit Space'}).click();
    assert.equal(await text(page, '#spDeskNote'), 'Here now when exactly the monitors it was set with are connected.');
    await page.getByLabel('This is my desk').uncheck();
    // The first save's toast may still show: wait for this save's answer.
    await saved(page, () => page.locator('#modalContent').getByRole('button', {name: 'Save'}).click());
    assert.equal(await text(page, '#statusToast'), 'Saved space info');
    assert.deepEqual(app.readPresets().folders[1].signatureUUIDs, []);
    app.setDisplays(plugged);
    await page.waitForFunction(() => state.connected.length === 4);
    assert.deepEqual(await hereNowTabs(page), ['📁 Desk1Here now']);
  });
});

describe('a presets file that could not be read', () => {
  const it = withApp(shared, () => ({presetsText: 'not json', displays: topologyDesk}));

  test('is told in a banner until dismissed', async () => {
    const {page, app} = it;
    const kept = fs.readdirSync(path.dirname(app.presetsFile)).filter((n) => n.startsWith('presets.json.unusable-'));
    assert.equal(kept.length, 1);
    const banner = page.locator('#notices .notice.error');
    const words = await banner.locator('span').textContent();
    assert.match(words, /^the presets file could not be read \(.+\); it was kept as (\S+) and a new one was started$/);
    assert.ok(words.includes(`kept as ${kept[0]} and`), words);

    await banner.getByRole('button', {name: 'Dismiss: ' + words}).click();
    await page.getByRole('button', {name: 'Refresh displays'}).click();
    await page.waitForFunction(() => document.getElementById('statusToast').textContent === 'Displays refreshed');
    assert.equal(await page.evaluate(() => state.presetsSetAside), words);
    assert.equal(await page.locator('#notices .notice').count(), 0);
  });
});
