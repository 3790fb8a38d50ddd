// The update check against manifest answers supplied here, and the problem report's
// new-window address.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';
import {setTimeout as sleep} from 'node:timers/promises';

import {document, output, space, text, useBrowser, withApp as withProgramPage} from './harness.mjs';

const GREEN = 'rgb(52, 211, 153)';
const NORMAL = 'rgb(243, 244, 246)';
const RED = 'rgb(248, 113, 113)';
const COULD_NOT = 'Could not check for updates: ';

const shared = useBrowser();

// The program and a page for one group of tests, with the page's outside addresses.
function withApp(options) {
  const it = withProgramPage(shared, options);
  before(async () => {
    it.settings = await it.page.evaluate(() => ({
                                           manifest: UPDATE_MANIFEST_URL,
                                           download: DEFAULT_DOWNLOAD_URL,
                                           newIssue: NEW_ISSUE_URL,
                                         }));
  });
  return it;
}

function updateDialog(page) {
  return page.evaluate(() => {
    const status = document.getElementById('winUpdateStatus');
    const link = document.getElementById('winUpdateDownloadBtn');
    return {
      status: status.textContent,
      colour: getComputedStyle(status).color,
      notes: document.getElementById('winUpdateNotes').textContent,
      download: link.hidden ? null : link.href,
    };
  });
}

// Answers the manifest address with `answer` ("abort", or a status and body), counting
// the requests; `hold` keeps each answer back until the returned release() is called.
async function serveManifest(page, url, answer, {hold = false} = {}) {
  const served = {count: 0};
  let release = () => {};
  const held = hold ? new Promise((resolve) => (release = resolve)) : null;
  await page.unroute(url);
  await page.route(url, async (route) => {
    served.count += 1;
    if (held) await held;
    if (answer === 'abort') return route.abort();
    return route.fulfill({
      status: answer.status ?? 200,
      contentType: 'application/json',
      headers: {'Access-Control-Allow-Origin': '*'},
      body: typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body),
    });
  });
  return {served, release: () => release()};
}

async function openAndSettle(page) {
  await page.evaluate(() => closeModal());
  await page.getByRole('button', {name: '↻ Updates'}).click();
  await page.waitForFunction(
      () => document.getElementById('winUpdateStatus').textContent !== 'Checking for updates...',
  );
  return updateDialog(page);
}

