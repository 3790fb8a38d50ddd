// The page's first render from a cold start, for a large document: 20 spaces of 40 presets
// each and 8 connected displays, served by the real program. A fresh browser context each
// run (nothing cached), from the navigation to the first frame painted with the state
// drawn: the shell, its style sheet and the modules the first render needs (the others
// are asked for after it), the state answer, reading and drawing it,
// and the style, layout and paint of that frame. Then where the time went: when each part
// had come, the program's answer time and the transfer of the state answer, and, from one
// more run under Chromium's tracing, the main thread's own time by kind of work. Also what
// a reload costs and the arrangement drawing's share.
//
//   node bench/page_bench.mjs [runs]
//
// Needs the Linux program (TESSAVIEW_PROGRAM, else build/linux/tessaview) and the
// browser tests' packages (tests/browser: npm ci). Prints its figures and the machine's
// load, and exits 1 when the median first render takes more than twice the empty page's
// (below), or the drawing is over its budget.
//
// The browser's own share is measured beside it: an empty page (a title and a line, no
// style sheet, script or request of its own) opened the same way, from a server in this
// process, in runs taken in turn with the page's. What a fresh browser context costs the
// machine before any page of ours runs is the floor under the figure.
import http from 'node:http';
import os from 'node:os';

import {displayId, document, launchBrowser, monitor, output, preset, space, startTessaview,} from '../tests/browser/harness.mjs';

// The first render's median against the empty page's, taken in the same runs.
const RATIO_BUDGET = 2;
const DRAWING_BUDGET_MS = 5;
const runs = Number(process.argv[2] ?? 15);

const codes =
    ['DSK', 'TVX', 'LAP', 'PRJ', 'SID', 'TOP', 'LFT', 'RGT'].map((c, i) => `${c}${1000 + i}`);
const outputs = codes.map(
    (code, i) => output({
      code,
      index: i + 1,
      primary: i === 0,
      x: i * 1920,
      monitorString: i === 2 ? 'Internal Panel' : undefined
    }),
);
const ids = codes.map((code, i) => displayId(code, i + 1));

function commandFor(p) {
  const a = ids[p % 8];
  const b = ids[(p + 1) % 8];
  const c = ids[(p + 2) % 8];
  switch (p % 5) {
    case 0:
      return `displayplacer "id:${a} res:1920x1080 origin:(0,0)" "id:${
          b} res:1920x1080 origin:(-1920,0)" "id:${c} res:1920x1080 origin:(1920,0)"`;
    case 1:
      return `displayplacer "id:${a}+${b}+${c} res:1920x1080 origin:(0,0)"`;
    case 2:
      return `displayplacer "id:${a} res:1920x1080 origin:(0,0)" "id:${
          b} res:1920x1080 origin:(1920,0)" "id:${c} enabled:false"`;
    case 3:
      return '@win:external';
    default:
      return '@win:extend';
  }
}

const folders = Array.from(
    {length: 20},
    (_, s) => space(`space-${s}`, `Space ${s} <Room & Desk>`, {
      description: `Desk ${s} · eight displays`,
      monitors: ids.map(
          (id, m) => monitor(
              id, `Monitor ${m}`,
              {note: `Place ${m}`, icon: m === 1 ? 'tv.fill' : 'display', hidden: m === 7}),
          ),
      presets: Array.from(
          {length: 40},
          (_, p) => preset(
              `s${s}-p${p}`, `Preset ${p} of space ${s}`, commandFor(p),
              `Arrangement ${p} for the desk`),
          ),
    }),
);
const root = document({folders, selected: 'space-12', lastApplied: 's12-p3'});

function median(values) {
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.floor(sorted.length / 2)];
}

