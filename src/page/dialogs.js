// The dialogs that edit spaces and monitors.
import { autoApplyField, saveAutoApply } from "./auto_apply.js";
import { connectedIdentities } from "./here_now.js";
import { el } from "./dom.js";
import { buttonRow, cancelButton, closeModal, confirmRemoval, field, fieldValue, modalTitle, openModal, primaryButton, removalQuestion, saveFromDialog, textInput } from "./modal.js";
import { CHANGED_ELSEWHERE, saveRoot, selectedFolder, state, stateLoaded } from "./state.js";
import { showToast } from "./status.js";
import { listOf, textOf } from "./values.js";

const MONITOR_ICONS = [
  { value: "display", text: "🖥 Desk Monitor" },
  { value: "tv.fill", text: "📺 TV / KVM / Projector" },
  { value: "laptopcomputer", text: "💻 PC / Laptop Screen" },
];
// The space a dialog was opened for, found again in the page's copy, which a clash may
// have replaced with the presets as another window left them (another space selected,
// say); null, and said, when that window removed it.
export function dialogSpace(id) {
  const folder = listOf(state.root.folders).find((f) => f.id === id) || null;
  if (!folder) showToast("Not saved: this space was removed in another window", "error");
  return folder;
}

// The selected space's ID, for a dialog's save called without one.
export function selectedSpaceId() {
  const folder = selectedFolder();
  return folder ? folder.id : "";
}

// ---- Spaces ----

export function openEditSpaceModal() {
  const folder = selectedFolder();
  if (!folder) return;
  const id = folder.id;
  const name = textOf(folder.name);
  const keepOnly = listOf(state.root.folders).length > 1 &&
    el("button", { type: "button", onclick: () => confirmKeepOnly(id) }, `Only Keep '${name}' on This PC`);
  openModal(
    modalTitle("Edit Space / Room Info"),
    field("Space / Room Name", textInput("spName", name)),
    field("Space Description & Monitor Context", textInput("spDesc", textOf(folder.description))),
    autoApplyField(folder),
    ...deskTick(folder),
    buttonRow(keepOnly, cancelButton(), primaryButton("Save", () => saveSpaceEdit(id))));
}

export function saveSpaceEdit(id = selectedSpaceId()) {
  const folder = dialogSpace(id);
  if (!folder) return;
  const name = fieldValue("spName");
  if (name) folder.name = name;
  folder.description = fieldValue("spDesc");
  saveAutoApply(folder);
  saveDesk(folder);
  return saveFromDialog("Saved space info");
}

// "This is my desk": the space is here now when exactly the monitors connected when it was
// ticked are connected, told apart by their identities. Ticked, it keeps the monitors it
// was set with; newly ticked, it takes those connected now; unticked, it forgets them.
// Not offered where no connected monitor has an identity (no display configuration).
function deskTick(folder) {
  const signed = listOf(folder.signatureUUIDs).length > 0;
  const now = listOf(state.connected).filter((d) => textOf(d.identity) !== "");
  if (!signed && now.length === 0) return [];
  const tick = el("input", { type: "checkbox", id: "spDesk", "aria-describedby": "spDeskNote" });
  tick.checked = signed;
  const note = el("p", { id: "spDeskNote", class: "muted tick-note" });
  const explain = () => {
    if (tick.checked && signed) note.textContent = "Here now when exactly the monitors it was set with are connected.";
    else if (tick.checked) note.textContent = "Here now when exactly these are connected: " + now.map((d) => textOf(d.name)).join(", ");
    else note.textContent = "Here now when every monitor of the space is connected.";
  };
  tick.addEventListener("change", explain);
  explain();
  return [el("div", { class: "tick" }, tick, el("label", { for: "spDesk" }, "This is my desk")), note];
}

function saveDesk(folder) {
  const tick = document.getElementById("spDesk");
  if (!tick) return;
  const signed = listOf(folder.signatureUUIDs).length > 0;
  if (tick.checked && !signed) folder.signatureUUIDs = connectedIdentities(state.connected);
  else if (!tick.checked && signed) folder.signatureUUIDs = [];
}

function confirmKeepOnly(id) {
  const others = listOf(state.root.folders).filter((f) => f.id !== id).map((f) => textOf(f.name) || f.id);
  confirmRemoval(removalQuestion("space", "spaces", others), () => keepOnlyThisSpace(id));
}

export function keepOnlyThisSpace(id) {
  const kept = listOf(state.root.folders).filter((f) => f.id === id);
  // The document must keep a space; an ID that names none changes nothing.
  if (kept.length === 0) return;
  state.root.folders = kept;
  state.root.selectedFolderID = id;
  closeModal();
  return saveRoot("Switched PC to Single-Space Mode", CHANGED_ELSEWHERE);
}

export function openNewSpaceModal() {
  openModal(
    modalTitle("Add New Space / Room"),
    field("Space Name (e.g. Velmo Home, CV Home, Office)", textInput("newSpName", "", "Velmo Home")),
    field("Description", textInput("newSpDesc", "", "Desk Monitor + KVM TV + PC")),
    buttonRow(null, cancelButton(), primaryButton("Create Space", createNewSpace)));
}

export function spaceIdFromName(name) {
  return name.toLowerCase().replace(/[^a-z0-9]+/g, "-");
}

