// Draws the page from the state: the connected displays, the spaces bar and the selected
// space with its monitors and preset rows. Never touches the dialog layer or the toast:
// its controls reach the dialogs and actions through actions.js.
import { withActions } from "./actions.js";
import { parseBadges } from "./badges.js";
import { checkCommand } from "./command_check.js";
import { el, glyph, pill } from "./dom.js";
import { drawArrangement } from "./drawing.js";
import { connectedMonitor, hereNowSpaceID } from "./here_now.js";
import { followQuestion } from "./keep.js";
import { isMarked } from "./marks.js";
import { tellPlugged } from "./plug_notice.js";
import { filterTextOf, presetFilter, wirePresetList } from "./preset_list.js";
import { knownIds, selectSpace, selectedFolder, state, stateLoaded } from "./state.js";
import { showNotice } from "./status.js";
import { matchOffer } from "./unknown_ids.js";
import { iconGlyph, listOf, textOf } from "./values.js";

const EMPTY_SPACE_HINT =
  "No presets in this space yet. Add the first one with \"+ Save current\" (the displays as they are now) " +
  "or \"+ Preset\" (a command you write).";
const FIRST_RUN = "Save the arrangement you have now, then make another and switch between them";

// How many preset rows a render draws; all but the first render's. A window shows only a
// few rows, so the first frame waits for no more (drawRowsInView), and the rest come just
// after it.
let rowLimit = Infinity;

// Draws only the rows that can be in view until `drawAllRows`.
export function drawRowsInView() {
  rowLimit = Math.max(4, Math.ceil(window.innerHeight / 40));
}

// Draws every row from now on, at once.
export function drawAllRows() {
  if (rowLimit === Infinity) return;
  rowLimit = Infinity;
  render();
}

export function render() {
  // Measured before anything changes, so that no layout of the new content is forced.
  const drawingWidth = arrangementWidth();
  const focused = document.activeElement;
  const focusKey = focused && focused.dataset ? focused.dataset.focusKey : undefined;
  renderConnected(drawingWidth);
  const folders = listOf(state.root.folders);
  document.getElementById("headerSub").textContent =
    folders.length > 1 ? "Monitor History & Room Presets (Windows)" : "Monitor History & Presets (Windows)";
  const selected = selectedFolder();
  renderSpacesBar(folders, selected);
  if (selected) renderSpaceDetail(selected);
  renderStateNotices();
  // The control that had the focus is drawn anew: the focus goes to its new self.
  if (focusKey !== undefined && !focused.isConnected) {
    const again = Array.from(document.querySelectorAll("[data-focus-key]")).find((n) => n.dataset.focusKey === focusKey);
    if (again) again.focus({ preventScroll: true });
  }
}

// What the service says about reverts and a presets file set aside: shown until dismissed;
// and the keep-or-revert question pending, whichever front end asked it.
function renderStateNotices() {
  followQuestion();
  if (stateLoaded) tellPlugged(state.plugged);
  const failed = textOf(state.revertFailed);
  if (failed) showNotice("Could not go back to the previous arrangement: " + failed, "error", true);
  const atStart = textOf(state.revertedAtStart);
  if (atStart) showNotice(atStart, "info", true);
  const switched = textOf(state.autoApplied);
  if (switched) showNotice(switched, "info", true);
  const setAside = textOf(state.presetsSetAside);
  if (setAside) showNotice(setAside, "error", true);
}

function renderConnected(drawingWidth) {
  const displays = listOf(state.connected);
  document.getElementById("connHeader").textContent = `CONNECTED TO THIS PC (${displays.length})`;
  renderArrangement(drawingWidth);
  const rows = displays.map((d) => {
    const off = d.enabled === false;
    return el("div", { class: "conn-row" },
      el("div", { class: "conn-name" },
        `${d.isBuiltIn === true ? "💻" : "🖥"} ${textOf(d.name)}`,
        d.isMain === true && pill("MAIN", "pill-main"),
        d.isMirrored === true && pill("MIRRORED", "pill-mirror"),
        off && pill("OFF", "pill-off")),
      el("div", { class: "conn-info" }, off ? "off" : `${textOf(d.resolution)} @ ${d.hz ?? ""}Hz`),
      el("details", { class: "conn-details" },
        el("summary", {}, "Details"),
        `Device ${textOf(d.deviceName)} · ID ${textOf(d.id)}`));
  });
  if (rows.length === 0) rows.push(el("div", { class: "conn-empty" }, "No external displays detected"));
  document.getElementById("connList").replaceChildren(...rows);
}

