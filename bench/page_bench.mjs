// The page's first full render after the state answer, for a large document: 50 spaces
// of 40 presets each and 8 connected displays, served by the real program; and the part
// of it that the arrangement drawing takes.
//
//   node bench/page_bench.mjs [runs]
//
// Needs the Linux program (TESSAVIEW_PROGRAM, else build/linux/tessaview) and the
// browser tests' packages (tests/browser: npm ci). Prints its figures and exits 1 when
// the median render or the page file is over its budget.
import fs from 'node:fs';

import {displayId, document, launchBrowser, monitor, output, pagePath, preset, space, startTessaview,} from '../tests/browser/harness.mjs';

const RENDER_BUDGET_MS = 100;
const DRAWING_BUDGET_MS = 5;
const PAGE_BUDGET_BYTES = 64 * 1024;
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
    {length: 50},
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
const root = document({folders, selected: 'space-25', lastApplied: 's25-p3'});

function median(values) {
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.floor(sorted.length / 2)];
}

const app = await startTessaview({root, outputs});
const browser = await launchBrowser();
const timings = [];
let shown;
try {
  for (let run = 0; run < runs; run += 1) {
    const context = await browser.newContext();
    const page = await context.newPage();
    // The page's own first request is held off, so that the render measured below is
    // the page's first.
    await page.route('**/api/state', (route) => route.abort(), {times: 1});
    await page.goto(app.url);
    const result = await page.evaluate(async () => {
      const answer = await (await fetch('/api/state')).text();
      const realFetch = window.fetch;
      window.fetch = (url, init) => url === '/api/state' ?
          Promise.resolve(new Response(answer, {headers: {'Content-Type': 'application/json'}})) :
          realFetch(url, init);
      // The drawing's share: the time spent drawing it into the page during this render.
      let drawingMs = 0;
      const realRenderArrangement = renderArrangement;
      renderArrangement = (...args) => {
        const began = performance.now();
        realRenderArrangement(...args);
        drawingMs += performance.now() - began;
      };
      const start = performance.now();
      await refreshState();
      document.body.getBoundingClientRect();
      const rendered = performance.now();
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const framed = performance.now();
      window.fetch = realFetch;
      renderArrangement = realRenderArrangement;
      return {
        renderMs: rendered - start,
        drawingMs,
        drawn: document.querySelectorAll('#arrangement g.screen').length,
        frameMs: framed - start,
        answerBytes: answer.length,
        tabs: document.querySelectorAll('#spacesBar .tab').length,
        rows: document.querySelectorAll('.preset').length,
        badges: document.querySelectorAll('.badge').length,
        displays: document.querySelectorAll('.conn-row').length,
      };
    });
    timings.push(result);
    shown = result;
    await context.close();
  }
} finally {
  await browser.close();
  await app.cleanup();
}

const pageBytes = fs.statSync(pagePath).size;
const renderMedian = median(timings.map((t) => t.renderMs));
const frameMedian = median(timings.map((t) => t.frameMs));
const drawingMedian = median(timings.map((t) => t.drawingMs));
console.log(`page file: ${pageBytes} bytes (budget ${PAGE_BUDGET_BYTES})`);
console.log(
    `state answer: ${shown.answerBytes} bytes; rendered ${shown.tabs} tabs, ${
        shown.rows} preset rows, ` +
        `${shown.badges} badges, ${shown.displays} displays`,
);
console.log(
    `first render after the state answer (parse, build, layout), ${runs} runs: ` +
        `median ${renderMedian.toFixed(1)} ms, max ${
            Math.max(...timings.map((t) => t.renderMs)).toFixed(1)} ms ` +
        `(budget ${RENDER_BUDGET_MS} ms)`,
);
console.log(`until the next frame: median ${frameMedian.toFixed(1)} ms`);
console.log(
    `arrangement drawing of ${shown.drawn} displays in that render: median ${
        drawingMedian.toFixed(2)} ms, max ${
        Math.max(...timings.map((t) => t.drawingMs)).toFixed(2)} ms (budget ${DRAWING_BUDGET_MS} ms)`,
);
const over = renderMedian >= RENDER_BUDGET_MS || drawingMedian >= DRAWING_BUDGET_MS ||
    pageBytes >= PAGE_BUDGET_BYTES;
console.log(over ? 'OVER BUDGET' : 'within budget');
process.exit(over ? 1 : 0);
