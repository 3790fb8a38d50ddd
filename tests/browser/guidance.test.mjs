// What the page tells a user so that they need not guess: commands checked where they are
// written, the list saying which display is off, a new preset shown where it landed, the
// first run's first step, "+ Monitor" from the connected displays, and the service's words
// about applies and reverts.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {dialogButton, discardChanges, displayId, document, monitor, output, preset, space, text, texts, typeCommand, useBrowser, withApp} from './harness.mjs';

const DESK = displayId('DSK1111', 1);
const TV = displayId('TVX2222', 2);
const LAPTOP = displayId('LAP3333', 3);

const outputs = [
  output({code: 'DSK1111', index: 1, primary: true}),
  output({code: 'TVX2222', index: 2, x: 1920, hz: 30}),
  output({code: 'LAP3333', index: 3, attached: false, monitorString: 'Internal Panel'}),
];
const GOOD = `displayplacer "id:${DESK} origin:(0,0)" "id:${TV} origin:(1920,0)"`;
const STORED_BAD = `displayplacer "id:${DESK} orign:(0,0)"`;
const desk = space('desk', 'Desk', {
  monitors: [monitor(DESK, 'Desk Monitor'), monitor(TV, 'Room TV', {icon: 'tv.fill'})],
  presets: [
    preset('good', 'Desk and TV', GOOD),
    preset('stored-bad', 'Old Typo', STORED_BAD),
    ...Array.from({length: 25}, (_, i) => preset(`filler-${i}`, `Filler ${i}`, '@win:extend')),
  ],
});
const root = document({folders: [desk, space('empty', 'Empty')], lastApplied: 'good'});

const shared = useBrowser();

// The check line under the command field: its words and the part it marks.
async function checkLine(page) {
  const line = page.locator('#pCmdCheck');
  return {
    message: await line.locator('.command-message').textContent().catch(() => ''),
    marked: await line.locator('mark').count() ? await line.locator('mark').textContent() : '',
    invalid: await page.locator('#pCmd').getAttribute('aria-invalid'),
  };
}

describe('commands checked where they are written', () => {
  const it = withApp(shared, () => ({root, outputs}));

  test('each mistake gets its message as it is typed, pointing at the wrong part', async () => {
    const {page} = it;
    await page.getByRole('button', {name: '+ Preset', exact: true}).click();
    await page.fill('#pName', 'Typed');
    const cases = [
      [`displayplacer "id:${DESK} orign:(2560,0)"`, '⚠ Unknown word orign: — did you mean origin:?', 'orign:(2560,0)', 'true'],
      [`displayplacer "id:${DESK} origin:(25 60,0)"`,
        '⚠ The origin must be two whole numbers, as in origin:(1920,0)', 'origin:(25', 'true'],
      [`displayplacr "id:${DESK} origin:(0,0)"`,
        '⚠ displayplacr stands outside the quotes, where only displayplacer may stand; did you mean displayplacer?',
        'displayplacr', 'true'],
      ['hello world',
        '⚠ No quoted segment and no switch command: write a switch command such as @win:extend, or quoted ' +
            'segments such as "id:<display> origin:(0,0)"',
        '', 'true'],
      // An ID that is neither connected nor remembered is a warning: it may be elsewhere.
      ['"id:ELSEWHERE-DISPLAY7 origin:(0,0)"',
        'ELSEWHERE-DISPLAY7 is no connected display and no monitor of a space; it may be connected later',
        'ELSEWHERE-DISPLAY7', 'false'],
      [GOOD, '', '', 'false'],
    ];
    for (const [command, message, marked, invalid] of cases) {
      await typeCommand(page, command);
      assert.deepEqual(await checkLine(page), {message, marked, invalid}, command);
    }
  });

  test('on save an error keeps the dialog open with the wrong part selected; an empty one says so', async () => {
    const {page, app} = it;
    const posts = [];
    page.on('request', (r) => r.method() === 'POST' && r.url().endsWith('/api/save') && posts.push(r));
    const command = `displayplacer "id:${DESK} orign:(2560,0)"`;
    await typeCommand(page, command);
    await dialogButton(page, 'Add Preset').click();
    assert.equal(await page.locator('#modalBackdrop').isVisible(), true);
    assert.deepEqual(await page.evaluate(() => {
      const input = document.activeElement;
      return [input.id, input.value.slice(input.selectionStart, input.selectionEnd)];
    }), ['pCmd', 'orign:(2560,0)']);

    await typeCommand(page, '');
    await dialogButton(page, 'Add Preset').click();
    assert.match((await checkLine(page)).message, /^⚠ The command is empty: /);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pCmd');
    assert.deepEqual(posts, []);

    // A warning does not hold the save back.
    await typeCommand(page, '"id:ELSEWHERE-DISPLAY7 origin:(0,0)"');
    const answered = page.waitForResponse('**/api/save');
    await dialogButton(page, 'Add Preset').click();
    assert.deepEqual(await (await answered).json(), {ok: true});
    assert.equal(app.readPresets().folders[0].presets.at(-1).command, '"id:ELSEWHERE-DISPLAY7 origin:(0,0)"');
  });

  test('the edit dialog checks too, and the service refuses what the page would', async () => {
    const {page, app} = it;
    await page.getByRole('button', {name: 'Edit Desk and TV', exact: true}).click();
    await typeCommand(page, '"id:A origin:(1,2)" trailing');
    await dialogButton(page, 'Save Changes').click();
    assert.equal(await page.locator('#modalBackdrop').isVisible(), true);
    assert.equal((await checkLine(page)).marked, 'trailing');
    await dialogButton(page, 'Cancel').click();
    await discardChanges(page);
    assert.equal(app.readPresets().folders[0].presets[0].command, GOOD);

    // Past the page (a script posting the copy itself): the same check, naming the preset.
    const answer = await page.evaluate(async () => {
      const copy = JSON.parse(JSON.stringify(state.root));
      copy.folders[0].presets[0].command = '"id:A wobble:1"';
      const response = await fetch('/api/save', {method: 'POST', body: JSON.stringify(copy)});
      return response.json();
    });
    assert.equal(answer.ok, false);
    assert.match(answer.error, /^Preset "Desk and TV": Unknown word wobble: — the words are id:, res:/);
  });

  test('a stored command that fails the check loads, shows why, and can still be applied', async () => {
    const {page, app} = it;
    const row = page.locator('.preset', {has: page.getByRole('heading', {name: 'Old Typo'})});
    await row.waitFor();
    assert.equal(await row.locator('.preset-warning').textContent(), '⚠ Unknown word orign: — did you mean origin:?');
    const request = page.waitForRequest('**/api/apply');
    await row.getByRole('button', {name: 'Apply Old Typo'}).click();
    assert.equal((await request).postDataJSON().command, STORED_BAD);
    await page.waitForFunction(() => document.getElementById('statusToast').textContent === 'Applied: Old Typo');
    assert.equal(app.readPresets().lastAppliedPresetID, 'stored-bad');
  });
});

