// The preset dialog's arrangement editor: the displays as boxes to drag or move with the
// arrow keys, the selected display's settings, and the command written from them
// beneath, read-only unless "Edit as text" is on. The plan of each new command marks the
// boxes it refuses before anything is applied.
import { planOf, postIdentify } from "./api.js";
import { boxLabel, canvasView, closeGaps, displayNumber, mainBox, mirrorDegree, mirrorRefusal, modelFromCommand, nudgeBox,
  snapBox, splitMode, surfaceOf, switchOff, switchOn, writeCommand } from "./arrangement_model.js";
import { checkCommand } from "./command_check.js";
import { el } from "./dom.js";
import { listOf, textOf } from "./values.js";

const STEP = 100;
const BIG_STEP = 500;
const ORIENTATIONS = [[0, "Landscape"], [90, "Portrait"], [180, "Landscape (flipped)"], [270, "Portrait (flipped)"]];
const DIRECTIONS = { ArrowLeft: [-1, 0, "left"], ArrowRight: [1, 0, "right"], ArrowUp: [0, -1, "up"], ArrowDown: [0, 1, "down"] };

// The modes every member of a box offers, in the first member's order.
function modesOf(box, connected) {
  const lists = box.ids.map((id) => listOf((connected.find((d) => d.id === id) || {}).modes).map(textOf));
  return (lists[0] || []).filter((mode) => lists.every((l) => l.includes(mode)));
}

function orientationName(degree) {
  return ORIENTATIONS.find(([d]) => d === degree)[1];
}

