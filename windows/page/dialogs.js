// The dialog layer, its building blocks, and the dialogs that edit spaces and monitors.
import { autoApplyField, saveAutoApply } from "./auto_apply.js";
import { askDiscard } from "./discard.js";
import { connectedIdentities } from "./here_now.js";
import { el } from "./render.js";
import { CHANGED_ELSEWHERE, saveRoot, selectedFolder, state, stateLoaded } from "./state.js";
import { showToast } from "./status.js";
import { listOf, textOf } from "./values.js";

const MONITOR_ICONS = [
  { value: "display", text: "🖥 Desk Monitor" },
  { value: "tv.fill", text: "📺 TV / KVM / Projector" },
  { value: "laptopcomputer", text: "💻 PC / Laptop Screen" },
];
const CLASH_KEPT_TEXT =
  "Your change was not saved: the presets changed in another window. Here they are now, and your text is " +
  "still in the dialog: save it again to add it to them.";

// The control that opened the dialog gets the focus back when it closes.
let modalOpener = null;
// The dialog's fields as it opened, to tell whether closing it would lose a change.
let baseline = "";
let pressedOutside = false;
// Counts the dialogs opened, so that a late answer can tell whether its dialog is still the one shown.
let modalGeneration = 0;

function modalLayer() {
  return document.getElementById("modalBackdrop");
}

function focusableIn(root) {
  return Array.from(root.querySelectorAll("button, input, select, textarea, a[href], [tabindex='0']"))
    .filter((node) => !node.disabled && node.getClientRects().length > 0);
}

function showLayer() {
  const dialog = modalLayer();
  if (!dialog.open) {
    modalOpener = document.activeElement;
    dialog.showModal();
  }
  const first = dialog.querySelector("[autofocus], input, select") || focusableIn(dialog)[0];
  if (first) first.focus();
}

// Replaces the dialog box's content and shows it as a modal dialog, its first field
// (or the control marked autofocus, or its first control) focused.
export function openModal(...children) {
  document.getElementById("modalContent").replaceChildren(...children);
  baseline = fieldState();
  modalGeneration += 1;
  showLayer();
}

export function closeModal() {
  const dialog = modalLayer();
  if (dialog.open) dialog.close();
}

// What the dialog's fields hold now, trimmed as a save reads them. Controls inside
// [data-nothing-to-discard] hold nothing that closing could lose: they take effect at
// once, or write into another field.
function fieldState() {
  const controls = document.getElementById("modalContent").querySelectorAll("input, select, textarea");
  return JSON.stringify(Array.from(controls).filter((node) => !node.closest("[data-nothing-to-discard]"))
    .map((node) => (node.type === "checkbox" || node.type === "radio" ? node.checked : node.value.trim())));
}

// The fields as the dialog opened, for a dialog shown again as the user left it (after
// "Try it"), so that closing it still asks about what they had changed before.
export function dialogBaseline() {
  return baseline;
}

export function keepBaseline(earlier) {
  if (typeof earlier === "string") baseline = earlier;
}

// Cancel, Escape and a click beside the dialog: closes it, asking first when a field changed.
export async function closeModalAsking() {
  const generation = modalGeneration;
  if (fieldState() !== baseline && !(await askDiscard())) return;
  if (generation === modalGeneration) closeModal();
}

// Saves the page's copy after a dialog changed it. The dialog goes away while the save
// is under way; when another window saved first it comes back as the user left it, over
// the presets as they are now, and its save button tries again against them.
export async function saveFromDialog(toastMsg) {
  const generation = modalGeneration;
  closeModal();
  const outcome = await saveRoot(toastMsg, CLASH_KEPT_TEXT);
  if (outcome === "clash" && generation === modalGeneration) showLayer();
  return outcome;
}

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

export function modalTitle(text) {
  return el("h2", { id: "modalTitle" }, text);
}

function outsideBox(event) {
  const box = document.getElementById("modalContent").getBoundingClientRect();
  return event.clientX < box.left || event.clientX > box.right || event.clientY < box.top || event.clientY > box.bottom;
}

export function setUpModalLayer() {
  const dialog = modalLayer();
  dialog.addEventListener("close", () => {
    const opener = modalOpener;
    modalOpener = null;
    if (opener && opener.isConnected && typeof opener.focus === "function") opener.focus();
  });
  // A click on the backdrop (pressed and let go outside the box) closes the dialog as Cancel does.
  dialog.addEventListener("pointerdown", (event) => (pressedOutside = outsideBox(event)));
  dialog.addEventListener("click", (event) => {
    if (pressedOutside && outsideBox(event)) closeModalAsking();
    pressedOutside = false;
  });
  // Escape: handled on its key press, so that the browser's own closing never skips the question.
  dialog.addEventListener("cancel", (event) => {
    event.preventDefault();
    closeModalAsking();
  });
  dialog.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && !event.defaultPrevented) {
      event.preventDefault();
      closeModalAsking();
    } else if (event.key === "Tab") {
      // Tab goes round the dialog's own controls and never leaves them.
      const items = focusableIn(dialog);
      if (items.length === 0) return event.preventDefault();
      const at = items.indexOf(document.activeElement);
      const next = event.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : (at + 1) % items.length;
      event.preventDefault();
      items[next].focus();
    } else if (event.key === "Enter" && !event.isComposing && event.target instanceof HTMLInputElement &&
        event.target.type === "text") {
      const submit = dialog.querySelector("button.primary");
      if (submit) {
        event.preventDefault();
        submit.click();
      }
    }
  });
}

// Asks before something is removed; `action` runs only on "Remove".
export function confirmRemoval(question, action) {
  const cancel = cancelButton();
  cancel.setAttribute("autofocus", "");
  openModal(
    modalTitle(question),
    el("p", { class: "muted" }, "This cannot be undone."),
    buttonRow(null, cancel, el("button", { type: "button", class: "primary danger", onclick: () => action() }, "Remove")));
}

// "Remove monitor: Desk Monitor?", "Remove 2 spaces: Office, Living Room?"
export function removalQuestion(singular, plural, names) {
  if (names.length === 1) return `Remove ${singular}: ${names[0]}?`;
  return `Remove ${names.length} ${plural}: ${names.join(", ")}?`;
}

export function textInput(id, value, placeholder) {
  const input = el("input", { type: "text", id, autocomplete: "off", spellcheck: "false" });
  input.value = value;
  if (placeholder) input.placeholder = placeholder;
  return input;
}

export function field(label, control, ...after) {
  return el("div", { class: "field" }, el("label", { for: control.id }, label), control, ...after);
}

export function buttonRow(left, ...right) {
  return el("div", { class: "modal-buttons" }, el("div", {}, left), el("div", {}, ...right));
}

export function cancelButton(text) {
  return el("button", { type: "button", onclick: () => closeModalAsking() }, text || "Cancel");
}

export function primaryButton(text, action) {
  return el("button", { type: "button", class: "primary", onclick: () => action() }, text);
}

export function fieldValue(id) {
  const control = document.getElementById(id);
  return control ? control.value.trim() : "";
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
