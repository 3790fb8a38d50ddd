// The page's smallest building blocks: elements made from values, never from markup.

// Builds an element. String children become text nodes, never markup; "onclick" takes
// a function, so handlers get their values bound, never as script text.
export function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs || {})) {
    if (key === "class") node.className = value;
    else if (key === "onclick") node.addEventListener("click", value);
    else node.setAttribute(key, value);
  }
  for (const child of children) {
    if (child !== null && child !== undefined && child !== false && child !== "") node.append(child);
  }
  return node;
}

export function pill(text, cls) {
  return el("span", { class: "pill " + cls }, text);
}

// A glyph beside a button's words, left out of the button's spoken name.
export function glyph(text) {
  return el("span", { "aria-hidden": "true" }, text);
}

// The element itself while it is on the page; once a render has drawn it anew, its new self
// (found by its "data-focus-key"), or null.
export function drawnAgain(node) {
  if (!node || node.isConnected) return node;
  const key = node.dataset ? node.dataset.focusKey : undefined;
  return key === undefined ? null : document.querySelector(`[data-focus-key="${CSS.escape(key)}"]`);
}
