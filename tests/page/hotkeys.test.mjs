// The page's hotkeys: texts read as the service reads them, key presses made into
// hotkeys, and presets that would share one.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {test} from 'node:test';

import {clashText, hotkeyClashes, hotkeyFromKey, readHotkey} from '../../src/page/hotkeys.js';

const table = JSON.parse(fs.readFileSync(new URL('../unit/hotkey_cases.json', import.meta.url), 'utf8'));

test('reads each text of the service\'s table into its written form or the same refusal', () => {
  assert.ok(table.cases.length > 0);
  for (const c of table.cases) {
    const expected = 'written' in c ? {hotkey: c.written} : {problem: c.problem};
    assert.deepEqual(readHotkey(c.text), expected, `text: ${JSON.stringify(c.text)}`);
  }
});

function press(key, code, mods = '') {
  return hotkeyFromKey({
    key,
    code,
    ctrlKey: mods.includes('c'),
    altKey: mods.includes('a'),
    shiftKey: mods.includes('s'),
    metaKey: mods.includes('w'),
  });
}

test('a key press with its modifiers is written as the service reads it', () => {
  const cases = [
    // [key, code, modifiers (c a s w), result]
    ['1', 'Digit1', 'ca', {hotkey: 'Ctrl+Alt+1'}],
    ['!', 'Digit1', 'cs', {hotkey: 'Ctrl+Shift+1'}],
    ['a', 'KeyQ', 'c', {hotkey: 'Ctrl+A'}],  // the layout's letter, as Windows' key code
    ['ä', 'KeyA', 'ca', {hotkey: 'Ctrl+Alt+A'}],  // a letter the layout makes from a modifier
    ['Z', 'KeyZ', 'wsac', {hotkey: 'Ctrl+Alt+Shift+Win+Z'}],
    ['F5', 'F5', '', {hotkey: 'F5'}],
    ['F24', 'F24', 's', {hotkey: 'Shift+F24'}],
    ['7', 'Numpad7', 'c', {hotkey: 'Ctrl+Num7'}],
    ['Home', 'Numpad7', 'c', {hotkey: 'Ctrl+Home'}],  // Num Lock off
    ['ArrowLeft', 'ArrowLeft', 'ca', {hotkey: 'Ctrl+Alt+Left'}],
    [' ', 'Space', 'a', {hotkey: 'Alt+Space'}],
    ['Enter', 'NumpadEnter', 'c', {hotkey: 'Ctrl+Enter'}],
    ['Escape', 'Escape', 'c', {hotkey: 'Ctrl+Esc'}],
    ['Tab', 'Tab', 'c', {hotkey: 'Ctrl+Tab'}],
    ['Delete', 'Delete', 'ca', {hotkey: 'Ctrl+Alt+Delete'}],
    ['Control', 'ControlLeft', 'c', {held: 'Ctrl+'}],
    ['Alt', 'AltLeft', 'ca', {held: 'Ctrl+Alt+'}],
    ['Tab', 'Tab', '', null],
    ['Tab', 'Tab', 's', null],
    ['Escape', 'Escape', '', null],
    ['Enter', 'Enter', '', null],
    ['Backspace', 'Backspace', '', {clear: true}],
    ['Delete', 'Delete', '', {clear: true}],
    ['a', 'KeyA', '', {problem: '"A" needs Ctrl, Alt, Shift or Win with its key, or use F1–F24 alone'}],
    [' ', 'Space', '', {problem: '"Space" needs Ctrl, Alt, Shift or Win with its key, or use F1–F24 alone'}],
    ['/', 'Slash', 'c', {problem: '"/" cannot be a hotkey\'s key: use a letter, a digit, F1–F24, Num0–Num9 or a named key such as Space or Home'}],
    ['F25', 'F25', 'c', {problem: '"F25" cannot be a hotkey\'s key: use a letter, a digit, F1–F24, Num0–Num9 or a named key such as Space or Home'}],
  ];
  for (const [key, code, mods, result] of cases) {
    const got = press(key, code, mods);
    assert.deepEqual(got, result, `${mods}+${key} (${code})`);
    // Whatever is recorded is what the service reads back unchanged.
    if (got && got.hotkey) assert.deepEqual(readHotkey(got.hotkey), {hotkey: got.hotkey});
  }
});

test('finds the other presets of any space with the same hotkey in any written form', () => {
  const root = {
    folders: [
      {id: 'desk', name: 'Desk', presets: [
        {id: 'd1', name: 'Desk only', hotkey: 'Ctrl+Alt+1'},
        {id: 'd2', name: 'Desk and TV', hotkey: 'Ctrl+Alt+2'},
        {id: 'd3', name: 'Unreadable', hotkey: 'Ctrl+Foo'},
        {id: 'd4', name: 'None'},
      ]},
      {id: 'office', name: 'Office', presets: [
        {id: 'd1', name: 'Same ID elsewhere', hotkey: 'alt + ctrl + 1'},
        {id: 'o2', name: 'TV', hotkey: 'control+alt+1'},
      ]},
      {id: 'empty', name: 'Empty', presets: null},
    ],
  };
  const names = (clashes) => clashes.map(({folder, preset}) => `${folder.id}/${preset.id}`);
  assert.deepEqual(names(hotkeyClashes(root, 'desk', 'd1', 'Ctrl+Alt+1')), ['office/d1', 'office/o2']);
  assert.deepEqual(names(hotkeyClashes(root, 'desk', 'd4', 'ALT+CTRL+2')), ['desk/d2']);
  assert.deepEqual(names(hotkeyClashes(root, 'desk', 'd2', 'Ctrl+Alt+2')), []);
  assert.deepEqual(names(hotkeyClashes(root, 'desk', 'd4', 'Ctrl+Foo')), []);
  assert.deepEqual(names(hotkeyClashes(root, 'desk', 'd4', '')), []);

  assert.equal(clashText('Ctrl+Alt+1', hotkeyClashes(root, 'desk', 'd1', 'Ctrl+Alt+1')),
      'Ctrl+Alt+1 is also the hotkey of "Same ID elsewhere" in Office and "TV" in Office: only one of them can have it');
  assert.equal(clashText('Ctrl+Alt+2', []), '');
});
