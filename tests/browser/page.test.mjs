// The page's frame, state rendering and applying, against the real program.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {after, before, describe, test} from 'node:test';

import {discardChanges, displayId, document, monitor, openPage, output, preset, recordToasts, space, startTessaview, text, texts, useBrowser, withApp} from './harness.mjs';

const DESK = displayId('DSK1111', 1);
const TV = displayId('TVX2222', 2);
const LAPTOP = displayId('LAP3333', 3);

const EXTEND_CMD = `displayplacer "id:${DESK} res:1920x1080 origin:(0,0)" "id:${
                       TV} res:1920x1080 origin:(1920,0)"` +
    ` "id:${LAPTOP} res:1920x1080 origin:(-1920,0)"`;
const MIRROR_CMD = `displayplacer "id:${DESK}+${TV} res:1920x1080 origin:(0,0)"`;

const deskSpace = space('desk', 'Desk', {
  description: 'Work corner',
  monitors: [
    monitor(DESK, 'Desk Monitor', {note: 'Left of window'}),
    monitor(TV, 'Room TV', {icon: 'tv.fill'}),
    monitor(LAPTOP, 'Laptop', {note: 'Lid open', icon: 'laptopcomputer', hidden: true}),
    monitor('OLD0000-DISPLAY9', 'Old Monitor', {note: 'Gone'}),
    monitor(DESK.toLowerCase(), 'Case Twin'),
  ],
  presets: [
    preset('desk-extend', 'Extend Desk + TV', EXTEND_CMD, 'Side by side'),
    preset('desk-mirror', 'Mirror Desk + TV', MIRROR_CMD),
    preset('desk-clone', 'Clone Everything', '@win:clone', 'Through the switcher'),
  ],
});
const loungeSpace = space('lounge', 'Lounge', {
  presets: [preset('lounge-tv', 'TV Only', '@win:external')],
});

const deskOutputs = [
  output({code: 'DSK1111', index: 1, primary: true}),
  output({code: 'TVX2222', index: 2, x: 1920, width: 3840, height: 2160, hz: 30}),
  output({code: 'LAP3333', index: 3, monitorString: 'Internal Panel', x: 0}),
];

const gallery = document({
  folders: [deskSpace, loungeSpace],
  selected: 'desk',
  lastApplied: 'desk-mirror',
});

const shared = useBrowser();

describe('before the first state answer', () => {
  const it = {};
  before(async () => {
    it.app = await startTessaview({root: gallery, outputs: deskOutputs});
  });
  after(async () => {
    await it.context?.close();
    await it.app?.cleanup();
  });

  test(
      'shows the frame, holds editing back and posts nothing until the state arrives', async () => {
        Object.assign(it, await openPage(shared.browser, it.app.url, {waitForState: false}));
        const {page} = it;
        let releaseState;
        const stateHeld = new Promise((resolve) => (releaseState = resolve));
        await page.route('**/api/state*', async (route) => {
          await stateHeld;
          await route.continue();
        });
        const posts = [];
        page.on('request', (request) => {
          if (request.method() === 'POST') posts.push(request.url());
        });
        await page.reload();

        assert.equal(await page.title(), 'Tessaview for Windows — Monitor History & Space Presets');
        assert.equal(await text(page, '#headerSub'), 'v1.1.0 · Windows');
        assert.equal(await text(page, '#connHeader'), 'CONNECTED TO THIS PC (0)');
        assert.equal(await text(page, '#connList'), '');
        assert.equal(await page.locator('#spacesWrap').isHidden(), true);
        assert.equal(await text(page, '#spaceDetail'), '');
        assert.equal(await text(page, '#statusToast'), '');
        assert.equal(await page.locator('#modalBackdrop').isHidden(), true);
        for (const name of ['+ Space', 'Extend All', 'Mirror All']) {
          assert.equal(
              await page.getByRole('button', {name, exact: true}).isDisabled(), true, name);
        }

        await page.evaluate(async () => {
          await saveRoot('early');
          await applyCommand('x', '@win:extend', 'Early');
          await applyQuickWin('@win:clone');
        });
        assert.deepEqual(posts, []);
        assert.equal(await text(page, '#statusToast'), '');

        releaseState();
        await page.waitForFunction(() => stateLoaded);
        assert.equal(await text(page, '#connHeader'), 'CONNECTED TO THIS PC (3)');
        assert.equal(await page.getByRole('button', {name: '+ Space'}).isEnabled(), true);
        assert.deepEqual(it.app.readPresets(), gallery);
      });
});

