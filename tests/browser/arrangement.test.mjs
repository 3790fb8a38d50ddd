// The drawing of the connected displays above the connected list, against the real
// program and its simulated displays.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {displayId, document, output, space, useBrowser, withApp} from './harness.mjs';

const shared = useBrowser();
const root = document({folders: [space('home', 'Home')]});

// What the drawing shows: its spoken label, its size and its box's width, and per
// display (or mirrored stack) its classes, words and rectangles.
function drawing(page) {
  return page.evaluate(() => {
    const svg = document.querySelector('#arrangement > svg');
    const number = (node, name) => Number(node.getAttribute(name));
    return {
      role: svg.getAttribute('role'),
      label: svg.getAttribute('aria-label'),
      width: number(svg, 'width'),
      height: number(svg, 'height'),
      boxWidth: document.getElementById('arrangement').clientWidth,
      screens: Array.from(svg.querySelectorAll('g.screen'), (g) => ({
                            classes: Array.from(g.classList).filter((c) => c !== 'screen').sort(),
                            words: Array.from(g.querySelectorAll('text'), (t) => t.textContent),
                            rects: Array.from(
                                g.querySelectorAll(':scope > rect'),
                                (r) => ['x', 'y', 'width', 'height'].map((a) => number(r, a))),
                            dashed: getComputedStyle(g.querySelector('rect')).strokeDasharray !==
                                'none',
                          })),
    };
  });
}

function screenNamed(shown, name) {
  const found = shown.screens.find((s) => s.words.includes(name));
  assert.ok(found, `a display drawn with the name ${name}`);
  return found;
}

function near(actual, expected, what) {
  assert.ok(Math.abs(actual - expected) < 0.01, `${what}: ${actual} is not ${expected}`);
}

describe('one display', () => {
  const it = withApp(shared, () => ({
                       root,
                       outputs: [output(
                           {code: 'DEL1000', index: 1, primary: true, monitorString: 'Dell U2720Q'})],
                     }));

  test('a rectangle with its name and resolution, marked main', async () => {
    const shown = await drawing(it.page);
    assert.equal(shown.role, 'img');
    assert.equal(shown.label, 'Display arrangement: Dell U2720Q, 1920x1080, at 0, 0, main');
    assert.deepEqual(shown.screens.map((s) => [s.classes, s.words]), [
      // The number last: the display's place in the list, as Identify shows it.
      [['main'], ['Dell U2720Q', '1920x1080 · MAIN', '1']],
    ]);
    const [[, , w, h]] = shown.screens[0].rects;
    near(w / h, 1920 / 1080, 'proportions');
    assert.ok(shown.width <= shown.boxWidth);
  });
});

describe('three displays side by side', () => {
  const it = withApp(shared, () => ({
                       root,
                       outputs: [
                         output({code: 'LFT1000', index: 1, x: -1920, monitorString: 'Left'}),
                         output({code: 'MID2000', index: 2, primary: true, monitorString: 'Middle'}),
                         output({
                           code: 'TVX3000',
                           index: 3,
                           x: 1920,
                           y: -540,
                           width: 3840,
                           height: 2160,
                           monitorString: 'Big TV',
                         }),
                       ],
                     }));

  test('at their desktop positions, scaled with the proportions kept', async () => {
    const shown = await drawing(it.page);
    assert.equal(
        shown.label,
        'Display arrangement: Left, 1920x1080, at -1920, 0; Middle, 1920x1080, at 0, 0, main; ' +
            'Big TV, 3840x2160, at 1920, -540');
    const [left] = screenNamed(shown, 'Left').rects;
    const [middle] = screenNamed(shown, 'Middle').rects;
    const [tv] = screenNamed(shown, 'Big TV').rects;
    const scale = middle[2] / 1920;
    near(middle[3], 1080 * scale, 'middle height');
    near(tv[2], 3840 * scale, 'TV width');
    near(tv[3], 2160 * scale, 'TV height');
    near(middle[0] - left[0], 1920 * scale, 'left edge to middle');
    near(tv[0] - middle[0], 1920 * scale, 'middle to TV');
    near(middle[1] - tv[1], 540 * scale, 'TV above the middle');
    near(left[1], middle[1], 'left and middle tops');
    assert.deepEqual(screenNamed(shown, 'Middle').classes, ['main']);
    assert.deepEqual(screenNamed(shown, 'Left').classes, []);
    assert.ok(shown.width <= shown.boxWidth);
  });

  test('is drawn again from the state that follows an apply', async () => {
    const {page} = it;
    const command = `displayplacer "id:${displayId('MID2000', 2)} origin:(0,0)" ` +
        `"id:${displayId('LFT1000', 1)} origin:(5760,0)"`;
    await page.evaluate((c) => applyCommand('', c, 'Left to the far right'), command);
    await page.waitForFunction(
        () => document.getElementById('statusToast').textContent.startsWith('Applied'));
    const shown = await drawing(page);
    assert.match(shown.label, /Left, 1920x1080, at 5760, 0/);
    const [left] = screenNamed(shown, 'Left').rects;
    const [tv] = screenNamed(shown, 'Big TV').rects;
    near(left[0], tv[0] + tv[2], 'the left display now right of the TV');
  });
});

