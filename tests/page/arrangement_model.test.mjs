// The preset editor's arrangement without a page: snapping, arrow-key moves, and the
// command written from the boxes, compared with what the program's capture writes.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {boxLabel, closeGaps, modelFromCommand, modelFromDisplays, nudgeBox, snapBox, writeCommand} from
    '../../windows/page/arrangement_model.js';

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

describe('arrow keys', () => {
  test('slide along an edge, and jump past a neighbour rather than stick to it', () => {
    const C = box('C', 1920, 0, '1920x1080');
    assert.deepEqual(nudgeBox([A, C], 1, 0, -1, 100), {x: 1920, y: -100});
    // Left into A: the next place it can rest is above or below A, never inside it.
    const left = nudgeBox([A, C], 1, -1, 0, 100);
    assert.equal(left.x < 1920, true);
    assert.ok(left.y === -1080 || left.y === 1080, JSON.stringify(left));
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