describe('the first state', () => {
  // Without the event stream, which would ask for the state again on a change.
  const it = withApp(shared, () => ({root: gallery, outputs: deskOutputs}), {live: false});
  const started = (page) =>
      page.waitForFunction(() => performance.getEntriesByName('tessaview-first-render').length > 0);

  test('is asked for once: the shell\'s early request is the one the page reads', async () => {
    const {page} = it;
    const asked = [];
    page.on(
        'request',
        (request) => request.url().endsWith('/api/state') && asked.push(request.method()));
    await page.reload();
    await started(page);
    assert.equal(await page.evaluate(() => stateLoaded), true);
    assert.equal(await text(page, '#connHeader'), 'CONNECTED TO THIS PC (3)');
    assert.deepEqual(asked, ['GET']);
  });

  test('an answer that cannot be read draws nothing, and ↻ asks again', async () => {
    const {page} = it;
    await page.route(
        '**/api/state*',
        (route) => route.fulfill({status: 200, contentType: 'application/json', body: '{"root":'}));
    await page.reload();
    await started(page);
    assert.equal(await page.evaluate(() => stateLoaded), false);
    assert.equal(await text(page, '#connHeader'), 'CONNECTED TO THIS PC (0)');

    await page.unroute('**/api/state*');
    await page.getByRole('button', {name: 'Refresh displays', exact: true}).click();
    await page.waitForFunction(() => stateLoaded);
    assert.equal(await text(page, '#connHeader'), 'CONNECTED TO THIS PC (3)');
  });
});

describe('loading the page', () => {
  const it = withApp(shared, () => ({root: gallery, outputs: deskOutputs}));
  // What the first render draws with: app.js and what it imports, served as one module.
  const START_MODULES = [
    'actions.js',
    'api.js',
    'app.js',
    'badges.js',
    'command_check.js',
    'command_syntax.js',
    'display_names.js',
    'dom.js',
    'drawing.js',
    'here_now.js',
    'keep.js',
    'marks.js',
    'plug_notice.js',
    'preset_list.js',
    'render.js',
    'state.js',
    'status.js',
    'unknown_ids.js',
    'values.js',
  ];
  const pageModules = fs.readdirSync(new URL('../../src/page/', import.meta.url))
                          .filter((n) => n.endsWith('.js'));

  test(
      'the first render fetches one module made of those it draws with; the rest come after it',
      async () => {
        const {page} = it;
        await page.reload();
        await page.waitForFunction(() => stateLoaded && window.pageReady === true);
        const fetched = await page.evaluate(() => {
          const drawn = performance.getEntriesByName('tessaview-first-render')[0].startTime;
          const name = (address) => new URL(address).pathname.slice(1);
          const resources = performance.getEntriesByType('resource');
          const modules = resources.filter((e) => e.name.endsWith('.js'));
          return {
            before: resources.filter((e) => e.startTime < drawn).map((e) => name(e.name)).sort(),
            after: modules.filter((e) => e.startTime >= drawn).map((e) => name(e.name)).sort(),
            mapped:
                Object
                    .keys(JSON.parse(document.querySelector('script[type="importmap"]').textContent)
                              .imports)
                    .map((n) => n.slice(1))
                    .sort(),
            ready: performance.getEntriesByName('tessaview-ready').length,
          };
        });
        assert.deepEqual(fetched.before, ['api/state', 'first_render.js', 'style.css']);
        assert.deepEqual(fetched.mapped, START_MODULES);
        assert.deepEqual(
            fetched.after, pageModules.filter((n) => !START_MODULES.includes(n)).sort());
        assert.equal(fetched.ready, 1);
      });

  test('a control pressed before the dialogs\' modules are there waits for them', async () => {
    const {page} = it;
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route('**/dialogs.js', async (route) => {
      await held;
      await route.continue();
    });
    try {
      await page.reload();
      await page.waitForFunction(() => stateLoaded);
      const preview = page.getByRole('button', {name: 'Preview Extend Desk + TV', exact: true});
      await preview.click();
      assert.equal(await page.evaluate(() => window.pageReady), undefined);
      release();
      await page.waitForFunction(
          () => document.getElementById('previewPopover').matches(':popover-open'));
      assert.equal(await text(page, '#previewTitle'), 'Preview: Extend Desk + TV');
      // The preview's opener was taken from the press: the focus goes back to it.
      await page.keyboard.press('Escape');
      await page.waitForFunction(
          () => document.activeElement.getAttribute('aria-label') === 'Preview Extend Desk + TV');

      // A script's call before then was waited for too: the functions are now the modules' own.
      await page.waitForFunction(() => window.pageReady === true);
      assert.equal(await page.evaluate(() => spaceIdFromName('Living Room')), 'living-room');
    } finally {
      release();
      await page.unroute('**/dialogs.js');
    }
  });
});

