// Preset rows' actions: applying (with keep-or-revert), the preview, and the dialogs that
// add, edit, duplicate and delete presets, with the command checked as it is written.
import { errorOf, fetchCapture, planOf, postApply, postKeep } from "./api.js";
import { afterQuestion } from "./keep.js";
import { arrangementEditor } from "./arrangement_editor.js";
import { writeCommand, modelFromDisplays } from "./arrangement_model.js";
import { checkCommand } from "./command_check.js";
import { notConnectedName } from "./display_names.js";
import { drawArrangement } from "./drawing.js";
import { forgetAutoApply } from "./auto_apply.js";
import { hotkeyField, hotkeyFieldValue } from "./hotkey_field.js";
import { dialogSpace, selectedSpaceId } from "./dialogs.js";
import { buttonRow, cancelButton, closeModal, confirmRemoval, dialogBaseline, field, fieldValue, keepBaseline, modalTitle, openModal, primaryButton, removalQuestion, saveFromDialog, textInput } from "./modal.js";
import { el } from "./dom.js";
import { markNewPreset } from "./marks.js";
import { knownIds, refreshState, saveRoot, selectedFolder, state, stateLoaded } from "./state.js";
import { showToast } from "./status.js";
import { isObject, listOf, textOf } from "./values.js";

// "Try it" is undone after this many seconds unless the user keeps it.
const REVERT_SECONDS = 15;
// Windows' own names of the display switch's modes.
const SWITCH_NAMES = {
  "/clone": "Duplicate",
  "/extend": "Extend",
  "/internal": "PC screen only",
  "/external": "Second screen only",
};
const PRESET_ICONS = [
  { value: "rectangle.split.2x1.fill", text: "Side by side" },
  { value: "rectangle.on.rectangle.circle.fill", text: "Mirrored" },
  { value: "display", text: "🖥 One display" },
  { value: "tv.fill", text: "📺 TV" },
  { value: "laptopcomputer", text: "💻 Laptop screen" },
];

// `tryOut` asks to keep whatever changes; otherwise the service asks when the change can
// leave a screen unreadable. `after` runs once the question, if any, is answered. The
// question itself comes with the state (keep.js).
export async function applyCommand(presetId, command, label, { tryOut = false, after = null } = {}) {
  if (!stateLoaded) return;
  showToast(`Applying ${label}...`, "progress");
  const result = await postApply(tryOut ? { presetId, command, revertAfter: REVERT_SECONDS } :
    { presetId, command, askToKeep: true });
  if (result === null || result.answer === null) {
    showToast(`Could not apply ${label}: no answer from Tessaview`, "error");
    return;
  }
  const failed = result.answer.ok === false;
  // Without a fresh state the action ends here, "Applying..." still showing.
  if (!(await refreshState())) return;
  if (failed) {
    // A command that failed may have changed some displays: they go back at once.
    if (isObject(state.keepQuestion)) {
      await postKeep(false);
      await refreshState();
    }
    showToast(`Could not apply ${label}: ${errorOf(result.answer)}`, "error");
    if (after) after();
    return;
  }
  const missing = listOf(result.answer.notConnected).map((id) => notConnectedName(textOf(id), state.notConnectedNames));
  if (missing.length > 0) showToast(`Applied ${label}, but not connected: ${missing.join(", ")}`, "warning");
  else showToast(`Applied: ${label}`);
  if (after) afterQuestion(after);
}

// The preset as the page's copy holds it when the button is pressed: an edit saved
// a moment ago counts even before the page is drawn again.
export function applyPreset(preset) {
  return applyCommand(preset.id, textOf(preset.command), textOf(preset.name));
}

export function applyQuickWin(cmd) {
  return applyCommand("", cmd, cmd === "@win:clone" ? "Mirror All Displays" : "Extend All Displays");
}

// ---- Preview ----

// The control whose preview is open; it gets the focus back when the preview closes.
let previewOpener = null;

