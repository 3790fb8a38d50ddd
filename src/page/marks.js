// The mark on a preset just added or duplicated, which outlives the renders that come
// while it shows.

// The preset just added or duplicated, marked for a moment, in whatever render comes.
let markedPreset = null;
const MARK_MS = 2500;

function rowOf(id) {
  return Array.from(document.querySelectorAll("#spaceDetail .preset")).find((r) => r.dataset.presetId === id);
}

// Scrolls a new preset's row into view and marks it for a moment.
export function markNewPreset(id) {
  const row = rowOf(id);
  if (!row) return;
  markedPreset = id;
  row.classList.add("just-added");
  // The middle of the window: clear of the toast at its bottom.
  row.scrollIntoView({ block: "center" });
  setTimeout(() => {
    if (markedPreset !== id) return;
    markedPreset = null;
    const now = rowOf(id);
    if (now) now.classList.remove("just-added");
  }, MARK_MS);
}

export function isMarked(id) {
  return markedPreset !== null && id === markedPreset;
}
