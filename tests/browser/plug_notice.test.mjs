// A monitor plugged in or removed is told once in the status line, by the name the
// presets give it; a page opened later does not tell what came before it.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {displayId, document, monitor, openPage, output, space, useBrowser, withApp} from './harness.mjs';

const DESK = displayId('DSK1111', 1);
const PORTABLE = displayId('POR3333', 2);
// The desktop gathers a burst of display changes for 2 s before it tells of them.
const TOLD_MS = 8000;

const desk = output({code: 'DSK1111', index: 1, primary: true});
const portable = output({code: 'POR3333', index: 2, x: 1920});
const root = document({
  folders: [space('desk', 'Desk', {
    monitors: [monitor(DESK, 'Desk Monitor'), monitor(PORTABLE, 'Portable Monitor')],
  })],
});

const shared = useBrowser();

// Counts, from now on, each time the status line comes to read one of `texts`.
async function countToasts(page, texts) {
  await page.evaluate((watched) => {
    window.toastsSeen = Object.fromEntries(watched.map((t) => [t, 0]));
    const line = document.getElementById('statusToast');
    new MutationObserver(() => {
      if (line.textContent in window.toastsSeen) window.toastsSeen[line.textContent]++;
    }).observe(line, {childList: true, characterData: true, subtree: true});
  }, texts);
}

// Waits until the desktop log holds `line`: the desktop has seen the change.
async function untilLogged(app, line) {
  for (let i = 0; i < 400 && !app.desktopLog().includes(line); i++)
    await new Promise((resolve) => setTimeout(resolve, 25));
  assert.ok(app.desktopLog().includes(line), `never logged: ${line}\n${app.desktopLog().join('\n')}`);
}

async function waitForToast(page, message) {
  await page.waitForFunction(
      (m) => document.getElementById('statusToast').textContent === m, message, {timeout: TOLD_MS});
}

describe('plug notices', () => {
  const it = withApp(shared, () => ({root, outputs: [desk]}));

  test('plugging a monitor in and out is told once each', async () => {
    const {page, app} = it;
    const connected = 'Portable Monitor connected';
    const disconnected = 'Portable Monitor disconnected';
    await countToasts(page, [connected, disconnected]);

    app.setOutputs([desk, portable]);
    await waitForToast(page, connected);
    assert.ok(app.desktopLog().includes(`plugged: ${connected}`), app.desktopLog().join('\n'));
    // Later state answers, after a change of the arrangement alone and a refresh, hold
    // the same notice: it is not told again.
    app.setOutputs([desk, {...portable, current: {...portable.current, x: 0, y: 1080}}]);
    await untilLogged(app, 'displays changed: the same monitors are connected');
    await page.getByRole('button', {name: 'Refresh displays'}).click();
    await waitForToast(page, 'Displays refreshed');

    app.setOutputs([desk]);
    await waitForToast(page, disconnected);
    assert.deepEqual(
        await page.evaluate(() => window.toastsSeen), {[connected]: 1, [disconnected]: 1});
  });

  test('a page opened after the change does not tell it', async () => {
    const {app} = it;
    const later = await openPage(shared.browser, app.url);
    try {
      // Opened once its first state answer is drawn, which holds the last notice.
      assert.equal(await later.page.locator('#statusToast').textContent(), '');
    } finally {
      await later.context.close();
    }
  });
});