describe('update check', () => {
  const it = withApp(() => ({root: document({folders: [space('home', 'Velmo Home')]})}));

  test('the dialog as it opens, before the manifest has answered', async () => {
    const {page, settings} = it;
    const {served, release} =
        await serveManifest(page, settings.manifest, {body: {version: '1.1.0'}}, {hold: true});
    await page.getByRole('button', {name: '↻ Updates'}).click();
    assert.equal(await text(page, '#modalTitle'), '↻ Tessaview Software Updates');
    assert.deepEqual(await updateDialog(page), {
      status: 'Checking for updates...',
      colour: NORMAL,
      notes: 'Current version: v1.1.0',
      download: null,
    });
    assert.equal(await page.locator('#modalBackdrop').isVisible(), true);
    assert.deepEqual(
        await page.locator('#modalContent .modal-buttons > div:last-child > *').allTextContents(),
        ['Close', 'Download & Install Update'],
    );
    assert.equal(
        await page.locator('#winUpdateDownloadBtn').getAttribute('target'),
        '_blank',
        'the download opens in a new window',
    );
    release();
    await page.waitForFunction(
        () => document.getElementById('winUpdateStatus').textContent.startsWith('✓'));
    assert.equal(served.count, 1);
    await page.locator('#modalContent').getByRole('button', {name: 'Close'}).click();
    assert.equal(await page.locator('#modalBackdrop').isHidden(), true);
  });

  const upToDate = '✓ Tessaview v1.1.0 is up to date';
  const current = 'Current version: v1.1.0';
  const cases = [
    [
      'the same version', {body: {version: '1.1.0', notes: 'Same'}},
      [upToDate, GREEN, current, null]
    ],
    [
      'a newer version without a download', {body: {version: '1.2.0', notes: 'Fixes'}},
      ['Update v1.2.0 is available!', GREEN, 'Fixes', 'default']
    ],
    [
      'an older version with its own download',
      {body: {version: '1.0.9', winDownloadURL: 'https://downloads.example/tessaview-1.0.9.zip'}},
      ['Update v1.0.9 is available!', GREEN, '', 'https://downloads.example/tessaview-1.0.9.zip'],
    ],
    [
      'an empty download address', {body: {version: '1.2.0', winDownloadURL: ''}},
      ['Update v1.2.0 is available!', GREEN, '', 'default']
    ],
    [
      'a download address that is not https',
      {body: {version: '1.2.0', winDownloadURL: 'javascript:alert(document.cookie)'}},
      ['Update v1.2.0 is available!', GREEN, '', 'default'],
    ],
    ['no version', {body: {notes: 'No version here'}}, [upToDate, GREEN, current, null]],
    ['an empty version', {body: {version: ''}}, [upToDate, GREEN, current, null]],
    [
      'no answer', 'abort',
      [`${COULD_NOT}no answer from the release site`, RED, current, null]
    ],
    [
      'an answer that is not JSON', {body: '<html>down</html>'},
      [`${COULD_NOT}the answer is not JSON`, RED, current, null]
    ],
    [
      'a JSON answer that is not an object', {body: ['1.2.0']},
      [`${COULD_NOT}the answer is not an update manifest`, RED, current, null]
    ],
    [
      'a version that is not text', {body: {version: 1.2}},
      ['Update v1.2 is available!', GREEN, '', 'default']
    ],
    [
      'a failed request', {status: 404, body: '{"version": "9.9.9"}'},
      [`${COULD_NOT}the release site answered with status 404`, RED, current, null]
    ],
  ];
  for (const [name, answer, [status, colour, notes, download]] of cases) {
    test(`manifest: ${name}`, async () => {
      const {page, settings} = it;
      await serveManifest(page, settings.manifest, answer);
      assert.deepEqual(await openAndSettle(page), {
        status,
        colour,
        notes,
        download: download === 'default' ? settings.download : download,
      });
    });
  }

  test('the manifest is read again each time the dialog opens', async () => {
    const {page, settings} = it;
    const {served} = await serveManifest(page, settings.manifest, {body: {version: '1.1.0'}});
    await openAndSettle(page);
    await openAndSettle(page);
    assert.equal(served.count, 2);
  });

  test('an answer for a dialog that another has replaced is dropped', async () => {
    const {page, settings} = it;
    await page.evaluate(() => closeModal());
    await page.unroute(settings.manifest);
    let release;
    let held;
    let calls = 0;
    await page.route(settings.manifest, async (route) => {
      calls += 1;
      const late = calls === 1;
      if (late) await held;
      await route.fulfill({
        contentType: 'application/json',
        headers: {'Access-Control-Allow-Origin': '*'},
        body: JSON.stringify(late ? {version: '2.0.0', notes: 'Late'} : {version: '1.1.0'}),
      });
    });
    // The first manifest request of each round is answered only once its dialog has
    // been replaced.
    const lateAnswer = (replace) => async () => {
      calls = 0;
      held = new Promise((resolve) => (release = resolve));
      await page.getByRole('button', {name: '↻ Updates'}).click();
      const answered = page.waitForResponse(settings.manifest);
      await replace();
      const before = await page.locator('#modalContent').innerHTML();
      release();
      await answered;
      await sleep(100);
      assert.equal(await page.locator('#modalContent').innerHTML(), before);
    };

    // By another update dialog, whose own answer came first.
    await lateAnswer(async () => {
      await page.evaluate(() => openUpdateModal());
      await page.waitForFunction(
          () => document.getElementById('winUpdateStatus').textContent.startsWith('✓'));
    })();
    assert.deepEqual(await updateDialog(page), {
      status: '✓ Tessaview v1.1.0 is up to date',
      colour: GREEN,
      notes: 'Current version: v1.1.0',
      download: null,
    });

    // By the problem report.
    await page.evaluate(() => closeModal());
    await lateAnswer(() => page.evaluate(() => openBugModal()))();
    assert.equal(await text(page, '#modalTitle'), '🐞 Report a Bug or Layout Issue');
    assert.deepEqual(it.errors, []);
  });

  test('a dialog that was only closed is still updated, out of sight', async () => {
    const {page, settings} = it;
    await page.evaluate(() => closeModal());
    const {release} = await serveManifest(
        page, settings.manifest, {body: {version: '2.0.0', notes: 'New'}}, {hold: true});
    await page.getByRole('button', {name: '↻ Updates'}).click();
    await page.locator('#modalContent').getByRole('button', {name: 'Close'}).click();
    release();
    await page.waitForFunction(
        () => document.getElementById('winUpdateStatus').textContent.startsWith('Update'));
    assert.equal(await page.locator('#modalBackdrop').isHidden(), true);
    assert.equal((await updateDialog(page)).notes, 'New');
  });
});

