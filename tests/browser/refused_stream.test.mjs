// While the program refuses the page an event stream (it keeps as many as it can), the
// page asks for the state every 2 s instead, and follows the stream again once it gets one.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {describe, test} from 'node:test';

import {displayId, document, monitor, output, preset, space, useBrowser, withApp} from './harness.mjs';

const DESK = displayId('DSK1111', 1);
const desk = output({code: 'DSK1111', index: 1, primary: true});
const root = document({
  folders: [space('desk', 'Desk', {
    monitors: [monitor(DESK, 'Desk Monitor')],
    presets: [preset('desk-only', 'Desk Only', `displayplacer "id:${DESK} origin:(0,0)"`)],
  })],
});

const shared = useBrowser();

describe('a refused event stream', () => {
  const it = withApp(shared, () => ({root, outputs: [desk]}), {waitForState: false});

  test('the page reads the state meanwhile and takes a stream again when there is room',
      async () => {
        const {page, context, app} = it;
        // Refused as the program refuses a stream past its cap.
        const refuse = (route) => route.fulfill({
          status: 503,
          headers: {'Retry-After': '2', 'Content-Type': 'application/json'},
          body: '{"error":"too many event streams are open; try again in a moment","ok":false}\n',
        });
        await context.route('**/api/events', refuse);
        await page.reload();
        await page.waitForFunction(() => stateLoaded && window.pageReady === true);

        // A change no stream tells of is shown all the same.
        const edited = app.readPresets();
        edited.folders[0].presets[0].name = 'Edited by hand';
        fs.writeFileSync(app.presetsFile, JSON.stringify(edited, null, 2));
        await page.waitForFunction(
            () => document.querySelector('.preset h3')?.textContent === 'Edited by hand', null,
            {timeout: 10000});

        // Room again: the next try opens a stream, which tells of the next change.
        const streamed = page.waitForResponse(
            (response) => response.url().endsWith('/api/events') && response.status() === 200,
            {timeout: 10000});
        await context.unroute('**/api/events', refuse);
        await streamed;
        edited.folders[0].presets[0].name = 'Edited again';
        fs.writeFileSync(app.presetsFile, JSON.stringify(edited, null, 2));
        await page.waitForFunction(
            () => document.querySelector('.preset h3')?.textContent === 'Edited again', null,
            {timeout: 10000});
        assert.equal(await page.locator('#offlineLine').isHidden(), true);
      });
});
