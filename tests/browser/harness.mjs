// Starts the real Linux program in serve mode with simulated displays, and Debian's
// chromium through playwright-core, for the page's browser tests and benchmark.
import assert from 'node:assert/strict';
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before} from 'node:test';
import {setTimeout as sleep} from 'node:timers/promises';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export const programPath =
    process.env.TESSAVIEW_PROGRAM || path.join(repoRoot, 'build', 'linux', 'tessaview');

const CHROMIUM = process.env.TESSAVIEW_CHROMIUM || '/usr/bin/chromium';
const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// One output of the simulated display state. Its Display ID is `${code}-DISPLAY${index}`.
export function output({
  code,
  index,
  width = 1920,
  height = 1080,
  hz = 60,
  x = 0,
  y = 0,
  primary = false,
  attached = true,
  monitorString = 'Generic PnP Monitor',
}) {
  const mode = {width, height, hz, x, y};
  return {
    deviceName: `\\\\.\\DISPLAY${index}`,
    deviceString: 'Simulated Graphics',
    stateFlags: (attached ? 1 : 0) | (primary ? 4 : 0),
    monitor: {
      deviceString: monitorString,
      deviceID: `MONITOR\\${code}\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001`,
    },
    current: attached ? mode : null,
    registry: mode,
  };
}

export function displayId(code, index) {
  return `${code}-DISPLAY${index}`;
}

export function monitor(id, label, {note = '', icon = 'display', hidden = false} = {}) {
  return {id, label, note, icon, ignoredInSpace: hidden};
}

export function preset(id, name, command, subtitle = '') {
  return {id, name, subtitle, icon: 'rectangle.split.2x1.fill', command};
}

export function space(id, name, {description = '', monitors = [], presets = []} = {}) {
  return {id, name, description, signatureUUIDs: [], displayAliases: {}, monitors, presets};
}

export function document({folders, selected = folders[0]?.id ?? '', lastApplied = ''}) {
  const root = {version: 3, selectedFolderID: selected};
  if (lastApplied) root.lastAppliedPresetID = lastApplied;
  root.folders = folders;
  return root;
}

async function waitFor(check, what, child, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = check();
    if (value) return value;
    if (child.exitCode !== null || child.signalCode !== null) {
      throw new Error(`tessaview ended (${child.exitCode ?? child.signalCode}) before ${what}`);
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

function readOrEmpty(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return '';
  }
}

// Runs `tessaview -port 0` in a temporary home, on the simulated `outputs`, or on
// `displays`, a whole display state file (the topology form); the presets file holds
// `root`, or the text `presetsText`. Stand-ins first on PATH: xdg-open
// writes the page URL to a file, DisplaySwitch.exe records its argument and exits
// with the code in `switch-exit` (0 when absent).
export async function startTessaview({root, presetsText, outputs = [], displays = null} = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaview-page-'));
  const home = path.join(dir, 'home');
  const bin = path.join(dir, 'bin');
  const presetsFile = path.join(home, '.config', 'lumivane', 'presets.json');
  const displaysFile = path.join(dir, 'displays.json');
  const callLogFile = path.join(dir, 'calls.log');
  const switchLogFile = path.join(dir, 'switch.log');
  const switchExitFile = path.join(dir, 'switch-exit');
  const urlFile = path.join(dir, 'url');
  const desktopHookFile = path.join(dir, 'desktop-input');
  const desktopLogFile = path.join(dir, 'desktop.log');
  fs.mkdirSync(bin, {recursive: true});
  fs.mkdirSync(path.dirname(presetsFile), {recursive: true});
  if (root)
    fs.writeFileSync(presetsFile, JSON.stringify(root, null, 2));
  else if (presetsText !== undefined)
    fs.writeFileSync(presetsFile, presetsText);
  fs.writeFileSync(displaysFile, JSON.stringify(displays ?? {outputs}));
  fs.writeFileSync(
      path.join(bin, 'xdg-open'),
      `#!/bin/sh\nprintf '%s' "$1" > '${urlFile}.tmp' && mv '${urlFile}.tmp' '${urlFile}'\n`,
      {mode: 0o755},
  );
  fs.writeFileSync(
      path.join(bin, 'DisplaySwitch.exe'),
      `#!/bin/sh\nprintf '%s\\n' "$1" >> '${switchLogFile}'\n` +
          `[ -f '${switchExitFile}' ] && exit "$(cat '${switchExitFile}')"\nexit 0\n`,
      {mode: 0o755},
  );

  const env = {
    ...process.env,
    PATH: `${bin}:${process.env.PATH}`,
    HOME: home,
    TESSAVIEW_DISPLAYS: displaysFile,
    TESSAVIEW_DISPLAYS_LOG: callLogFile,
    TESSAVIEW_HOTKEYS: desktopHookFile,
    TESSAVIEW_DESKTOP_LOG: desktopLogFile,
  };
  // Runs the program on `port` (0: the system chooses) and waits for its page URL.
  const run = async (port) => {
    fs.rmSync(urlFile, {force: true});
    const child =
        spawn(programPath, ['-port', String(port)], {env, stdio: ['ignore', 'ignore', 'pipe']});
    let stderr = '';
    child.stderr.on('data', (chunk) => (stderr += chunk));
    const exited = new Promise((resolve) => child.once('exit', resolve));
    try {
      const url = await waitFor(() => readOrEmpty(urlFile), 'the page URL', child);
      return {child, exited, url};
    } catch (error) {
      child.kill('SIGKILL');
      throw new Error(`${error.message}\n${stderr}`);
    }
  };
  let running = await run(0);
  const url = running.url;

  return {
    url,
    dir,
    presetsFile,
    readPresets: () => JSON.parse(fs.readFileSync(presetsFile, 'utf8')),
    readDisplays: () => JSON.parse(fs.readFileSync(displaysFile, 'utf8')),
    // Replaces the simulated display state as a plugged or unplugged display would: a new
    // file, which the program reads at its next enumeration.
    setOutputs(newOutputs) {
      this.setDisplays({outputs: newOutputs});
    },
    // The same with a whole display state (the topology form).
    setDisplays(state) {
      fs.writeFileSync(`${displaysFile}.new`, JSON.stringify(state));
      fs.renameSync(`${displaysFile}.new`, displaysFile);
    },
    callLog: () =>
        readOrEmpty(callLogFile).split('\n').filter(Boolean).map((line) => JSON.parse(line)),
    switchLog: () => readOrEmpty(switchLogFile).split('\n').filter(Boolean),
    // The desktop's input, as the simulated build's hook takes it: lines such as
    // "press Ctrl+Alt+1" (a hotkey) or "choose TV off" (a tray menu item), each file
    // replaced whole. `desktopLog()` gives what the desktop was told, line by line.
    desktopInput(lines) {
      fs.writeFileSync(`${desktopHookFile}.new`, lines.join('\n') + '\n');
      fs.renameSync(`${desktopHookFile}.new`, desktopHookFile);
    },
    desktopLog: () => readOrEmpty(desktopLogFile).split('\n').filter(Boolean),
    setSwitchExit: (code) => fs.writeFileSync(switchExitFile, String(code)),
    async stop() {
      const {child, exited} = running;
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await exited;
      }
    },
    // Runs the program once more beside the one serving, on the same files, as a user
    // would from a console: `tessaview apply Desk`. Gives its exit code and output.
    commandLine(args) {
      const {status, stdout, stderr} = spawnSync(programPath, args, {env, encoding: 'utf8'});
      return {status, stdout, stderr};
    },
    // Ends the program and starts it again on the same port, as a user would.
    async restart() {
      await this.stop();
      running = await run(new URL(url).port);
    },
    async cleanup() {
      await this.stop();
      fs.rmSync(dir, {recursive: true, force: true});
    },
  };
}

