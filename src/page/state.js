// The page's picture of the system: the last state answer, whose root is the page's
// copy of the document (dialogs change it in place and post it whole), and the
// revision it was taken from.
import { fetchState, postSave, errorOf } from "./api.js";
import { hereNowSpaceID } from "./here_now.js";
import { listOf, textOf } from "./values.js";
import { showToast } from "./status.js";

export let state = { root: { folders: [] }, connected: [], platform: "" };
// Until the first state answer the copy holds no spaces, and a save would replace the
// stored document with it; so nothing is saved or applied before then.
export let stateLoaded = false;
// The revision of the document that the copy was taken from, as the service named it;
// a save sends it back so that the service can refuse to overwrite a newer one.
export let stateETag = null;

// Told of every change of the state that is to be drawn; the page's start hands it the
// render, so that this module needs nothing that draws.
const listeners = [];

export function onStateChange(listener) {
  listeners.push(listener);
}

function announce() {
  for (const listener of listeners) listener();
}

export const CHANGED_ELSEWHERE =
  "Your change was not saved: the presets changed in another window. Here they are now; make the change again.";

// The page opened on the space that is here now, the selected one being another: that
// space is shown, and nothing is saved, until the selection changes. Opening the page
// writes nothing, and the user's own choice stays the stored one.
let openedOn = null;

function storedSelection(folders) {
  return folders.find((f) => f.id === state.root.selectedFolderID) || folders[0] || null;
}

export function selectedFolder() {
  const folders = listOf(state.root.folders);
  if (openedOn && openedOn.over === state.root.selectedFolderID) {
    const here = folders.find((f) => f.id === openedOn.id);
    if (here) return here;
  }
  return storedSelection(folders);
}

function openOnHereNow() {
  const here = hereNowSpaceID(state.root, state.connected);
  const stored = storedSelection(listOf(state.root.folders));
  if (here && stored && stored.id !== here) openedOn = { id: here, over: state.root.selectedFolderID };
}

// The names a command's "id:" may use without a warning: the connected displays' IDs
// and device names, and every ID the document remembers (aliases and monitors).
export function knownIds() {
  const ids = new Set();
  for (const d of listOf(state.connected)) {
    ids.add(textOf(d.id));
    ids.add(textOf(d.deviceName));
  }
  for (const f of listOf(state.root.folders)) {
    if (f.displayAliases && typeof f.displayAliases === "object") for (const key of Object.keys(f.displayAliases)) ids.add(key);
    for (const m of listOf(f.monitors)) ids.add(textOf(m.id));
  }
  return ids;
}

let stateRequests = 0;
// The saves under way, and how many have begun. A state answer asked for while one was
// under way may hold the document from before it, and taking it would put back what the
// save changed, under the revision the save answers with.
const savesUnderWay = new Set();
let savesBegun = 0;

async function savesEnded() {
  while (savesUnderWay.size > 0) await Promise.all(savesUnderWay);
}

// The latest request's loading, whose outcome an overtaken request gives.
let latestLoad = null;

// Fetches the state (the displays read afresh with `enumerate`) and draws it. Gives ""
// when it did (or a later request drew instead), else why not; without a usable answer
// nothing changes.
export function loadState(enumerate = false) {
  latestLoad = loadOnce(enumerate, ++stateRequests);
  return latestLoad;
}

async function loadOnce(enumerate, ticket) {
  // Answers may arrive out of order: only the latest request's is drawn, so an older
  // arrangement never replaces a newer one.
  const begun = savesBegun;
  const crossedSave = savesUnderWay.size > 0;
  const { answer, etag, problem } = await fetchState(enumerate);
  if (ticket !== stateRequests) return latestLoad;
  if (problem) return problem;
  if (crossedSave || savesUnderWay.size > 0 || begun !== savesBegun) {
    // Asked again once the saves have ended, so that the answer is of their document.
    await savesEnded();
    return ticket === stateRequests ? loadState(enumerate) : latestLoad;
  }
  state = answer;
  stateETag = etag;
  if (!stateLoaded) {
    stateLoaded = true;
    openOnHereNow();
    for (const control of document.querySelectorAll("[data-needs-state]")) control.disabled = false;
  }
  announce();
  return "";
}

// Gives whether a usable state answer came.
export async function refreshState() {
  return (await loadState()) === "";
}

// Posts the page's copy. Gives "saved", "clash" (another window saved first: the page
// now shows the presets as they are, and the copy is theirs) or "failed".
export async function saveRoot(toastMsg, clashMessage = CHANGED_ELSEWHERE) {
  if (!stateLoaded) return "failed";
  const posted = postSave(state.root, stateETag);
  const underWay = posted.finally(() => savesUnderWay.delete(underWay));
  savesUnderWay.add(underWay);
  savesBegun += 1;
  const result = await underWay;
  if (result === null || (result.answer === null && result.status !== 412)) {
    // The copy keeps the change for the next save; the page stays as it was.
    showToast("Could not save: no answer from Tessaview", "error");
    return "failed";
  }
  if (result.status === 412) {
    const problem = await loadState();
    showToast(problem ? `Your change was not saved: the presets changed in another window, and reading them failed: ${problem}` : clashMessage, "error");
    return problem ? "failed" : "clash";
  }
  // An ETag comes with every save that replaced the document, also when writing the file
  // failed: the copy is then that revision.
  if (result.etag) stateETag = result.etag;
  if (result.answer.ok === false) {
    showToast("Could not save: " + errorOf(result.answer), "error");
    announce();
    return "failed";
  }
  if (toastMsg) showToast(toastMsg);
  announce();
  return "saved";
}

export function selectSpace(id) {
  openedOn = null;
  state.root.selectedFolderID = id;
  return saveRoot();
}
