// The badge rules on the module itself, on the cases the browser test runs in the page.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {parseBadges} from '../../windows/page/badges.js';
import {cases} from './badge_cases.mjs';

test('parseBadges: the role table and its edge cases', () => {
  assert.ok(cases.length > 0);
  for (const [name, monitors, command, expected] of cases) {
    const shown = parseBadges({id: 's', monitors}, {id: 'p', command})
                      .map((b) => `${b.glyph} ${b.label} ${b.role} ${b.class}`);
    assert.deepEqual(shown, expected, name);
  }
});
