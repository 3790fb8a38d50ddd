// The arrangement the preset editor works on, without the page: boxes (one per display,
// or one per mirrored group) placed on the desktop, the snapping that places them as
// Windows Settings does, and the command written from them in the form the program's
// capture writes, so that an arrangement made by hand and one captured read alike.
import { onlyLeadingWordOutside, parseCommand, splitQuotes } from "./command_syntax.js";
import { listOf, numberOf, textOf } from "./values.js";

// Two edges this close (desktop pixels) are lined up when a box is let go.
export const ALIGN_DISTANCE = 64;

// "2560x1440@144" → { res: "2560x1440", hz: 144 }, null when it is no mode.
export function splitMode(mode) {
  const found = /^(\d+)x(\d+)@(\d+)$/.exec(textOf(mode));
  return found ? { res: `${found[1]}x${found[2]}`, hz: Number(found[3]) } : null;
}

// The surface a box takes on the desktop: its mode, turned for portrait.
export function surfaceOf(box) {
  const [w, h] = textOf(box.res).split("x").map(Number);
  const turned = box.degree === 90 || box.degree === 270;
  return { w: turned ? h || 1 : w || 1, h: turned ? w || 1 : h || 1 };
}

function rectOf(box, x = box.x, y = box.y) {
  const { w, h } = surfaceOf(box);
  return { x, y, w, h };
}

