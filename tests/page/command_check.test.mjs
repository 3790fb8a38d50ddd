// The page's command check, on the table the service's check is tested with.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {test} from 'node:test';

import {checkCommand} from '../../src/page/command_check.js';

const table = JSON.parse(fs.readFileSync(new URL('../unit/command_check_cases.json', import.meta.url), 'utf8'));
const known = new Set(table.knownIds);

test('points at the first wrong part of each command with its message', () => {
  assert.ok(table.cases.length > 0);
  for (const {command, problem} of table.cases) {
    const [first] = checkCommand(command, known, table.seenNames);
    if (problem === null) {
      assert.equal(first, undefined, `command: ${command}`);
      continue;
    }
    assert.ok(first, `command: ${command}`);
    assert.deepEqual(
        {level: first.level, part: command.slice(first.start, first.end), message: first.message},
        problem, `command: ${command}`);
  }
});

test('reports every problem in text order and checks IDs only when asked', () => {
  const command = 'displayplacer "id:GONE orign:(0,0)" x "id:B origin:(1,y)"';
  const parts = checkCommand(command, new Set(['B'])).map((p) => command.slice(p.start, p.end));
  assert.deepEqual(parts, ['GONE', 'orign:(0,0)', 'x', 'origin:(1,y)']);
  assert.equal(checkCommand(command).length, 3);
  assert.deepEqual(checkCommand('"id:ANYTHING origin:(0,0)"'), []);
});

test('places are counted in the text as the page holds it, past wide characters', () => {
  const command = '"id:Écran-🖥 orign:(0,0)"';
  const [problem] = checkCommand(command, new Set(['Écran-🖥']));
  assert.equal(command.slice(problem.start, problem.end), 'orign:(0,0)');
});
