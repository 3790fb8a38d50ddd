// The page's start: wires the header's controls, follows the program's changes as they
// happen, and puts the functions that scripts and tests call into the global scope.
import { DEFAULT_DOWNLOAD_URL, NEW_ISSUE_URL, PAGE_VERSION, UPDATE_MANIFEST_URL, watchChanges } from "./api.js";
import { parseBadges } from "./badges.js";
import { checkCommand } from "./command_check.js";
import { closeModal, createNewSpace, deleteMonitor, keepOnlyThisSpace, openEditMonitorModal, openEditSpaceModal,
  openModal, openNewSpaceModal, saveMonitorEdit, saveSpaceEdit, setUpModalLayer, spaceIdFromName } from "./dialogs.js";
import { drawArrangement, layoutArrangement } from "./drawing.js";
import { openBugModal, openUpdateModal, submitWindowsBug } from "./outside.js";
import { addPreset, applyCommand, applyPreset, applyQuickWin, deletePreset, duplicatePreset, openEditPresetModal,
  openNewPresetModal, openSaveCurrentModal, savePresetEdit, setUpPreview } from "./presets.js";
import { redrawOnResize, render, renderArrangement } from "./render.js";
import { openSettingsModal } from "./settings.js";
import * as page from "./state.js";
import { loadState, refreshState, saveRoot, selectSpace, selectedFolder } from "./state.js";
import { setUpToast, showReachable, showToast } from "./status.js";

async function refreshDisplays() {
  const problem = await loadState();
  if (problem) showToast("Could not refresh displays: " + problem, "error");
  else showToast("Displays refreshed");
}

// The revision and display count last drawn; an event naming others brings the state
// again. So does the first event after a reconnection: the program may have restarted,
// and its count of display changes with it.
let seenDisplays = null;
let connections = 0;
let wasReachable = true;

function followChanges() {
  watchChanges(({ revision, displays }, first) => {
    if (first) connections += 1;
    const drawn = page.stateETag === `"${revision}"` && (seenDisplays === null || displays === seenDisplays);
    seenDisplays = displays;
    if (!drawn || (first && connections > 1)) refreshState();
  }, (reachable) => {
    // Back after a break: whatever changed meanwhile is drawn.
    if (reachable && !wasReachable) refreshState();
    wasReachable = reachable;
    showReachable(reachable);
  });
}

Object.assign(window, {
  PAGE_VERSION, UPDATE_MANIFEST_URL, DEFAULT_DOWNLOAD_URL, NEW_ISSUE_URL,
  refreshState, saveRoot, applyCommand, applyQuickWin, applyPreset, showToast, selectedFolder, render,
  renderArrangement, selectSpace, closeModal, openModal, parseBadges, checkCommand, drawArrangement,
  layoutArrangement, openEditSpaceModal, saveSpaceEdit, keepOnlyThisSpace, openNewSpaceModal, createNewSpace,
  spaceIdFromName, openEditMonitorModal, saveMonitorEdit, deleteMonitor, openEditPresetModal, savePresetEdit,
  openNewPresetModal, openSaveCurrentModal, addPreset, duplicatePreset, deletePreset, openUpdateModal,
  openBugModal, submitWindowsBug, openSettingsModal,
});
// The state as it is now, read through the module that holds it.
for (const name of ["state", "stateLoaded", "stateETag"]) {
  Object.defineProperty(window, name, { get: () => page[name], configurable: true });
}

document.getElementById("updateBadgeBtn").addEventListener("click", () => openUpdateModal());
document.getElementById("bugBtn").addEventListener("click", () => openBugModal());
document.getElementById("settingsBtn").addEventListener("click", () => openSettingsModal());
document.getElementById("newSpaceBtn").addEventListener("click", () => openNewSpaceModal());
document.getElementById("refreshBtn").addEventListener("click", () => refreshDisplays());
document.getElementById("extendAllBtn").addEventListener("click", () => applyQuickWin("@win:extend"));
document.getElementById("mirrorAllBtn").addEventListener("click", () => applyQuickWin("@win:clone"));
setUpToast();
setUpModalLayer();
setUpPreview();
redrawOnResize();
refreshState().then(() => performance.mark("tessaview-first-render"));
followChanges();