export function launchBrowser() {
  return chromium.launch({executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS});
}

// One browser for the calling test file: started before its tests, closed after
// them. The returned holder's `browser` is set once the tests run.
export function useBrowser() {
  const shared = {};
  before(async () => {
    shared.browser = await launchBrowser();
  });
  after(async () => {
    await shared.browser?.close();
  });
  return shared;
}

// Starts the program and a page for one group of tests; both end with the group.
// `pageOptions` go to openPage.
export function withApp(shared, options, pageOptions = {}) {
  const it = {};
  before(async () => {
    it.app = await startTessaview(options());
    Object.assign(it, await openPage(shared.browser, it.app.url, pageOptions));
  });
  after(async () => {
    await it.context?.close();
    await it.app?.cleanup();
  });
  return it;
}

// A fresh context and page on the program's URL (dark theme unless asked otherwise), once
// the first state answer has been rendered and the dialogs' and actions' modules, loaded
// after it, are there. Requests to any other host are aborted and recorded in `outside`.
// With `live` false the page gets no event stream, and changes only when it asks.
export async function openPage(
    browser, url, {waitForState = true, colorScheme = 'dark', viewport, live = true} = {}) {
  const context = await browser.newContext({colorScheme, ...(viewport ? {viewport} : {})});
  const outside = [];
  const local = new URL(url).host;
  await context.route(
      (address) => address.host !== local,
      (route) => {
        outside.push(route.request().url());
        return route.abort();
      },
  );
  if (!live) await context.route('**/api/events', (route) => route.abort());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.goto(url);
  if (waitForState) await page.waitForFunction(() => stateLoaded && window.pageReady === true);
  return {context, page, outside, errors};
}

// A button of the open dialog.
export function dialogButton(page, name) {
  return page.locator('#modalContent').getByRole('button', {name, exact: true});
}

// Answers "Discard changes?", which closing a dialog whose fields changed asks, with
// Discard, and waits until the dialog is gone.
export async function discardChanges(page) {
  await page.getByRole('alertdialog', {name: 'Discard changes?'}).getByRole('button', {name: 'Discard', exact: true}).click();
  await page.locator('#modalBackdrop').waitFor({state: 'hidden'});
}

// Presses and waits until the page has taken in the answer to the save it posts.
export async function saved(page, press) {
  await page.evaluate(() => showToast(''));
  const answered = page.waitForResponse('**/api/save');
  await press();
  assert.deepEqual(await (await answered).json(), {ok: true});
  await page.waitForFunction(() => document.getElementById('statusToast').textContent !== '');
}

// Records every text the status line shows, in order, from now on.
export async function recordToasts(page) {
  await page.evaluate(() => {
    window.toastsSeen = [];
    if (window.toastObserver) return;
    const line = document.getElementById('statusToast');
    window.toastObserver = new MutationObserver(() => window.toastsSeen.push(line.textContent));
    window.toastObserver.observe(line, {childList: true, characterData: true, subtree: true});
  });
  return () => page.evaluate(() => window.toastsSeen);
}

export function text(page, selector) {
  return page.locator(selector).textContent();
}

export function texts(page, selector) {
  return page.locator(selector).allTextContents();
}

// Writes a preset command in the open preset dialog: where the dialog shows the
// arrangement editor, through its "Edit as text" switch.
export async function typeCommand(page, command) {
  const asText = page.locator('#pCmdAsText');
  if ((await asText.count()) > 0) await asText.check();
  await page.fill('#pCmd', command);
}