export async function previewPreset(preset, opener) {
  const name = textOf(preset.name);
  const { plan, problem } = await planOf(textOf(preset.command));
  if (!plan) return showToast(`Could not preview ${name}: ${problem}`, "error");
  const box = document.getElementById("previewPopover");
  const width = Math.min(460, window.innerWidth - 24);
  const content = [el("h2", { id: "previewTitle" }, "Preview: " + name)];
  const mode = textOf(plan.switch);
  if (mode) {
    content.push(el("p", {}, `Runs the Windows display switch: ${SWITCH_NAMES[mode] || mode} (DisplaySwitch.exe ${mode}). ` +
      "Windows decides where each display goes."));
  } else {
    if (plan.extendFirst === true) content.push(el("p", {}, "Runs the Windows display switch's Extend first."));
    const touched = new Set(listOf(plan.changes).map((c) => c.id));
    const result = listOf(plan.result);
    if (result.length > 0) content.push(drawArrangement(result, touched, width - 30));
    if (touched.size === 0 && listOf(plan.errors).length === 0) content.push(el("p", {}, "Nothing would change."));
  }
  const unmatched = listOf(plan.unmatched).map((id) => notConnectedName(textOf(id), state.notConnectedNames));
  if (unmatched.length > 0) content.push(el("p", {}, "No display connected for: " + unmatched.join(", ")));
  for (const error of listOf(plan.errors)) content.push(el("p", { class: "danger" }, "⚠ Would fail: " + textOf(error)));
  box.replaceChildren(...content);
  box.style.width = width + "px";
  if (!box.matches(":popover-open")) box.showPopover();
  // Below the control, or above it where the window has no room below.
  const at = opener.getBoundingClientRect();
  const height = box.offsetHeight;
  const below = at.bottom + 6 + height <= window.innerHeight;
  box.style.top = Math.max(6, below ? at.bottom + 6 : at.top - 6 - height) + "px";
  box.style.left = Math.max(6, Math.min(at.right - width, window.innerWidth - width - 6)) + "px";
  previewOpener = opener;
  box.focus();
}

export function setUpPreview() {
  const box = document.getElementById("previewPopover");
  box.addEventListener("toggle", (event) => {
    if (event.newState !== "closed") return;
    const opener = previewOpener;
    previewOpener = null;
    // Only a focus left in the preview, or lost with it, goes back to the opener.
    const lost = document.activeElement === document.body || box.contains(document.activeElement);
    if (lost && opener && opener.isConnected) opener.focus();
  });
}

// ---- The command field ----

// The command field's check line: the first error, else the first warning, with the
// command shown and the wrong part marked. Gives that problem, or undefined.
function showCommandCheck(input, line) {
  const problems = checkCommand(input.value, knownIds(), state.notConnectedNames);
  const problem = problems.find((p) => p.level === "error") || problems[0];
  input.setAttribute("aria-invalid", String(Boolean(problem && problem.level === "error")));
  if (!problem) {
    line.replaceChildren();
    line.className = "command-check";
    return undefined;
  }
  const text = input.value;
  const pointed = problem.end > problem.start ?
    [el("code", {}, text.slice(0, problem.start), el("mark", {}, text.slice(problem.start, problem.end)),
      text.slice(problem.end)), " "] : [];
  line.className = "command-check " + problem.level;
  line.replaceChildren(...pointed, el("span", { class: "command-message" }, (problem.level === "error" ? "⚠ " : "") + problem.message));
  return problem;
}

// A command input with its check line, checked as it is typed.
function commandField(input) {
  const line = el("div", { id: "pCmdCheck", class: "command-check", "aria-live": "polite" });
  input.setAttribute("aria-describedby", "pCmdCheck");
  input.addEventListener("input", () => showCommandCheck(input, line));
  if (input.value) showCommandCheck(input, line);
  return field("Command", input, line);
}

// On save: false, with the wrong part selected, when the command has an error.
function commandIsSound() {
  const input = document.getElementById("pCmd");
  const line = document.getElementById("pCmdCheck");
  if (!input || !line || input.readOnly) return true;
  const problem = showCommandCheck(input, line);
  if (!problem || problem.level !== "error") return true;
  input.focus();
  if (problem.end > problem.start) input.setSelectionRange(problem.start, problem.end);
  return false;
}