describe('rendering the state', () => {
  const it = withApp(shared, () => ({root: gallery, outputs: deskOutputs}));

  test('connected list: glyphs, names, pills and the mode line', async () => {
    const {page} = it;
    assert.equal(await text(page, '#connHeader'), 'CONNECTED TO THIS PC (3)');
    const rows = page.locator('#connList .conn-row');
    assert.deepEqual(await rows.locator('.conn-name').allTextContents(), [
      '🖥 Desk MonitorMAINMIRRORED',
      '🖥 Room TV',
      '💻 LaptopMIRRORED',
    ]);
    assert.deepEqual(await rows.locator('.conn-info').allTextContents(), [
      '1920x1080 @ 60Hz',
      '3840x2160 @ 30Hz',
      '1920x1080 @ 60Hz',
    ]);
    // The device name and the ID only in the details.
    assert.deepEqual(await rows.locator('.conn-details').allTextContents(), [
      `DetailsDevice \\\\.\\DISPLAY1 · ID ${DESK}`,
      `DetailsDevice \\\\.\\DISPLAY2 · ID ${TV}`,
      `DetailsDevice \\\\.\\DISPLAY3 · ID ${LAPTOP}`,
    ]);
    assert.deepEqual(
        await rows.nth(0).locator('.pill').evaluateAll((ps) => ps.map((p) => p.className)), [
          'pill pill-main',
          'pill pill-mirror',
        ]);
  });

  test('header subtitle and spaces bar with counts and the selected tab', async () => {
    const {page} = it;
    assert.equal(await text(page, '#headerSub'), 'Monitor History & Room Presets (Windows)');
    assert.equal(await page.locator('#spacesWrap').isVisible(), true);
    assert.equal(await text(page, '#spacesWrap .section-label'), 'SPACES / ROOMS');
    assert.deepEqual(await texts(page, '#spacesBar .tab'), ['📁 Desk3', '📁 Lounge1']);
    assert.deepEqual(await texts(page, '#spacesBar .tab-count'), ['3', '1']);
    assert.deepEqual(await texts(page, '#spacesBar .tab.selected'), ['📁 Desk3']);
  });

  test('space heading and monitor chips with live dots', async () => {
    const {page} = it;
    assert.equal(
        await text(page, '.space-head'), 'Desk:Work corner✎ Edit Space+ Save current+ Preset');
    assert.equal(await text(page, '.space-head b'), 'Desk');
    const chips = page.locator('.monitors .chip');
    assert.deepEqual(await chips.allTextContents(), [
      '🖥 Desk Monitor· Left of window',
      '📺 Room TV',
      '🚫 Laptop· Lid openHIDDEN',
      '🖥 Old Monitor· Gone',
      '🖥 Case Twin',
    ]);
    // Live means an exact ID match with a connected display, letter case included;
    // a hidden monitor that is connected is still live.
    assert.deepEqual(
        await chips.locator('.dot').evaluateAll(
            (dots) => dots.map((d) => d.classList.contains('live'))),
        [true, true, true, false, false],
    );
    const colours = await chips.locator('.dot').evaluateAll(
        (dots) => dots.map((d) => getComputedStyle(d).backgroundColor));
    assert.equal(colours[0], 'rgb(16, 185, 129)');
    assert.equal(colours[3], 'rgb(107, 114, 128)');
    assert.equal(await text(page, '.monitors-label'), 'MONITORS IN SPACE:');
    assert.equal(await page.locator('.monitors > button').last().textContent(), '+ Monitor');
  });

  test('preset rows: titles, subtitles, badges, buttons and the ACTIVE mark', async () => {
    const {page} = it;
    const rows = page.locator('#spaceDetail .preset');
    assert.deepEqual(await rows.locator('.preset-title').allTextContents(), [
      'Extend Desk + TV',
      'Mirror Desk + TVACTIVE',
      'Clone Everything',
    ]);
    // A row without a subtitle keeps no empty line for it.
    assert.deepEqual(
        await rows.evaluateAll(
            (rs) => rs.map((r) => r.querySelector('.preset-sub')?.textContent ?? null)),
        ['Side by side', null, 'Through the switcher']);
    assert.deepEqual(await rows.nth(0).locator('.badge').allTextContents(), [
      '🖥 Desk MonitorMAIN',
      '📺 Room TVright of',
    ]);
    assert.deepEqual(await rows.nth(1).locator('.badge').allTextContents(), [
      '🖥 Desk MonitorMIRROR',
      '📺 Room TVMIRROR',
    ]);
    assert.deepEqual(await rows.nth(2).locator('.badge').allTextContents(), ['One picture']);
    assert.deepEqual(
        await rows.evaluateAll((rs) => rs.map((r) => r.classList.contains('active'))),
        [false, true, false],
    );
    assert.equal(
        await rows.nth(1).evaluate((r) => getComputedStyle(r).borderTopColor),
        'rgba(16, 185, 129, 0.55)',
    );
    const edit = rows.nth(0).getByRole('button', {name: 'Edit Extend Desk + TV', exact: true});
    assert.equal(await edit.getAttribute('title'), 'Edit preset title & description');
    // Only the active preset's Apply is the primary button.
    assert.deepEqual(
        await rows.evaluateAll(
            (rs) => rs.map(
                (r) => r.querySelector('[aria-label^="Apply"]').classList.contains('primary'))),
        [false, true, false]);
  });

  test(
      'a click on the backdrop closes an unchanged dialog and asks before closing a changed one',
      async () => {
        const {page} = it;
        const layer = page.locator('#modalBackdrop');
        assert.equal(await layer.isHidden(), true);
        await page.getByRole('button', {name: 'Edit Space'}).click();
        await page.mouse.click(3, 3);
        assert.equal(await layer.isHidden(), true);
        assert.equal(
            await page.locator('#spName').count(), 1, 'closing leaves the content in place');

        await page.getByRole('button', {name: 'Edit Space'}).click();
        await page.locator('#spDesc').fill('Typed, not saved');
        await page.mouse.click(3, 3);
        await page.getByRole('alertdialog', {name: 'Discard changes?'}).waitFor();
        assert.equal(await layer.isVisible(), true);
        await discardChanges(page);
        assert.equal(await layer.isHidden(), true);
        assert.equal(await text(page, '.space-head .muted'), 'Work corner');
      });
});