function arrangementWidth() {
  return document.getElementById("arrangement").clientWidth || 600;
}

let lastDrawingWidth = 0;

export function renderArrangement(width) {
  lastDrawingWidth = width;
  const displays = listOf(state.connected);
  const box = document.getElementById("arrangement");
  if (displays.length === 0) box.replaceChildren();
  else {
    // Reached by Tab, so that its words (each display's name, mode and place) are read out.
    const drawing = drawArrangement(displays, new Set(), width);
    drawing.setAttribute("tabindex", "0");
    box.replaceChildren(drawing);
  }
}

// A new window width gets a drawing of its own width.
export function redrawOnResize() {
  window.addEventListener("resize", () => requestAnimationFrame(() => {
    const width = arrangementWidth();
    if (width !== lastDrawingWidth) renderArrangement(width);
  }));
}

function renderSpacesBar(folders, selected) {
  const wrap = document.getElementById("spacesWrap");
  wrap.hidden = folders.length <= 1;
  if (wrap.hidden) {
    document.getElementById("spacesBar").replaceChildren();
    return;
  }
  const here = hereNowSpaceID(state.root, state.connected);
  const tabs = folders.map((f, i) => {
    const id = f.id;
    const chosen = f.id === selected.id;
    return el("button",
      { type: "button", class: "tab" + (chosen ? " selected" : ""), "aria-pressed": String(chosen),
        "data-focus-key": "tab:" + i, onclick: () => selectSpace(id) },
      `📁 ${textOf(f.name)}`,
      el("span", { class: "tab-count" }, String(listOf(f.presets).length)),
      here !== "" && f.id === here && pill("Here now", "pill-here"));
  });
  document.getElementById("spacesBar").replaceChildren(...tabs);
}

function renderSpaceDetail(folder) {
  const description = textOf(folder.description);
  // Until a preset has been applied, the page says where to begin.
  const firstRun = textOf(state.root.lastAppliedPresetID) === "";
  const head = el("div", { class: "space-head" },
    el("h2", {}, el("b", {}, textOf(folder.name)), ":"),
    description && el("span", { class: "muted" }, description),
    el("button", { type: "button", class: "small", "data-focus-key": "edit-space",
      onclick: () => withActions((a) => a.openEditSpaceModal()) },
      glyph("✎ "), "Edit Space"),
    el("button", { type: "button", class: "small" + (firstRun ? " primary" : ""), "data-focus-key": "save-current",
      onclick: () => withActions((a) => a.openSaveCurrentModal()) }, "+ Save current"),
    el("button", { type: "button", class: "small", "data-focus-key": "add-preset",
      onclick: () => withActions((a) => a.openNewPresetModal()) },
      "+ Preset"));

  const monitors = el("div", { class: "monitors" },
    el("span", { class: "monitors-label" }, "MONITORS IN SPACE:"),
    ...listOf(folder.monitors).map((m, i) => monitorChip(m, i, connectedMonitor(textOf(m.id), state.connected) !== null)),
    el("button", { type: "button", class: "small", "data-focus-key": "add-monitor",
      onclick: () => withActions((a) => a.openEditMonitorModal("")) },
      "+ Monitor"));

  const lastApplied = textOf(state.root.lastAppliedPresetID);
  const ids = knownIds();
  const presets = listOf(folder.presets).slice(0, rowLimit)
    .map((p, i) => presetRow(folder, p, i, lastApplied !== "" && p.id === lastApplied, ids));
  const lead = firstRun ? [el("p", { class: "first-run" }, FIRST_RUN)] : [];
  const offer = matchOffer(folder);
  const offered = offer ? [offer] : [];
  if (presets.length === 0) {
    document.getElementById("spaceDetail").replaceChildren(head, ...offered, monitors, ...lead,
      el("p", { class: "empty-hint" }, EMPTY_SPACE_HINT));
    return;
  }
  const list = el("div", { class: "preset-list" }, ...presets, el("p", { class: "filter-none", hidden: "" }, "No presets match the filter"));
  const filter = presetFilter(list);
  wirePresetList(list, folder);
  document.getElementById("spaceDetail").replaceChildren(head, ...offered, monitors, ...lead, filter, list);
}

