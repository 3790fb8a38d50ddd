// The role badges of a preset row: which monitors a command uses and in which role, read
// from the order of its quoted segments, their origins' x and "enabled:false" alone.
import { notConnectedLabel } from "./display_names.js";
import { connectedMonitor } from "./here_now.js";
import { iconGlyph, listOf, textOf } from "./values.js";

export const ROLE_CLASSES = {
  "MAIN": "pill-main",
  "MIRROR": "pill-mirror",
  "EXTEND": "pill-extend",
  "EXT LEFT": "pill-extend",
  "OFF": "pill-off",
};

// The quoted segments of a command: the text between a double quote and the next one,
// where that text is not empty. A quote followed by a quote, or one left open, opens no
// segment, and the search goes on from the next character.
export function findSegments(command) {
  return Array.from(command.matchAll(/"([^"]+)"/g), (match) => match[1]);
}

// The x of an origin token: the token without "origin:(" and its last character, up to
// the first comma. Empty gives 0; a field that does not begin with an integer gives NaN,
// which is neither 0 nor below it.
export function originX(token) {
  const inner = Array.from(token.slice("origin:(".length)).slice(0, -1).join("");
  const first = inner.split(",")[0];
  if (first === "") return 0;
  const number = /^[+-]?[0-9]+/.exec(first);
  return number ? Number(number[0]) : NaN;
}

function connectedName(id, connected) {
  const display = connectedMonitor(id, connected);
  return display ? textOf(display.name) : "";
}

function badgeRole(off, segment, segmentCount, x, place, visibleCount) {
  if (off) return "OFF";
  if (segment === 0 && x === 0 && place === 0 && (visibleCount === 1 || segmentCount > 1)) return "MAIN";
  if (segment === 0 && x === 0) return "MIRROR";
  if (x < 0) return "EXT LEFT";
  return "EXTEND";
}

// The badges of a preset of a space, in order: { label, glyph, role, class }. An ID that
// no monitor of the space names is labelled with the name of the connected display it
// stands for (`connected`, as the state lists them), else with the name the record of
// monitors seen knows for it, marked not connected (`seenNames`, the state's
// "notConnectedNames"), else with the ID itself.
export function parseBadges(folder, preset, connected = [], seenNames = {}) {
  const monitors = listOf(folder && folder.monitors);
  const command = textOf(preset && preset.command);
  if (command === "@win:external") {
    const tv = monitors.find((m) => m.icon === "tv.fill");
    return [{ label: tv ? textOf(tv.label) : "TV (KVM)", glyph: "📺", role: "MAIN", class: "pill-main" }];
  }
  const byId = new Map();
  for (const m of monitors) byId.set(m.id, m);
  const recordOf = (id) =>
    byId.get(id) || { label: connectedName(id, connected) || notConnectedLabel(id, seenNames) || id, icon: "display" };

  const segments = findSegments(command);
  const badges = [];
  segments.forEach((segment, number) => {
    const off = segment.includes("enabled:false");
    const tokens = segment.split(/\s+/).filter((t) => t !== "");
    let idList = "";
    let x = 0;
    for (const token of tokens) {
      if (token.startsWith("id:")) idList = token.slice(3);
      if (token.startsWith("origin:(")) x = originX(token);
    }
    const visible = idList.split("+").filter((id) => id !== "" && recordOf(id).ignoredInSpace !== true);
    visible.forEach((id, place) => {
      const record = recordOf(id);
      const role = badgeRole(off, number, segments.length, x, place, visible.length);
      badges.push({ label: textOf(record.label), glyph: iconGlyph(record.icon), role, class: ROLE_CLASSES[role] });
    });
  });
  return badges;
}