describe('connected displays at the edges', () => {
  for (const {name, outputs, header, lines} of
           [{
             name: 'none',
             outputs: [],
             header: 'CONNECTED TO THIS PC (0)',
             lines: ['No external displays detected']
           },
            {
              name: 'a built-in screen alone',
              outputs: [output(
                  {code: 'LAP3333', index: 1, primary: true, monitorString: 'Internal Panel'})],
              header: 'CONNECTED TO THIS PC (1)',
              lines: [
                `💻 Internal PanelMAIN1920x1080 @ 60HzDetailsDevice \\\\.\\DISPLAY1 · ID ${
                    displayId('LAP3333', 1)}`,
              ],
            },
  ]) {
    describe(name, () => {
      const it = withApp(shared, () => ({root: document({folders: [loungeSpace]}), outputs}));
      test('header and list', async () => {
        const {page} = it;
        assert.equal(await text(page, '#connHeader'), header);
        assert.deepEqual(await page.locator('#connList > div').allTextContents(), lines);
        // One space: no spaces bar.
        assert.equal(await page.locator('#spacesWrap').isHidden(), true);
        assert.equal(await text(page, '#headerSub'), 'Monitor History & Presets (Windows)');
      });
    });
  }
});

describe('choosing a space', () => {
  const twins = [
    space('one', 'One', {presets: [preset('p1', 'First', '@win:extend')]}),
    space('twin', 'Twin A', {presets: [preset('shared', 'Shared A', '@win:extend')]}),
    space('twin', 'Twin B', {presets: [preset('shared', 'Shared B', '@win:extend')]}),
  ];
  const it =
      withApp(shared, () => ({
                        root: document({folders: twins, selected: 'stale', lastApplied: 'shared'}),
                        outputs: [],
                      }));

  test('a stale selection shows the first space and stays in the document', async () => {
    const {page} = it;
    assert.deepEqual(await texts(page, '#spacesBar .tab.selected'), ['📁 One1']);
    assert.equal(await text(page, '.space-head b'), 'One');
    assert.equal(await page.evaluate(() => state.root.selectedFolderID), 'stale');
  });

  test('a tab click saves the choice; two spaces with one ID are both selected', async () => {
    const {page, app} = it;
    const toasts = await recordToasts(page);
    await page.evaluate(() => showToast('kept'));
    const saved = page.waitForResponse('**/api/save');
    await page.getByRole('button', {name: '📁 Twin B1'}).click();
    await saved;
    // The page draws itself again once it has read the answer.
    await page.waitForFunction(
        () => document.querySelectorAll('#spacesBar .tab.selected').length === 2);
    assert.equal(app.readPresets().selectedFolderID, 'twin');
    assert.deepEqual(await texts(page, '#spacesBar .tab.selected'), ['📁 Twin A1', '📁 Twin B1']);
    assert.equal(await text(page, '.space-head b'), 'Twin A');
    // The same preset ID in two spaces is active in both.
    assert.equal(await text(page, '.preset.active .preset-title'), 'Shared AACTIVE');
    assert.deepEqual(await toasts(), ['kept'], 'a tab click sets no status text');
  });

  test('a click on the selected tab still saves', async () => {
    const {page, app} = it;
    fs.rmSync(app.presetsFile);
    const saved = page.waitForResponse('**/api/save');
    await page.getByRole('button', {name: '📁 Twin A1'}).click();
    assert.deepEqual(await (await saved).json(), {ok: true});
    assert.equal(app.readPresets().selectedFolderID, 'twin');
  });
});

