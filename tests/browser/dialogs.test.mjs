// The editing dialogs: each dialog's fields as opened, its save as the presets file on
// disk shows it, and its status text.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {displayId, document, monitor, output, preset, recordToasts, space, text, texts, typeCommand, useBrowser, withApp} from './harness.mjs';

const DESK = displayId('DSK1111', 1);
const TV = displayId('TVX2222', 2);
const EXTEND_CMD = `displayplacer "id:${DESK} origin:(0,0)" "id:${TV} origin:(1920,0)"`;

const home = space('home', 'Home', {
  description: 'Living room',
  monitors: [
    monitor(DESK, 'Desk Monitor', {note: 'Velmo Desk'}),
    monitor(TV, 'Room TV', {note: 'via KVM', icon: 'tv.fill'}),
    monitor('ODD0000-DISPLAY5', 'Projector', {icon: 'projector.fill'}),
  ],
  presets: [
    preset('home-extend', 'Extend', EXTEND_CMD, 'Both screens'),
    preset('home-switch', 'Switcher', '@win:extend', 'Via switcher'),
  ],
});
const homeOutputs = [
  output({code: 'DSK1111', index: 1, primary: true}),
  output({code: 'TVX2222', index: 2, x: 1920}),
];

const shared = useBrowser();

// What a dialog shows: heading, each field's label, control ID, value and placeholder,
// and the buttons left and right.
function dialogOf(page) {
  return page.evaluate(() => {
    const box = document.getElementById('modalContent');
    const [left, right] = box.querySelectorAll('.modal-buttons > div');
    return {
      heading: box.querySelector('#modalTitle').textContent,
      fields: Array.from(
          box.querySelectorAll('.field'),
          (f) => {
            const control = f.querySelector('input, select, textarea');
            return [
              f.querySelector('label').textContent, control.id, control.value,
              control.placeholder ?? ''
            ];
          }),
      left: Array.from(left.children, (b) => b.textContent),
      right: Array.from(right.children, (b) => b.textContent),
    };
  });
}

function clickDialogButton(page, name) {
  return page.locator('#modalContent').getByRole('button', {name, exact: true}).click();
}

// Presses a dialog's button and waits for the save it posts; on the way checks that
// the dialog layer is already hidden and the copy already changed when the save leaves.
async function saveThrough(page, name) {
  const seen = {};
  await page.route('**/api/save', async (route) => {
    seen.layerHidden = await page.locator('#modalBackdrop').isHidden();
    seen.posted = route.request().postDataJSON();
    seen.copy = await page.evaluate(() => JSON.parse(JSON.stringify(state.root)));
    await route.continue();
  });
  await page.evaluate(() => showToast(''));
  const answered = page.waitForResponse('**/api/save');
  await clickDialogButton(page, name);
  await answered;
  await page.unroute('**/api/save');
  await page.waitForFunction(() => document.getElementById('statusToast').textContent !== '');
  assert.equal(seen.layerHidden, true, 'the dialog layer is hidden before the save leaves');
  assert.deepEqual(seen.posted, seen.copy, 'the save posts the page\'s copy');
  return seen.posted;
}

function selected(root) {
  return root.folders.find((f) => f.id === root.selectedFolderID);
}

describe('edit-space dialog', () => {
  const it = withApp(shared, () => ({root: document({folders: [home]}), outputs: homeOutputs}));

  test('opens on the selected space; one space gives no left button', async () => {
    const {page} = it;
    await page.getByRole('button', {name: 'Edit Space'}).click();
    assert.deepEqual(await dialogOf(page), {
      heading: 'Edit Space / Room Info',
      fields: [
        ['Space / Room Name', 'spName', 'Home', ''],
        ['Space Description & Monitor Context', 'spDesc', 'Living room', ''],
        ['Apply automatically when these monitors are connected', 'spAutoApply', '', ''],
      ],
      left: [],
      right: ['Cancel', 'Save'],
    });
    await clickDialogButton(page, 'Cancel');
  });

  test('saves the trimmed name and description', async () => {
    const {page, app} = it;
    await page.getByRole('button', {name: 'Edit Space'}).click();
    await page.fill('#spName', '  Den "north" <b>&</b>  ');
    await page.fill('#spDesc', '  Couch + TV ');
    await saveThrough(page, 'Save');
    assert.equal(await text(page, '#statusToast'), 'Saved space info');
    const saved = app.readPresets().folders[0];
    assert.equal(saved.name, 'Den "north" <b>&</b>');
    assert.equal(saved.description, 'Couch + TV');
    assert.equal(await text(page, '.space-head b'), 'Den "north" <b>&</b>');
    await page.getByRole('button', {name: 'Edit Space'}).click();
    assert.equal(await page.locator('#spName').inputValue(), 'Den "north" <b>&</b>');
    await clickDialogButton(page, 'Cancel');
  });

  test('an emptied name keeps the old one; an emptied description is saved empty', async () => {
    const {page, app} = it;
    await page.getByRole('button', {name: 'Edit Space'}).click();
    await page.fill('#spName', '   ');
    await page.fill('#spDesc', '');
    await saveThrough(page, 'Save');
    const saved = app.readPresets().folders[0];
    assert.equal(saved.name, 'Den "north" <b>&</b>');
    assert.equal(saved.description, '');
    assert.equal(await page.locator('.space-head .muted').count(), 0);
  });
});

