// The preset editor's arrangement without a page: snapping, arrow-key moves, switching on
// and off, the drawing's scale, mirroring, and the
// command written from the boxes, compared with what the program's capture writes.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {boxLabel, canvasView, closeGaps, mirrorDegree, mirrorRefusal, modelFromCommand, modelFromDisplays, nudgeBox, snapBox,
  switchOff, switchOn, writeCommand} from
    '../../src/page/arrangement_model.js';

function box(id, x, y, res, {on = true, main = false, degree = 0, hz = 60} = {}) {
  return {ids: [id], names: [id], on, x, y, res, hz, degree, main};
}

// Two monitors side by side, the second taller and lower, and a third that moves.
const A = box('A', 0, 0, '1920x1080', {main: true});
const B = box('B', 1920, -200, '2560x1440');
const M = box('M', 0, 0, '1000x500');

describe('snapping', () => {
  const cases = [
    ['let go right of B, in a gap, joins its right edge', 4600, 100, {x: 4480, y: 100}],
    ['let go overlapping A from below joins its bottom edge', 300, 900, {x: 300, y: 1080}],
    ['near A\'s left edge, lined up with its top', -1100, 40, {x: -1000, y: 0}],
    ['beside B, its bottom near B\'s bottom, lined up with it', 4500, 700, {x: 4480, y: 740}],
    ['far away still comes back against the nearest edge', 20000, 300, {x: 4480, y: 300}],
    ['never left beyond the end of an edge: keeps one pixel shared', 4600, 1300, {x: 4480, y: 1239}],
  ];
  for (const [what, x, y, expected] of cases) {
    test(what, () => assert.deepEqual(snapBox([A, B, M], 2, x, y), expected));
  }

  test('a spot between two boxes that fits neither is left for the nearest free edge', () => {
    // Let go across both A and B: above A would still overlap B, so it rests on top of B.
    const at = snapBox([A, B, M], 2, 1500, 0);
    const rect = {...at, w: 1000, h: 500};
    for (const o of [{x: 0, y: 0, w: 1920, h: 1080}, {x: 1920, y: -200, w: 2560, h: 1440}]) {
      const apart = rect.x >= o.x + o.w || o.x >= rect.x + rect.w || rect.y >= o.y + o.h || o.y >= rect.y + rect.h;
      assert.ok(apart, `${JSON.stringify(at)} overlaps ${JSON.stringify(o)}`);
    }
    assert.deepEqual(at, {x: 1500, y: -700});
  });

  test('off boxes are no neighbours, and a box alone stays where it is let go', () => {
    const offB = {...B, on: false};
    assert.deepEqual(snapBox([M, offB], 0, 123, 456), {x: 123, y: 456});
  });

  test('a portrait box takes its turned size', () => {
    const P = box('P', 0, 0, '1920x1080', {degree: 90});
    assert.deepEqual(snapBox([A, P], 1, 2000, 40), {x: 1920, y: 0});
    assert.deepEqual(snapBox([A, P], 1, 100, 1500), {x: 100, y: 1080});
  });
});

// Whether `b`'s box rests against the others that are on: sharing part of an edge, overlapping none.
function rests(boxes, index) {
  const rect = (b) => {
    const [w, h] = b.res.split('x').map(Number);
    return b.degree === 90 || b.degree === 270 ? {x: b.x, y: b.y, w: h, h: w} : {x: b.x, y: b.y, w, h};
  };
  const me = rect(boxes[index]);
  const others = boxes.filter((b, i) => i !== index && b.on).map(rect);
  const overlap = (o) => me.x < o.x + o.w && o.x < me.x + me.w && me.y < o.y + o.h && o.y < me.y + me.h;
  const touch = (o) => ((me.x + me.w === o.x || o.x + o.w === me.x) && me.y < o.y + o.h && o.y < me.y + me.h) ||
      ((me.y + me.h === o.y || o.y + o.h === me.y) && me.x < o.x + o.w && o.x < me.x + me.w);
  return others.some(touch) && !others.some(overlap);
}

