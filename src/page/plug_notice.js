// Tells a monitor plugged in or removed ("Portable Monitor connected") once, in the
// status line, as the service reports it. What the first state answer already holds
// happened before this page was open and is not told.

import { showToast } from "./status.js";

let lastTold = null;

// `plugged` is the state answer's member ({id, message}), absent until a monitor is
// plugged in or removed.
export function tellPlugged(plugged) {
  const id = typeof plugged?.id === "number" ? plugged.id : 0;
  const first = lastTold === null;
  if (id === lastTold) return;
  lastTold = id;
  if (!first && id !== 0 && typeof plugged.message === "string") showToast(plugged.message);
}
