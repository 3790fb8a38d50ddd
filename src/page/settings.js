// The settings dialog, opened from the header: whether Tessaview starts when the user
// signs in, read from the program and changed there at once.
import { fetchStartup, postStartup } from "./api.js";
import { buttonRow, cancelButton, modalTitle, openModal } from "./modal.js";
import { el } from "./dom.js";

export const SIGN_IN_LABEL = "Start Tessaview when I sign in";

// The switch shows what the program says, never what was asked: a change that failed
// leaves it as it was, with the reason beside it.
function showStartup(toggle, line, { enabled, problem }, failedTo) {
  toggle.disabled = false;
  if (problem) {
    line.className = "command-check error";
    line.textContent = `⚠ Could not ${failedTo}: ${problem}`;
    return;
  }
  toggle.checked = enabled;
  line.className = "command-check";
  line.textContent = enabled ? "Tessaview starts in the background when you sign in, without opening a window." :
    "Tessaview starts only when you open it.";
}

export async function openSettingsModal() {
  const toggle = el("input", { type: "checkbox", id: "signInSwitch", role: "switch",
    "aria-describedby": "signInLine", disabled: "" });
  const line = el("div", { id: "signInLine", class: "command-check", "aria-live": "polite" }, "Reading…");
  toggle.addEventListener("change", async () => {
    const wanted = toggle.checked;
    // Until the program answers, the switch shows what it was.
    toggle.checked = !wanted;
    toggle.disabled = true;
    showStartup(toggle, line, await postStartup(wanted),
      wanted ? "set Tessaview to start at sign-in" : "stop Tessaview starting at sign-in");
  });
  const close = cancelButton("Close");
  close.setAttribute("autofocus", "");
  openModal(
    modalTitle("Settings"),
    // Changed in the program at once: closing the dialog has nothing to discard.
    el("div", { class: "tick", "data-nothing-to-discard": "" }, toggle, el("label", { for: "signInSwitch" }, SIGN_IN_LABEL)),
    line,
    buttonRow(null, close));
  showStartup(toggle, line, await fetchStartup(), "read whether Tessaview starts at sign-in");
}