describe('arrow keys', () => {
  // C right of A, level with it; moves of 100 (500 with Shift).
  const cases = [
    ['up slides along A\'s edge', 0, -1, 100, {x: 1920, y: 0}, {x: 1920, y: -100}],
    ['a long step stops where the bottoms line up', 0, 1, 500, {x: 1920, y: -400}, {x: 1920, y: 0}],
    ['right from touching would leave A: not made', 1, 0, 100, {x: 1920, y: 0}, null],
    ['left into A: not made, no leap past it', -1, 0, 500, {x: 1920, y: 0}, null],
    ['down at the corner stops at the last place that shares an edge', 0, 1, 100, {x: 1920, y: 1000}, null],
    ['down near the corner stops short of it, at a step', 0, 1, 100, {x: 1920, y: 900}, {x: 1920, y: 1000}],
  ];
  for (const [what, dx, dy, step, from, expected] of cases) {
    test(what, () => {
      const boxes = [A, box('C', from.x, from.y, '1920x1080')];
      const at = nudgeBox(boxes, 1, dx, dy, step);
      assert.deepEqual(at, expected);
      if (at) assert.ok(rests([A, {...boxes[1], ...at}], 1), JSON.stringify(at));
    });
  }

  test('a box typed apart from the others joins the nearest edge on its first move', () => {
    assert.deepEqual(nudgeBox([A, box('C', 2500, 0, '1920x1080')], 1, 0, 1, 100), {x: 1920, y: 100});
  });

  test('a box alone moves freely', () => {
    assert.deepEqual(nudgeBox([{...A}, {...B, on: false}], 0, -1, 0, 500), {x: -500, y: 0});
  });
});

describe('switching displays on and off', () => {
  test('switched on with no place given, it lands touching the others, with no gap and no overlap', () => {
    for (const others of [[A, B], [A, box('P', 0, 1080, '1080x1920', {degree: 0})], [A, box('L', -2560, 300, '2560x1440')]]) {
      const boxes = [...others.map((b) => ({...b})), box('T', 0, 0, '3840x2160', {on: false})];
      switchOn(boxes, boxes.length - 1);
      assert.equal(boxes.at(-1).on, true);
      assert.ok(rests(boxes, boxes.length - 1), JSON.stringify(boxes.at(-1)));
    }
  });

  test('dropped somewhere, it joins the nearest edge there', () => {
    const boxes = [{...A}, {...B}, box('T', 0, 0, '1000x500', {on: false})];
    switchOn(boxes, 2, {x: 200, y: 1150});
    assert.deepEqual([boxes[2].x, boxes[2].y], [200, 1080]);
  });

  test('the first display on is the main one at 0,0', () => {
    const boxes = [box('T', 500, 500, '1000x500', {on: false})];
    switchOn(boxes, 0);
    assert.deepEqual([boxes[0].x, boxes[0].y, boxes[0].main], [0, 0, true]);
  });

  test('the main display switched off hands the mark on; the last one on stays on', () => {
    const boxes = [{...A}, {...B}];
    assert.equal(switchOff(boxes, 0), true);
    assert.deepEqual([boxes[0].on, boxes[0].main, boxes[1].main], [false, false, true]);
    assert.equal(switchOff(boxes, 1), false);
    assert.equal(boxes[1].on, true);
  });
});

describe('the drawing\'s scale', () => {
  test('the same while the extent of the displays that are on stays the same, whatever is off', () => {
    // M below A, within the extent of A and B.
    const boxes = [{...A}, {...B}, box('M', 0, 1080, '1000x160')];
    const before = canvasView(boxes, 900, 400);
    boxes[2].on = false;
    assert.deepEqual(canvasView(boxes, 900, 400), before);
    // Switched on beyond the extent: the scale follows it, and every box still fits.
    switchOn(boxes, 2, {x: 6000, y: 0});
    assert.equal(boxes[2].x, 4480);
    const after = canvasView(boxes, 900, 400);
    assert.ok(after.scale < before.scale);
    assert.ok(after.left >= 0 && after.left + 5480 * after.scale <= 900);
  });

  test('the desktop is centred, with room on every side', () => {
    const {scale, left, top} = canvasView([{...A}], 1000, 1000);
    assert.ok(left > 0 && top > 0);
    assert.equal(Math.round(left * 2 + 1920 * scale), 1000);
  });
});