describe('applying', () => {
  const it = withApp(shared, () => ({root: gallery, outputs: deskOutputs}));

  test(
      'a preset\'s Apply posts its ID and command, then shows the service\'s new state',
      async () => {
        const {page, app} = it;
        const toasts = await recordToasts(page);
        const request = page.waitForRequest('**/api/apply');
        await page.locator('.preset').nth(0).getByRole('button', {name: 'Apply'}).click();
        assert.deepEqual(
            (await request).postDataJSON(),
            {presetId: 'desk-extend', command: EXTEND_CMD, askToKeep: true});
        await page.waitForFunction(
            () => document.getElementById('statusToast').textContent.startsWith('Applied'));
        assert.deepEqual(
            await toasts(), ['Applying Extend Desk + TV...', 'Applied: Extend Desk + TV']);

        assert.deepEqual(
            app.callLog().map((c) => [c.call, c.device, c.x]),
            [
              ['change', '\\\\.\\DISPLAY1', 0],
              ['change', '\\\\.\\DISPLAY2', 1920],
              ['change', '\\\\.\\DISPLAY3', -1920],
              ['commit', undefined, undefined],
            ],
        );
        assert.equal(app.readPresets().lastAppliedPresetID, 'desk-extend');
        assert.equal(await text(page, '.preset.active .preset-title'), 'Extend Desk + TVACTIVE');
        // The state was fetched again: the laptop panel no longer shares the desk's origin.
        assert.deepEqual(await texts(page, '#connList .pill-mirror'), []);
      });

  test('Extend All and Mirror All send no preset ID and leave the ACTIVE mark', async () => {
    const {page, app} = it;
    for (const [button, label, mode] of [
             ['Extend All', 'Extend All Displays', '/extend'],
             ['Mirror All', 'Mirror All Displays', '/clone'],
    ]) {
      const toasts = await recordToasts(page);
      const request = page.waitForRequest('**/api/apply');
      await page.getByRole('button', {name: button, exact: true}).click();
      assert.deepEqual((await request).postDataJSON(), {
        presetId: '',
        command: button === 'Extend All' ? '@win:extend' : '@win:clone',
        askToKeep: true,
      });
      await page.waitForFunction(
          (l) => document.getElementById('statusToast').textContent === `Applied: ${l}`, label);
      assert.deepEqual(await toasts(), [`Applying ${label}...`, `Applied: ${label}`]);
      assert.equal(app.switchLog().at(-1), mode);
    }
    assert.equal(await text(page, '.preset.active .preset-title'), 'Extend Desk + TVACTIVE');
    assert.equal(app.readPresets().lastAppliedPresetID, 'desk-extend');
  });

  test(
      'a failed apply reports the service\'s error and leaves the ACTIVE mark where it was',
      async () => {
        const {page, app} = it;
        app.setSwitchExit(3);
        const answer = page.waitForResponse('**/api/apply');
        await page.locator('.preset').nth(2).getByRole('button', {name: 'Apply'}).click();
        const result = await (await answer).json();
        assert.equal(result.ok, false);
        assert.ok(result.error);
        await page.waitForFunction(
            () => document.getElementById('statusToast').textContent.startsWith('Could not'));
        assert.equal(
            await text(page, '#statusToast'), `Could not apply Clone Everything: ${result.error}`);
        assert.equal(await text(page, '.preset.active .preset-title'), 'Extend Desk + TVACTIVE');
        assert.equal(app.readPresets().lastAppliedPresetID, 'desk-extend');
        assert.equal(app.switchLog().at(-1), '/clone');
        app.setSwitchExit(0);
      });

  test('an applied preset whose fresh state does not come leaves "Applying" showing', async () => {
    const {page} = it;
    await page.route('**/api/state*', (route) => route.abort());
    const stateAsked = page.waitForRequest('**/api/state*');
    await page.locator('.preset').nth(0).getByRole('button', {name: 'Apply'}).click();
    await stateAsked;
    await page.waitForTimeout(200);
    assert.equal(await text(page, '#statusToast'), 'Applying Extend Desk + TV...');
    await page.unroute('**/api/state*');
  });

  test('an apply that gets no answer says so and keeps the page as it was', async () => {
    const {page, app} = it;
    const before = await page.locator('#spaceDetail').innerHTML();
    await app.stop();
    await page.locator('.preset').nth(0).getByRole('button', {name: 'Apply'}).click();
    await page.waitForFunction(
        () => document.getElementById('statusToast').textContent.startsWith('Could not'));
    assert.equal(
        await text(page, '#statusToast'),
        'Could not apply Extend Desk + TV: no answer from Tessaview');
    assert.equal(await page.locator('#spaceDetail').innerHTML(), before);
  });
});