describe('Only Keep with three spaces', () => {
  const it = withApp(shared, 
      () => ({
        root: document({
          folders: [space('a', 'Ay'), space('b', 'Bee', {description: 'kept'}), space('c', 'Sea')],
          selected: 'b',
        }),
      }));

  test('asks first, naming the spaces it removes; Cancel keeps them all', async () => {
    const {page, app} = it;
    const before = app.readPresets();
    const posts = [];
    page.on('request', (r) => r.method() === 'POST' && posts.push(r.url()));
    await page.getByRole('button', {name: 'Edit Space'}).click();
    await clickDialogButton(page, 'Only Keep \'Bee\' on This PC');
    const question = page.getByRole('dialog', {name: 'Remove 2 spaces: Ay, Sea?', exact: true});
    assert.equal(await question.isVisible(), true);
    assert.equal(
        await page.evaluate(() => document.activeElement.textContent), 'Cancel',
        'the safe answer has the focus');
    await clickDialogButton(page, 'Cancel');
    assert.equal(await page.locator('#modalBackdrop').isHidden(), true);
    assert.deepEqual(posts, []);
    assert.deepEqual(app.readPresets(), before);
    assert.deepEqual(await texts(page, '#spacesBar .tab'), ['📁 Ay0', '📁 Bee0', '📁 Sea0']);
  });

  test('leaves exactly the selected space, saved, and hides the spaces bar', async () => {
    const {page, app} = it;
    await page.getByRole('button', {name: 'Edit Space'}).click();
    assert.deepEqual((await dialogOf(page)).left, ['Only Keep \'Bee\' on This PC']);
    await page.fill('#spName', 'Renamed but not saved');
    await clickDialogButton(page, 'Only Keep \'Bee\' on This PC');
    await saveThrough(page, 'Remove');
    assert.equal(await text(page, '#statusToast'), 'Switched PC to Single-Space Mode');
    const root = app.readPresets();
    assert.deepEqual(root.folders, [space('b', 'Bee', {description: 'kept'})]);
    assert.equal(root.selectedFolderID, 'b');
    assert.equal(await page.locator('#spacesWrap').isHidden(), true);
    assert.equal(await text(page, '#headerSub'), 'Monitor History & Presets (Windows)');
  });

  test('an ID that names no space changes nothing', async () => {
    const {page} = it;
    const posts = [];
    page.on('request', (r) => r.method() === 'POST' && posts.push(r.url()));
    await page.evaluate(() => keepOnlyThisSpace('nowhere'));
    assert.deepEqual(posts, []);
    assert.equal(await page.evaluate(() => state.root.folders.length), 1);
  });
});

