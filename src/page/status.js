// What the page tells the user besides the drawing: the status toast, the notices that
// stay until dismissed, and the one line saying the program cannot be reached.

// How long a message other than an error or warning stays in the toast.
const TOAST_CLEAR_MS = 6000;

let toastTimer = 0;
let toastKind = "";

// kind: "success" (green, clears itself), "progress" (stays until the next message),
// "warning" or "error" (amber or red, stays until the user's next action).
export function showToast(msg, kind = "success") {
  const line = document.getElementById("statusToast");
  clearTimeout(toastTimer);
  toastKind = msg ? kind : "";
  line.setAttribute("role", kind === "error" || kind === "warning" ? "alert" : "status");
  line.className = toastKind;
  line.textContent = msg;
  // The page keeps room at its end for the toast, so that it covers nothing there.
  document.documentElement.style.setProperty("--toast-room", msg ? `${line.offsetHeight + 14}px` : "0px");
  if (msg && kind === "success") toastTimer = setTimeout(() => showToast(""), TOAST_CLEAR_MS);
}

export function setUpToast() {
  // The next press of a control ends an error or warning; the control may then set its own.
  document.addEventListener("click", (event) => {
    if ((toastKind === "error" || toastKind === "warning") && event.target instanceof Element &&
        event.target.closest("button, a")) {
      showToast("");
    }
  }, true);
}

// Texts of the notices the user dismissed: one that comes again in a later state answer
// stays away.
const dismissed = new Set();

// Shows a notice until its "Dismiss" is pressed; kind "error" shows it in red. The same
// text is shown once at a time; with `remember`, once dismissed it is not shown again
// (a text for `remember` names the notice in place of its own text).
export function showNotice(text, kind = "info", remember = false) {
  const key = typeof remember === "string" ? remember : text;
  if (remember && dismissed.has(key)) return;
  const list = document.getElementById("notices");
  if (Array.from(list.children).some((n) => n.dataset.text === text)) return;
  const words = document.createElement("span");
  words.textContent = text;
  const dismiss = document.createElement("button");
  dismiss.type = "button";
  dismiss.className = "small";
  dismiss.textContent = "Dismiss";
  dismiss.setAttribute("aria-label", "Dismiss: " + text);
  const notice = document.createElement("div");
  notice.className = "notice" + (kind === "error" ? " error" : "");
  notice.dataset.text = text;
  notice.setAttribute("role", kind === "error" ? "alert" : "status");
  dismiss.addEventListener("click", () => {
    if (remember) dismissed.add(key);
    notice.remove();
  });
  notice.append(words, dismiss);
  list.append(notice);
}

// Takes a notice away that is no longer true, unless the user already did.
export function dropNotice(text) {
  for (const n of document.getElementById("notices").children) if (n.dataset.text === text) n.remove();
}

// Says, in one line, that the program cannot be reached; or takes the line away.
export function showReachable(reachable) {
  const line = document.getElementById("offlineLine");
  line.textContent = reachable ? "" : "Tessaview is not answering. This page will catch up when it is back.";
  line.hidden = reachable;
}
