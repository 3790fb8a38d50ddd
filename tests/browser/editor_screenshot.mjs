// Takes the README's picture of the preset dialog's arrangement editor on the topology
// desk, with the TV switched on beside the desk monitor, shot by the browser tests'
// headless chromium.
//   node tests/browser/editor_screenshot.mjs [out.png]   (default: docs/editor.png)
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {document, launchBrowser, openPage, space, startTessaview} from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const out = path.resolve(process.argv[2] || path.join(here, '../../docs/editor.png'));
const desk = JSON.parse(fs.readFileSync(path.join(here, '../data/topology-desk.json'), 'utf8'));

const app = await startTessaview({root: document({folders: [space('home', 'Home Office')]}), displays: desk});
const browser = await launchBrowser();
try {
  const {page} = await openPage(browser, app.url, {viewport: {width: 1280, height: 1250}});
  await page.getByRole('button', {name: '+ Preset', exact: true}).click();
  await page.locator('#pName').fill('TV beside the monitor');
  await page.locator('.editor-box[data-box="SAM0F9E-DISPLAY3"]').click();
  await page.locator('#edOn').check();
  await page.locator('.editor-box[data-box="SAM0F9E-DISPLAY3"]').focus();
  fs.mkdirSync(path.dirname(out), {recursive: true});
  await page.locator('#modalContent').screenshot({path: out});
  console.log(`${out}: ${fs.statSync(out).size} bytes`);
} finally {
  await browser.close();
  await app.cleanup();
}