describe('new-space dialog', () => {
  const it = withApp(shared, () => ({root: document({folders: [home]})}));

  test('opens empty with its placeholders', async () => {
    const {page} = it;
    await page.getByRole('button', {name: '+ Space'}).click();
    assert.deepEqual(await dialogOf(page), {
      heading: 'Add New Space / Room',
      fields: [
        ['Space Name (e.g. Velmo Home, CV Home, Office)', 'newSpName', '', 'Velmo Home'],
        ['Description', 'newSpDesc', '', 'Desk Monitor + KVM TV + PC'],
      ],
      left: [],
      right: ['Cancel', 'Create Space'],
    });
  });

  test('a blank name does nothing and the dialog stays open', async () => {
    const {page} = it;
    const posts = [];
    page.on('request', (r) => r.method() === 'POST' && posts.push(r.url()));
    await page.fill('#newSpName', '   ');
    await clickDialogButton(page, 'Create Space');
    assert.equal(await page.locator('#modalBackdrop').isVisible(), true);
    assert.deepEqual(posts, []);
    assert.equal(await page.evaluate(() => state.root.folders.length), 1);
    await clickDialogButton(page, 'Cancel');
  });

  test(
      '"Velmo Home" without a description: the template, selected, and the spaces bar',
      async () => {
        const {page, app} = it;
        await page.getByRole('button', {name: '+ Space'}).click();
        await page.fill('#newSpName', ' Velmo Home ');
        await saveThrough(page, 'Create Space');
        assert.equal(await text(page, '#statusToast'), 'Added space: Velmo Home');
        const root = app.readPresets();
        assert.equal(root.selectedFolderID, 'velmo-home');
        assert.deepEqual(root.folders[0], home);
        assert.deepEqual(root.folders[1], {
          id: 'velmo-home',
          name: 'Velmo Home',
          description: 'Velmo Home display presets',
          signatureUUIDs: [],
          displayAliases: {},
          // A new space remembers no monitor until one is added.
          monitors: [],
          presets: [
            {
              id: 'velmo-home-extend',
              name: 'Extend All Connected Displays',
              subtitle: 'Separate desktop across all connected displays',
              icon: 'rectangle.split.2x1.fill',
              command: '@win:extend',
            },
            {
              id: 'velmo-home-clone',
              name: 'Mirror All Connected Displays',
              subtitle: 'Same picture on all connected displays',
              icon: 'rectangle.on.rectangle.circle.fill',
              command: '@win:clone',
            },
          ],
        });
        assert.equal(await page.locator('#spacesWrap').isVisible(), true);
        assert.deepEqual(await texts(page, '#spacesBar .tab.selected'), ['📁 Velmo Home2']);
        assert.equal(await text(page, '#headerSub'), 'Monitor History & Room Presets (Windows)');
        assert.equal(
            await text(page, '.space-head'),
            'Velmo Home:Velmo Home display presets✎ Edit Space+ Save current+ Preset');
      });

  test(
      'a derived ID already in use gets the first free -2, -3 and its parts follow it',
      async () => {
        const {page, app} = it;
        for (const expected of ['velmo-home-2', 'velmo-home-3']) {
          await page.getByRole('button', {name: '+ Space'}).click();
          await page.fill('#newSpName', 'Velmo  HOME');
          await page.fill('#newSpDesc', 'Again');
          await saveThrough(page, 'Create Space');
          const root = app.readPresets();
          const made = root.folders.at(-1);
          assert.equal(made.id, expected);
          assert.equal(made.description, 'Again');
          assert.equal(root.selectedFolderID, expected);
          assert.deepEqual(made.monitors, []);
          assert.deepEqual(
              made.presets.map((p) => p.id),
              [`${expected}-extend`, `${expected}-clone`],
          );
        }
        assert.deepEqual(
            app.readPresets().folders.map((f) => f.id),
            ['home', 'velmo-home', 'velmo-home-2', 'velmo-home-3'],
        );
      });

  test('"Café & Bar!" gives caf-bar- and its presets', async () => {
    const {page, app} = it;
    await page.getByRole('button', {name: '+ Space'}).click();
    await page.fill('#newSpName', 'Café & Bar!');
    await saveThrough(page, 'Create Space');
    const made = app.readPresets().folders.at(-1);
    assert.equal(made.id, 'caf-bar-');
    assert.deepEqual(made.presets.map((p) => p.id), ['caf-bar--extend', 'caf-bar--clone']);
    assert.equal(await text(page, '#statusToast'), 'Added space: Café & Bar!');
  });

  test('space IDs from names', async () => {
    const {page} = it;
    const names = ['Office', 'Room 2.0', 'Café & Bar!', '!!!', 'Velmo Home', 'ÄÖÜ Zone 9'];
    assert.deepEqual(await page.evaluate((all) => all.map(spaceIdFromName), names), [
      'office',
      'room-2-0',
      'caf-bar-',
      '-',
      'velmo-home',
      '-zone-9',
    ]);
  });
});

