// The arrangement drawing: displays at their desktop positions, scaled to a width.
// `layoutArrangement` works the picture out without the page; `drawArrangement` turns
// it into the SVG element that the page shows.
import { listOf, numberOf, textOf } from "./values.js";

const SVG_NS = "http://www.w3.org/2000/svg";
const DRAWING_MAX_HEIGHT = 240;
const DRAWING_PAD = 6;
const DRAWING_GAP = 14;
// Each further display of a mirrored group is drawn this far down and right of the one
// below it, so the stack shows.
const STACK_STEP = 6;
const LINE_HEIGHT = 14;

// The text cut to about the given width in pixels of 12px text, with "…" where cut.
export function fitText(text, pixels) {
  const chars = Array.from(text);
  const room = Math.max(1, Math.floor((pixels - 8) / 6.8));
  return chars.length <= room ? text : chars.slice(0, Math.max(1, room - 1)).join("") + "…";
}

function describeDisplay(d, list, highlighted) {
  const name = textOf(d.name);
  const parts = [name, textOf(d.resolution)];
  if (d.enabled === false) {
    parts.push("off");
  } else {
    parts.push(`at ${numberOf(d.originX)}, ${numberOf(d.originY)}`);
    if (d.isMain === true) parts.push("main");
    const twins = list.filter((o) => o !== d && o.enabled !== false &&
      numberOf(o.originX) === numberOf(d.originX) && numberOf(o.originY) === numberOf(d.originY));
    if (twins.length > 0) parts.push("mirrored with " + twins.map((o) => textOf(o.name)).join(" and "));
  }
  if (highlighted.has(d.id)) parts.push("changed");
  return parts.join(", ");
}

