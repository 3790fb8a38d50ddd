// The offer to match a space whose IDs this PC does not know (a space written on another
// PC, or the example space the presets file starts with) to the displays connected: its
// presets leave such displays out, so they change nothing until matched.
import { withActions } from "./actions.js";
import { el } from "./dom.js";
import { state } from "./state.js";
import { isObject, listOf, textOf } from "./values.js";

const STARTER_TEXT =
  "This is the example space the presets start with: its presets name made-up displays, so they change nothing on this PC. Match them to your displays to use them.";

// The IDs of the space that name no display this PC knows, as the service found them.
export function unknownIdsOf(folder) {
  const all = state.unknownIDs;
  return isObject(all) && folder ? listOf(all[folder.id]).map(textOf) : [];
}

// The banner (the unchanged example space) or line that offers "Match to my displays"
// for the space; null when all its IDs are known.
export function matchOffer(folder) {
  const unknown = unknownIdsOf(folder);
  if (unknown.length === 0) return null;
  const starter = state.fixedStarter === true;
  const text = starter ? STARTER_TEXT
    : `This space names displays this PC does not know (${unknown.join(", ")}); its presets leave them out.`;
  return el("div", { class: starter ? "match-offer match-banner" : "match-offer", role: "note" },
    el("span", {}, text),
    el("button", { type: "button", class: "small primary", "data-focus-key": "match-displays",
      onclick: () => withActions((a) => a.openMatchDialog(folder.id)) }, "Match to my displays"));
}