// Runs in the page before its own scripts. The page marks "tessaview-first-render" once
// the state is drawn; this marks the first frame painted after it
// ("bench-first-paint": a task queued from the frame's animation callback runs after its
// paint), and when the state answer had been read ("bench-state-read").
function instrument() {
  const mark = performance.mark.bind(performance);
  performance.mark = (name, options) => {
    const entry = mark(name, options);
    if (name === 'tessaview-first-render') {
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => mark('bench-first-paint');
        channel.port2.postMessage(null);
      });
    }
    return entry;
  };
  const json = Response.prototype.json;
  Response.prototype.json = async function() {
    const value = await json.call(this);
    if (this.url.endsWith('/api/state') &&
        performance.getEntriesByName('bench-state-read').length === 0) {
      mark('bench-state-read');
    }
    return value;
  };
}

const painted = () => performance.getEntriesByName('bench-first-paint').length > 0;

// One cold start's figures, read from the page once its first frame is painted.
function coldStartFigures() {
  const at = (name) => performance.getEntriesByName(name)[0].startTime;
  const navigation = performance.getEntriesByType('navigation')[0];
  const resources = performance.getEntriesByType('resource');
  // The browser's own request for an icon, answered with the shell, is none of the page's;
  // nor are the modules asked for once the state is drawn.
  const files = resources.filter(
      (e) => /\.(css|js)$/.test(e.name) && e.startTime < at('tessaview-first-render'));
  const answer = resources.find((e) => e.name.endsWith('/api/state'));
  return {
    paintMs: at('bench-first-paint'),
    shellMs: navigation.responseEnd,
    filesMs: Math.max(...files.map((e) => e.responseEnd)),
    answerAskedMs: answer.requestStart,
    answerWaitMs: answer.responseStart - answer.requestStart,
    answerTransferMs: answer.responseEnd - answer.responseStart,
    answerEndMs: answer.responseEnd,
    answerBytes: answer.encodedBodySize,
    answerDecodedBytes: answer.decodedBodySize,
    readMs: at('bench-state-read'),
    drawnMs: at('tessaview-first-render'),
    files: files.length + 1,
    pageBytes: files.reduce((sum, e) => sum + e.encodedBodySize, 0) + navigation.encodedBodySize,
    pageDecodedBytes:
        files.reduce((sum, e) => sum + e.decodedBodySize, 0) + navigation.decodedBodySize,
    tabs: document.querySelectorAll('#spacesBar .tab').length,
    rows: document.querySelectorAll('.preset').length,
    badges: document.querySelectorAll('.badge').length,
    displays: document.querySelectorAll('.conn-row').length,
  };
}

// The kinds of main-thread work a trace names, by event name.
const KINDS = new Map([
  ['ParseHTML', 'parse HTML'],
  ['ParseAuthorStyleSheet', 'parse style sheet'],
  ['v8.compile', 'compile script'],
  ['v8.compileModule', 'compile script'],
  ['V8.CompileCode', 'compile script'],
  ['v8.produceModuleCache', 'compile script'],
  ['EvaluateScript', 'run script'],
  ['v8.evaluateModule', 'run script'],
  ['FunctionCall', 'run script'],
  ['RunMicrotasks', 'run script'],
  ['EventDispatch', 'run script'],
  ['TimerFire', 'run script'],
  ['FireAnimationFrame', 'run script'],
  ['V8.GCScavenger', 'garbage collection'],
  ['MajorGC', 'garbage collection'],
  ['MinorGC', 'garbage collection'],
  ['V8.GC_MARK_COMPACTOR', 'garbage collection'],
  ['UpdateLayoutTree', 'style'],
  ['Layout', 'layout'],
  ['PrePaint', 'paint'],
  ['Paint', 'paint'],
  ['Layerize', 'paint'],
  ['UpdateLayer', 'paint'],
  ['Commit', 'paint'],
]);

