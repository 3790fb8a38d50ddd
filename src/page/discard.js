// The question asked before a dialog's changed fields are thrown away: "Discard changes?",
// in a small dialog of its own above the one asking, "Keep editing" unless Discard is
// pressed.
import { el } from "./dom.js";

let asking = null;

// Resolves true when Discard is pressed; "Keep editing", Escape and every other way out
// of the question keep the dialog as it is.
export function askDiscard() {
  if (asking) return asking;
  const keep = el("button", { type: "button", class: "primary", autofocus: "" }, "Keep editing");
  const discard = el("button", { type: "button", class: "danger" }, "Discard");
  const dialog = el("dialog", { id: "discardDialog", role: "alertdialog", "aria-labelledby": "discardTitle",
    "aria-describedby": "discardNote" },
  el("h2", { id: "discardTitle" }, "Discard changes?"),
  el("p", { id: "discardNote", class: "muted" }, "What you changed in this dialog is not saved."),
  el("div", { class: "modal-buttons" }, el("div", {}), el("div", {}, discard, keep)));
  const opener = document.activeElement;
  asking = new Promise((resolve) => {
    let discarded = false;
    discard.addEventListener("click", () => {
      discarded = true;
      dialog.close();
    });
    keep.addEventListener("click", () => dialog.close());
    dialog.addEventListener("close", () => {
      dialog.remove();
      asking = null;
      if (!discarded && opener && opener.isConnected) opener.focus();
      resolve(discarded);
    });
  });
  document.body.append(dialog);
  dialog.showModal();
  keep.focus();
  return asking;
}