function overlaps(a, b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

function clamp(value, low, high) {
  return Math.min(Math.max(value, low), high);
}

// Where a box let go at (x, y) comes to rest: against the nearest edge of another box
// that is on, sharing part of that edge, with no gap and no overlap; an edge close to a
// neighbour's matching edge is lined up with it. Alone, it stays where it was let go.
export function snapBox(boxes, index, x, y) {
  const moving = boxes[index];
  const others = boxes.filter((b, i) => i !== index && b.on).map((b) => rectOf(b));
  if (others.length === 0) return { x: Math.round(x), y: Math.round(y) };
  const { w, h } = surfaceOf(moving);
  const line = (value, size, start, length) => {
    // Lined up with the neighbour's start or end edge when near, else where it was let go,
    // kept so that the two share at least one pixel of edge.
    if (Math.abs(value - start) <= ALIGN_DISTANCE) return start;
    if (Math.abs(value + size - (start + length)) <= ALIGN_DISTANCE) return start + length - size;
    return clamp(Math.round(value), start - size + 1, start + length - 1);
  };
  const candidates = [];
  for (const o of others) {
    const ay = line(y, h, o.y, o.h);
    const ax = line(x, w, o.x, o.w);
    candidates.push({ x: o.x + o.w, y: ay }, { x: o.x - w, y: ay }, { x: ax, y: o.y - h }, { x: ax, y: o.y + o.h });
  }
  // Right of everything always fits: the last resort when every edge is taken.
  const right = others.reduce((best, o) => (o.x + o.w > best.x + best.w ? o : best));
  candidates.push({ x: right.x + right.w, y: right.y });
  let best = null;
  let bestDistance = Infinity;
  for (const c of candidates) {
    const rect = { x: c.x, y: c.y, w, h };
    if (others.some((o) => overlaps(o, rect))) continue;
    const distance = Math.hypot(c.x - x, c.y - y);
    if (distance < bestDistance) {
      best = c;
      bestDistance = distance;
    }
  }
  return best;
}

// Whether two rectangles share part of an edge.
function touching(a, b) {
  const sideBySide = (a.x + a.w === b.x || b.x + b.w === a.x) && a.y < b.y + b.h && b.y < a.y + a.h;
  const stacked = (a.y + a.h === b.y || b.y + b.h === a.y) && a.x < b.x + b.w && b.x < a.x + a.w;
  return sideBySide || stacked;
}

// After a box moved, turned, changed size or went off, the boxes left touching no other
// box that is on join their nearest edge in turn, as Windows closes the gaps; a box that
// came to overlap another moves out of it the same way. The box at `kept` stays put.
export function closeGaps(boxes, kept) {
  for (let pass = 0; pass < boxes.length; pass += 1) {
    let moved = false;
    for (let i = 0; i < boxes.length; i += 1) {
      if (i === kept || !boxes[i].on) continue;
      const me = rectOf(boxes[i]);
      const others = boxes.filter((b, j) => j !== i && b.on).map((b) => rectOf(b));
      if (others.length === 0 || (others.some((o) => touching(me, o)) && !others.some((o) => overlaps(me, o)))) continue;
      const at = snapBox(boxes, i, boxes[i].x, boxes[i].y);
      if (at.x === boxes[i].x && at.y === boxes[i].y) continue;
      boxes[i].x = at.x;
      boxes[i].y = at.y;
      moved = true;
    }
    if (!moved) break;
  }
}

// Whether a box rests as a drop leaves it: touching another box that is on, overlapping none.
function resting(rect, others) {
  return others.some((o) => touching(rect, o)) && !others.some((o) => overlaps(o, rect));
}

// Where an arrow key takes a box: `step` desktop pixels in the direction (dx, dy), stopping
// first where one of its edges lines up with a neighbour's edge, as a drag lines them up.
// The box slides along the edges it touches and never leaps: a move that would overlap a
// neighbour or leave it touching none is not made (null). A box that does not rest against
// the others yet (typed so) joins the nearest edge instead.
export function nudgeBox(boxes, index, dx, dy, step) {
  const box = boxes[index];
  const me = rectOf(box);
  const others = boxes.filter((b, i) => i !== index && b.on).map((b) => rectOf(b));
  if (others.length === 0) return { x: box.x + dx * step, y: box.y + dy * step };
  const across = dx !== 0;
  const direction = across ? dx : dy;
  const from = across ? me.x : me.y;
  const size = across ? me.w : me.h;
  // Between two of these nothing changes for the box: it touches and overlaps the same.
  const stops = others.flatMap((o) => {
    const start = across ? o.x : o.y;
    const end = start + (across ? o.w : o.h);
    return [start, end, start - size, end - size];
  }).filter((at) => (at - from) * direction > 0 && Math.abs(at - from) < step);
  const to = stops.length === 0 ? from + direction * step : direction > 0 ? Math.min(...stops) : Math.max(...stops);
  const at = across ? { x: to, y: me.y } : { x: me.x, y: to };
  if (!resting(me, others)) return snapBox(boxes, index, at.x, at.y);
  return resting({ ...at, w: me.w, h: me.h }, others) ? at : null;
}

// Switches a box on where it was dropped ({x, y} on the desktop), else right of the
// displays that are on: it joins the nearest edge, touching them with no gap and no
// overlap. The first box on is the main display, at (0,0).
export function switchOn(boxes, index, dropped = null) {
  const box = boxes[index];
  const others = boxes.filter((b, i) => i !== index && b.on);
  box.on = true;
  if (others.length === 0) {
    Object.assign(box, { x: 0, y: 0, main: true });
    return;
  }
  const start = dropped || { x: Math.max(...others.map((b) => b.x + surfaceOf(b).w)), y: Math.min(...others.map((b) => b.y)) };
  const at = snapBox(boxes, index, start.x, start.y);
  box.x = at.x;
  box.y = at.y;
}

// Switches a box off; the main display's mark goes to the first box still on. The last
// box that is on stays on, as a command needs one: false then.
export function switchOff(boxes, index) {
  const box = boxes[index];
  if (!boxes.some((b, i) => i !== index && b.on)) return false;
  box.on = false;
  if (box.main) {
    box.main = false;
    boxes.find((b) => b.on).main = true;
  }
  return true;
}

// The scale of the editor's drawing and where the desktop's (0,0) sits in it: the boxes
// that are on, with room on every side for more than half the largest display, on or
// off, to be dragged or dropped beside them. One scale for every box, those in the strip
// of displays that are off too; it follows from the extent of the boxes that are on, so it
// changes only when that does.
export function canvasView(boxes, width, height) {
  const sizes = boxes.map((b) => surfaceOf(b));
  const roomW = Math.max(1, ...sizes.map((s) => s.w)) * 0.6;
  const roomH = Math.max(1, ...sizes.map((s) => s.h)) * 0.6;
  const on = boxes.filter((b) => b.on).map((b) => rectOf(b));
  const minX = on.length ? Math.min(...on.map((r) => r.x)) : 0;
  const minY = on.length ? Math.min(...on.map((r) => r.y)) : 0;
  const maxX = on.length ? Math.max(...on.map((r) => r.x + r.w)) : 0;
  const maxY = on.length ? Math.max(...on.map((r) => r.y + r.h)) : 0;
  const scale = Math.min(width / (maxX - minX + 2 * roomW), height / (maxY - minY + 2 * roomH));
  return { scale, left: (width - (maxX - minX) * scale) / 2 - minX * scale,
    top: (height - (maxY - minY) * scale) / 2 - minY * scale };
}

// Each display's number, as Identify shows it on the display itself: its place in the
// connected list, from 1.
export function displayNumber(connected, id) {
  return listOf(connected).findIndex((d) => d.id === id) + 1;
}

// Why two boxes cannot show one picture, in the words the program refuses it with; ""
// when they can. Displays of one graphics card can; one whose card is not told can too.
export function mirrorRefusal(connected, a, b) {
  const displays = listOf(connected);
  const cardOf = (id) => textOf((displays.find((d) => d.id === id) || {}).adapter);
  const cards = new Set([...a.ids, ...b.ids].map(cardOf).filter(Boolean));
  if (cards.size <= 1) return "";
  const members = [...a.ids, ...b.ids].map((id, i) => [id, [...a.names, ...b.names][i]])
    .sort((x, y) => displayNumber(displays, x[0]) - displayNumber(displays, y[0])).map((m) => m[1]);
  const names = members.length === 2 ? members.join(" and ") :
    `${members.slice(0, -1).join(", ")} and ${members.at(-1)}`;
  return `${names} are on different graphics cards and cannot show one picture`;
}

// The orientation a mirrored group takes when `box` is mirrored with `other`: one picture
// has one. The box's own turn is kept when it has one, else the other's; `changed` is the
// box whose turn gives way, null when they agree.
export function mirrorDegree(box, other) {
  if (box.degree === other.degree) return { degree: box.degree, changed: null };
  return box.degree ? { degree: box.degree, changed: other } : { degree: other.degree, changed: box };
}

// The main box: the one marked, else the first that is on.
export function mainBox(model) {
  return model.boxes.find((b) => b.on && b.main) || model.boxes.find((b) => b.on) || null;
}

// "Desk Monitor, 2560x1440 at 2560, 0, main"; "Laptop, off". Places are the command's,
// counted from the main display.
export function boxLabel(model, box) {
  const name = box.names.join(" + ");
  if (!box.on) return `${name}, off`;
  const main = mainBox(model);
  const { w, h } = surfaceOf(box);
  return `${name}, ${w}x${h} at ${box.x - main.x}, ${box.y - main.y}` + (box === main ? ", main" : "");
}

// Each display that is connected, as the editor starts from it: the displays as they are.
// Displays that share an origin are one mirrored box.
export function modelFromDisplays(connected) {
  const boxes = [];
  for (const d of listOf(connected)) {
    const on = d.enabled !== false;
    const x = numberOf(d.originX);
    const y = numberOf(d.originY);
    const mirror = on && boxes.find((b) => b.on && b.x === x && b.y === y);
    if (mirror) {
      mirror.ids.push(textOf(d.id));
      mirror.names.push(textOf(d.name));
      mirror.main = mirror.main || d.isMain === true;
      continue;
    }
    const degree = [90, 180, 270].includes(numberOf(d.degrees)) ? numberOf(d.degrees) : 0;
    const turned = degree === 90 || degree === 270;
    const preferred = splitMode(listOf(d.modes)[0]);
    const w = numberOf(d.width);
    const h = numberOf(d.height);
    const res = w > 0 && h > 0 ? (turned ? `${h}x${w}` : `${w}x${h}`) : preferred ? preferred.res : "1920x1080";
    boxes.push({ ids: [textOf(d.id)], names: [textOf(d.name)], on, x, y, res,
      hz: numberOf(d.hz) || (preferred ? preferred.hz : 60), degree, main: on && d.isMain === true });
  }
  return { boxes, kept: [] };
}

// The arrangement a segment command asks of the connected displays, null when the
// command is no segment command. Displays it does not name stay as they are; segments
// whose members are none of the connected displays are kept as written.
export function modelFromCommand(command, connected) {
  const parsed = parseCommand(textOf(command));
  const parts = splitQuotes(parsed.text);
  if (parsed.switchMode || parts.segments.length === 0 || parts.unclosedAt >= 0 ||
      !onlyLeadingWordOutside(parsed.text, parts)) {
    return null;
  }
  const displays = listOf(connected);
  const model = modelFromDisplays(displays);
  // The named displays start apart, each in a box of its own, then join their segment.
  const named = new Set();
  const placed = [];
  const kept = [];
  for (const segment of parsed.segments) {
    const members = segment.members.filter(Boolean);
    const found = members.map((m) => displays.find((d) => d.id === m || d.deviceName === m)).filter(Boolean);
    if (found.length === 0) {
      kept.push(segment.text.trim());
      continue;
    }
    for (const d of found) named.add(textOf(d.id));
    const first = found[0];
    const current = modelFromDisplays([{ ...first, enabled: true }]).boxes[0];
    placed.push({ ids: found.map((d) => textOf(d.id)), names: found.map((d) => textOf(d.name)), on: !segment.off,
      x: segment.x, y: segment.y, res: segment.width === null ? current.res : `${segment.width}x${segment.height}`,
      hz: segment.hz ?? current.hz, degree: segment.degrees ?? current.degree, main: false });
  }
  const untouched = [];
  for (const box of model.boxes) {
    const rest = box.ids.filter((id) => !named.has(id));
    if (rest.length === 0) continue;
    const names = rest.map((id) => box.names[box.ids.indexOf(id)]);
    untouched.push({ ...box, ids: rest, names });
  }
  const boxes = [...placed, ...untouched];
  // The main display is the one at (0,0), as when the command is applied.
  for (const box of boxes) box.main = false;
  const main = boxes.find((b) => b.on && b.x === 0 && b.y === 0) || boxes.find((b) => b.on && b.ids.some((id) =>
    displays.some((d) => d.id === id && d.isMain === true))) || boxes.find((b) => b.on);
  if (main) main.main = true;
  return { boxes: inEnumerationOrder(boxes, displays), kept };
}

function inEnumerationOrder(boxes, displays) {
  const rank = (id) => {
    const at = displays.findIndex((d) => d.id === id);
    return at < 0 ? displays.length : at;
  };
  for (const box of boxes) {
    const order = box.ids.map((id, i) => [rank(id), id, box.names[i]]).sort((a, b) => a[0] - b[0]);
    box.ids = order.map((o) => o[1]);
    box.names = order.map((o) => o[2]);
  }
  return boxes.sort((a, b) => rank(a.ids[0]) - rank(b.ids[0]));
}

// The command for the arrangement, as capture writes one: the main box first, then the
// others that are on in the order of the connected list, each with "res:" and "hz:",
// "degree:" when turned and its origin counted from the main box; then each display that
// is off; then the segments kept for displays that are not connected.
export function writeCommand(model) {
  const main = mainBox(model);
  if (!main) return "";
  const on = [main, ...model.boxes.filter((b) => b.on && b !== main)];
  let command = "displayplacer";
  for (const box of on) {
    const degree = box.degree ? ` degree:${box.degree}` : "";
    command += ` "id:${box.ids.join("+")} res:${box.res} hz:${box.hz}${degree} origin:(${box.x - main.x},${box.y - main.y})"`;
  }
  for (const box of model.boxes.filter((b) => !b.on)) {
    for (const id of box.ids) command += ` "id:${id} enabled:false"`;
  }
  for (const segment of listOf(model.kept)) command += ` "${segment}"`;
  return command;
}
