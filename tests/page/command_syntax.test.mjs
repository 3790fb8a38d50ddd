// The page's reading of preset commands, on the table the program's reader is tested with.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {test} from 'node:test';

import {onlyLeadingWordOutside, parseCommand, readSegment, splitQuotes} from '../../src/page/command_syntax.js';

const table =
    JSON.parse(fs.readFileSync(new URL('../command_cases.json', import.meta.url), 'utf8'));

// A segment as the table writes it, absent mode tokens as null.
function expected(c) {
  return {
    members: c.members,
    origin: c.origin,
    off: c.off,
    res: c.res ?? null,
    hz: c.hz === undefined ? null : Number(c.hz),
    degrees: c.degrees ?? null,
  };
}

function read(s) {
  return {
    members: s.members,
    origin: [s.x, s.y],
    off: s.off,
    res: s.width === null ? null : [s.width, s.height],
    hz: s.hz,
    degrees: s.degrees,
  };
}

test('reads each command of the shared table as the program does', () => {
  assert.ok(table.commands.length > 0);
  for (const c of table.commands) {
    const parsed = parseCommand(c.command);
    assert.equal(parsed.switchMode, c.switch ?? '', `command: ${JSON.stringify(c.command)}`);
    assert.deepEqual(
        parsed.segments.map((s) => ({text: s.text, ...read(s)})),
        (c.segments ?? []).map((s) => ({text: s.text, ...expected(s)})),
        `command: ${JSON.stringify(c.command)}`);
  }
});

test('reads each segment of the shared table as the program does', () => {
  assert.ok(table.segments.length > 0);
  for (const c of table.segments) {
    assert.deepEqual(
        read(readSegment(c.segment)), expected(c), `segment: ${JSON.stringify(c.segment)}`);
  }
});

test('places each part of a command in its text, and tells what stands outside the quotes', () => {
  const command = 'displayplacer "id:A" x "" "open';
  const {segments, outside, unclosedAt} = splitQuotes(command);
  const at = ([from, to]) => command.slice(from, to);
  assert.deepEqual(segments.map(at), ['id:A', '']);
  assert.deepEqual(outside.map(at), ['displayplacer ', ' x ', ' ']);
  assert.equal(command.slice(unclosedAt), '"open');
  for (const [text, only] of [
           ['displayplacer "id:A"', true],
           ['"id:A" "id:B"', true],
           ['"id:A" displayplacer', false],
           ['displayplacer displayplacer "id:A"', false],
           ['Displayplacer "id:A"', false],
  ]) {
    assert.equal(onlyLeadingWordOutside(text), only, text);
  }
});