// Builds the editor for `command` on the displays `connected`; null when the command is
// no arrangement of displays. `input` is the dialog's command field, kept in step.
export function arrangementEditor(command, connected, input) {
  let model = modelFromCommand(command, connected);
  if (!model) return null;
  let selected = 0;
  let errors = [];
  let planned = 0;
  // The scale and offsets the boxes were last drawn with, which a drop is read against.
  let view = { scale: 1, left: 0, top: 0 };

  const area = el("div", { class: "editor-area", id: "editorArea" });
  const offRow = el("div", { class: "editor-off", id: "editorOff", role: "group", "aria-label": "Displays that are off" });
  const note = el("p", { class: "editor-note", id: "editorNote", "aria-live": "polite" });
  // The drawing's settings are written into the command field, which tells what changed.
  const controls = el("div", { class: "editor-controls", id: "editorControls", "data-nothing-to-discard": "" });
  const announce = el("p", { class: "visually-hidden", id: "editorAnnounce", "aria-live": "polite" });
  const errorList = el("ul", { class: "editor-errors", id: "editorErrors" });
  const asText = el("input", { type: "checkbox", id: "pCmdAsText", role: "switch" });
  // The command stays as written until the drawing changes: opening a preset to rename
  // it must not rewrite its command.
  input.readOnly = true;

  const say = (text) => (announce.textContent = text);
  const boxKey = (box) => box.ids[0];

  // A new command: written beneath (unless typed there), then planned; the plan's errors
  // go on the boxes they name.
  function changed(fromText = false) {
    note.textContent = "";
    if (!fromText) {
      closeGaps(model.boxes, selected);
      input.value = writeCommand(model);
    }
    input.dispatchEvent(new Event("change", { bubbles: true }));
    const asked = ++planned;
    planOf(input.value).then(({ plan, problem }) => {
      const now = plan ? listOf(plan.errors).map(textOf) : problem ? [problem] : [];
      // Only a different answer redraws: a box being pressed or measured stays the same node.
      if (asked !== planned || now.join("\n") === errors.join("\n")) return;
      errors = now;
      draw();
    });
    draw();
  }

  function errorsOf(box) {
    return errors.filter((e) => box.names.some((name) => name && e.includes(name)));
  }

  function moveTo(index, at) {
    const box = model.boxes[index];
    box.x = at.x;
    box.y = at.y;
    changed();
    say(`${box.names.join(" + ")} moved: ${boxLabel(model, box)}`);
  }

  function turnOn(index, dropped = null) {
    const box = model.boxes[index];
    switchOn(model.boxes, index, dropped);
    selected = index;
    changed();
    say(`${box.names.join(" + ")} on: ${boxLabel(model, box)}`);
  }

  function turnOff(index) {
    const box = model.boxes[index];
    const name = box.names.join(" + ");
    if (!switchOff(model.boxes, index)) {
      say(`${name} stays on: one display must be on`);
      return draw();
    }
    changed();
    say(`${name} off`);
  }

  function boxElement(box, index, scale, left, top) {
    const { w, h } = surfaceOf(box);
    const boxErrors = errorsOf(box);
    const classes = ["editor-box"];
    if (!box.on) classes.push("off");
    if (box.on && box === mainBox(model)) classes.push("main");
    if (index === selected) classes.push("selected");
    if (boxErrors.length) classes.push("refused");
    const label = boxLabel(model, box);
    const numbers = box.ids.map((id) => displayNumber(connected, id)).filter((n) => n > 0);
    const node = el("div", {
      class: classes.join(" "), role: "button", tabindex: "0", "data-box": boxKey(box), "aria-pressed": String(index === selected),
      // A name cut short to fit shows whole under the pointer (and, by the style sheet, on focus).
      title: label,
      ...(boxErrors.length ? { "aria-description": boxErrors.join("; ") } : {}),
      style: (box.on ? `left:${left + box.x * scale}px;top:${top + box.y * scale}px;` : "") +
        `width:${Math.max(w * scale, 24)}px;height:${Math.max(h * scale, 18)}px`,
    },
    // The numbers Identify shows on the displays themselves; the name already says which.
    numbers.length ? el("span", { class: "editor-number", "aria-hidden": "true" }, numbers.join(" ")) : null,
    // The words shown are the box's name ("<name>, <resolution> at <x>, <y>, main"), so
    // what is seen is what is heard.
    ...box.names.map((name, i) => el("span", { class: "editor-name" }, name + (i < box.names.length - 1 ? " +" : ","))),
    el("span", { class: "editor-mode" }, label.slice(label.lastIndexOf(box.names.at(-1)) + box.names.at(-1).length + 2)),
    ...boxErrors.map((e) => el("span", { class: "editor-refused", "aria-hidden": "true" }, "⚠ " + e)));
    node.addEventListener("keydown", (event) => {
      // Enter or Space selects the box for the settings below; the focus alone does not,
      // so that Tab passes other boxes on the way there.
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        selected = index;
        say(`${box.names.join(" + ")} selected`);
        return draw();
      }
      const [dx, dy, way] = DIRECTIONS[event.key] || [];
      if (!box.on || !way) return;
      event.preventDefault();
      const at = nudgeBox(model.boxes, index, dx, dy, event.shiftKey ? BIG_STEP : STEP);
      if (at) moveTo(index, at);
      else say(`${box.names.join(" + ")} cannot move further ${way}: it would leave the other displays or overlap one`);
    });
    dragWith(node, index);
    return node;
  }

  // A box follows the pointer. Let go on the canvas, it joins the nearest edge there (a
  // display that was off is switched on); let go off the canvas, it is switched off.
  function dragWith(node, index) {
    node.addEventListener("pointerdown", (event) => {
      if (event.button !== 0) return;
      const box = model.boxes[index];
      const start = { px: event.clientX, py: event.clientY };
      node.setPointerCapture(event.pointerId);
      node.classList.add("dragging");
      const move = (e) => (node.style.translate = `${e.clientX - start.px}px ${e.clientY - start.py}px`);
      const up = (e) => {
        node.removeEventListener("pointermove", move);
        node.removeEventListener("pointerup", up);
        selected = index;
        if (Math.abs(e.clientX - start.px) + Math.abs(e.clientY - start.py) < 3) return draw();
        const canvas = area.getBoundingClientRect();
        const onCanvas = e.clientX >= canvas.left && e.clientX <= canvas.right && e.clientY >= canvas.top &&
          e.clientY <= canvas.bottom;
        if (!onCanvas) return box.on ? turnOff(index) : draw();
        const at = node.getBoundingClientRect();
        const dropped = { x: (at.left - canvas.left - area.clientLeft - view.left) / view.scale,
          y: (at.top - canvas.top - area.clientTop - view.top) / view.scale };
        if (!box.on) return turnOn(index, dropped);
        moveTo(index, snapBox(model.boxes, index, dropped.x, dropped.y));
      };
      node.addEventListener("pointermove", move);
      node.addEventListener("pointerup", up);
    });
  }

  function drawBoxes() {
    view = canvasView(model.boxes, Math.max(area.clientWidth || 560, 200), Math.max(area.clientHeight || 220, 120));
    const { scale, left, top } = view;
    const focusedKey = document.activeElement && document.activeElement.dataset ? document.activeElement.dataset.box : undefined;
    area.replaceChildren(...model.boxes.map((b, i) => (b.on ? boxElement(b, i, scale, left, top) : null)).filter(Boolean));
    offRow.replaceChildren(
      ...model.boxes.map((b, i) => (b.on ? null : boxElement(b, i, scale, 0, 0))).filter(Boolean),
      ...listOf(model.kept).map((segment) => el("div", { class: "editor-box off absent" },
        el("span", { class: "editor-name" }, segment), el("span", { class: "editor-mode" }, "not connected, kept as written"))));
    if (focusedKey !== undefined) {
      const again = Array.from(document.querySelectorAll(".editor-box")).find((n) => n.dataset.box === focusedKey);
      if (again && again !== document.activeElement) again.focus({ preventScroll: true });
    }
  }

  function select(id, label, options, value, onchange) {
    const node = el("select", { id }, ...options.map(([v, text]) => el("option", { value: String(v) }, text)));
    node.value = String(value);
    node.addEventListener("change", () => onchange(node.value));
    return el("span", { class: "editor-field" }, el("label", { for: id }, label), node);
  }

  function drawControls() {
    const box = model.boxes[selected];
    if (!box) return controls.replaceChildren();
    const name = box.names.join(" + ");
    const onCount = model.boxes.filter((b) => b.on).length;
    const on = el("input", { type: "checkbox", id: "edOn" });
    on.checked = box.on;
    // The last display that is on stays on: a command needs one.
    on.disabled = box.on && onCount === 1;
    on.addEventListener("change", () => (on.checked ? turnOn(selected) : turnOff(selected)));
    const parts = [el("h3", { class: "editor-title" }, name),
      el("span", { class: "tick" }, on, el("label", { for: "edOn" }, "Display on"))];
    if (box.on) {
      const main = el("button", { type: "button", id: "edMain" }, "Make this my main display");
      main.disabled = box === mainBox(model);
      main.addEventListener("click", () => {
        for (const b of model.boxes) b.main = b === box;
        changed();
        say(`${name} is the main display`);
      });
      parts.push(main);
      const modes = modesOf(box, listOf(connected));
      const preferred = splitMode(modes[0]);
      const resolutions = Array.from(new Set(modes.map((m) => splitMode(m).res)));
      if (!resolutions.includes(box.res)) resolutions.push(box.res);
      parts.push(select("edRes", "Resolution",
        resolutions.map((r) => [r, r + (preferred && r === preferred.res ? " (recommended)" : "")]), box.res, (res) => {
          box.res = res;
          const rates = modes.map(splitMode).filter((m) => m.res === res).map((m) => m.hz);
          if (!rates.includes(box.hz) && rates.length) box.hz = rates[0];
          const at = snapBox(model.boxes, selected, box.x, box.y);
          box.x = at.x;
          box.y = at.y;
          changed();
        }));
      const rates = modes.map(splitMode).filter((m) => m.res === box.res).map((m) => m.hz);
      if (!rates.includes(box.hz)) rates.push(box.hz);
      parts.push(select("edHz", "Refresh rate", rates.map((hz) => [hz, `${hz} Hz`]), box.hz, (hz) => {
        box.hz = Number(hz);
        changed();
      }));
      parts.push(select("edDegree", "Orientation", ORIENTATIONS, box.degree, (degree) => {
        box.degree = Number(degree);
        const at = snapBox(model.boxes, selected, box.x, box.y);
        box.x = at.x;
        box.y = at.y;
        changed();
      }));
      const partners = model.boxes.filter((b) => b !== box && b.on);
      if (partners.length) {
        // Only displays of one graphics card show one picture: the others are offered
        // greyed, with the reason the program would refuse them with.
        const refusals = new Map(partners.map((b) => [b, mirrorRefusal(connected, box, b)]));
        const mirror = select("edMirror", "Mirror with", [["", "No one (extend)"], ...partners.map((b) => [b.ids[0],
          b.names.join(" + ") + (refusals.get(b) ? ` (${refusals.get(b)})` : "")])], "",
          (id) => {
            const other = model.boxes.find((b) => b.ids[0] === id);
            if (!other || refusals.get(other)) return;
            const turn = mirrorDegree(box, other);
            const gaveWay = turn.changed ? turn.changed.names.join(" + ") : "";
            // Members in the order of the connected list, as capture writes them.
            const rank = (id) => listOf(connected).findIndex((d) => d.id === id);
            const members = [...other.ids, ...box.ids].map((id, i) => [id, [...other.names, ...box.names][i]])
              .sort((a, b) => rank(a[0]) - rank(b[0]));
            other.ids = members.map((m) => m[0]);
            other.names = members.map((m) => m[1]);
            other.main = other.main || box.main;
            const common = modesOf(other, listOf(connected));
            const mode = splitMode(common.find((m) => splitMode(m).res === other.res) || common[0]);
            if (mode) Object.assign(other, mode);
            other.degree = turn.degree;
            model.boxes.splice(model.boxes.indexOf(box), 1);
            selected = model.boxes.indexOf(other);
            changed();
            const shown = `${other.names.join(" + ")} mirrored` + (turn.degree ? `, ${orientationName(turn.degree)}` : "");
            note.textContent = gaveWay ? `${gaveWay} turned to ` +
              `${orientationName(turn.degree)} too: one picture has one orientation.` : "";
            say(note.textContent ? `${shown}. ${note.textContent}` : shown);
          });
        for (const option of mirror.querySelectorAll("option")) {
          const partner = partners.find((b) => b.ids[0] === option.value);
          if (partner && refusals.get(partner)) option.disabled = true;
        }
        parts.push(mirror);
      }
      if (box.ids.length > 1) {
        const split = el("button", { type: "button", id: "edSplit" }, "Stop mirroring");
        split.addEventListener("click", () => {
          const id = box.ids.pop();
          const alone = box.names.pop();
          const display = listOf(connected).find((d) => d.id === id) || {};
          const mode = splitMode(listOf(display.modes)[0]) || { res: box.res, hz: box.hz };
          model.boxes.push({ ids: [id], names: [alone], on: false, x: 0, y: 0, ...mode, degree: 0, main: false });
          switchOn(model.boxes, model.boxes.length - 1);
          changed();
          say(`${alone} no longer mirrored`);
        });
        parts.push(split);
      }
    }
    controls.replaceChildren(...parts);
  }

  function draw() {
    drawBoxes();
    errorList.replaceChildren(...errors.map((e) => el("li", { class: "danger" }, "⚠ Would fail: " + e)));
    const focusedId = document.activeElement && controls.contains(document.activeElement) ? document.activeElement.id : "";
    drawControls();
    if (focusedId) {
      // A control that went away or off hands the focus to the selected box.
      const again = document.getElementById(focusedId);
      if (again && !again.disabled) again.focus();
      else area.parentNode.querySelector(`.editor-box[data-box="${CSS.escape(boxKey(model.boxes[selected]))}"]`)?.focus();
    }
  }

  asText.addEventListener("change", () => {
    input.readOnly = !asText.checked;
    if (asText.checked) input.focus();
    else changed();
  });
  // Typed text redraws the boxes whenever it reads as a sound arrangement.
  input.addEventListener("input", () => {
    const typed = modelFromCommand(input.value, connected);
    if (!typed || checkCommand(input.value).some((p) => p.level === "error")) return;
    model = typed;
    selected = Math.min(selected, model.boxes.length - 1);
    changed(true);
  });

  const identify = el("button", { type: "button", id: "identifyBtn" }, "Identify");
  identify.addEventListener("click", async () => {
    const problem = await postIdentify();
    say(problem ? `Could not identify the displays: ${problem}` : "Each display shows its number and name for 3 seconds");
    if (problem) note.textContent = `⚠ Could not identify the displays: ${problem}`;
  });

  const element = el("div", { class: "arrangement-editor" },
    el("div", { class: "editor-top" }, el("p", { class: "muted", id: "editorHelp" },
      "Drag a display, or focus it and use the arrow keys (Shift for larger steps); it joins the nearest edge. " +
      "Drag a display below to switch it on, or off the drawing to switch it off."), identify),
    area, offRow, note, announce, errorList, controls,
    el("span", { class: "tick", "data-nothing-to-discard": "" }, asText, el("label", { for: "pCmdAsText" }, "Edit as text")));
  area.setAttribute("aria-describedby", "editorHelp");
  // Drawn once the dialog shows it, when its width is known.
  requestAnimationFrame(() => changed(true));
  return { element, command: () => input.value };
}