describe('mirroring', () => {
  const CARDS = [
    {id: 'A', name: 'Laptop', adapter: 'card-1'}, {id: 'B', name: 'Desk', adapter: 'card-2'},
    {id: 'C', name: 'TV', adapter: 'card-1'}, {id: 'D', name: 'Old', adapter: ''},
  ];
  const one = (id, name, degree = 0) => ({ids: [id], names: [name], degree});
  test('only displays of one graphics card show one picture, in the program\'s words', () => {
    assert.equal(mirrorRefusal(CARDS, one('B', 'Desk'), one('A', 'Laptop')),
        'Laptop and Desk are on different graphics cards and cannot show one picture');
    assert.equal(mirrorRefusal(CARDS, one('A', 'Laptop'), one('C', 'TV')), '');
    assert.equal(mirrorRefusal(CARDS, one('D', 'Old'), one('B', 'Desk')), '', 'a card not told rules nothing out');
    assert.equal(mirrorRefusal(CARDS, {ids: ['A', 'C'], names: ['Laptop', 'TV'], degree: 0}, one('B', 'Desk')),
        'Laptop, Desk and TV are on different graphics cards and cannot show one picture');
  });

  test('the turn of the display mirrored is kept; the other gives way and is named', () => {
    const portrait = one('A', 'Laptop', 90);
    const level = one('C', 'TV');
    assert.deepEqual(mirrorDegree(portrait, level), {degree: 90, changed: level});
    assert.deepEqual(mirrorDegree(level, portrait), {degree: 90, changed: level});
    assert.deepEqual(mirrorDegree(portrait, one('C', 'TV', 90)), {degree: 90, changed: null});
    assert.deepEqual(mirrorDegree(one('A', 'Laptop', 270), portrait).degree, 270);
  });
});

// The topology desk as the state answer gives it.
const DESK = [
  {id: 'SIM0001-DISPLAY1', deviceName: '\\\\.\\DISPLAY1', name: 'Internal Display', width: 2560, height: 1600, hz: 60,
   originX: 0, originY: 0, enabled: true, isMain: true, modes: ['2560x1600@60', '1920x1200@60', '1920x1080@60']},
  {id: 'DEL41A8-DISPLAY2', deviceName: '\\\\.\\DISPLAY2', name: 'Desk Monitor', width: 2560, height: 1440, hz: 144,
   originX: 2560, originY: 0, enabled: true, isMain: false, modes: ['2560x1440@144', '2560x1440@60', '1920x1080@60']},
  {id: 'SAM0F9E-DISPLAY3', deviceName: '\\\\.\\DISPLAY3', name: 'Living Room TV', width: 3840, height: 2160, hz: 60,
   originX: 0, originY: 0, enabled: false, isMain: false, modes: ['3840x2160@60', '1920x1080@60']},
];

