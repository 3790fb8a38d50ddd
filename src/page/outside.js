// The two dialogs that reach outside the program: the update check and the problem report.
import { DEFAULT_DOWNLOAD_URL, NEW_ISSUE_URL, PAGE_VERSION, fetchManifest } from "./api.js";
import { buttonRow, cancelButton, closeModal, field, fieldValue, modalTitle, openModal, primaryButton, textInput } from "./modal.js";
import { el } from "./dom.js";
import { selectedFolder, state } from "./state.js";
import { showToast } from "./status.js";
import { listOf, textOf } from "./values.js";

export function openUpdateModal() {
  const status = el("div", { id: "winUpdateStatus" }, "Checking for updates...");
  const notes = el("div", { id: "winUpdateNotes" }, `Current version: v${PAGE_VERSION}`);
  const download = el("a",
    { id: "winUpdateDownloadBtn", class: "btn primary", target: "_blank", rel: "noopener noreferrer", hidden: "" },
    "Download & Install Update");
  openModal(
    modalTitle("↻ Tessaview Software Updates"),
    el("div", { class: "update-box" }, status, notes),
    buttonRow(null, cancelButton("Close"), download));
  return checkForUpdate(status, notes, download);
}

// Only an https address from the manifest is offered; anything else (a javascript: or
// data: address above all) falls back to the default download.
function downloadAddress(url) {
  try {
    if (new URL(url).protocol === "https:") return url;
  } catch (e) {
    // Not an address: the default below.
  }
  return DEFAULT_DOWNLOAD_URL;
}

// The answer goes to this dialog's own elements: once another dialog has replaced it
// they are out of the page, and the answer shows nowhere.
async function checkForUpdate(status, notes, download) {
  const { manifest, problem } = await fetchManifest();
  if (problem) {
    status.textContent = "Could not check for updates: " + problem;
    status.className = "error";
    return;
  }
  // Present, not empty and not this version: offered, whatever it is.
  const version = manifest.version;
  status.className = "ok";
  if (version === undefined || version === null || version === "" || version === PAGE_VERSION) {
    status.textContent = `✓ Tessaview v${PAGE_VERSION} is up to date`;
    return;
  }
  status.textContent = `Update v${version} is available!`;
  notes.textContent = textOf(manifest.notes);
  download.href = downloadAddress(textOf(manifest.winDownloadURL));
  download.hidden = false;
}

function connectedSummary() {
  return listOf(state.connected)
    .map((d) => `${textOf(d.name)} (${textOf(d.resolution)}@${d.hz ?? ""}Hz)`)
    .join("; ");
}

export function openBugModal() {
  const folder = selectedFolder();
  const space = (folder && textOf(folder.name)) || "none";
  openModal(
    modalTitle("🐞 Report a Bug or Layout Issue"),
    field("Short Summary", textInput("bugTitle", "", "e.g. KVM TV did not wake after switching preset")),
    field("Steps to Reproduce / What Happened", textInput("bugDetails", "", "Describe what happened...")),
    el("div", { class: "diag" },
      `Tessaview v${PAGE_VERSION} (Windows) · Space: ${space} · Connected: [${connectedSummary()}]`),
    buttonRow(null, cancelButton(), primaryButton("Submit Bug Report", submitWindowsBug)));
}

export function submitWindowsBug() {
  const title = fieldValue("bugTitle") || "Tessaview Windows Bug Report";
  const details = fieldValue("bugDetails");
  const body = `${details}\n\n### Diagnostics\nTessaview v${PAGE_VERSION} (Windows) · Connected: [${connectedSummary()}]`;
  window.open(`${NEW_ISSUE_URL}?title=${encodeURIComponent(title)}&body=${encodeURIComponent(body)}`,
    "_blank", "noopener");
  closeModal();
  showToast("Opened pre-filled GitHub Bug Report");
}
