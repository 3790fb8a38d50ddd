// The role badges of a preset row: what a switch command does, or which monitors a
// segment command uses and where each goes, from its segments' origins and "enabled:false"
// as the program reads them.
import { parseCommand } from "./command_syntax.js";
import { notConnectedLabel } from "./display_names.js";
import { connectedMonitor } from "./here_now.js";
import { iconGlyph, listOf, textOf } from "./values.js";

export const ROLE_CLASSES = {
  "MAIN": "pill-main",
  "MIRROR": "pill-mirror",
  "right of": "pill-extend",
  "left of": "pill-extend",
  "below": "pill-extend",
  "above": "pill-extend",
  "OFF": "pill-off",
};

// What each switch command does, as its row's one badge.
const SWITCH_BADGES = {
  "/clone": { role: "One picture", class: "pill-mirror" },
  "/extend": { role: "Extend all", class: "pill-extend" },
  "/internal": { role: "Laptop only", class: "pill-main" },
  "/external": { role: "Externals only", class: "pill-main" },
};

// Where a place lies from the main display's corner (0,0); the larger offset decides a
// diagonal place.
function placeFromMain(x, y) {
  if (Math.abs(x) >= Math.abs(y)) return x > 0 ? "right of" : "left of";
  return y > 0 ? "below" : "above";
}

function connectedName(id, connected) {
  const display = connectedMonitor(id, connected);
  return display ? textOf(display.name) : "";
}

// The badges of a preset of a space, in order: { label, glyph, role, class }. A switch
// command gives one badge, its label and glyph empty. A segment's members are the main
// display and its mirrors when the segment is the first one switched on at (0,0), the
// main display's corner, that names a display; "MIRROR" too in any later segment there; else where they lie
// from it. An ID that no monitor of the space names is labelled with the name of the
// connected display it stands for (`connected`, as the state lists them), else with the
// name the record of monitors seen knows for it, marked not connected (`seenNames`, the
// state's "notConnectedNames"), else with the ID itself; hidden monitors give no badge.
export function parseBadges(folder, preset, connected = [], seenNames = {}) {
  const monitors = listOf(folder && folder.monitors);
  const parsed = parseCommand(textOf(preset && preset.command));
  if (parsed.switchMode) return [{ label: "", glyph: "", ...SWITCH_BADGES[parsed.switchMode] }];
  const byId = new Map();
  for (const m of monitors) byId.set(m.id, m);
  const recordOf = (id) =>
    byId.get(id) || { label: connectedName(id, connected) || notConnectedLabel(id, seenNames) || id, icon: "display" };

  const segments = parsed.segments;
  const main = segments.findIndex((s) => !s.off && s.x === 0 && s.y === 0 && s.members.some((id) => id !== ""));
  const badges = [];
  segments.forEach((segment, number) => {
    const visible = segment.members.filter((id) => id !== "" && recordOf(id).ignoredInSpace !== true);
    visible.forEach((id, place) => {
      const record = recordOf(id);
      let role;
      if (segment.off) role = "OFF";
      else if (number === main && place === 0 && (visible.length === 1 || segments.length > 1)) role = "MAIN";
      else if (segment.x === 0 && segment.y === 0) role = "MIRROR";
      else role = placeFromMain(segment.x, segment.y);
      badges.push({ label: textOf(record.label), glyph: iconGlyph(record.icon), role, class: ROLE_CLASSES[role] });
    });
  });
  return badges;
}
