// The dialogs and the actions of the page's controls. The first render needs none of
// them, so their modules are fetched only once it is drawn (app.js asks right after it),
// or at the first press of a control if that comes sooner. Either way they are loaded and
// set up once, and every control waits for the same loading.

let loading = null;

async function load() {
  const [modal, dialogs, outside, presets, settings, match] = await Promise.all([
    import("./modal.js"), import("./dialogs.js"), import("./outside.js"), import("./presets.js"), import("./settings.js"),
    import("./match.js"),
  ]);
  modal.setUpModalLayer();
  presets.setUpPreview();
  return Object.freeze({ ...modal, ...dialogs, ...outside, ...presets, ...settings, ...match });
}

// Gives the functions of the dialog and action modules, once loaded and set up.
export function actions() {
  if (!loading) {
    loading = load();
    // A fetch that failed (the program away for a moment) is tried again at the next press.
    loading.catch(() => (loading = null));
  }
  return loading;
}

// Runs `use(actions)` once they are there, for a control's handler.
export function withActions(use) {
  return actions().then(use);
}
