// How the page names a display the document names while it is not connected: by the
// name the record of monitors seen knows for it (the state's "notConnectedNames"),
// else by its ID as written.
import { isObject, textOf } from "./values.js";

// The record's name for `id`, or "".
function seenName(id, names) {
  return isObject(names) && Object.prototype.hasOwnProperty.call(names, id) ? textOf(names[id]) : "";
}

// "Desk Monitor (not connected)" for a monitor the record knows; "" for any other ID.
export function notConnectedLabel(id, names) {
  const name = seenName(id, names);
  return name ? `${name} (not connected)` : "";
}

// In a list of displays not connected: the record's name, else the ID.
export function notConnectedName(id, names) {
  return seenName(id, names) || id;
}
