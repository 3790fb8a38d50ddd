// The badge rules on the module itself, on the cases the browser test runs in the page.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {parseBadges} from '../../src/page/badges.js';
import {cases} from './badge_cases.mjs';

test('parseBadges: the role table and its edge cases', () => {
  assert.ok(cases.length > 0);
  for (const [name, monitors, command, expected] of cases) {
    const shown = parseBadges({id: 's', monitors}, {id: 'p', command})
                      .map((b) => `${b.glyph} ${b.label} ${b.role} ${b.class}`);
    assert.deepEqual(shown, expected, name);
  }
});

test('parseBadges: an ID no monitor names is labelled with the connected display it stands for', () => {
  const connected = [
    {id: 'DEL41A8-DISPLAY3', deviceName: '\\\\.\\DISPLAY3', name: 'Desk Monitor'},
    {id: 'SIM0001-DISPLAY1', deviceName: '\\\\.\\DISPLAY1', name: ''},
  ];
  const mine = {id: 'DEL41A8-DISPLAY3', label: 'My Desk', note: '', icon: 'tv.fill', ignoredInSpace: false};
  const table = [
    ['by its ID', [], '"id:DEL41A8-DISPLAY3"', ['🖥 Desk Monitor MAIN pill-main']],
    ['by its device name', [], '"id:\\\\.\\DISPLAY3"', ['🖥 Desk Monitor MAIN pill-main']],
    ['on a renumbered output', [], '"id:DEL41A8-DISPLAY2"', ['🖥 Desk Monitor MAIN pill-main']],
    ['a monitor of the space names it first', [mine], '"id:DEL41A8-DISPLAY3"', ['📺 My Desk MAIN pill-main']],
    ['a display without a name keeps the ID', [], '"id:SIM0001-DISPLAY1"', ['🖥 SIM0001-DISPLAY1 MAIN pill-main']],
    ['not connected', [], '"id:XYZ0001-DISPLAY4"', ['🖥 XYZ0001-DISPLAY4 MAIN pill-main']],
  ];
  for (const [name, monitors, command, expected] of table) {
    const shown = parseBadges({id: 's', monitors}, {id: 'p', command}, connected)
                      .map((b) => `${b.glyph} ${b.label} ${b.role} ${b.class}`);
    assert.deepEqual(shown, expected, name);
  }
});