// A space ID that no space has yet: the ID itself, or the first free "<id>-2", "<id>-3"...
function freeSpaceId(id) {
  const used = new Set(listOf(state.root.folders).map((f) => f.id));
  if (!used.has(id)) return id;
  let n = 2;
  while (used.has(`${id}-${n}`)) n += 1;
  return `${id}-${n}`;
}

// A new space remembers no monitor yet: they are added from the connected displays.
export function createNewSpace() {
  if (!stateLoaded) return;
  const name = fieldValue("newSpName");
  if (!name) return;
  const id = freeSpaceId(spaceIdFromName(name));
  const folders = listOf(state.root.folders);
  folders.push({
    id,
    name,
    description: fieldValue("newSpDesc") || name + " display presets",
    signatureUUIDs: [],
    displayAliases: {},
    monitors: [],
    presets: [
      {
        id: id + "-extend",
        name: "Extend All Connected Displays",
        subtitle: "Separate desktop across all connected displays",
        icon: "rectangle.split.2x1.fill",
        command: "@win:extend",
      },
      {
        id: id + "-clone",
        name: "Mirror All Connected Displays",
        subtitle: "Same picture on all connected displays",
        icon: "rectangle.on.rectangle.circle.fill",
        command: "@win:clone",
      },
    ],
  });
  state.root.folders = folders;
  state.root.selectedFolderID = id;
  return saveFromDialog("Added space: " + name);
}

// ---- Monitors ----

// The monitor dialog; for a new monitor it offers the connected displays that the space
// does not remember yet, and an ID field for one that is not connected.
export function openEditMonitorModal(monId) {
  const folder = selectedFolder();
  if (!folder) return;
  const existing = listOf(folder.monitors).find((m) => m.id === monId);
  const monitor = existing ||
    { id: "MON-" + Date.now(), label: "", note: "", icon: "display", ignoredInSpace: false };
  const id = monitor.id;

  const icon = el("select", { id: "mIcon" },
    ...MONITOR_ICONS.map((option) => el("option", { value: option.value }, option.text)));
  icon.value = MONITOR_ICONS.some((option) => option.value === monitor.icon) ? monitor.icon : "display";
  const hide = el("input", { type: "checkbox", id: "mHide" });
  hide.checked = monitor.ignoredInSpace === true;
  const label = textInput("mLabel", textOf(monitor.label));

  const offer = [];
  const idField = [];
  if (!existing) {
    const remembered = new Set(listOf(folder.monitors).map((m) => m.id));
    const offered = listOf(state.connected).filter((d) => !remembered.has(d.id));
    const idInput = textInput("mId", id);
    idField.push(field("Display ID", idInput));
    if (offered.length > 0) {
      const connected = el("select", { id: "mConnected" },
        el("option", { value: "" }, "Another display (type its ID below)"),
        ...offered.map((d) => el("option", { value: textOf(d.id) }, `${textOf(d.name)} (${textOf(d.id)})`)));
      connected.addEventListener("change", () => {
        const display = offered.find((d) => d.id === connected.value);
        if (!display) return;
        idInput.value = textOf(display.id);
        label.value = textOf(display.name);
        icon.value = display.isBuiltIn === true ? "laptopcomputer" : "display";
      });
      offer.push(field("Connected display", connected));
    }
  }

  const remove = existing &&
    el("button", { type: "button", class: "danger", onclick: () => confirmDeleteMonitor(id) }, "Delete");
  openModal(
    modalTitle(existing ? "Edit Monitor in Space" : "Add Monitor to Space History"),
    ...offer,
    field("Monitor Label (e.g. Desk Monitor, Samsung TV (KVM), Laptop)", label),
    field("Location / History Note (e.g. Velmo Desk, Room TV via KVM, Nearby on Desk)",
      textInput("mNote", textOf(monitor.note))),
    field("Icon", icon),
    ...idField,
    el("div", { class: "tick" }, hide, el("label", { for: "mHide" }, "Hide this screen from preset badges in this space")),
    buttonRow(remove, cancelButton(), primaryButton("Save", () => saveMonitorEdit(id, Boolean(existing), folder.id))));
}

export function saveMonitorEdit(id, existed, folderId = selectedSpaceId()) {
  const folder = dialogSpace(folderId);
  if (!folder) return;
  const label = fieldValue("mLabel") || "Monitor";
  const iconControl = document.getElementById("mIcon");
  const hideControl = document.getElementById("mHide");
  const record = {
    id: (!existed && fieldValue("mId")) || id,
    label,
    note: fieldValue("mNote"),
    icon: iconControl ? iconControl.value : "display",
    ignoredInSpace: hideControl ? hideControl.checked : false,
  };
  const monitors = listOf(folder.monitors);
  const at = existed ? monitors.findIndex((m) => m.id === id) : -1;
  if (at >= 0) monitors[at] = record;
  else monitors.push(record);
  folder.monitors = monitors;
  return saveFromDialog("Saved monitor: " + label);
}

function confirmDeleteMonitor(id) {
  const folder = selectedFolder();
  const labels = listOf(folder && folder.monitors).filter((m) => m.id === id).map((m) => textOf(m.label) || m.id);
  confirmRemoval(removalQuestion("monitor", "monitors", labels), () => deleteMonitor(id));
}

export function deleteMonitor(id) {
  const folder = selectedFolder();
  if (!folder) return;
  folder.monitors = listOf(folder.monitors).filter((m) => m.id !== id);
  closeModal();
  return saveRoot("Removed monitor");
}
