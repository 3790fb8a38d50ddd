// "Match to my displays": pairs each ID of a space that this PC does not know with a
// connected display, shows what the space's presets become, and saves the space so
// rewritten. The service reads and rewrites the commands (/api/match); the page saves
// the space it shows through its ordinary save, with its revision check.
import { errorOf, postJSON } from "./api.js";
import { parseBadges } from "./badges.js";
import { dialogSpace } from "./dialogs.js";
import { el, pill } from "./dom.js";
import { buttonRow, cancelButton, field, modalTitle, openModal, primaryButton, saveFromDialog } from "./modal.js";
import { state } from "./state.js";
import { showToast } from "./status.js";
import { listOf, textOf } from "./values.js";

const INTRO =
  "Pair each display this space names with one connected to this PC. Every preset of the space, its monitors and their names are rewritten for the pairs you choose; an ID left as it is stays as written.";

// The space as the pairs make it, and its unknown IDs with a suggestion each.
async function matched(spaceID, pairs) {
  const result = await postJSON("/api/match", { spaceID, pairs });
  if (result === null || result.answer === null) return { problem: "no answer from Tessaview" };
  if (result.answer.ok !== true) return { problem: errorOf(result.answer) };
  return { space: result.answer.space, unknown: listOf(result.answer.unknown) };
}

// What the space calls an ID: its monitor's label, else its alias, else nothing.
function spaceName(folder, id) {
  const monitor = listOf(folder.monitors).find((m) => textOf(m.id) === id);
  if (monitor && textOf(monitor.label)) return textOf(monitor.label);
  const aliases = folder.displayAliases;
  return aliases && typeof aliases === "object" ? textOf(aliases[id]) : "";
}

function previewOf(space) {
  return listOf(space.presets).map((preset) =>
    el("div", { class: "match-preset" },
      el("b", {}, textOf(preset.name)),
      el("div", { class: "badges" }, ...parseBadges(space, preset, state.connected, state.notConnectedNames).map((b) =>
        el("span", { class: "badge" }, `${b.glyph} ${b.label}`, pill(b.role, b.class)))),
      el("code", { class: "match-command" }, textOf(preset.command))));
}

export async function openMatchDialog(spaceID) {
  const offered = await matched(spaceID, {});
  if (offered.problem) return showToast("Could not match the displays: " + offered.problem, "error");
  const folder = dialogSpace(spaceID);
  if (!folder) return;
  const displays = listOf(state.connected);
  const choices = offered.unknown.map((unknown, i) => {
    const id = textOf(unknown.id);
    const select = el("select", { id: `matchChoice${i}`, "data-unknown-id": id },
      el("option", { value: "" }, "Leave as it is"),
      ...displays.map((d) => el("option", { value: textOf(d.id) }, `${textOf(d.name)} (${textOf(d.id)})`)));
    select.value = textOf(unknown.suggestion);
    const name = spaceName(folder, id);
    return { id, select, label: name ? `${name} (${id})` : id };
  });
  const pairs = () => Object.fromEntries(choices.filter((c) => c.select.value).map((c) => [c.id, c.select.value]));

  const preview = el("div", { class: "match-preview", id: "matchPreview", "aria-live": "polite" });
  // The space as the choices make it now; null while they cannot be written.
  let shown = null;
  let asked = 0;
  const showPreview = async () => {
    const mine = ++asked;
    const answer = await matched(spaceID, pairs());
    if (mine !== asked) return shown;
    shown = answer.problem ? null : answer.space;
    preview.replaceChildren(...(shown ? previewOf(shown) : [el("p", { class: "danger" }, "⚠ " + answer.problem)]));
    return shown;
  };
  for (const choice of choices) choice.select.addEventListener("change", showPreview);

  const save = async () => {
    const space = await showPreview();
    if (!space) return;
    const target = dialogSpace(spaceID);
    if (!target) return;
    const folders = state.root.folders;
    folders[folders.indexOf(target)] = space;
    await saveFromDialog(`Matched ${textOf(space.name)} to this PC's displays`);
  };
  openModal(
    modalTitle("Match to my displays"),
    el("p", { class: "muted" }, INTRO),
    ...choices.map((c) => field(c.label, c.select)),
    el("h3", {}, "Preview"),
    preview,
    buttonRow(null, cancelButton(), primaryButton("Match", save)));
  showPreview();
}
