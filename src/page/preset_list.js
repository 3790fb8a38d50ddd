// The preset rows as a list to work through by keyboard and pointer: a filter box above
// them, one tab stop per row with the arrow keys between rows, Enter to apply, the menu
// key (or Shift+F10) for a row's actions, and reordering by Alt+↑/↓ or by dragging, which
// is saved. Reordering is off while the filter holds text, as the places then shown are
// not the list's.
import { drawnAgain, el } from "./dom.js";
import { saveRoot } from "./state.js";
import { listOf, textOf } from "./values.js";

// What the filter holds, kept across renders and spaces.
let filterText = "";

function rowsOf(list) {
  return Array.from(list.querySelectorAll(":scope > .preset"));
}

function shownRows(list) {
  return rowsOf(list).filter((row) => !row.hidden);
}

function applyFilter(list) {
  const words = filterText.trim().toLowerCase();
  let shown = 0;
  for (const row of rowsOf(list)) {
    row.hidden = words !== "" && !row.dataset.filterText.includes(words);
    row.draggable = words === "";
    if (!row.hidden) shown += 1;
  }
  list.querySelector(".filter-none").hidden = shown > 0 || rowsOf(list).length === 0;
}

// The filter box; typing in it shows the rows whose name, subtitle or displays hold the text.
export function presetFilter(list) {
  const input = el("input", { type: "search", id: "presetFilter", class: "preset-filter", placeholder: "Filter presets",
    "aria-label": "Filter presets", autocomplete: "off", spellcheck: "false", "data-focus-key": "preset-filter" });
  input.value = filterText;
  input.addEventListener("input", () => {
    filterText = input.value;
    applyFilter(list);
  });
  return input;
}

// What the filter searches in a row: the preset's name and subtitle and the names of the
// displays its badges show.
export function filterTextOf(preset, badges) {
  return [textOf(preset.name), textOf(preset.subtitle), ...badges.map((b) => b.label)].join("\n").toLowerCase();
}

// Moves the preset at `from` to `to` in the space and saves the order.
function movePreset(list, folder, from, to) {
  const presets = listOf(folder.presets);
  if (from === to || to < 0 || to >= presets.length) return;
  const [moved] = presets.splice(from, 1);
  presets.splice(to, 0, moved);
  // The rows follow at once; the render after the save draws them the same.
  const rows = rowsOf(list);
  const row = rows[from];
  const focused = document.activeElement === row;
  rows.splice(from, 1);
  list.insertBefore(row, rows[to] || list.querySelector(".filter-none"));
  if (focused) row.focus();
  saveRoot(`Moved ${textOf(moved.name)} to place ${to + 1} of ${presets.length}`);
}

// The row's actions as a menu beside it: its buttons, in their order.
function openRowMenu(row) {
  closeRowMenu();
  const buttons = Array.from(row.querySelectorAll(".preset-actions button"));
  const close = () => {
    closeRowMenu();
    // A render while the menu was open may have drawn the row anew.
    const now = drawnAgain(row);
    if (now) now.focus();
  };
  const items = buttons.map((button) => el("button", { type: "button", role: "menuitem", tabindex: "-1",
    onclick: () => {
      close();
      button.click();
    } }, button.getAttribute("aria-label") || button.textContent));
  const menu = el("div", { id: "rowMenu", role: "menu", "aria-label": `Actions of ${row.getAttribute("aria-label")}` },
    ...items);
  menu.addEventListener("keydown", (event) => {
    const at = items.indexOf(document.activeElement);
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : items.length - 1;
      items[(at + step) % items.length].focus();
    } else if (event.key === "Home" || event.key === "End") {
      event.preventDefault();
      items[event.key === "Home" ? 0 : items.length - 1].focus();
    } else if (event.key === "Escape" || event.key === "Tab") {
      event.preventDefault();
      close();
    }
  });
  menu.addEventListener("focusout", (event) => {
    if (!menu.contains(event.relatedTarget)) closeRowMenu();
  });
  const place = row.getBoundingClientRect();
  menu.style.top = `${Math.min(place.bottom, window.innerHeight - 8 - 30 * items.length)}px`;
  menu.style.right = `${Math.max(8, window.innerWidth - place.right)}px`;
  document.body.append(menu);
  items[0].focus();
}