describe('the refresh button', () => {
  const it = withApp(shared, () => ({root: gallery, outputs: deskOutputs}));

  test('fetches the state again', async () => {
    const {page, app} = it;
    const other = await openPage(shared.browser, app.url);
    const applied = other.page.waitForFunction(
        () => document.getElementById('statusToast').textContent.startsWith('Applied'));
    await other.page.locator('.preset').nth(0).getByRole('button', {name: 'Apply'}).click();
    await applied;
    await other.context.close();

    const fetched = page.waitForResponse('**/api/state*');
    await page.getByRole('button', {name: 'Refresh displays', exact: true}).click();
    await fetched;
    await page.waitForFunction(
        () => document.querySelector('.preset.active') !== null &&
            document.querySelector('.preset.active .preset-title')
                .textContent.startsWith('Extend'));
    assert.deepEqual(await texts(page, '#connList .pill-mirror'), []);
  });
});

describe('texts from the document and the displays', () => {
  const markup = `<img src=x onerror="window.pwned=1"><script>window.pwned=2</script>&amp;`;
  const trickyId = `x');window.pwned=3;//"`;
  const trickyCommand = `"id:${DESK} origin:(0,0)" '); window.pwned=4; //`;
  const root = document({
    folders: [
      space('s1', `Space ${markup}`, {
        description: `Desc ${markup}`,
        monitors: [monitor(DESK, `Label ${markup}`, {note: `Note ${markup}`})],
        presets: [preset(trickyId, `Name ${markup}`, trickyCommand, `Sub ${markup}`)],
      }),
      space('s2', `Tab ${markup}`),
    ],
    selected: 's1',
  });
  const it = withApp(
      shared, () => ({root, outputs: [output({code: 'DSK1111', index: 1, primary: true})]}));

  test('are shown literally and never run', async () => {
    const {page, errors} = it;
    assert.equal(await page.locator('body img, #spaceDetail script, #spacesBar script').count(), 0);
    assert.equal(await text(page, '.space-head b'), `Space ${markup}`);
    assert.equal(await text(page, '.space-head .muted'), `Desc ${markup}`);
    assert.equal(await text(page, '.chip b'), `Label ${markup}`);
    assert.equal(await text(page, '.chip .muted'), `· Note ${markup}`);
    assert.equal(await text(page, '.preset-title'), `Name ${markup}`);
    assert.equal(await text(page, '.preset-sub'), `Sub ${markup}`);
    assert.equal(await text(page, '.badge'), `🖥 Label ${markup}MAIN`);
    // Its one monitor is connected: the first space is here now.
    assert.deepEqual(
        await texts(page, '#spacesBar .tab'), [`📁 Space ${markup}1Here now`, `📁 Tab ${markup}0`]);
    // The display is named by the monitor's label through the alias map.
    assert.equal(await text(page, '.conn-name'), `🖥 Label ${markup}MAIN`);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    assert.deepEqual(errors, []);
  });

  test('reach their handlers as values', async () => {
    const {page, app} = it;
    const request = page.waitForRequest('**/api/apply');
    await page.getByRole('button', {name: 'Apply'}).click();
    assert.deepEqual(
        (await request).postDataJSON(),
        {presetId: trickyId, command: trickyCommand, askToKeep: true});
    await page.waitForFunction(
        () => document.getElementById('statusToast').textContent.startsWith('Applied'));
    assert.equal(app.readPresets().lastAppliedPresetID, trickyId);
    await page.getByRole('button', {name: `Edit Name ${markup}`, exact: true}).click();
    assert.equal(await page.locator('#pCmd').inputValue(), trickyCommand);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
  });
});
