// The page's matching of monitors and spaces, on the table the service's is tested with.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {test} from 'node:test';

import {connectedIdentities, connectedMonitor, hereNowSpaceID} from '../../src/page/here_now.js';

const table = JSON.parse(fs.readFileSync(new URL('../unit/here_now_cases.json', import.meta.url), 'utf8'));

test('finds a monitor by ID, device name or its only hardware code', () => {
  assert.ok(table.monitors.length > 0);
  for (const {id, found} of table.monitors) {
    const display = connectedMonitor(id, table.connected);
    assert.equal(display ? display.id : '', found, `id: ${id}`);
  }
});

test('picks the space whose monitors are all connected', () => {
  assert.ok(table.spaces.length > 0);
  for (const {why, folders, here} of table.spaces) {
    assert.equal(hereNowSpaceID({folders}, table.connected), here, why);
  }
});

test('reads a state with parts missing as empty', () => {
  assert.equal(connectedMonitor('SIM0001-DISPLAY1', null), null);
  assert.equal(hereNowSpaceID({folders: null}, table.connected), '');
  assert.equal(hereNowSpaceID({folders: table.spaces[5].folders}, undefined), '');
  assert.deepEqual(connectedIdentities([{identity: 'a'}, {identity: ''}, {}, {identity: 'a'}, {identity: 'b'}]), ['a', 'b']);
});