describe('the connected list', () => {
  const it = withApp(shared, () => ({root, outputs}));

  test('says "off" for a display that is off, with no refresh rate; names the device only in the details', async () => {
    const {page} = it;
    const rows = page.locator('#connList .conn-row');
    assert.deepEqual(await rows.locator('.conn-info').allTextContents(), ['1920x1080 @ 60Hz', '1920x1080 @ 30Hz', 'off']);
    assert.deepEqual(await rows.nth(2).locator('.pill').allTextContents(), ['OFF']);
    assert.equal(await rows.nth(0).locator('.conn-name').textContent(), '🖥 Desk MonitorMAIN');
    const details = rows.nth(0).locator('details');
    assert.equal(await details.locator('summary').textContent(), 'Details');
    assert.equal(await rows.nth(0).innerText(), '🖥 Desk Monitor\nMAIN\n1920x1080 @ 60Hz\nDetails');
    await details.locator('summary').click();
    assert.ok((await rows.nth(0).innerText()).endsWith(`Device \\\\.\\DISPLAY1 · ID ${DESK}`));
  });
});

describe('a new or duplicated preset', () => {
  const it = withApp(shared, () => ({root, outputs}));

  for (const [how, make, name] of [
    ['duplicated', (page) => page.getByRole('button', {name: 'Duplicate Desk and TV'}).click(), 'Desk and TV (copy)'],
    ['added at the end', async (page) => {
      await page.getByRole('button', {name: '+ Preset', exact: true}).click();
      await page.fill('#pName', 'Brand New');
      await typeCommand(page, '@win:clone');
      await dialogButton(page, 'Add Preset').click();
    }, 'Brand New'],
  ]) {
    test(`is scrolled into view and marked for a moment: ${how}`, async () => {
      const {page} = it;
      await page.setViewportSize({width: 900, height: 500});
      await page.evaluate(() => window.scrollTo(0, 0));
      await make(page);
      const row = page.locator('.preset.just-added');
      await row.waitFor();
      assert.equal(await row.locator('h3').textContent(), name);
      const place = await row.evaluate((r) => {
        const box = r.getBoundingClientRect();
        return {top: box.top, bottom: box.bottom, height: window.innerHeight, y: window.scrollY};
      });
      assert.ok(place.top >= 0 && place.bottom <= place.height, `the row is in view: ${JSON.stringify(place)}`);
      await page.locator('.preset.just-added').waitFor({state: 'detached'});
    });
  }
});

