// The dialog layer and the building blocks of its dialogs: one modal dialog at a time,
// the focus kept inside it and given back when it closes, its fields and buttons.
import { askDiscard } from "./discard.js";
import { drawnAgain, el } from "./dom.js";
import { CHANGED_ELSEWHERE, saveRoot } from "./state.js";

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

// Gives the focus back to the control that opened the dialog; a render while the dialog
// was open may have drawn it anew.
function returnFocus() {
  const opener = drawnAgain(modalOpener);
  modalOpener = null;
  if (opener && typeof opener.focus === "function") opener.focus();
}

export function closeModal() {
  const dialog = modalLayer();
  if (!dialog.open) return;
  dialog.close();
  // At once: the close event comes a moment later, when the focus may have moved on.
  returnFocus();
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

export function modalTitle(text) {
  return el("h2", { id: "modalTitle" }, text);
}

function outsideBox(event) {
  const box = document.getElementById("modalContent").getBoundingClientRect();
  return event.clientX < box.left || event.clientX > box.right || event.clientY < box.top || event.clientY > box.bottom;
}

export function setUpModalLayer() {
  const dialog = modalLayer();
  // Closed by the browser itself (a close request it does not let the page cancel).
  dialog.addEventListener("close", () => {
    if (!dialog.open && modalOpener) returnFocus();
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