describe('the command written from the boxes', () => {
  test('the desk as it is reads as the program\'s capture of it', () => {
    assert.equal(writeCommand(modelFromDisplays(DESK)),
        'displayplacer "id:SIM0001-DISPLAY1 res:2560x1600 hz:60 origin:(0,0)" ' +
            '"id:DEL41A8-DISPLAY2 res:2560x1440 hz:144 origin:(2560,0)" "id:SAM0F9E-DISPLAY3 enabled:false"');
  });

  // Commands in capture's form read back into boxes and are written again unchanged.
  const roundTrips = [
    ['the TV on right of the monitor, the laptop off, the TV main',
      'displayplacer "id:SAM0F9E-DISPLAY3 res:1920x1080 hz:60 origin:(0,0)" ' +
          '"id:DEL41A8-DISPLAY2 res:2560x1440 hz:144 origin:(-2560,0)" "id:SIM0001-DISPLAY1 enabled:false"'],
    ['a mirrored pair beside a third display',
      'displayplacer "id:SIM0001-DISPLAY1+SAM0F9E-DISPLAY3 res:1920x1080 hz:60 origin:(0,0)" ' +
          '"id:DEL41A8-DISPLAY2 res:2560x1440 hz:144 origin:(1920,0)"'],
    ['a portrait monitor above-left',
      'displayplacer "id:SIM0001-DISPLAY1 res:2560x1600 hz:60 origin:(0,0)" ' +
          '"id:DEL41A8-DISPLAY2 res:2560x1440 hz:60 degree:90 origin:(-1440,-500)" "id:SAM0F9E-DISPLAY3 enabled:false"'],
    ['a segment for a display that is not connected is kept as written',
      'displayplacer "id:SIM0001-DISPLAY1 res:2560x1600 hz:60 origin:(0,0)" ' +
          '"id:DEL41A8-DISPLAY2 res:2560x1440 hz:144 origin:(2560,0)" "id:SAM0F9E-DISPLAY3 enabled:false" ' +
          '"id:ACR0001-DISPLAY7 origin:(5120,0)"'],
  ];
  for (const [what, command] of roundTrips) {
    test(what, () => assert.equal(writeCommand(modelFromCommand(command, DESK)), command));
  }

  test('displays a command leaves out stay as they are; the display at (0,0) is main', () => {
    const model = modelFromCommand('displayplacer "id:DEL41A8-DISPLAY2 origin:(0,-1440)"', DESK);
    assert.deepEqual(model.boxes.map((b) => boxLabel(model, b)), [
      'Internal Display, 2560x1600 at 0, 0, main',
      'Desk Monitor, 2560x1440 at 0, -1440',
      'Living Room TV, off',
    ]);
  });

  test('switch commands and broken quotes are no arrangement', () => {
    for (const command of ['@win:extend', 'displayplacer "id:A origin:(0,0)', 'hello "id:A"', '']) {
      assert.equal(modelFromCommand(command, DESK), null, command);
    }
  });

  test('labels name the mirrored group, the surface turned, the place from the main display', () => {
    const model = modelFromCommand(
        'displayplacer "id:DEL41A8-DISPLAY2 res:2560x1440 hz:60 degree:270 origin:(0,0)" ' +
            '"id:SIM0001-DISPLAY1+SAM0F9E-DISPLAY3 res:1920x1080 hz:60 origin:(1440,0)"',
        DESK);
    assert.deepEqual(model.boxes.map((b) => boxLabel(model, b)), [
      'Internal Display + Living Room TV, 1920x1080 at 1440, 0',
      'Desk Monitor, 1440x2560 at 0, 0, main',
    ]);
  });
});

describe('gaps closed after a change', () => {
  test('a neighbour left apart joins again; one overlapped moves out; the changed box stays', () => {
    // The middle box shrank: C is left with a gap and moves back against it.
    const boxes = [box('A', 0, 0, '1920x1080', {main: true}), box('C', 2560, 0, '1920x1080')];
    closeGaps(boxes, 0);
    assert.deepEqual([boxes[1].x, boxes[1].y], [1920, 0]);
    // A grew over C: C moves out to the nearest edge of A that is free, above it.
    boxes[0].res = '3840x2160';
    closeGaps(boxes, 0);
    assert.deepEqual([boxes[0].x, boxes[0].y, boxes[1].x, boxes[1].y], [0, 0, 1920, -1080]);
  });

  test('boxes that touch, and boxes that are off, are left alone', () => {
    const boxes = [A, {...B}, box('O', 9999, 9999, '800x600', {on: false})];
    closeGaps(boxes, 0);
    assert.deepEqual([boxes[1].x, boxes[1].y, boxes[2].x, boxes[2].y], [1920, -200, 9999, 9999]);
  });
});