// The main thread's own time (an event's time less that of the events within it) from
// the navigation to the first frame painted, by kind. The page reads and draws the state in
// promise callbacks, which the trace does not name: the task in which it marked the state
// drawn counts as drawing it, and the one in which the answer had been read, when another,
// as reading it. "other" is the rest of each task (the browser's own work,
// such as taking in what the network brought).
// Both as it passed (wall) and as the thread ran (CPU): on a loaded machine the thread
// waits for a core, and only the second says what the work itself costs.
function mainThreadTime(trace) {
  const events = JSON.parse(trace).traceEvents;
  const main = events.find(
      (e) => e.name === 'thread_name' && e.args.name === 'CrRendererMain' &&
          events.some((m) => m.pid === e.pid && m.tid === e.tid && m.name === 'bench-first-paint'));
  const mine = events.filter((e) => e.pid === main.pid && e.tid === main.tid);
  const markAt = (name) => mine.find((e) => e.name === name).ts;
  const from = markAt('navigationStart');
  const until = markAt('bench-first-paint');
  const pageTasks = [
    [markAt('tessaview-first-render'), 'drawing the state (script)'],
    [markAt('bench-state-read'), 'reading the state answer (JSON)'],
  ];
  const spans = mine.filter((e) => e.ph === 'X' && e.ts >= from && e.ts + e.dur <= until)
                    .map((e) => ({name: e.name, ts: e.ts, dur: e.dur, cpu: e.tdur ?? e.dur}))
                    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const totals = new Map();
  const open = [];
  const add = (span) => {
    const pageTask = open.length === 0 ?
        pageTasks.find(([at]) => at >= span.ts && at <= span.ts + span.dur) :
        undefined;
    const kind = KINDS.get(span.name) ?? (pageTask ? pageTask[1] : 'other');
    const total = totals.get(kind) ?? {wall: 0, cpu: 0};
    totals.set(kind, {wall: total.wall + span.own, cpu: total.cpu + span.ownCpu});
  };
  for (const span of spans) {
    while (open.length > 0 && open.at(-1).ts + open.at(-1).dur <= span.ts) add(open.pop());
    // A span of no kind inside one of a kind is that kind's time.
    if (!KINDS.has(span.name) && open.length > 0) continue;
    if (open.length > 0) {
      open.at(-1).own -= span.dur;
      open.at(-1).ownCpu -= span.cpu;
    }
    open.push({...span, own: span.dur, ownCpu: span.cpu});
  }
  while (open.length > 0) add(open.pop());
  return {
    totals,
    layouts: spans.filter((e) => e.name === 'Layout').length,
    wallMs: (until - from) / 1000
  };
}

// The empty page marks its first frame painted as the page's is marked.
const EMPTY_PAGE =
    `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>Empty</title></head>
<body><p>Empty</p><script>requestAnimationFrame(() => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => performance.mark('bench-first-paint');
  channel.port2.postMessage(null);
});</script></body></html>`;

async function startEmptyPage() {
  const server = http.createServer((request, response) => {
    response.writeHead(
        200, {'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store'});
    response.end(EMPTY_PAGE);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close()};
}

const app = await startTessaview({root, outputs});
const empty = await startEmptyPage();
const browser = await launchBrowser();
const timings = [];
const emptyTimings = [];
let shown;
let reload;
let drawingMs;
let traced;
const coldPage = async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.addInitScript(instrument);
  return {context, page};
};
try {
  for (let run = 0; run < runs; run += 1) {
    const {context, page} = await coldPage();
    await page.goto(app.url);
    await page.waitForFunction(painted);
    const result = await page.evaluate(coldStartFigures);
    timings.push(result);
    shown = result;
    if (run === 0) {
      drawingMs = await page.evaluate(() => {
        // The drawing's share: the connected displays drawn as the render draws them.
        const began = performance.now();
        for (let i = 0; i < 20; i += 1) drawArrangement(state.connected, new Set(), 600);
        return (performance.now() - began) / 20;
      });
      // A reload asks again for every file and gets 304s.
      const statuses = [];
      page.on('response', (r) => !r.url().includes('/api/') && statuses.push(r.status()));
      await page.reload();
      await page.waitForFunction(() => window.pageReady === true);
      reload = statuses;
    }
    await context.close();
    const bare = await browser.newContext();
    const barePage = await bare.newPage();
    await barePage.goto(empty.url);
    await barePage.waitForFunction(painted);
    emptyTimings.push(await barePage.evaluate(
        () => performance.getEntriesByName('bench-first-paint')[0].startTime));
    await bare.close();
  }
  // Tracing slows the page down: its run is not one of the timed ones.
  const {context, page} = await coldPage();
  await browser.startTracing(page, {
    categories:
        ['devtools.timeline', 'blink.user_timing', 'v8', 'disabled-by-default-devtools.timeline'],
  });
  await page.goto(app.url);
  await page.waitForFunction(painted);
  traced = mainThreadTime((await browser.stopTracing()).toString('utf8'));
  await context.close();
} finally {
  await browser.close();
  await app.cleanup();
  empty.close();
}