// ---- Preset dialogs ----

// The command's part of a preset dialog: for an arrangement of displays, the editor with
// the command read-only beneath it and "Try it"; else the command field to write in.
// `reopen(command)` shows the dialog again as it was, after "Try it".
function commandPart(command, reopen) {
  const input = el("textarea", { id: "pCmd", class: "command", rows: "3", spellcheck: "false" });
  input.value = command;
  const editor = arrangementEditor(command, listOf(state.connected), input);
  if (!editor) return { parts: [commandField(textInput("pCmd", command, "displayplacer \"id:… origin:(0,0)\" or @win:extend"))], tryIt: null };
  const tryIt = el("button", { type: "button", id: "tryItBtn" }, "Try it");
  tryIt.addEventListener("click", () => {
    if (!commandIsSound()) return;
    const tried = input.value;
    const fields = { name: fieldValue("pName"), subtitle: fieldValue("pSub"), icon: fieldValue("pIcon"),
      hotkey: hotkeyFieldValue(), baseline: dialogBaseline() };
    closeModal();
    applyCommand("", tried, "the drawn arrangement", { tryOut: true, after: () => reopen(tried, fields) });
  });
  return { parts: [editor.element, commandField(input)], tryIt };
}

// What the preset dialogs start from when reopened after "Try it".
function filled(fields, key, fallback) {
  return fields && typeof fields[key] === "string" ? fields[key] : fallback;
}

export function openEditPresetModal(presetId, command = null, fields = null) {
  const folder = selectedFolder();
  const preset = folder && listOf(folder.presets).find((p) => p.id === presetId);
  if (!preset) return;
  const { parts, tryIt } = commandPart(command === null ? textOf(preset.command) : command,
    (tried, kept) => openEditPresetModal(presetId, tried, kept));
  openModal(
    modalTitle("Edit Preset Title & Description"),
    field("Preset Title", textInput("pName", filled(fields, "name", textOf(preset.name)))),
    field("Description Text (Subtitle)", textInput("pSub", filled(fields, "subtitle", textOf(preset.subtitle)))),
    hotkeyField(filled(fields, "hotkey", textOf(preset.hotkey)), folder.id, presetId),
    ...parts,
    buttonRow(tryIt, cancelButton(), primaryButton("Save Changes", () => savePresetEdit(presetId, folder.id))));
  keepBaseline(fields && fields.baseline);
}

export function savePresetEdit(id, folderId = selectedSpaceId()) {
  const folder = dialogSpace(folderId);
  const preset = folder && listOf(folder.presets).find((p) => p.id === id);
  if (!folder) return;
  if (!preset) return showToast("Not saved: this preset was removed in another window", "error");
  const name = fieldValue("pName");
  const command = fieldValue("pCmd");
  // An emptied command keeps the one the preset has.
  if (command && !commandIsSound()) return;
  if (name) preset.name = name;
  preset.subtitle = fieldValue("pSub");
  if (command) preset.command = command;
  setHotkey(preset, hotkeyFieldValue());
  return saveFromDialog("Updated preset: " + textOf(preset.name));
}

// A preset without a hotkey has no member for it, as the service writes it.
function setHotkey(preset, hotkey) {
  if (hotkey) preset.hotkey = hotkey;
  else delete preset.hotkey;
}

// A preset ID that no preset of the document has: the space's ID and the name's, as the
// new-space template makes them, then "-2", "-3"... where that is taken.
function freePresetId(folder, name) {
  const used = new Set(listOf(state.root.folders).flatMap((f) => listOf(f.presets).map((p) => p.id)));
  const id = `${folder.id}-${name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "") || "preset"}`;
  let free = id;
  for (let n = 2; used.has(free); n += 1) free = `${id}-${n}`;
  return free;
}

