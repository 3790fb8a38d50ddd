// The preset dialogs' hotkey field: the keys pressed in it are the hotkey, Backspace or
// "Clear" takes it away, and a hotkey that another preset has is said at once.
import { clashText, hotkeyClashes, hotkeyFromKey, readHotkey } from "./hotkeys.js";
import { el } from "./dom.js";
import { state } from "./state.js";

const HELP = "Press the keys together, such as Ctrl+Alt+1. Backspace clears it; Tab moves on.";

// Says what is wrong with the field's hotkey, or that another preset has it; nothing
// when neither.
function showHotkeyCheck(input, line, folderId, presetId) {
  const text = input.value;
  const read = text ? readHotkey(text) : { hotkey: "" };
  const clash = read.hotkey ? clashText(read.hotkey, hotkeyClashes(state.root, folderId, presetId, text)) : "";
  const problem = read.problem || clash;
  line.className = "command-check" + (problem ? " warning" : "");
  line.textContent = problem ? "⚠ " + problem : "";
}

// The field for the preset `presetId` of the space `folderId` (an ID no preset has yet
// for a new one), holding `value`.
export function hotkeyField(value, folderId, presetId) {
  const input = el("input", { type: "text", id: "pHotkey", readonly: "", autocomplete: "off",
    spellcheck: "false", placeholder: "None", "aria-describedby": "pHotkeyHelp pHotkeyCheck" });
  input.value = value;
  const line = el("div", { id: "pHotkeyCheck", class: "command-check", "aria-live": "polite" });
  const check = () => showHotkeyCheck(input, line, folderId, presetId);
  // A programmatic change fires no input event: the dialog learns of it this way.
  const set = (text) => {
    input.value = text;
    input.dispatchEvent(new Event("input", { bubbles: true }));
    check();
  };
  input.addEventListener("keydown", (event) => {
    const meaning = hotkeyFromKey(event);
    if (meaning === null) return;
    event.preventDefault();
    event.stopPropagation();
    if (meaning.hotkey) set(meaning.hotkey);
    else if (meaning.clear) set("");
    else if (meaning.problem) {
      line.className = "command-check error";
      line.textContent = "⚠ " + meaning.problem;
    } else {
      line.className = "command-check";
      line.textContent = meaning.held + "…";
    }
  });
  // Modifiers let go without a key: the line says again what holds for the field.
  input.addEventListener("keyup", (event) => {
    if (hotkeyFromKey(event)?.held !== undefined && line.textContent.endsWith("…")) check();
  });
  input.addEventListener("blur", () => {
    if (line.textContent.endsWith("…")) check();
  });
  const clear = el("button", { type: "button", id: "pHotkeyClear", class: "small", "aria-label": "Clear hotkey",
    onclick: () => {
      set("");
      input.focus();
    } }, "Clear");
  check();
  return el("div", { class: "field" }, el("label", { for: "pHotkey" }, "Hotkey"),
    el("div", { class: "hotkey-entry" }, input, clear),
    el("div", { id: "pHotkeyHelp", class: "muted hotkey-help" }, HELP), line);
}

// The hotkey in the open dialog's field: "" for none.
export function hotkeyFieldValue() {
  const input = document.getElementById("pHotkey");
  return input ? input.value.trim() : "";
}