describe('monitor dialog', () => {
  const dup = space('dups', 'Dups', {
    monitors:
        [monitor('DUP-1', 'Dup First'), monitor('DUP-1', 'Dup Second'), monitor('OTHER', 'Other')],
  });
  const it = withApp(shared, 
      () => ({root: document({folders: [home, dup], selected: 'home'}), outputs: homeOutputs}));
  const chip = (page, label) => page.locator('.monitors .chip', {hasText: label});

  test('opens on an existing monitor with its fields, the icon list and Delete', async () => {
    const {page} = it;
    await chip(page, 'Room TV').click();
    assert.deepEqual(await dialogOf(page), {
      heading: 'Edit Monitor in Space',
      fields: [
        ['Monitor Label (e.g. Desk Monitor, Samsung TV (KVM), Laptop)', 'mLabel', 'Room TV', ''],
        [
          'Location / History Note (e.g. Velmo Desk, Room TV via KVM, Nearby on Desk)', 'mNote',
          'via KVM', ''
        ],
        ['Icon', 'mIcon', 'tv.fill', ''],
      ],
      left: ['Delete'],
      right: ['Cancel', 'Save'],
    });
    assert.deepEqual(
        await page.locator('#mIcon option')
            .evaluateAll((os) => os.map((o) => [o.value, o.textContent])),
        [
          ['display', '🖥 Desk Monitor'],
          ['tv.fill', '📺 TV / KVM / Projector'],
          ['laptopcomputer', '💻 PC / Laptop Screen'],
        ],
    );
    assert.equal(await page.locator('#mHide').isChecked(), false);
    assert.equal(
        await text(page, 'label[for=mHide]'), 'Hide this screen from preset badges in this space');
    const remove = page.locator('#modalContent').getByRole('button', {name: 'Delete'});
    assert.equal(await remove.evaluate((b) => getComputedStyle(b).color), 'rgb(248, 113, 113)');
    await clickDialogButton(page, 'Cancel');
  });

  test('Delete asks first, naming the monitor; Cancel keeps it', async () => {
    const {page, app} = it;
    const before = app.readPresets();
    await chip(page, 'Room TV').click();
    await clickDialogButton(page, 'Delete');
    assert.equal(
        await page.getByRole('dialog', {name: 'Remove monitor: Room TV?', exact: true}).isVisible(),
        true);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#modalBackdrop').isHidden(), true);
    assert.deepEqual(app.readPresets(), before);
    assert.equal(await chip(page, 'Room TV').count(), 1);
  });

  test('hiding a monitor marks its chip and takes it out of the badges', async () => {
    const {page, app} = it;
    const extendRow = page.locator('.preset').first();
    assert.deepEqual(
        await extendRow.locator('.badge').allTextContents(),
        ['🖥 Desk MonitorMAIN', '📺 Room TVright of']);
    await chip(page, 'Room TV').click();
    await page.check('#mHide');
    await page.fill('#mNote', '');
    await saveThrough(page, 'Save');
    assert.equal(await text(page, '#statusToast'), 'Saved monitor: Room TV');
    assert.deepEqual(app.readPresets().folders[0].monitors[1], {
      id: TV,
      label: 'Room TV',
      note: '',
      icon: 'tv.fill',
      ignoredInSpace: true,
    });
    assert.equal(await chip(page, 'Room TV').textContent(), '🚫 Room TVHIDDEN');
    assert.equal(await chip(page, 'Room TV').locator('.dot.live').count(), 1);
    assert.deepEqual(
        await extendRow.locator('.badge').allTextContents(), ['🖥 Desk MonitorMAIN']);
  });

  test('an icon name outside the list shows the first option and saves display', async () => {
    const {page, app} = it;
    await chip(page, 'Projector').click();
    assert.equal(await page.locator('#mIcon').inputValue(), 'display');
    assert.equal(await page.locator('#mIcon option:checked').textContent(), '🖥 Desk Monitor');
    await page.fill('#mLabel', '  Beamer "4K" <script>x</script> ');
    await saveThrough(page, 'Save');
    const saved = app.readPresets().folders[0].monitors[2];
    assert.deepEqual(saved, {
      id: 'ODD0000-DISPLAY5',
      label: 'Beamer "4K" <script>x</script>',
      note: '',
      icon: 'display',
      ignoredInSpace: false,
    });
    assert.equal(await text(page, '#statusToast'), 'Saved monitor: Beamer "4K" <script>x</script>');
  });

  test(
      'a new monitor: MON-<milliseconds>, empty fields, appended; an empty label saves Monitor',
      async () => {
        const {page, app} = it;
        const posts = [];
        page.on('request', (r) => r.method() === 'POST' && posts.push(r.url()));
        await page.getByRole('button', {name: '+ Monitor'}).click();
        await clickDialogButton(page, 'Cancel');
        assert.deepEqual(posts, [], 'Cancel throws the new monitor away');

        const opened = Date.now();
        await page.getByRole('button', {name: '+ Monitor'}).click();
        const shown = Date.now();
        assert.deepEqual(await dialogOf(page), {
          heading: 'Add Monitor to Space History',
          fields: [
            ['Monitor Label (e.g. Desk Monitor, Samsung TV (KVM), Laptop)', 'mLabel', '', ''],
            [
              'Location / History Note (e.g. Velmo Desk, Room TV via KVM, Nearby on Desk)', 'mNote',
              '', ''
            ],
            ['Icon', 'mIcon', 'display', ''],
            ['Display ID', 'mId', await page.locator('#mId').inputValue(), ''],
          ],
          left: [],
          right: ['Cancel', 'Save'],
        });
        assert.match(await page.locator('#mId').inputValue(), /^MON-\d+$/);
        assert.equal(await page.locator('#mHide').isChecked(), false);
        await page.fill('#mNote', ' Shelf ');
        await page.selectOption('#mIcon', 'laptopcomputer');
        await saveThrough(page, 'Save');
        assert.equal(await text(page, '#statusToast'), 'Saved monitor: Monitor');
        const monitors = app.readPresets().folders[0].monitors;
        assert.equal(monitors.length, 4);
        const made = monitors[3];
        assert.deepEqual(Object.keys(made), ['id', 'label', 'note', 'icon', 'ignoredInSpace']);
        assert.deepEqual({...made, id: ''}, {
          id: '',
          label: 'Monitor',
          note: 'Shelf',
          icon: 'laptopcomputer',
          ignoredInSpace: false
        });
        const millis = Number(made.id.replace(/^MON-/, ''));
        assert.match(made.id, /^MON-\d+$/);
        assert.ok(millis >= opened && millis <= shown, `${made.id} is the time the dialog opened`);
      });

  test(
      'two monitors with one ID: either chip opens the first, Save replaces it, Delete removes both',
      async () => {
        const {page, app} = it;
        await page.getByRole('button', {name: '📁 Dups'}).click();
        await page.waitForFunction(
            () => document.querySelector('.space-head b').textContent === 'Dups');
        await chip(page, 'Dup Second').click();
        assert.equal(await page.locator('#mLabel').inputValue(), 'Dup First');
        await page.fill('#mLabel', 'Dup Changed');
        await saveThrough(page, 'Save');
        assert.deepEqual(
            app.readPresets().folders[1].monitors.map((m) => m.label),
            ['Dup Changed', 'Dup Second', 'Other'],
        );

        await chip(page, 'Dup Second').click();
        await clickDialogButton(page, 'Delete');
        assert.equal(
            await text(page, '#modalTitle'), 'Remove 2 monitors: Dup Changed, Dup Second?');
        await saveThrough(page, 'Remove');
        assert.equal(await text(page, '#statusToast'), 'Removed monitor');
        assert.deepEqual(app.readPresets().folders[1].monitors, [monitor('OTHER', 'Other')]);
        assert.deepEqual(await texts(page, '.monitors .chip b'), ['Other']);
      });
});