// The new-preset dialog: with a captured command shown read-only, or the editor started
// from the displays as they are (the command field when none is connected).
export function openNewPresetModal(name = "", captured = "", command = null, fields = null) {
  const folderId = selectedSpaceId();
  const icon = el("select", { id: "pIcon" },
    ...PRESET_ICONS.map((option) => el("option", { value: option.value }, option.text)));
  icon.value = filled(fields, "icon", icon.value);
  let parts;
  let tryIt = null;
  if (captured) {
    const shown = el("textarea", { id: "pCmd", class: "command", rows: "3", readonly: "" });
    shown.value = captured;
    parts = [field("Command", shown)];
  } else {
    const start = command !== null ? command : listOf(state.connected).length ? writeCommand(modelFromDisplays(state.connected)) : "";
    ({ parts, tryIt } = commandPart(start, (tried, kept) => openNewPresetModal("", "", tried, kept)));
  }
  openModal(
    modalTitle(captured ? "Save Current Arrangement as a Preset" : "Add Preset"),
    field("Preset Title", textInput("pName", filled(fields, "name", name))),
    field("Description Text (Subtitle)", textInput("pSub", filled(fields, "subtitle", ""))),
    field("Icon", icon),
    hotkeyField(filled(fields, "hotkey", ""), folderId, ""),
    ...parts,
    buttonRow(tryIt, cancelButton(), primaryButton("Add Preset", () => addPreset(folderId))));
  keepBaseline(fields && fields.baseline);
}

export async function openSaveCurrentModal() {
  const answer = await fetchCapture();
  if (!isObject(answer)) {
    showToast("Could not read the displays: no answer from Tessaview", "error");
  } else if (answer.ok === true) {
    openNewPresetModal(textOf(answer.name), textOf(answer.command));
  } else {
    openModal(modalTitle("Save Current Arrangement as a Preset"),
      el("p", {}, "The displays as they are cannot be saved as a preset: " + errorOf(answer)),
      buttonRow(null, cancelButton("Close")));
  }
}

export async function addPreset(folderId = selectedSpaceId()) {
  if (!stateLoaded) return;
  const name = fieldValue("pName");
  // A preset needs a title: the dialog stays open at what is missing.
  if (!name) return document.getElementById("pName").focus();
  const folder = dialogSpace(folderId);
  if (!folder) return;
  if (!commandIsSound()) return;
  const command = fieldValue("pCmd");
  const id = freePresetId(folder, name);
  folder.presets = listOf(folder.presets);
  const added = { id, name, subtitle: fieldValue("pSub"), icon: fieldValue("pIcon"), command };
  setHotkey(added, hotkeyFieldValue());
  folder.presets.push(added);
  if ((await saveFromDialog("Added preset: " + name)) === "saved") markNewPreset(id);
}

export async function duplicatePreset(id) {
  const folder = selectedFolder();
  const presets = listOf(folder && folder.presets);
  const at = presets.findIndex((p) => p.id === id);
  if (at < 0 || !stateLoaded) return;
  const name = `${textOf(presets[at].name)} (copy)`;
  const copyId = freePresetId(folder, name);
  // The copy has no hotkey: two presets cannot both be pressed with one.
  const copy = { ...presets[at], id: copyId, name };
  delete copy.hotkey;
  presets.splice(at + 1, 0, copy);
  folder.presets = presets;
  if ((await saveRoot("Duplicated preset: " + textOf(presets[at].name))) === "saved") markNewPreset(copyId);
}

export function confirmDeletePreset(id) {
  const folder = selectedFolder();
  const preset = listOf(folder && folder.presets).find((p) => p.id === id);
  if (preset) confirmRemoval(removalQuestion("preset", "presets", [textOf(preset.name) || id]), () => deletePreset(id));
}

export function deletePreset(id) {
  const folder = selectedFolder();
  const presets = listOf(folder && folder.presets);
  const at = presets.findIndex((p) => p.id === id);
  if (at < 0) return;
  const [gone] = presets.splice(at, 1);
  folder.presets = presets;
  // The record would otherwise mark a later preset that gets this ID again.
  const stillThere = listOf(state.root.folders).some((f) => listOf(f.presets).some((p) => p.id === id));
  if (state.root.lastAppliedPresetID === id && !stillThere) delete state.root.lastAppliedPresetID;
  forgetAutoApply(folder, id);
  closeModal();
  return saveRoot("Removed preset: " + textOf(gone.name));
}
