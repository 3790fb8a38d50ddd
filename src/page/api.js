// Every request the page makes: to its own service (the state and its ETag, saves,
// applies, plans, captures, the keep-or-revert answer and the live event stream), and to
// the release site's update manifest.
import { isObject, textOf } from "./values.js";

// The version of this page and of the program that serves it.
export const PAGE_VERSION = "@PROJECT_VERSION@";
// Outside addresses, the only ones the page reaches besides its own service.
// The update manifest (JSON: version, notes, winDownloadURL). GitHub Pages serves it
// with a header that lets this page, loaded from 127.0.0.1, read it.
export const UPDATE_MANIFEST_URL = "https://tessaview.github.io/tessaview/update.json";
// The Windows release archive of this version, offered when the manifest names none.
export const DEFAULT_DOWNLOAD_URL =
  `https://github.com/tessaview/tessaview/releases/download/v${PAGE_VERSION}/tessaview-${PAGE_VERSION}-windows-x64.zip`;
// The issue tracker's new-issue page; the problem report adds title and body to it.
export const NEW_ISSUE_URL = "https://github.com/tessaview/tessaview/issues/new";

const NO_ANSWER = "no answer from Tessaview";

// The state request the shell made and read while the modules loaded, taken once.
function firstStateRequest() {
  const early = window.tessaviewFirstState;
  window.tessaviewFirstState = null;
  return early;
}

// A state answer's JSON (null when it is none) and its ETag.
async function readState(response) {
  let answer;
  try {
    answer = await response.json();
  } catch (e) {
    answer = null;
  }
  return { answer, etag: response.headers.get("ETag") };
}

// The state answer and its ETag (the document's revision and which answer of it), or
// { problem }. With `enumerate` the service reads the displays afresh.
export async function fetchState(enumerate = false) {
  let read;
  try {
    read = await ((!enumerate && firstStateRequest()) ||
      fetch(enumerate ? "/api/state?refresh=1" : "/api/state", { cache: "no-store" }).then(readState));
  } catch (e) {
    return { problem: NO_ANSWER };
  }
  const { answer, etag } = read;
  if (!isObject(answer) || !isObject(answer.root)) return { problem: "its answer could not be read" };
  return { answer, etag };
}

// Posts a JSON body. Gives the status, the ETag header and the answer object (null when
// it is not one), or null when no answer came at all.
export async function postJSON(path, body, headers) {
  let response;
  try {
    response = await fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...headers },
      body: JSON.stringify(body),
    });
  } catch (e) {
    return null;
  }
  let answer = null;
  try {
    answer = await response.json();
  } catch (e) {
    answer = null;
  }
  return { status: response.status, etag: response.headers.get("ETag"), answer: isObject(answer) ? answer : null };
}

export function errorOf(answer) {
  return textOf(answer && answer.error) || "unknown error";
}

// Saves the document, refused by the service (412) when `etag` no longer names its revision.
export function postSave(root, etag) {
  return postJSON("/api/save", root, etag ? { "If-Match": etag } : {});
}

export function postApply(body) {
  return postJSON("/api/apply", body);
}

export function postKeep(keep) {
  return postJSON("/api/keep", { keep });
}

// Shows each display's number and name on the display itself for a moment: "" once shown,
// else why not.
export async function postIdentify() {
  const result = await postJSON("/api/identify", {});
  if (result === null || result.answer === null) return NO_ANSWER;
  return result.answer.ok === true ? "" : errorOf(result.answer);
}

// What the command would do to the displays connected now (the service works it out
// without touching them): the plan, or the reason there is none.
export async function planOf(command) {
  const result = await postJSON("/api/plan", { command });
  if (result === null || result.answer === null) return { problem: NO_ANSWER };
  const plan = result.answer.plan;
  return result.answer.ok === true && isObject(plan) ? { plan } : { problem: errorOf(result.answer) };
}

// The connected arrangement as a command and a name; null when no answer came.
export async function fetchCapture() {
  try {
    const answer = await (await fetch("/api/capture", { cache: "no-store" })).json();
    return isObject(answer) ? answer : null;
  } catch (e) {
    return null;
  }
}

// The update manifest, or { problem }.
export async function fetchManifest() {
  let response;
  try {
    response = await fetch(UPDATE_MANIFEST_URL, { cache: "no-store" });
  } catch (e) {
    return { problem: "no answer from the release site" };
  }
  if (!response.ok) return { problem: `the release site answered with status ${response.status}` };
  let manifest;
  try {
    manifest = await response.json();
  } catch (e) {
    return { problem: "the answer is not JSON" };
  }
  return isObject(manifest) ? { manifest } : { problem: "the answer is not an update manifest" };
}

// A program that answers the stream's address with something other than a stream is
// asked again after this long.
const STREAM_RETRY_MS = 2000;

// Whether the program answers at all: the shell's ETag costs it next to nothing.
async function reachable() {
  try {
    await fetch("/index.html", { method: "HEAD", cache: "no-store" });
    return true;
  } catch (e) {
    return false;
  }
}

// Follows the service's event stream "/api/events". `onChange({ revision, displays,
// question }, first)` gets each change event, `first` true for the first one of each connection;
// `onReachable(reachable)` says, whenever the stream opens or breaks, whether the program
// answers at all; `onRefused()` is called every STREAM_RETRY_MS while the service refuses
// a stream (it has as many open as it keeps), so that the state can be asked for instead.
export function watchChanges(onChange, onReachable, onRefused = () => {}) {
  let first = true;
  const open = () => {
    const source = new EventSource("/api/events");
    first = true;
    source.addEventListener("open", () => onReachable(true));
    source.addEventListener("change", (event) => {
      let data = null;
      try {
        data = JSON.parse(event.data);
      } catch (e) {
        data = null;
      }
      if (!isObject(data)) return;
      const wasFirst = first;
      first = false;
      onChange({ revision: textOf(data.revision), displays: data.displays, question: data.question }, wasFirst);
    });
    source.addEventListener("error", () => {
      first = true;
      // Cut off, refused, or answered with something other than a stream: whether the
      // program is there at all is asked apart.
      reachable().then(onReachable);
      if (source.readyState === EventSource.CLOSED) {
        // This source has given up (refused, as when the service keeps all the streams
        // it can): the state is asked for, and a new one is opened later. (Otherwise the
        // browser tries again by itself.)
        setTimeout(() => {
          onRefused();
          open();
        }, STREAM_RETRY_MS);
      }
    });
  };
  open();
}

// Whether the program starts when the user signs in: { enabled } or { problem }.
function startupOf(result) {
  if (result === null) return { problem: NO_ANSWER };
  const answer = result.answer;
  if (isObject(answer) && typeof answer.enabled === "boolean") return { enabled: answer.enabled };
  return { problem: errorOf(answer) };
}

export async function fetchStartup() {
  let response;
  try {
    response = await fetch("/api/startup", { cache: "no-store" });
  } catch (e) {
    return { problem: NO_ANSWER };
  }
  let answer = null;
  try {
    answer = await response.json();
  } catch (e) {
    answer = null;
  }
  return startupOf({ answer });
}

export async function postStartup(enabled) {
  return startupOf(await postJSON("/api/startup", { enabled }));
}