describe('preset dialog', () => {
  const it = withApp(shared, () => ({root: document({folders: [home]}), outputs: homeOutputs}));
  const editButton = (page, row) =>
      page.locator('.preset').nth(row).getByRole('button', {name: /^Edit /});

  test('opens with the title, subtitle and whole command', async () => {
    const {page} = it;
    await editButton(page, 0).click();
    assert.deepEqual(await dialogOf(page), {
      heading: 'Edit Preset Title & Description',
      fields: [
        ['Preset Title', 'pName', 'Extend', ''],
        ['Description Text (Subtitle)', 'pSub', 'Both screens', ''],
        ['Hotkey', 'pHotkey', '', 'None'],
        ['Command', 'pCmd', EXTEND_CMD, ''],
      ],
      left: ['Try it'],
      right: ['Cancel', 'Save Changes'],
    });
    await clickDialogButton(page, 'Cancel');
  });

  test(
      'an empty title or command keeps the old one; an emptied subtitle is saved empty',
      async () => {
        const {page, app} = it;
        await editButton(page, 0).click();
        await page.fill('#pName', ' ');
        await page.fill('#pSub', '');
        await typeCommand(page, '');
        await saveThrough(page, 'Save Changes');
        assert.equal(await text(page, '#statusToast'), 'Updated preset: Extend');
        assert.deepEqual(
            app.readPresets().folders[0].presets[0],
            preset('home-extend', 'Extend', EXTEND_CMD, ''));
      });

  test('an edited command with quotes is saved as typed and sent by the next Apply', async () => {
    const {page, app} = it;
    const command = `displayplacer "id:${TV} origin:(0,0)" "id:${DESK} origin:(-1920,0)"`;
    await editButton(page, 0).click();
    await page.fill('#pName', 'TV "left" <em>first</em>');
    await page.fill('#pSub', 'Swapped');
    await typeCommand(page, `  ${command}  `);
    await saveThrough(page, 'Save Changes');
    assert.equal(await text(page, '#statusToast'), 'Updated preset: TV "left" <em>first</em>');
    const saved = app.readPresets().folders[0].presets[0];
    assert.deepEqual(saved, preset('home-extend', 'TV "left" <em>first</em>', command, 'Swapped'));
    assert.equal(
        await page.locator('.preset .preset-title').first().textContent(),
        'TV "left" <em>first</em>');
    assert.deepEqual(await page.locator('.preset').first().locator('.badge').allTextContents(), [
      '📺 Room TVMAIN',
      '🖥 Desk Monitorleft of',
    ]);

    const request = page.waitForRequest('**/api/apply');
    await page.locator('.preset').first().getByRole('button', {name: 'Apply'}).click();
    // The TV becomes the main display: the service asks to keep it, and it is kept.
    assert.deepEqual(
        (await request).postDataJSON(), {presetId: 'home-extend', command, askToKeep: true});
    await page.locator('#keepDialog').getByRole('button', {name: 'Keep', exact: true}).click();
    await page.waitForFunction(
        () => document.getElementById('statusToast').textContent === 'Kept the new arrangement');
    assert.deepEqual(
        app.callLog().filter((c) => c.call === 'change').map((c) => [c.device, c.x]),
        [
          ['\\\\.\\DISPLAY2', 0],
          ['\\\\.\\DISPLAY1', -1920],
        ],
    );
  });

  test('an ID that names no preset opens no dialog', async () => {
    const {page} = it;
    await page.evaluate(() => openEditPresetModal('missing'));
    assert.equal(await page.locator('#modalBackdrop').isHidden(), true);
  });
});