// Lays displays (ConnectedDisplay records) out at their desktop positions, scaled to fit
// `width` pixels with their proportions kept. Displays that share an origin (mirrored)
// are stacked, displays that are off stand in a row below, and displays whose ID is in
// `highlighted` are marked changed. Gives { width, height, label, screens }, each screen
// { classes, rects: [{x, y, width, height}], box: {x, y, width, height},
// lines: [{ text, main }], numbers: the displays' places in the list from 1, as Identify
// shows them on the displays }, drawn in that order.
export function layoutArrangement(displays, highlighted = new Set(), width = 600) {
  const list = listOf(displays);
  const on = list.filter((d) => d.enabled !== false);
  const off = list.filter((d) => d.enabled === false);
  const size = (d) => [Math.max(numberOf(d.width), 1), Math.max(numberOf(d.height), 1)];

  const groups = new Map();
  for (const d of on) {
    const key = `${numberOf(d.originX)},${numberOf(d.originY)}`;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(d);
  }
  const stack = STACK_STEP * (Math.max(1, ...Array.from(groups.values(), (g) => g.length)) - 1);
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  for (const d of on) {
    const [w, h] = size(d);
    minX = Math.min(minX, numberOf(d.originX));
    minY = Math.min(minY, numberOf(d.originY));
    maxX = Math.max(maxX, numberOf(d.originX) + w);
    maxY = Math.max(maxY, numberOf(d.originY) + h);
  }
  const onW = on.length ? maxX - minX : 0;
  const onH = on.length ? maxY - minY : 0;
  const offW = off.reduce((sum, d) => sum + size(d)[0], 0);
  const offH = off.reduce((most, d) => Math.max(most, size(d)[1]), 0);
  const rowGap = on.length && off.length ? DRAWING_GAP : 0;
  const inner = Math.max(width - 2 * DRAWING_PAD, 40);
  const scale = Math.min(
    onW ? (inner - stack) / onW : Infinity,
    offW ? (inner - DRAWING_GAP * (off.length - 1)) / offW : Infinity,
    (DRAWING_MAX_HEIGHT - 2 * DRAWING_PAD - stack - rowGap) / Math.max(onH + offH, 1));

  const screens = [];
  const screen = (members, x, y, isOff) => {
    const top = members[members.length - 1];
    const rects = members.map((d, i) => {
      const [w, h] = size(d);
      return { x: x + i * STACK_STEP, y: y + i * STACK_STEP, width: Math.max(w * scale, 2), height: Math.max(h * scale, 2) };
    });
    const [tw, th] = size(top);
    const boxW = Math.max(tw * scale, 2);
    const main = members.some((d) => d.isMain === true);
    // One line per name, then one for the resolutions, with the main display's mark.
    const lines = members.map((d) => ({ text: fitText(textOf(d.name), boxW), main: false }));
    const modes = Array.from(new Set(members.map((d) => textOf(d.resolution)))).join(" / ") + (isOff ? " · off" : "");
    lines.push({ text: fitText(modes, boxW - (main ? 40 : 0)), main });
    const offset = (members.length - 1) * STACK_STEP;
    const classes = [];
    if (isOff) classes.push("off");
    if (main) classes.push("main");
    if (members.some((d) => highlighted.has(d.id))) classes.push("changed");
    screens.push({ classes, rects, box: { x: x + offset, y: y + offset, width: boxW, height: Math.max(th * scale, 2) }, lines,
      numbers: members.map((d) => list.indexOf(d) + 1) });
  };

  // Mirrored stacks last, so that no neighbour covers their words; within a stack the
  // larger displays below, so the smallest is on top with the words.
  for (const members of Array.from(groups.values()).sort((a, b) => a.length - b.length)) {
    members.sort((a, b) => size(b)[0] * size(b)[1] - size(a)[0] * size(a)[1]);
    screen(members, DRAWING_PAD + (numberOf(members[0].originX) - minX) * scale,
      DRAWING_PAD + (numberOf(members[0].originY) - minY) * scale, false);
  }
  let x = DRAWING_PAD;
  const offTop = DRAWING_PAD + (on.length ? onH * scale + stack + rowGap : 0);
  for (const d of off) {
    screen([d], x, offTop, true);
    x += size(d)[0] * scale + DRAWING_GAP;
  }

  return {
    width: Math.ceil(Math.max(onW * scale + stack, off.length ? x - DRAWING_GAP - DRAWING_PAD : 0) + 2 * DRAWING_PAD),
    height: Math.ceil((off.length ? offTop + offH * scale : DRAWING_PAD + onH * scale + stack) + DRAWING_PAD),
    label: `Display arrangement: ${list.map((d) => describeDisplay(d, list, highlighted)).join("; ")}`,
    screens,
  };
}

// Builds an SVG element. String children become text nodes, never markup.
function svgEl(tag, attrs, ...children) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [key, value] of Object.entries(attrs || {})) node.setAttribute(key, String(value));
  for (const child of children) {
    if (child !== null && child !== undefined && child !== false && child !== "") node.append(child);
  }
  return node;
}

// The drawing as an SVG element with a spoken description.
export function drawArrangement(displays, highlighted = new Set(), width = 600) {
  const layout = layoutArrangement(displays, highlighted, width);
  const shapes = layout.screens.map((s) => {
    const rects = s.rects.map((r) => svgEl("rect", { ...r, rx: 3 }));
    const lines = s.lines.map((line, i) => svgEl("text",
      { ...(i < s.lines.length - 1 ? { class: "screen-name" } : {}), x: 5, y: 4 + LINE_HEIGHT * (i + 1) - 3 },
      line.text, line.main && svgEl("tspan", { class: "screen-main" }, " · MAIN")));
    // A nested svg clips the words to the top display's rectangle.
    const number = svgEl("text", { class: "screen-number", x: s.box.width - 5, y: s.box.height - 5, "text-anchor": "end",
      "aria-hidden": "true" }, s.numbers.join(" "));
    return svgEl("g", { class: ["screen", ...s.classes].join(" ") }, ...rects, svgEl("svg", s.box, ...lines, number));
  });
  return svgEl("svg",
    { role: "img", "aria-label": layout.label, width: layout.width, height: layout.height,
      viewBox: `0 0 ${layout.width} ${layout.height}`, class: "arrangement" },
    ...shapes);
}