const med = (key) => median(timings.map((t) => t[key]));
const ms = (value) => `${value.toFixed(1)} ms`;
const renderMedian = med('paintMs');
const [load1, load5] = os.loadavg();
console.log(`machine: ${os.cpus().length} cores, load average ${load1.toFixed(2)} (1 min), ${
    load5.toFixed(2)} (5 min)`);
console.log(
    `page before its first render: ${shown.files} files, ${shown.pageBytes} bytes sent gzip-compressed ` +
    `(${shown.pageDecodedBytes} bytes unpacked)`);
console.log(
    `state answer: ${shown.answerBytes} bytes sent` +
    (shown.answerBytes !== shown.answerDecodedBytes ?
         ` gzip-compressed (${shown.answerDecodedBytes} unpacked)` :
         ''));
console.log(`reload: ${reload.length} files asked again, ${
    reload.filter((s) => s === 304).length} answered 304`);
console.log(`rendered ${shown.tabs} tabs, ${shown.rows} preset rows, ${shown.badges} badges, ${
    shown.displays} displays`);
console.log(`cold start, median of ${runs} runs, from the navigation:`);
console.log(`  shell received                         ${ms(med('shellMs'))}`);
console.log(`  state answer asked                     ${ms(med('answerAskedMs'))}`);
console.log(
    `    the program's answer time            ${ms(med('answerWaitMs'))} (asked to first byte)`);
console.log(`    its transfer                         ${ms(med('answerTransferMs'))}`);
console.log(`  state answer received                  ${ms(med('answerEndMs'))}`);
console.log(`  style sheet and start modules received ${ms(med('filesMs'))}`);
console.log(`  state answer read (JSON parsed)        ${ms(med('readMs'))}`);
console.log(`  state drawn (the page's DOM built)     ${ms(med('drawnMs'))}`);
console.log(`  first frame painted                    ${ms(renderMedian)}`);
console.log(
    `main thread's own time in one traced cold start (${ms(traced.wallMs)} under tracing):`);
console.log(`  ${'kind of work'.padEnd(38)} ${'wall'.padStart(9)} ${'CPU'.padStart(9)}`);
for (const [kind, {wall, cpu}] of [...traced.totals].sort((a, b) => b[1].cpu - a[1].cpu)) {
  console.log(
      `  ${kind.padEnd(38)} ${ms(wall / 1000).padStart(9)} ${ms(cpu / 1000).padStart(9)}` +
      (kind === 'layout' ? ` (${traced.layouts} layouts)` : ''));
}
console.log(
    `first render from a cold start (navigation to the first frame painted with the state drawn), ` +
    `${runs} runs: median ${ms(renderMedian)}, max ${
        ms(Math.max(...timings.map((t) => t.paintMs)))}`);
console.log(`arrangement drawing of ${shown.displays} displays: ${
    drawingMs.toFixed(2)} ms (budget ${DRAWING_BUDGET_MS} ms)`);
const emptyMedian = median(emptyTimings);
console.log(`an empty page opened the same way (the browser's own floor), ${runs} runs: median ${
    ms(emptyMedian)}; the page's own share above it: ${ms(renderMedian - emptyMedian)}`);
const ratio = renderMedian / emptyMedian;
console.log(`first render against the empty page: ${ratio.toFixed(2)}x (budget ${RATIO_BUDGET}x)`);
const over = ratio > RATIO_BUDGET || drawingMs >= DRAWING_BUDGET_MS;
console.log(over ? 'OVER BUDGET' : 'within budget');
process.exit(over ? 1 : 0);
