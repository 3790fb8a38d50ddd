// Presets written for other displays: "Match to my displays" on the example space the
// presets start with (the banner, the dialog, its preview and the saved rewrite), a
// preset that names no connected display changing nothing, and a monitor unplugged
// keeping its name in the badges and in the error.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {
  dialogButton, document, monitor, preset, recordToasts, saved, space, startTessaview, text, texts, useBrowser,
  withApp,
} from './harness.mjs';

const topologyDesk = JSON.parse(fs.readFileSync(
    path.join(path.dirname(fileURLToPath(import.meta.url)), '../data/topology-desk.json'), 'utf8'));

// The fixed example document, as the program writes it where no display answers.
async function fixedStarter() {
  const app = await startTessaview({outputs: []});
  try {
    return app.readPresets();
  } finally {
    await app.cleanup();
  }
}

const shared = useBrowser();

const MUTE_TV = 'Desk Monitor + PC Only · Mute TV (KVM)';
const applyButton = (page, name) => page.getByRole('button', {name: `Apply ${name}`, exact: true});

// Read before any suite starts: a document left undefined would give the desk's own starter.
const starter = await fixedStarter();

describe('the example space on the topology desk', () => {
  const it = withApp(shared, () => ({root: starter, displays: topologyDesk}));

  test('a banner offers the match, and the presets as they stand move nothing', async () => {
    const {page, app} = it;
    assert.match(await text(page, '.match-banner'), /example space/);
    const before = app.readDisplays();
    const toasts = await recordToasts(page);
    await applyButton(page, MUTE_TV).click();
    await page.waitForFunction(() => /^Could not apply/.test(document.getElementById('statusToast').textContent));
    assert.equal((await toasts()).at(-1),
        `Could not apply ${MUTE_TV}: none of the displays this preset names is connected: ` +
            'VELMO-DESK-MONITOR, VELMO-PC-SCREEN, VELMO-KVM-TV');
    assert.deepEqual(app.readDisplays(), before);
    assert.equal(app.readPresets().lastAppliedPresetID, undefined);
  });

  test('the dialog pairs, previews and saves the rewritten space', async () => {
    const {page, app} = it;
    await page.getByRole('button', {name: 'Match to my displays'}).click();
    await page.getByRole('dialog', {name: 'Match to my displays'}).waitFor();
    const choice = (id) => page.locator(`#modalContent select[data-unknown-id="${id}"]`);
    // The desk monitor is suggested by its name; nothing tells where the others are.
    assert.equal(await choice('VELMO-DESK-MONITOR').inputValue(), 'DEL41A8-DISPLAY2');
    assert.equal(await choice('VELMO-KVM-TV').inputValue(), '');
    assert.equal(await choice('VELMO-PC-SCREEN').inputValue(), '');

    await choice('VELMO-PC-SCREEN').selectOption('SIM0001-DISPLAY1');
    const mute = page.locator('#matchPreview .match-preset', {hasText: MUTE_TV});
    await mute.locator('code', {hasText: 'id:SIM0001-DISPLAY1'}).waitFor();
    assert.equal(await mute.locator('code').textContent(),
        'displayplacer "id:DEL41A8-DISPLAY2 res:1920x1080 origin:(0,0)" ' +
            '"id:SIM0001-DISPLAY1 res:1920x1080 origin:(1920,0)" "id:VELMO-KVM-TV enabled:false"');
    // Two displays connected the same pair cannot be written: the preview says so.
    await choice('VELMO-KVM-TV').selectOption('SIM0001-DISPLAY1');
    await page.locator('#matchPreview', {hasText: 'SIM0001-DISPLAY1 is paired with more than one ID'}).waitFor();
    await choice('VELMO-KVM-TV').selectOption('');
    await mute.waitFor();

    await saved(page, () => dialogButton(page, 'Match').click());
    const home = app.readPresets().folders[0];
    assert.deepEqual(home.monitors.map((m) => m.id), ['DEL41A8-DISPLAY2', 'VELMO-KVM-TV', 'SIM0001-DISPLAY1']);
    assert.deepEqual(Object.keys(home.displayAliases).sort(), ['DEL41A8-DISPLAY2', 'SIM0001-DISPLAY1', 'VELMO-KVM-TV']);
    assert.equal(home.presets[2].command,
        'displayplacer "id:DEL41A8-DISPLAY2 res:1920x1080 origin:(0,0)" ' +
            '"id:SIM0001-DISPLAY1 res:1920x1080 origin:(1920,0)" "id:VELMO-KVM-TV enabled:false"');
    // No longer the example: the line names what is still unknown.
    await page.locator('.match-banner').waitFor({state: 'detached'});
    assert.match(await text(page, '.match-offer'), /does not know \(VELMO-KVM-TV\)/);
  });
});

describe('a monitor unplugged', () => {
  const TV = 'SAM0F9E-DISPLAY3';
  const root = document({
    folders: [space('desk', 'Desk', {
      monitors: [monitor('SIM0001-DISPLAY1', 'Laptop', {icon: 'laptopcomputer'})],
      presets: [
        preset('tv', 'TV alone', `"id:${TV} origin:(0,0)" "id:SIM0001-DISPLAY1 enabled:false"`),
        preset('tv-only', 'TV only', `"id:${TV} origin:(0,0)"`),
        preset('typo', 'Typo test', '"id:NOPE origin:(-2560,0)"'),
      ],
    })],
  });
  const it = withApp(shared, () => ({root, displays: topologyDesk}));

  test('keeps the name the record knows, marked not connected', async () => {
    const {page, app} = it;
    const badges = () => texts(page, '.preset:has(h3:text-is("TV alone")) .badge');
    assert.deepEqual(await badges(), ['🖥 Living Room TVMAIN', '💻 LaptopOFF']);
    const unplugged = structuredClone(topologyDesk);
    unplugged.targets[2].connected = false;
    app.setDisplays(unplugged);
    await page.waitForFunction(() => state.connected.length === 2);
    assert.deepEqual(await badges(), ['🖥 Living Room TV (not connected)MAIN', '💻 LaptopOFF']);
    assert.equal(await text(page, '.preset:has(h3:text-is("TV only")) .preset-warning'),
        `⚠ ${TV} is Living Room TV (not connected); it may be connected later`);

    const before = app.readDisplays();
    const toasts = await recordToasts(page);
    for (const [name, error] of [
      ['TV only', 'none of the displays this preset names is connected: Living Room TV'],
      ['Typo test', 'none of the displays this preset names is connected: NOPE'],
    ]) {
      await page.evaluate(() => showToast(''));
      await applyButton(page, name).click();
      await page.waitForFunction(() => /^Could not apply/.test(document.getElementById('statusToast').textContent));
      assert.equal((await toasts()).at(-1), `Could not apply ${name}: ${error}`);
    }
    assert.deepEqual(app.readDisplays(), before);
  });
});
