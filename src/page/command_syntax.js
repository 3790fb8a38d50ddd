// The preset command language, read as the program reads it (src/display/command.*):
// the one reading of the page, for the check, the badges and the arrangement editor.

// Each switch command and the Windows display switch it runs.
export const SWITCH_MODES = Object.freeze({
  "@win:clone": "/clone",
  "@win:extend": "/extend",
  "@win:external": "/external",
  "@win:internal": "/internal",
  "@dynamic:extend_all": "/extend",
  "@dynamic:mirror_all": "/clone",
  "@dynamic:laptop_only": "/internal",
});

// The word the starter presets carry before their first quote; like any other text
// outside the quotes it has no effect.
export const LEADING_WORD = "displayplacer";

// Unicode's white space, where the program cuts a segment into tokens. JavaScript's own
// \s differs (it takes U+FEFF and leaves U+0085).
const SPACE = "\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000";
const TOKEN = new RegExp(`[^${SPACE}]+`, "g");
const EDGES = new RegExp(`^[${SPACE}]+|[${SPACE}]+$`, "g");

export function trimSpace(text) {
  return text.replace(EDGES, "");
}

// The white-space separated words of text[from, to), each with its place in the text.
export function wordsIn(text, from = 0, to = text.length) {
  return Array.from(text.slice(from, to).matchAll(TOKEN), (m) => ({ word: m[0], start: from + m.index }));
}

// The switch a command runs ("/clone", "/extend", "/external", "/internal"), or "" when
// the command, trimmed of white space, is none of the seven switch words.
export function switchModeOf(command) {
  return Object.hasOwn(SWITCH_MODES, trimSpace(command)) ? SWITCH_MODES[trimSpace(command)] : "";
}

// The command cut at its double quotes, each part as [start, end) in the text: the
// segments between pairs of quotes (empty ones included), the stretches outside them,
// and where a quote left open stands (-1 when none is); the text after it is lost.
export function splitQuotes(command) {
  const segments = [];
  const outside = [];
  let inside = false;
  let start = 0;
  for (let i = 0; i < command.length; i += 1) {
    if (command[i] !== "\"") continue;
    (inside ? segments : outside).push([start, i]);
    start = i + 1;
    inside = !inside;
  }
  if (!inside) outside.push([start, command.length]);
  return { segments, outside, unclosedAt: inside ? start - 1 : -1 };
}

// Whether only the leading word, or nothing, stands outside the quotes.
export function onlyLeadingWordOutside(command, parts = splitQuotes(command)) {
  return parts.outside.every(([from, to], chunk) =>
    wordsIn(command, from, to).every(({ word }, i) => chunk === 0 && i === 0 && word === LEADING_WORD));
}

const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;

// An optional sign and one or more digits at text[at]: { value, end }, or null when there
// are none or the number does not fit in 64 bits.
function scanInteger(text, at) {
  const match = /^[+-]?[0-9]+/.exec(text.slice(at));
  if (!match) return null;
  const big = BigInt(match[0]);
  if (big < INT64_MIN || big > INT64_MAX) return null;
  return { value: Number(big), end: at + match[0].length };
}

// A whole token of at most nine digits, above 0; null for anything else.
function wholeNumber(text) {
  return /^[0-9]{1,9}$/.test(text) && Number(text) > 0 ? Number(text) : null;
}

// "60" or "59.94" (up to three decimals), above 0; null for anything else.
function rateOf(text) {
  if (!/^[0-9]{1,9}$|^[0-9]{1,6}\.[0-9]{1,3}$/.test(text)) return null;
  return Number(text) > 0 ? Number(text) : null;
}

// What one segment says: its "id:" members in order (split at "+", empty ones kept), the
// origin (each value kept at 0 until an origin token's scan reaches it), whether it is
// switched off ("enabled:false" anywhere, in any letter case), and the mode tokens, each
// null unless it reads whole: res (w × h), hz, degrees.
export function readSegment(text) {
  const segment = { members: [], x: 0, y: 0, off: false, width: null, height: null, hz: null, degrees: null };
  let idList = "";
  for (const { word: token } of wordsIn(text)) {
    if (token.startsWith("id:")) {
      idList = token.slice(3);
    } else if (token.startsWith("origin:(")) {
      let rest = token.slice("origin:(".length);
      if (rest.endsWith(")")) rest = rest.slice(0, -1);
      const x = scanInteger(rest, 0);
      if (!x) continue;
      segment.x = x.value;
      if (rest[x.end] !== ",") continue;
      const y = scanInteger(rest, x.end + 1);
      if (y) segment.y = y.value;
    } else if (token.startsWith("res:")) {
      const [w, h, more] = token.slice(4).split("x");
      if (more === undefined && wholeNumber(w ?? "") && wholeNumber(h ?? "")) {
        segment.width = wholeNumber(w);
        segment.height = wholeNumber(h);
      }
    } else if (token.startsWith("hz:")) {
      const rate = rateOf(token.slice(3));
      if (rate !== null) segment.hz = rate;
    } else if (token.startsWith("degree:")) {
      const turn = token.slice(7);
      if (["0", "90", "180", "270"].includes(turn)) segment.degrees = Number(turn);
    }
  }
  segment.members = idList.split("+");
  segment.off = text.toLowerCase().includes("enabled:false");
  return segment;
}

// A command read once: its trimmed text, the switch it runs ("" for none), and its quoted
// segments, each { text, start, end, ...readSegment(text) } (none for a switch command).
export function parseCommand(command) {
  const text = trimSpace(command);
  const switchMode = switchModeOf(text);
  if (switchMode) return { text, switchMode, segments: [] };
  const segments = splitQuotes(text).segments.map(([start, end]) =>
    ({ text: text.slice(start, end), start, end, ...readSegment(text.slice(start, end)) }));
  return { text, switchMode, segments };
}