describe('saves that fail', () => {
  const it = withApp(shared, () => ({root: document({folders: [home]})}));

  test('a save the service refuses shows its error', async () => {
    const {page, app} = it;
    await page.evaluate(() => {
      state.root.version = 'three';
    });
    await page.getByRole('button', {name: 'Edit Space'}).click();
    await page.fill('#spName', 'Refused');
    const answer = page.waitForResponse('**/api/save');
    await clickDialogButton(page, 'Save');
    const result = await (await answer).json();
    assert.equal(result.ok, false);
    await page.waitForFunction(() => document.getElementById('statusToast').textContent !== '');
    assert.equal(await text(page, '#statusToast'), `Could not save: ${result.error}`);
    assert.equal(app.readPresets().folders[0].name, 'Home');
    await page.evaluate(() => {
      state.root.version = 3;
    });
  });

  test('a save that gets no answer says so and the copy keeps the change', async () => {
    const {page, app} = it;
    await app.stop();
    const toasts = await recordToasts(page);
    const heading = await text(page, '.space-head b');
    await page.getByRole('button', {name: 'Edit Space'}).click();
    await page.fill('#spName', 'Offline');
    await clickDialogButton(page, 'Save');
    // The previous test's error goes with the next press of a button; this save's
    // error follows once it gives up.
    await page.waitForFunction(() => window.toastsSeen.length > 1);
    assert.deepEqual(await toasts(), ['', 'Could not save: no answer from Tessaview']);
    assert.equal(await page.evaluate(() => state.root.folders[0].name), 'Offline');
    // Without an answer the page is not drawn again.
    assert.equal(await text(page, '.space-head b'), heading);
  });
});
