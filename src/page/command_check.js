// Checks a preset command as it is written: the mistakes the executor would pass over in
// silence (a misspelt word, an origin it cannot read, words outside the quotes), each
// pointed at in the text. The service runs the same check on every command a save brings
// in or changes, with the same messages.
import { LEADING_WORD, SWITCH_MODES, splitQuotes, switchModeOf, trimSpace, wordsIn } from "./command_syntax.js";

const WORDS = ["id", "res", "hz", "color_depth", "scaling", "origin", "degree", "enabled", "mode", "quiet"];
const SWITCH_WORDS = Object.keys(SWITCH_MODES);
const WORD_LIST = WORDS.map((w) => w + ":").join(", ");
const FORMS = "write a switch command such as @win:extend, or quoted segments such as " +
  "\"id:<display> origin:(0,0)\"";

// Levenshtein distance, which is small for a misspelling.
function distance(a, b) {
  let row = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i += 1) {
    const next = [i];
    for (let j = 1; j <= b.length; j += 1) {
      next[j] = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    row = next;
  }
  return row[b.length];
}

// The candidate closest to `written`, letter case aside, when it is near enough to be a
// slip of the keyboard; else "".
function nearest(written, candidates) {
  const lower = written.replace(/[A-Z]/g, (c) => c.toLowerCase());
  let best = "";
  let bestDistance = 3;
  for (const candidate of candidates) {
    const d = distance(lower, candidate);
    if (d < bestDistance && d < Math.max(Math.floor(candidate.length / 2), 1)) {
      best = candidate;
      bestDistance = d;
    }
  }
  return best;
}

function isKnownWord(word) {
  // The executor reads "enabled:false" in any letter case.
  return WORDS.includes(word) || word.replace(/[A-Z]/g, (c) => c.toLowerCase()) === "enabled";
}

// The problems of a command in the order of the text, each
// { level: "error" | "warning", message, start, end } with the wrong part's place in the
// text (start === end for the whole command). `knownIds`, when given, is a Set of the
// Display IDs and device names of the connected displays and the keys of the alias map:
// an "id:" member outside it is a warning, which names a monitor `seenNames` has (Display
// ID to the name the record of monitors seen knows, of monitors not connected) by that
// name. Empty when the command is sound.
export function checkCommand(command, knownIds = null, seenNames = null) {
  const problems = [];
  const add = (level, message, start, end) => problems.push({ level, message, start, end });
  if (trimSpace(command) === "") {
    add("error", "The command is empty: " + FORMS, 0, 0);
    return problems;
  }
  if (switchModeOf(command)) return problems;

  const { segments, outside, unclosedAt } = splitQuotes(command);

  if (segments.length === 0) {
    const words = wordsIn(command, 0, command.length);
    const first = words[0];
    let suggestion = first ? nearest(first.word, SWITCH_WORDS) : "";
    if (first && !suggestion && first.word !== LEADING_WORD) suggestion = nearest(first.word, [LEADING_WORD]);
    if (suggestion) {
      add("error", `No quoted segment and no switch command: did you mean ${suggestion}?`,
        first.start, first.start + first.word.length);
    } else {
      add("error", "No quoted segment and no switch command: " + FORMS, 0, 0);
    }
  } else {
    outside.forEach(([from, to], chunk) => {
      wordsIn(command, from, to).forEach(({ word, start: at }, i) => {
        const leading = chunk === 0 && i === 0;
        if (leading && word === LEADING_WORD) return;
        let message = `${word} stands outside the quotes, where only displayplacer may stand`;
        if (leading && nearest(word, [LEADING_WORD])) message += "; did you mean displayplacer?";
        add("error", message, at, at + word.length);
      });
    });
    for (const [from, to] of segments) {
      for (const { word: token, start: at } of wordsIn(command, from, to)) {
        const colon = token.indexOf(":");
        const word = colon < 0 ? token : token.slice(0, colon);
        if (colon < 0 || !isKnownWord(word)) {
          const written = colon < 0 ? token : token.slice(0, colon + 1);
          const suggestion = nearest(word, WORDS);
          add("error", `Unknown word ${written} — ` +
            (suggestion ? `did you mean ${suggestion}:?` : `the words are ${WORD_LIST}`), at, at + token.length);
          continue;
        }
        const value = token.slice(colon + 1);
        if (word === "origin" && !/^\([+-]?[0-9]+,[+-]?[0-9]+\)$/.test(value)) {
          add("error", "The origin must be two whole numbers, as in origin:(1920,0)", at, at + token.length);
        } else if (word === "id" && knownIds) {
          let memberStart = at + colon + 1;
          for (const member of value.split("+")) {
            if (member !== "" && !knownIds.has(member)) {
              const seen = seenNames && Object.prototype.hasOwnProperty.call(seenNames, member) ? seenNames[member] : null;
              add("warning", `${member} is ${seen !== null ? `${seen} (not connected)` : "no connected display and no monitor of a space"}; it may be connected later`,
                memberStart, memberStart + member.length);
            }
            memberStart += member.length + 1;
          }
        }
      }
    }
  }
  if (unclosedAt >= 0) add("error", "A quote is not closed: the text after it is left out", unclosedAt, command.length);
  // Stable: problems that start together keep the order they were found in.
  return problems.map((p, i) => [p, i]).sort((a, b) => a[0].start - b[0].start || a[1] - b[1]).map(([p]) => p);
}
