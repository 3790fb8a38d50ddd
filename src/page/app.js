// The page's start: wires the header's controls, draws the first state, then loads the
// dialogs and actions, follows the program's changes as they happen, and puts the
// functions that scripts and tests call into the global scope.
import { actions, withActions } from "./actions.js";
import { DEFAULT_DOWNLOAD_URL, NEW_ISSUE_URL, PAGE_VERSION, UPDATE_MANIFEST_URL, watchChanges } from "./api.js";
import { parseBadges } from "./badges.js";
import { checkCommand } from "./command_check.js";
import { drawArrangement, layoutArrangement } from "./drawing.js";
import { setUpKeepDialog } from "./keep.js";
import { setUpFilterKey } from "./preset_list.js";
import { drawAllRows, drawRowsInView, redrawOnResize, render, renderArrangement } from "./render.js";
import {
  loadState, onStateChange, refreshState, saveRoot, selectSpace, selectedFolder, state, stateETag, stateLoaded,
} from "./state.js";
import { setUpToast, showReachable, showToast } from "./status.js";

async function refreshDisplays() {
  const problem = await loadState(true);
  if (problem) showToast("Could not refresh displays: " + problem, "error");
  else showToast("Displays refreshed");
}

// The revision and display count last drawn; an event naming others brings the state
// again. So does the first event after a reconnection: the program may have restarted,
// and its count of display changes with it.
let seenDisplays = null;
let seenQuestion = null;
let connections = 0;
let wasReachable = true;

function followChanges() {
  watchChanges(({ revision, displays, question }, first) => {
    if (first) connections += 1;
    const compare = () => {
      // The state's ETag is "<revision>.<n>".
      const drawn = (stateETag || "").startsWith(`"${revision}.`) && (seenDisplays === null || displays === seenDisplays) &&
        (seenQuestion === null || (question ?? 0) === seenQuestion);
      seenDisplays = displays;
      seenQuestion = question ?? 0;
      if (!drawn || (first && connections > 1)) refreshState();
    };
    // Before the first state has come, its request is still under way: what it
    // brings is compared with the news then, rather than asked for twice.
    if (stateLoaded) compare();
    else firstLoad.then(compare);
  }, (reachable) => {
    // Back after a break: whatever changed meanwhile is drawn.
    if (reachable && !wasReachable) {
      refreshState();
      if (!window.pageReady) offerActions();
    }
    wasReachable = reachable;
    showReachable(reachable);
  }, () => {
    // No stream tells of changes meanwhile: the state is read instead.
    if (wasReachable) refreshState();
  });
}

// What the first render's modules offer, reachable at once.
Object.assign(window, {
  PAGE_VERSION, UPDATE_MANIFEST_URL, DEFAULT_DOWNLOAD_URL, NEW_ISSUE_URL,
  refreshState, saveRoot, showToast, selectedFolder, render, renderArrangement, selectSpace, parseBadges,
  checkCommand, drawArrangement, layoutArrangement,
});
// The state as it is now, read through the module that holds it.
const liveState = { state: () => state, stateLoaded: () => stateLoaded, stateETag: () => stateETag };
for (const [name, get] of Object.entries(liveState)) Object.defineProperty(window, name, { get, configurable: true });

// The dialogs' and actions' functions that scripts and tests call. Until their modules
// are there, each name stands for a function that loads them and then calls it through
// (giving a promise); once loaded the names are the functions themselves, and the page is
// ready, which `pageReady` and the "tessaview-ready" mark say.
const ACTION_NAMES = [
  "applyCommand", "applyQuickWin", "applyPreset", "closeModal", "openModal", "openEditSpaceModal", "saveSpaceEdit",
  "keepOnlyThisSpace", "openNewSpaceModal", "createNewSpace", "spaceIdFromName", "openEditMonitorModal",
  "saveMonitorEdit", "deleteMonitor", "openEditPresetModal", "savePresetEdit", "openNewPresetModal",
  "openSaveCurrentModal", "addPreset", "duplicatePreset", "deletePreset", "openUpdateModal", "openBugModal",
  "submitWindowsBug", "openSettingsModal",
];
for (const name of ACTION_NAMES) window[name] = (...args) => withActions((a) => a[name](...args));

async function offerActions() {
  let a;
  try {
    a = await actions();
  } catch (e) {
    // The program was away: the stream's reconnection asks again.
    return;
  }
  // The first render and a reconnection may both ask: the page is made ready once.
  if (window.pageReady) return;
  for (const name of ACTION_NAMES) window[name] = a[name];
  window.pageReady = true;
  performance.mark("tessaview-ready");
}

document.getElementById("updateBadgeBtn").addEventListener("click", () => withActions((a) => a.openUpdateModal()));
document.getElementById("bugBtn").addEventListener("click", () => withActions((a) => a.openBugModal()));
document.getElementById("settingsBtn").addEventListener("click", () => withActions((a) => a.openSettingsModal()));
document.getElementById("newSpaceBtn").addEventListener("click", () => withActions((a) => a.openNewSpaceModal()));
document.getElementById("refreshBtn").addEventListener("click", () => refreshDisplays());
document.getElementById("extendAllBtn").addEventListener("click", () => withActions((a) => a.applyQuickWin("@win:extend")));
document.getElementById("mirrorAllBtn").addEventListener("click", () => withActions((a) => a.applyQuickWin("@win:clone")));
onStateChange(render);
setUpToast();
setUpKeepDialog();
redrawOnResize();
setUpFilterKey();
drawRowsInView();
const firstLoad = refreshState().then(() => {
  performance.mark("tessaview-first-render");
  // The rows below the window come once the first frame is painted (a task queued from
  // its animation callback runs after the paint), before the page is ready.
  requestAnimationFrame(() => setTimeout(() => {
    drawAllRows();
    offerActions();
  }, 0));
});
followChanges();
