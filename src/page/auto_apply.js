// A space's automatic switch: the preset applied when the space's monitors are
// connected, chosen in the space dialog.
import { field } from "./modal.js";
import { el } from "./dom.js";
import { listOf, textOf } from "./values.js";

export const AUTO_APPLY_LABEL = "Apply automatically when these monitors are connected";

// The choice of the space's presets, or none; a switch naming no preset of the space
// shows as none.
export function autoApplyField(folder) {
  const presets = listOf(folder.presets);
  const select = el("select", { id: "spAutoApply" },
    el("option", { value: "" }, "None"),
    ...presets.map((p) => el("option", { value: textOf(p.id) }, textOf(p.name) || textOf(p.id))));
  select.value = presets.some((p) => p.id === folder.autoApply) ? folder.autoApply : "";
  return field(AUTO_APPLY_LABEL, select);
}

// Takes the open space dialog's choice into the space.
export function saveAutoApply(folder) {
  const select = document.getElementById("spAutoApply");
  if (!select) return;
  if (select.value) folder.autoApply = select.value;
  else delete folder.autoApply;
}

// After the preset `presetId` left the space: a switch to it goes too, unless another
// preset of the space still has that ID.
export function forgetAutoApply(folder, presetId) {
  if (!folder || folder.autoApply !== presetId) return;
  if (!listOf(folder.presets).some((p) => p.id === presetId)) delete folder.autoApply;
}
