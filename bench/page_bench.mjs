// The page's first render from a cold start, for a large document: 50 spaces of 40 presets
// each and 8 connected displays, served by the real program. A fresh browser context each
// run (nothing cached), from the navigation to the first full render: the shell, its style
// sheet and modules, the state answer, and the drawing of it. Also what a reload costs and
// the arrangement drawing's share.
//
//   node bench/page_bench.mjs [runs]
//
// Needs the Linux program (TESSAVIEW_PROGRAM, else build/linux/tessaview) and the
// browser tests' packages (tests/browser: npm ci). Prints its figures and exits 1 when
// the median first render or the drawing is over its budget.
import {displayId, document, launchBrowser, monitor, output, preset, space, startTessaview,} from '../tests/browser/harness.mjs';

const FIRST_RENDER_BUDGET_MS = 100;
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
let reload;
try {
  for (let run = 0; run < runs; run += 1) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(app.url);
    await page.waitForFunction(() => performance.getEntriesByName('tessaview-first-render').length > 0);
    const result = await page.evaluate(async () => {
      const rendered = performance.getEntriesByName('tessaview-first-render')[0].startTime;
      // The drawing's share: the connected displays drawn as the render draws them.
      const began = performance.now();
      for (let i = 0; i < 20; i += 1) drawArrangement(state.connected, new Set(), 600);
      const drawingMs = (performance.now() - began) / 20;
      const files = performance.getEntriesByType('resource').filter((e) => !e.name.includes('/api/'));
      const stateAnswer = performance.getEntriesByType('resource').find((e) => e.name.endsWith('/api/state'));
      return {
        renderMs: rendered,
        // The share spent after the state answer had come: reading and drawing it.
        afterAnswerMs: rendered - stateAnswer.responseEnd,
        drawingMs,
        files: files.length + 1,
        pageBytes: files.reduce((sum, e) => sum + e.encodedBodySize, 0) +
            performance.getEntriesByType('navigation')[0].encodedBodySize,
        pageDecodedBytes: files.reduce((sum, e) => sum + e.decodedBodySize, 0) +
            performance.getEntriesByType('navigation')[0].decodedBodySize,
        tabs: document.querySelectorAll('#spacesBar .tab').length,
        rows: document.querySelectorAll('.preset').length,
        badges: document.querySelectorAll('.badge').length,
        displays: document.querySelectorAll('.conn-row').length,
      };
    });
    timings.push(result);
    shown = result;
    if (run === 0) {
      // A reload asks again for every file and gets 304s.
      const statuses = [];
      page.on('response', (r) => !r.url().includes('/api/') && statuses.push(r.status()));
      await page.reload();
      await page.waitForFunction(() => performance.getEntriesByName('tessaview-first-render').length > 0);
      reload = statuses;
    }
    await context.close();
  }
} finally {
  await browser.close();
  await app.cleanup();
}

const renderMedian = median(timings.map((t) => t.renderMs));
const drawingMedian = median(timings.map((t) => t.drawingMs));
console.log(
    `page: ${shown.files} files, ${shown.pageBytes} bytes sent gzip-compressed ` +
    `(${shown.pageDecodedBytes} bytes unpacked)`);
console.log(
    `reload: ${reload.length} files asked again, ${reload.filter((s) => s === 304).length} answered 304`);
console.log(
    `rendered ${shown.tabs} tabs, ${shown.rows} preset rows, ${shown.badges} badges, ${shown.displays} displays`);
console.log(
    `first render from a cold start (navigation to the first full render), ${runs} runs: ` +
    `median ${renderMedian.toFixed(1)} ms, max ${Math.max(...timings.map((t) => t.renderMs)).toFixed(1)} ms ` +
    `(budget ${FIRST_RENDER_BUDGET_MS} ms)`);
console.log(
    `of which after the state answer had come (reading and drawing it): median ${
        median(timings.map((t) => t.afterAnswerMs)).toFixed(1)} ms`);
console.log(
    `arrangement drawing of ${shown.displays} displays: median ${drawingMedian.toFixed(2)} ms ` +
    `(budget ${DRAWING_BUDGET_MS} ms)`);
const over = renderMedian >= FIRST_RENDER_BUDGET_MS || drawingMedian >= DRAWING_BUDGET_MS;
console.log(over ? 'OVER BUDGET' : 'within budget');
process.exit(over ? 1 : 0);