async function waitForOutside(outside, prefix) {
  for (let i = 0; i < 250; i += 1) {
    const found = outside.find((url) => url.startsWith(prefix));
    if (found) return found;
    await sleep(20);
  }
  throw new Error(`no request to ${prefix}`);
}

describe('problem report', () => {
  const it = withApp(
      () => ({
        root: document(
            {folders: [space('other', 'Other'), space('home', 'Velmo Home')], selected: 'home'}),
        outputs: [
          output({code: 'DSK1111', index: 1, primary: true}),
          output({code: 'TVX2222', index: 2, x: 1920, width: 3840, height: 2160, hz: 30}),
        ],
      }));
  const connected = 'Display 1 (DISPLAY1) (1920x1080@60Hz); Display 2 (DISPLAY2) (3840x2160@30Hz)';

  test('the dialog with its fields and the diagnostic line', async () => {
    const {page} = it;
    await page.getByRole('button', {name: '🐞 Report Bug'}).click();
    const shown = await page.evaluate(() => {
      const box = document.getElementById('modalContent');
      return {
        heading: box.querySelector('#modalTitle').textContent,
        fields: Array.from(
            box.querySelectorAll('.field'),
            (f) => {
              const input = f.querySelector('input');
              return [
                f.querySelector('label').textContent, input.id, input.type, input.value,
                input.placeholder
              ];
            }),
        diagnostics: box.querySelector('.diag').textContent,
        buttons: Array.from(box.querySelectorAll('.modal-buttons button'), (b) => b.textContent),
      };
    });
    assert.deepEqual(shown, {
      heading: '🐞 Report a Bug or Layout Issue',
      fields: [
        [
          'Short Summary', 'bugTitle', 'text', '', 'e.g. KVM TV did not wake after switching preset'
        ],
        [
          'Steps to Reproduce / What Happened', 'bugDetails', 'text', '',
          'Describe what happened...'
        ],
      ],
      diagnostics: `Tessaview v1.1.0 (Windows) · Space: Velmo Home · Connected: [${connected}]`,
      buttons: ['Cancel', 'Submit Bug Report'],
    });
    await page.locator('#modalContent').getByRole('button', {name: 'Cancel'}).click();
  });

  for (
      const {name, title, details, expectedTitle, expectedBody} of
          [{
            name: 'a summary and details',
            title: '  KVM TV stayed dark & silent  ',
            details: ' Pressed Apply: 100% = nothing? #1 ',
            expectedTitle: 'KVM TV stayed dark & silent',
            expectedBody:
                `Pressed Apply: 100% = nothing? #1\n\n### Diagnostics\nTessaview v1.1.0 (Windows) · Connected: [${
                    connected}]`,
          },
           {
             name: 'both fields empty',
             title: '',
             details: '',
             expectedTitle: 'Tessaview Windows Bug Report',
             expectedBody:
                 `\n\n### Diagnostics\nTessaview v1.1.0 (Windows) · Connected: [${connected}]`,
           },
  ]) {
    test(`submit: ${name}`, async () => {
      const {page, outside, settings} = it;
      outside.length = 0;
      await page.getByRole('button', {name: '🐞 Report Bug'}).click();
      await page.fill('#bugTitle', title);
      await page.fill('#bugDetails', details);
      const opened = page.context().waitForEvent('page');
      await page.locator('#modalContent').getByRole('button', {name: 'Submit Bug Report'}).click();
      const popup = await opened;
      const address = new URL(await waitForOutside(outside, settings.newIssue));
      assert.equal(address.origin + address.pathname, settings.newIssue);
      assert.deepEqual([...address.searchParams.keys()], ['title', 'body']);
      assert.equal(address.searchParams.get('title'), expectedTitle);
      assert.equal(address.searchParams.get('body'), expectedBody);
      assert.equal(
          address.search,
          `?title=${encodeURIComponent(expectedTitle)}&body=${encodeURIComponent(expectedBody)}`,
      );
      assert.equal(await text(page, '#statusToast'), 'Opened pre-filled GitHub Bug Report');
      assert.equal(await page.locator('#modalBackdrop').isHidden(), true);
      // Closed here, so none of its late requests is taken for the next test's.
      await popup.close();
    });
  }
});

describe('problem report without a named space or displays', () => {
  const it = withApp(() => ({root: document({folders: [space('blank', '')]}), outputs: []}));

  test('the diagnostic line says none and lists nothing', async () => {
    const {page} = it;
    await page.getByRole('button', {name: '🐞 Report Bug'}).click();
    assert.equal(
        await text(page, '#modalContent .diag'),
        'Tessaview v1.1.0 (Windows) · Space: none · Connected: []',
    );
  });
});
