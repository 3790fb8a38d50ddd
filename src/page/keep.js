// The keep-or-revert question, whichever front end asked it (this page, another window,
// the tray, a hotkey): every state answer tells the one pending question, and the page
// shows it above any dialog, counting down to the service's own deadline, until it is
// answered here or anywhere else. How it ended comes with the state too: a revert stays
// on the page until dismissed.
import { errorOf, postKeep } from "./api.js";
import { el } from "./dom.js";
import { loadState, state } from "./state.js";
import { showNotice, showToast } from "./status.js";
import { isObject, textOf } from "./values.js";

// The question this page shows: its id, its deadline on this page's clock and its timer.
let shown = null;
// Actions waiting for the end of a question, by its id ("Try it" reopens its dialog).
const afterEnd = new Map();

function dialog() {
  return document.getElementById("keepDialog");
}

function pendingQuestion() {
  return isObject(state.keepQuestion) && state.keepQuestion.id ? state.keepQuestion : null;
}

function countText(question, left) {
  if (question.waitsForSession === true) {
    return "Goes back once Windows lets this session change the displays";
  }
  return `Reverting in ${Math.max(0, Math.ceil(left / 1000))} s`;
}

function tick() {
  const left = shown.deadline - performance.now();
  document.getElementById("keepCount").textContent = countText(shown.question, left);
  // The service reverts by itself at its deadline; asking it here as well makes sure,
  // and the page hears at once how it ended.
  if (left <= 0 && shown.question.waitsForSession !== true) answer(false);
}

function open(question) {
  const keep = el("button", { type: "button", class: "primary", onclick: () => answer(true) }, "Keep");
  keep.setAttribute("autofocus", "");
  const restores = textOf(question.restores);
  const box = dialog();
  box.replaceChildren(
    el("h2", { id: "keepTitle" }, "Keep this arrangement?"),
    restores && el("p", { id: "keepRestores" }, "Revert brings back: " + restores),
    el("p", { id: "keepCount" }),
    el("div", { class: "modal-buttons" }, el("div", {}),
      el("div", {}, el("button", { type: "button", onclick: () => answer(false) }, "Revert now"), keep)));
  const left = typeof question.leftMs === "number" ? question.leftMs : 0;
  shown = { id: question.id, question, deadline: performance.now() + left, timer: 0 };
  document.getElementById("keepCount").textContent = countText(question, left);
  shown.timer = setInterval(tick, 250);
  // Last shown, so above whatever dialog is open.
  if (!box.open) box.showModal();
  keep.focus();
}

function close() {
  clearInterval(shown.timer);
  shown = null;
  const box = dialog();
  if (box.open) box.close();
}

function runAfter(id) {
  const action = afterEnd.get(id);
  afterEnd.delete(id);
  if (action) action();
}

// Answers the question shown: keeps the arrangement, or brings the kept one back.
async function answer(keep) {
  if (!shown) return;
  const id = shown.id;
  close();
  const result = await postKeep(keep);
  await loadState();
  const error = result === null || result.answer === null ? "no answer from Tessaview" : errorOf(result.answer);
  const ok = result !== null && result.answer !== null && result.answer.ok === true;
  if (keep && ok) showToast("Kept the new arrangement");
  // The service's own time may have run out first: the revert is told all the same.
  else if (!ok && !(!keep && error === "nothing to keep")) {
    showToast(`Could not ${keep ? "keep the arrangement" : "revert"}: ${error}`, "error");
  }
  runAfter(id);
}

// Runs `action` once the question pending now has ended (at once when there is none).
export function afterQuestion(action) {
  const question = pendingQuestion();
  if (question) afterEnd.set(question.id, action);
  else action();
}

// Shows the state's question and how the last one ended; called with every render.
export function followQuestion() {
  const question = pendingQuestion();
  if (shown && (!question || question.id !== shown.id)) {
    const id = shown.id;
    close();
    // Answered elsewhere, or overtaken by another apply: said as the service puts it.
    const ended = isObject(state.questionEnded) ? state.questionEnded : null;
    if (ended && ended.id === id && ended.reverted !== true) showToast(textOf(ended.message));
    runAfter(id);
  }
  if (question && !shown) open(question);
  else if (question && question.waitsForSession !== shown.question.waitsForSession) {
    shown.question = question;
    document.getElementById("keepCount").textContent = countText(question, shown.deadline - performance.now());
  }
  const ended = isObject(state.questionEnded) ? state.questionEnded : null;
  // Someone who walked away learns of it when they come back.
  if (ended && ended.reverted === true) showNotice(textOf(ended.message), "info", `reverted-${ended.id}`);
}

export function setUpKeepDialog() {
  // Escape means "Revert now".
  dialog().addEventListener("cancel", (event) => {
    event.preventDefault();
    answer(false);
  });
}
