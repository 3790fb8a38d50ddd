// parseBadges evaluated in the page as the program serves it, and the badge row drawn
// from it.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {cases} from '../page/badge_cases.mjs';

import {document, launchBrowser, monitor, openPage, preset, space, startTessaview} from './harness.mjs';

const A = monitor('A', 'Alpha');
const B = monitor('B', 'Bravo', {icon: 'tv.fill'});
const SWITCH_ROWS = [
  ['@win:clone', 'One picture'],
  ['@dynamic:mirror_all', 'One picture'],
  ['@win:extend', 'Extend all'],
  ['@dynamic:extend_all', 'Extend all'],
  ['@win:internal', 'Laptop only'],
  ['@dynamic:laptop_only', 'Laptop only'],
  ['@win:external', 'Externals only'],
];

let browser;
let app;
let page;
before(async () => {
  app = await startTessaview({
    root: document({
      folders: [space('s', 'Space', {
        monitors: [A, B],
        presets: [
          preset('p', 'P', '"id:A"'),
          preset('below', 'TV below', '"id:A origin:(0,0)" "id:B origin:(-200,1080)"'),
          ...SWITCH_ROWS.map(([command], i) => preset(`switch${i}`, `Switch ${i}`, command)),
        ],
      })],
    }),
  });
  browser = await launchBrowser();
  ({page} = await openPage(browser, app.url));
});
after(async () => {
  await browser?.close();
  await app?.cleanup();
});

test('parseBadges: the role table and its edge cases', async () => {
  const results = await page.evaluate(
      (all) => all.map(
          ([, monitors, command]) => parseBadges({id: 's', monitors}, {id: 'p', command})
                                         .map(
                                             (b) => `${b.glyph} ${b.label} ${b.role} ${b.class}`,
                                             ),
          ),
      cases,
  );
  cases.forEach(([name, , , expected], i) => assert.deepEqual(results[i], expected, name));
});

test(
    'parseBadges: a badge has exactly label, glyph, role and class; missing parts count as empty',
    async () => {
      const [badge, keys, missing] = await page.evaluate(() => {
        const made = parseBadges(
            {monitors: [{id: 'A', label: 'Alpha', icon: 'display'}]}, {command: '"id:A"'});
        return [
          made[0], Object.keys(made[0]).sort(),
          [parseBadges({}, {}), parseBadges({monitors: null}, {command: '"id:Q"'})]
        ];
      });
      assert.deepEqual(badge, {label: 'Alpha', glyph: '🖥', role: 'MAIN', class: 'pill-main'});
      assert.deepEqual(keys, ['class', 'glyph', 'label', 'role']);
      assert.deepEqual(
          missing, [[], [{label: 'Q', glyph: '🖥', role: 'MAIN', class: 'pill-main'}]]);
    });

test('parseBadges changes neither the space nor the preset', async () => {
  const unchanged = await page.evaluate(() => {
    const folder = {
      id: 's',
      monitors: [{id: 'A', label: 'Alpha', icon: 'display', ignoredInSpace: true}]
    };
    const p = {id: 'p', command: '"id:A+B origin:(0,0)" "id:C enabled:false"'};
    const before = JSON.stringify([folder, p]);
    parseBadges(folder, p);
    return JSON.stringify([folder, p]) === before;
  });
  assert.equal(unchanged, true);
});

test('the badge row draws each badge as glyph, label and a pill of the role\'s class', async () => {
  const drawn = (row) => page.locator('.preset').nth(row).locator('.badge').evaluateAll(
      (badges) => badges.map(
          (b) =>
              [b.firstChild === b.querySelector('.pill') ? '' : b.firstChild.textContent,
               b.querySelector('.pill').className, b.querySelector('.pill').textContent]));
  assert.deepEqual(await drawn(0), [['🖥 Alpha', 'pill pill-main', 'MAIN']]);
  assert.deepEqual(
      await drawn(1),
      [['🖥 Alpha', 'pill pill-main', 'MAIN'], ['📺 Bravo', 'pill pill-extend', 'below']]);
  // A switch row's one badge says what the switch does, without a monitor.
  for (const [i, [command, role]] of SWITCH_ROWS.entries()) {
    const [[label, , shown], ...more] = await drawn(2 + i);
    assert.deepEqual([label, shown, more], ['', role, []], command);
  }
});

test(
    'the toast leaves the last row\'s badges clear when the page is scrolled to its end',
    async () => {
      await page.setViewportSize({width: 800, height: 400});
      await page.evaluate(
          () => showToast('A message long enough to stand over the badges of a row'));
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      const place = await page.evaluate(() => {
        const badges =
            Array.from(document.querySelectorAll('.preset')).at(-1).querySelector('.badges');
        return {
          badges: badges.getBoundingClientRect().bottom,
          toast: document.getElementById('statusToast').getBoundingClientRect().top
        };
      });
      assert.ok(place.badges <= place.toast, JSON.stringify(place));
    });