function monitorChip(monitor, place, live) {
  const id = monitor.id;
  const hidden = monitor.ignoredInSpace === true;
  const note = textOf(monitor.note);
  const label = textOf(monitor.label);
  return el("button",
    { type: "button", class: "chip", title: live ? "Connected now" : "Not connected now", "data-focus-key": "monitor:" + place,
      onclick: () => withActions((a) => a.openEditMonitorModal(id)) },
    el("span", { class: "dot" + (live ? " live" : "") }),
    el("span", {}, `${hidden ? "🚫" : iconGlyph(monitor.icon)} `, el("b", {}, label)),
    note && el("span", { class: "muted" }, "· " + note),
    hidden && pill("HIDDEN", "pill-off"));
}

// The preset's hotkey, and whether the space switches to it by itself.
function switchingMarks(folder, preset) {
  const hotkey = textOf(preset.hotkey);
  return [
    hotkey && el("kbd", { class: "hotkey", title: "Hotkey" }, hotkey),
    folder.autoApply === preset.id &&
      el("span", { class: "pill pill-main", title: "Applied automatically when these monitors are connected" }, "AUTOMATIC"),
  ];
}

// What the program says of the preset's hotkey: taken by another program, or shared.
function hotkeyIssueLines(folder, preset) {
  return listOf(state.hotkeyIssues)
    .filter((issue) => issue && issue.spaceID === folder.id && issue.presetID === preset.id)
    .map((issue) => el("p", { class: "preset-warning hotkey-issue" }, "⚠ " + textOf(issue.message)));
}

function presetRow(folder, preset, place, active, ids) {
  const id = preset.id;
  const name = textOf(preset.name);
  const roles = parseBadges(folder, preset, state.connected, state.notConnectedNames);
  const badges = roles.map((b) =>
    el("span", { class: "badge" }, b.label && `${b.glyph} ${b.label}`, pill(b.role, b.class)));
  // A stored command that fails the check still loads and can be applied; the row says why.
  const problem = checkCommand(textOf(preset.command), ids, state.notConnectedNames)[0];
  const marked = isMarked(id);
  // The row is one tab stop, its buttons reached by pointer or through its menu.
  return el("div", { class: "preset" + (active ? " active" : "") + (marked ? " just-added" : ""), "data-preset-id": textOf(id),
    tabindex: "0", role: "group", "aria-label": name, "data-focus-key": "preset:" + textOf(id), "data-filter-text": filterTextOf(preset, roles),
    "aria-keyshortcuts": "Enter Shift+F10 Alt+ArrowUp Alt+ArrowDown" },
    el("div", { class: "preset-main" },
      el("div", { class: "preset-title" }, el("h3", {}, name), active && pill("ACTIVE", "pill-mirror"),
        ...switchingMarks(folder, preset)),
      textOf(preset.subtitle) && el("div", { class: "preset-sub" }, textOf(preset.subtitle)),
      problem && el("p", { class: "preset-warning" }, "⚠ " + problem.message),
      ...hotkeyIssueLines(folder, preset),
      el("div", { class: "badges" }, ...badges)),
    el("div", { class: "preset-actions" },
      el("button", { type: "button", "aria-label": `Preview ${name}`, "data-focus-key": "preview:" + place, tabindex: "-1",
        onclick: (event) => {
          // Read now: the event's current target is gone once the handler awaits.
          const opener = event.currentTarget;
          withActions((a) => a.previewPreset(preset, opener));
        } }, "Preview"),
      el("button",
        { type: "button", title: "Edit preset title & description", "aria-label": `Edit ${name}`,
          "data-focus-key": "edit-preset:" + place, tabindex: "-1", onclick: () => withActions((a) => a.openEditPresetModal(id)) }, "✎"),
      el("button", { type: "button", "aria-label": `Duplicate ${name}`, "data-focus-key": "duplicate:" + place, tabindex: "-1",
        onclick: () => withActions((a) => a.duplicatePreset(id)) }, "Duplicate"),
      el("button", { type: "button", class: "danger", "aria-label": `Delete ${name}`, "data-focus-key": "delete:" + place, tabindex: "-1",
        onclick: () => withActions((a) => a.confirmDeletePreset(id)) }, "Delete"),
      // Only the active preset's Apply stands out; on a first run, "+ Save current" does.
      el("button", { type: "button", class: active ? "primary" : "", "aria-label": `Apply ${name}`,
        "data-focus-key": "apply:" + place, tabindex: "-1", onclick: () => withActions((a) => a.applyPreset(preset)) }, "Apply")));
}