describe('six displays, two mirrored and one off, in a narrow window', () => {
  const markup = '<img src=x onerror="window.pwned=1">';
  const six = [
    output({code: 'LAP1000', index: 1, primary: true, monitorString: 'Internal Panel'}),
    output({code: 'PRJ2000', index: 2, monitorString: 'Projector'}),
    output({code: 'RGT3000', index: 3, x: 1920, monitorString: `Right ${markup}`}),
    output({code: 'TOP4000', index: 4, y: -1080, monitorString: 'Top'}),
    output({code: 'FAR5000', index: 5, x: 3840, width: 1280, height: 1024, monitorString: 'Far'}),
    output({code: 'OLD6000', index: 6, attached: false, monitorString: 'Old TV'}),
  ];
  const it = withApp(shared, () => ({root, outputs: six}));

  test('mirrored stacked with both names, off apart and dashed, names as text', async () => {
    const {page} = it;
    await page.setViewportSize({width: 420, height: 800});
    await page.waitForFunction(
        () => document.querySelector('#arrangement > svg').getAttribute('width') <=
            document.getElementById('arrangement').clientWidth);
    const shown = await drawing(page);
    assert.equal(
        shown.label,
        'Display arrangement: Internal Panel, 1920x1080, at 0, 0, main, mirrored with Projector; ' +
            'Projector, 1920x1080, at 0, 0, mirrored with Internal Panel; ' +
            `Right ${markup}, 1920x1080, at 1920, 0; Top, 1920x1080, at 0, -1080; ` +
            'Far, 1280x1024, at 3840, 0; Old TV, 1920x1080, off');
    assert.equal(shown.screens.length, 5);

    const stack = screenNamed(shown, 'Internal Panel');
    assert.ok(stack.words.includes('Projector'), 'both names of the mirrored pair are drawn');
    assert.deepEqual(stack.classes, ['main']);
    assert.equal(stack.rects.length, 2);
    assert.equal(stack.rects[0][2], stack.rects[1][2], 'the pair is drawn at one size');

    const off = screenNamed(shown, 'Old TV');
    assert.deepEqual(off.classes, ['off']);
    assert.equal(off.dashed, true);
    assert.equal(stack.dashed, false);
    const onBottom = Math.max(
        ...shown.screens.filter((s) => s !== off).flatMap((s) => s.rects.map((r) => r[1] + r[3])));
    assert.ok(off.rects[0][1] > onBottom, 'the display that is off is drawn below the others');

    const top = screenNamed(shown, 'Top').rects[0];
    near(stack.rects[0][1] - top[1], top[3], 'Top sits right above the main display');
    assert.ok(shown.width <= shown.boxWidth);
    assert.equal(await page.locator('#arrangement img').count(), 0);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
  });

  test('is drawn again from the next state after the displays changed and ↻', async () => {
    const {page, app} = it;
    app.setOutputs([
      output({code: 'LAP1000', index: 1, primary: true, monitorString: 'Internal Panel'}),
      output({code: 'PRJ2000', index: 2, x: -1920, monitorString: 'Projector'}),
    ]);
    await page.getByRole('button', {name: 'Refresh displays'}).click();
    await page.waitForFunction(
        () => document.getElementById('connHeader').textContent === 'CONNECTED TO THIS PC (2)');
    const shown = await drawing(page);
    assert.equal(
        shown.label,
        'Display arrangement: Internal Panel, 1920x1080, at 0, 0, main; ' +
            'Projector, 1920x1080, at -1920, 0');
    assert.deepEqual(shown.screens.map((s) => s.rects.length), [1, 1]);
    const projector = screenNamed(shown, 'Projector').rects[0];
    const panel = screenNamed(shown, 'Internal Panel').rects[0];
    near(panel[0] - projector[0], projector[2], 'the projector now left of the panel');
  });
});

describe('no display', () => {
  const it = withApp(shared, () => ({root, outputs: []}));

  test('draws nothing', async () => {
    assert.equal(await it.page.locator('#arrangement > *').count(), 0);
  });
});

describe('the drawing function', () => {
  const it = withApp(shared, () => ({root, outputs: []}));

  test('outlines the highlighted displays and says so', async () => {
    const shown = await it.page.evaluate(() => {
      const display = (id, name, x, main) => ({
        id,
        name,
        resolution: '1920x1080',
        width: 1920,
        height: 1080,
        originX: x,
        originY: 0,
        enabled: true,
        isMain: main,
      });
      const svg = drawArrangement(
          [display('A', 'Alpha', 0, true), display('B', 'Bravo', 1920, false)], new Set(['B']),
          300);
      return {
        label: svg.getAttribute('aria-label'),
        width: Number(svg.getAttribute('width')),
        classes: Array.from(svg.querySelectorAll('g.screen'), (g) => g.getAttribute('class')),
      };
    });
    assert.equal(
        shown.label,
        'Display arrangement: Alpha, 1920x1080, at 0, 0, main; Bravo, 1920x1080, at 1920, 0, changed');
    assert.deepEqual(shown.classes, ['screen main', 'screen changed']);
    assert.ok(shown.width <= 300);
  });
});