describe('a first run', () => {
  const it = withApp(shared, () => ({root: document({folders: [desk]}), outputs}));

  test('says what to do first, with "+ Save current" the one highlighted button', async () => {
    const {page, app} = it;
    assert.equal(await text(page, '.first-run'),
        'Save the arrangement you have now, then make another and switch between them');
    const highlighted = await page.locator('#spaceDetail .primary, header .primary').allTextContents();
    assert.deepEqual(highlighted, ['+ Save current']);
    // Once a preset has been applied, the line goes and Apply is the highlighted action.
    await page.getByRole('button', {name: 'Apply Desk and TV'}).click();
    await page.waitForFunction(() => document.querySelector('.first-run') === null);
    assert.equal(await page.getByRole('button', {name: '+ Save current'}).getAttribute('class'), 'small');
    assert.equal(await page.getByRole('button', {name: 'Apply Desk and TV'}).getAttribute('class'), 'primary');
    assert.equal(app.readPresets().lastAppliedPresetID, 'good');
  });
});

describe('"+ Monitor"', () => {
  const it = withApp(shared, () => ({root, outputs}));

  test('offers the connected displays the space does not have, and fills name and ID', async () => {
    const {page, app} = it;
    await page.getByRole('button', {name: '+ Monitor', exact: true}).click();
    assert.deepEqual(await texts(page, '#mConnected option'),
        ['Another display (type its ID below)', `Internal Panel (${LAPTOP})`]);
    await page.selectOption('#mConnected', LAPTOP);
    assert.equal(await page.locator('#mId').inputValue(), LAPTOP);
    assert.equal(await page.locator('#mLabel').inputValue(), 'Internal Panel');
    await page.fill('#mNote', 'Lid');
    const answered = page.waitForResponse('**/api/save');
    await dialogButton(page, 'Save').click();
    await answered;
    assert.deepEqual(app.readPresets().folders[0].monitors.at(-1),
        {id: LAPTOP, label: 'Internal Panel', note: 'Lid', icon: 'laptopcomputer', ignoredInSpace: false});
    await page.waitForFunction(() => document.querySelectorAll('.chip .dot.live').length === 3);
  });

  test('a new space starts with no monitors', async () => {
    const {page, app} = it;
    await page.getByRole('button', {name: '+ Space', exact: true}).click();
    await page.fill('#newSpName', 'Studio');
    const answered = page.waitForResponse('**/api/save');
    await dialogButton(page, 'Create Space').click();
    await answered;
    assert.deepEqual(app.readPresets().folders.at(-1).monitors, []);
    await page.waitForFunction(() => document.querySelector('.space-head b').textContent === 'Studio');
    assert.equal(await page.locator('.monitors .chip').count(), 0);
  });
});

describe('what the service says about applies and reverts', () => {
  const it = withApp(shared, () => ({root, outputs}));

  test('displays not connected make the apply a warning naming them', async () => {
    const {page} = it;
    await page.route('**/api/apply', async (route) => {
      const response = await route.fetch();
      await route.fulfill({response, json: {...(await response.json()), notConnected: ['Room TV', 'Shelf']}});
    }, {times: 1});
    await page.getByRole('button', {name: 'Apply Desk and TV'}).click();
    await page.waitForFunction(() => document.getElementById('statusToast').className === 'warning');
    assert.equal(await text(page, '#statusToast'), 'Applied Desk and TV, but not connected: Room TV, Shelf');
    assert.equal(await page.locator('#statusToast').getAttribute('role'), 'alert');
  });

  test('a failed revert and a revert made at start stay as notices until dismissed', async () => {
    const {page} = it;
    await page.route('**/api/state*', async (route) => {
      const response = await route.fetch();
      await route.fulfill({response, json: {...(await response.json()),
        revertFailed: 'the display refused the mode', revertedAtStart: 'Went back to the arrangement before the last apply'}});
    });
    await page.getByRole('button', {name: 'Refresh displays'}).click();
    const failed = page.locator('#notices .notice.error');
    await failed.waitFor();
    assert.equal(await failed.locator('span').textContent(),
        'Could not go back to the previous arrangement: the display refused the mode');
    assert.equal(await failed.getAttribute('role'), 'alert');
    assert.deepEqual(await texts(page, '#notices .notice span'), [
      'Could not go back to the previous arrangement: the display refused the mode',
      'Went back to the arrangement before the last apply',
    ]);
    await failed.getByRole('button', {name: /^Dismiss/}).click();
    // Still in the next answer, but dismissed: it stays away.
    await page.getByRole('button', {name: 'Refresh displays'}).click();
    await page.waitForFunction(() => document.getElementById('statusToast').textContent === 'Displays refreshed');
    assert.deepEqual(await texts(page, '#notices .notice span'), ['Went back to the arrangement before the last apply']);
    // A state request the handler is still answering finishes first.
    await page.unrouteAll({behavior: 'wait'});
  });
});
