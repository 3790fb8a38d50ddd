// The arrangement drawing's layout, worked out without a page.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {fitText, layoutArrangement} from '../../src/page/drawing.js';

function display(id, x, {width = 1920, height = 1080, enabled = true, isMain = false} = {}) {
  return {id, name: `Name ${id}`, resolution: `${width}x${height}`, width, height, originX: x, originY: 0, enabled, isMain};
}

test('side by side: scaled to the width with proportions kept, the main one marked', () => {
  const layout = layoutArrangement([display('A', 0, {isMain: true}), display('B', 1920)], new Set(), 400);
  assert.equal(layout.screens.length, 2);
  const [a, b] = layout.screens.map((s) => s.rects[0]);
  // 388 pixels of room for 3840 desktop pixels.
  assert.ok(Math.abs(a.width - 1920 * 388 / 3840) < 1e-9);
  assert.ok(Math.abs(a.height / a.width - 1080 / 1920) < 1e-9);
  assert.equal(b.x, a.x + a.width);
  assert.equal(layout.width, 400);
  assert.deepEqual(layout.screens.map((s) => s.classes), [['main'], []]);
  assert.deepEqual(layout.screens[0].lines, [{text: 'Name A', main: false}, {text: '1920x1080', main: true}]);
  assert.equal(layout.label,
      'Display arrangement: Name A, 1920x1080, at 0, 0, main; Name B, 1920x1080, at 1920, 0');
});

test('mirrored displays stack, the smaller on top; off displays stand below; highlighted are changed', () => {
  const layout = layoutArrangement([
    display('BIG', 0, {width: 3840, height: 2160}),
    display('SMALL', 0),
    display('OFF', 0, {enabled: false}),
  ], new Set(['OFF']), 600);
  const [stack, off] = layout.screens;
  // Numbered by their place in the list, as Identify numbers them: the stack with both.
  assert.deepEqual(layout.screens.map((s) => s.numbers), [[1, 2], [3]]);
  assert.equal(stack.rects.length, 2);
  assert.ok(stack.rects[0].width > stack.rects[1].width, 'the larger display is below');
  assert.deepEqual(stack.lines.slice(0, 2).map((l) => l.text), ['Name BIG', 'Name SMALL']);
  // Both modes on one line, cut to the top display's width.
  assert.match(stack.lines[2].text, /^3840x2160 \/ 19.*…$/);
  assert.deepEqual(off.classes, ['off', 'changed']);
  assert.ok(off.rects[0].y >= stack.rects[0].y + stack.rects[0].height, 'off is below the desktop');
  assert.equal(off.lines.at(-1).text, '1920x1080 · off');
  assert.match(layout.label, /Name SMALL, 1920x1080, at 0, 0, mirrored with Name BIG; Name OFF, 1920x1080, off, changed$/);
});

test('a missing or zero size still draws, and long names are cut with an ellipsis', () => {
  const layout = layoutArrangement([{id: 'X', name: 'X'}], new Set(), 300);
  assert.equal(layout.screens.length, 1);
  assert.ok(layout.screens[0].rects[0].width >= 2 && Number.isFinite(layout.width));
  assert.deepEqual(layoutArrangement([], new Set(), 300).screens, []);
  assert.equal(fitText('A very long display name indeed', 60), 'A very…');
  assert.equal(fitText('Short', 60), 'Short');
});
