// Takes the README's picture of the page: the drawing of four simulated displays and the
// preview of a preset, shot by the browser tests' headless chromium (emoji need Debian's
// fonts-noto-color-emoji).
//   node tests/browser/screenshot.mjs [out.png]   (default: docs/page.png)
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {displayId, document, launchBrowser, monitor, openPage, output, preset, space, startTessaview} from './harness.mjs';

const out = path.resolve(
    process.argv[2] ||
    path.join(path.dirname(fileURLToPath(import.meta.url)), '../../docs/page.png'));

const LAPTOP = displayId('LAP1000', 1);
const DESK = displayId('DEL2000', 2);
const TV = displayId('SAM3000', 3);
const PROJECTOR = displayId('EPS4000', 4);

const home = space('home', 'Home Office', {
  description: 'Laptop, desk monitor and the living-room TV through the KVM',
  monitors: [
    monitor(LAPTOP, 'Laptop', {icon: 'laptopcomputer', note: 'Lid open'}),
    monitor(DESK, 'Desk Monitor', {note: 'Dell U2720Q'}),
    monitor(TV, 'Samsung TV', {icon: 'tv.fill', note: 'Via KVM / HDMI'}),
    monitor(PROJECTOR, 'Projector', {icon: 'tv.fill'}),
  ],
  presets: [
    preset('home-work', 'Work', `displayplacer "id:${DESK} origin:(0,0)" "id:${LAPTOP} origin:(-1920,0)" ` +
        `"id:${TV} origin:(1920,-540)" "id:${PROJECTOR} enabled:false"`, 'Desk main, laptop left, TV right'),
    preset('home-movie', 'Movie night', `displayplacer "id:${TV} origin:(0,0)" "id:${DESK} enabled:false" ` +
        `"id:${LAPTOP} enabled:false"`, 'Only the TV'),
    preset('home-extend', 'Extend All Connected Displays', '@win:extend', 'Through the Windows switch'),
  ],
});

const app = await startTessaview({
  root: document({folders: [home], lastApplied: 'home-work'}),
  outputs: [
    output({code: 'LAP1000', index: 1, x: -1920, monitorString: 'Internal Panel'}),
    output({code: 'DEL2000', index: 2, primary: true, width: 2560, height: 1440, monitorString: 'Dell U2720Q'}),
    output({code: 'SAM3000', index: 3, x: 2560, y: -360, width: 3840, height: 2160, hz: 30, monitorString: 'Samsung TV'}),
    output({code: 'EPS4000', index: 4, attached: false, monitorString: 'Projector'}),
  ],
});
const browser = await launchBrowser();
try {
  const {page} = await openPage(browser, app.url, {viewport: {width: 960, height: 1000}});
  await page.getByRole('button', {name: 'Preview Movie night', exact: true}).click();
  await page.getByRole('dialog', {name: 'Preview: Movie night'}).waitFor();
  fs.mkdirSync(path.dirname(out), {recursive: true});
  await page.screenshot({path: out});
  console.log(`${out}: ${fs.statSync(out).size} bytes`);
} finally {
  await browser.close();
  await app.cleanup();
}
