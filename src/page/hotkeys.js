// Hotkeys on the page: the text form the service reads ("Ctrl+Alt+1", the modifiers in
// the order Ctrl, Alt, Shift, Win and one key last), a key press turned into it, and the
// presets that would share one. No part of it touches the page.
import { listOf, textOf } from "./values.js";

const MODIFIERS = [
  { name: "Ctrl", names: ["ctrl", "control"] },
  { name: "Alt", names: ["alt"] },
  { name: "Shift", names: ["shift"] },
  { name: "Win", names: ["win", "windows"] },
];
// The named keys, each with the other names it is read by.
const NAMED_KEYS = [
  ["Space"], ["Enter", "Return"], ["Tab"], ["Esc", "Escape"], ["Backspace"], ["Insert"], ["Delete", "Del"],
  ["Home"], ["End"], ["PageUp"], ["PageDown"], ["Left"], ["Up"], ["Right"], ["Down"],
];
const NO_MODIFIER = "needs Ctrl, Alt, Shift or Win with its key";

// The key's name as written, or "" when it names no key.
function keyName(part) {
  if (/^[a-z0-9]$/i.test(part)) return part.toUpperCase();
  const f = /^f([1-9][0-9]?)$/i.exec(part);
  if (f && Number(f[1]) <= 24) return "F" + f[1];
  const num = /^num([0-9])$/i.exec(part);
  if (num) return "Num" + num[1];
  const named = NAMED_KEYS.find((names) => names.some((n) => n.toLowerCase() === part.toLowerCase()));
  return named ? named[0] : "";
}

function isFunctionKey(key) {
  return /^F[0-9]+$/.test(key);
}

function written(modifiers, key) {
  return [...MODIFIERS.filter((m) => modifiers.has(m.name)).map((m) => m.name), key].join("+");
}

// Reads a hotkey text as the service does: { hotkey } in its one written form, or
// { problem } with the service's words.
export function readHotkey(text) {
  if (text.trim() === "") return { problem: "the hotkey is empty" };
  const quoted = `"${text}"`;
  const modifiers = new Set();
  let key = "";
  for (const raw of text.split("+")) {
    const part = raw.replace(/^ +| +$/g, "");
    if (part === "") return { problem: `${quoted} has an empty part` };
    if (key) return { problem: `${quoted} has more after its key` };
    const modifier = MODIFIERS.find((m) => m.names.includes(part.toLowerCase()));
    if (modifier) {
      if (modifiers.has(modifier.name)) return { problem: `${quoted} names a modifier twice` };
      modifiers.add(modifier.name);
      continue;
    }
    key = keyName(part);
    if (!key) return { problem: `${quoted} names no key or modifier called "${part}"` };
  }
  if (!key) return { problem: `${quoted} names no key` };
  if (modifiers.size === 0 && !isFunctionKey(key)) return { problem: `${quoted} ${NO_MODIFIER}` };
  return { hotkey: written(modifiers, key) };
}

const KEYS_BY_EVENT = {
  " ": "Space", Enter: "Enter", Tab: "Tab", Escape: "Esc", Backspace: "Backspace", Insert: "Insert",
  Delete: "Delete", Home: "Home", End: "End", PageUp: "PageUp", PageDown: "PageDown", ArrowLeft: "Left",
  ArrowUp: "Up", ArrowRight: "Right", ArrowDown: "Down",
};
const MODIFIER_KEYS = new Set(["Control", "Alt", "AltGraph", "Shift", "Meta", "OS"]);

// The key of a key event as a hotkey names it, or "". Letters follow the keyboard's
// layout, as Windows' key codes do; digits are the top row's whatever Shift makes of
// them, and the number pad's digits need Num Lock on.
function keyOfEvent({ key, code }) {
  if (/^Key[A-Z]$/.test(code)) return /^[a-z]$/i.test(key) ? key.toUpperCase() : code.slice(3);
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  if (/^Numpad[0-9]$/.test(code) && /^[0-9]$/.test(key)) return "Num" + key;
  const f = /^F([0-9]+)$/.exec(code);
  if (f) return Number(f[1]) >= 1 && Number(f[1]) <= 24 ? code : "";
  return KEYS_BY_EVENT[key] || "";
}

// What a key press in the hotkey field means:
//   { hotkey }   a hotkey, in its written form
//   { held }     modifiers alone so far, as "Ctrl+Alt+"
//   { problem }  a key that makes no hotkey, and why
//   { clear }    Backspace or Delete alone: no hotkey
//   null         a key the field leaves alone: Tab and Shift+Tab move on, Escape closes
//                the dialog and Enter saves it
export function hotkeyFromKey(event) {
  const modifiers = new Set();
  if (event.ctrlKey) modifiers.add("Ctrl");
  if (event.altKey) modifiers.add("Alt");
  if (event.shiftKey) modifiers.add("Shift");
  if (event.metaKey) modifiers.add("Win");
  if (MODIFIER_KEYS.has(event.key)) return { held: written(modifiers, "") };
  const key = keyOfEvent(event);
  const alone = modifiers.size === 0;
  if ((alone || (modifiers.size === 1 && modifiers.has("Shift"))) && key === "Tab") return null;
  if (alone && (key === "Esc" || key === "Enter")) return null;
  if (alone && (key === "Backspace" || key === "Delete")) return { clear: true };
  const shown = event.key === " " ? "Space" : textOf(event.key);
  if (!key) return { problem: `"${shown}" cannot be a hotkey's key: use a letter, a digit, F1–F24, Num0–Num9 or a named key such as Space or Home` };
  if (alone && !isFunctionKey(key)) return { problem: `"${key}" ${NO_MODIFIER}, or use F1–F24 alone` };
  return { hotkey: written(modifiers, key) };
}

// The other presets of the document with the same hotkey as `text` (in whatever form
// theirs is written), as { folder, preset }, in document order.
export function hotkeyClashes(root, folderId, presetId, text) {
  const mine = readHotkey(text).hotkey;
  if (!mine) return [];
  const others = [];
  for (const folder of listOf(root && root.folders)) {
    for (const preset of listOf(folder.presets)) {
      if (folder.id === folderId && preset.id === presetId) continue;
      if (typeof preset.hotkey === "string" && readHotkey(preset.hotkey).hotkey === mine) others.push({ folder, preset });
    }
  }
  return others;
}

// "Ctrl+Alt+1 is also the hotkey of "TV" in Office": the clash in words, "" for none.
export function clashText(hotkey, clashes) {
  if (clashes.length === 0) return "";
  const names = clashes.map(({ folder, preset }) => `"${textOf(preset.name)}" in ${textOf(folder.name)}`);
  return `${hotkey} is also the hotkey of ${names.join(" and ")}: only one of them can have it`;
}
