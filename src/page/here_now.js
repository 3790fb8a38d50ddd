// Which connected display a space's monitor stands for, and which space is here now,
// judged by the monitors connected: the service answers the same by the same rules.
import { listOf, textOf } from "./values.js";

// The hardware code of a Display ID of the form "<code>-DISPLAY<n>"; "" for any other text.
function hardwareCodeOf(id) {
  const match = /^(.+)-DISPLAY[0-9]+$/.exec(id);
  return match ? match[1] : "";
}

// The connected display whose ID or device name is `id`; else, when `id` has the form
// "<code>-DISPLAY<n>", the one connected display with that hardware code, so that a
// monitor on a renumbered output is still found. Null when none is, or when several
// have the code and none the ID.
export function connectedMonitor(id, connected) {
  const displays = listOf(connected);
  const named = displays.find((d) => textOf(d.id) === id || textOf(d.deviceName) === id);
  if (named) return named;
  const code = hardwareCodeOf(id);
  if (!code) return null;
  const sharing = displays.filter((d) => hardwareCodeOf(textOf(d.id)) === code);
  return sharing.length === 1 ? sharing[0] : null;
}

// The identities of the connected displays that have one, each once.
export function connectedIdentities(connected) {
  return Array.from(new Set(listOf(connected).map((d) => textOf(d.identity)).filter((i) => i !== "")));
}

// How many monitors make the space up; 0 when it is not here now.
function monitorsHere(space, connected) {
  const signature = listOf(space.signatureUUIDs).map(textOf);
  if (signature.length > 0) {
    const wanted = new Set(signature);
    const present = connectedIdentities(connected);
    return present.length === wanted.size && present.every((i) => wanted.has(i)) ? wanted.size : 0;
  }
  const shown = listOf(space.monitors).filter((m) => m.ignoredInSpace !== true);
  return shown.every((m) => connectedMonitor(textOf(m.id), connected)) ? shown.length : 0;
}

// The ID of the space that is here now, "" when none is. A space with a signature is here
// when exactly the monitors it names (by identity) are connected; any other, when it has
// at least one monitor not hidden in it and every such monitor is connected. Of several,
// the one with the most such monitors, the first in the document on a tie.
export function hereNowSpaceID(root, connected) {
  let best = "";
  let most = 0;
  for (const space of listOf(root && root.folders)) {
    const count = monitorsHere(space, connected);
    if (count > most) {
      most = count;
      best = textOf(space.id);
    }
  }
  return best;
}