function closeRowMenu() {
  const menu = document.getElementById("rowMenu");
  if (!menu) return;
  // Removing the focused item fires focusout, which closes the menu too: it finds none.
  menu.removeAttribute("id");
  menu.remove();
}

// Makes `list` (the rows of `folder`'s presets, then the line for no match) a list to
// work through: see the top of this module.
export function wirePresetList(list, folder) {
  applyFilter(list);
  list.addEventListener("keydown", (event) => {
    const row = event.target;
    if (!(row instanceof HTMLElement) || !row.classList.contains("preset")) return;
    const rows = shownRows(list);
    const at = rows.indexOf(row);
    const reorder = filterText.trim() === "";
    if (event.altKey && (event.key === "ArrowUp" || event.key === "ArrowDown")) {
      event.preventDefault();
      if (!reorder) return;
      const from = rowsOf(list).indexOf(row);
      movePreset(list, folder, from, from + (event.key === "ArrowDown" ? 1 : -1));
    } else if (event.key === "ArrowUp" || event.key === "ArrowDown" || event.key === "Home" || event.key === "End") {
      event.preventDefault();
      const next = { ArrowUp: at - 1, ArrowDown: at + 1, Home: 0, End: rows.length - 1 }[event.key];
      if (rows[next]) rows[next].focus();
    } else if (event.key === "Enter") {
      event.preventDefault();
      row.querySelector(".preset-actions button:last-child").click();
    } else if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
      event.preventDefault();
      openRowMenu(row);
    }
  });
  list.addEventListener("contextmenu", (event) => {
    const row = event.target instanceof Element ? event.target.closest(".preset") : null;
    if (!row) return;
    event.preventDefault();
    openRowMenu(row);
  });

  let dragged = null;
  list.addEventListener("dragstart", (event) => {
    dragged = event.target instanceof Element ? event.target.closest(".preset") : null;
    if (!dragged) return;
    event.dataTransfer.effectAllowed = "move";
    event.dataTransfer.setData("text/plain", textOf(dragged.getAttribute("aria-label")));
  });
  const target = (event) => {
    const row = event.target instanceof Element ? event.target.closest(".preset") : null;
    return dragged && row && row !== dragged ? row : null;
  };
  list.addEventListener("dragover", (event) => {
    if (target(event)) event.preventDefault();
  });
  list.addEventListener("drop", (event) => {
    const row = target(event);
    if (!row) return;
    event.preventDefault();
    const rows = rowsOf(list);
    const from = rows.indexOf(dragged);
    let to = rows.indexOf(row);
    // Dropped on a row's lower half, the preset goes after it.
    const box = row.getBoundingClientRect();
    const after = event.clientY > box.top + box.height / 2;
    if (after && to < from) to += 1;
    else if (!after && to > from) to -= 1;
    movePreset(list, folder, from, to);
  });
  list.addEventListener("dragend", () => (dragged = null));
}

// "/" takes the keyboard to the filter box, unless a text field has it.
export function setUpFilterKey() {
  document.addEventListener("keydown", (event) => {
    if (event.key !== "/" || event.ctrlKey || event.altKey || event.metaKey) return;
    const active = document.activeElement;
    const textField = "input:not([type=checkbox]):not([type=radio]):not([type=button]), textarea, select, [contenteditable]";
    if (active && (active.matches(textField) || active.closest("dialog[open]"))) return;
    const filter = document.getElementById("presetFilter");
    if (!filter) return;
    event.preventDefault();
    filter.focus();
  });
}
