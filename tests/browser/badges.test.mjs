// parseBadges evaluated in the page as the program serves it, and the badge row drawn
// from it.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {document, launchBrowser, monitor, openPage, preset, space, startTessaview} from './harness.mjs';

import {cases} from '../page/badge_cases.mjs';

const A = monitor('A', 'Alpha');

let browser;
let app;
let page;
before(async () => {
  app = await startTessaview({
    root: document(
        {folders: [space('s', 'Space', {monitors: [A], presets: [preset('p', 'P', '"id:A"')]})]}),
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
  const drawn = await page.locator('.preset .badge')
                    .evaluateAll(
                        (badges) => badges.map(
                            (b) =>
                                [b.firstChild.textContent, b.querySelector('.pill').className,
                                 b.querySelector('.pill').textContent]));
  assert.deepEqual(drawn, [['🖥 Alpha', 'pill pill-main', 'MAIN']]);
});
