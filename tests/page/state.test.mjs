// The page's copy of the state: which answer is drawn, which space is shown, what a save
// gives back, told to whoever draws it. The program is stood in for by answers queued here.
import assert from 'node:assert/strict';
import {beforeEach, test} from 'node:test';

const toast = {
  textContent: '',
  className: '',
  setAttribute() {}
};
globalThis.window = {};
globalThis.document = {
  getElementById: () => toast,
  querySelectorAll: () => [],
  documentElement: {style: {setProperty() {}}},
};

// Each request waits for `answer`, which answers the oldest waiting one or the one at `at`.
let waiting = [];
let requests = [];
globalThis.fetch = (path, options = {}) => new Promise((resolve) => {
  requests.push({path, method: options.method || 'GET', headers: options.headers || {}});
  waiting.push(resolve);
});
function answer(status, body, etag = null, at = 0) {
  const [resolve] = waiting.splice(at, 1);
  resolve({
    status,
    headers: {get: (name) => (name === 'ETag' ? etag : null)},
    json: async () => body,
  });
}
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const page = await import('../../src/page/state.js');
const drawn = [];
page.onStateChange(() => drawn.push(structuredClone(page.state)));

const desk = {
  id: 'DSK-DISPLAY1',
  deviceName: '\\\\.\\DISPLAY1',
  name: 'Desk'
};
function stateWith(selected, connected = [desk]) {
  return {
    root: {
      selectedFolderID: selected,
      folders: [
        {id: 'home', monitors: [{id: 'TV-DISPLAY2'}], displayAliases: {'ALIAS-1': 'Old'}},
        {id: 'office', monitors: [{id: 'DSK-DISPLAY1'}]},
      ],
    },
    connected,
  };
}

beforeEach(() => {
  waiting = [];
  requests = [];
  drawn.length = 0;
});

test(
    'draws only the latest request\'s answer, and nothing for an answer it cannot read',
    async () => {
      const first = page.loadState();
      const second = page.loadState();
      answer(200, stateWith('home'), '"2"', 1);
      await settle();
      answer(200, stateWith('office'), '"1"');
      assert.deepEqual(await Promise.all([first, second]), ['', '']);
      assert.equal(drawn.length, 1);
      assert.equal(drawn[0].root.selectedFolderID, 'home');
      assert.equal(page.stateETag, '"2"');

      const broken = page.loadState();
      answer(200, {root: 'no'});
      assert.equal(await broken, 'its answer could not be read');
      assert.equal(drawn.length, 1);
      assert.equal(page.state.root.selectedFolderID, 'home');
    });

test('opens on the space that is here now without saving it, until a space is picked', async () => {
  // Office's monitor is connected, home's is not.
  assert.equal(page.selectedFolder().id, 'office');
  assert.equal(page.state.root.selectedFolderID, 'home');
  assert.equal(requests.length, 0);
  const picked = page.selectSpace('home');
  assert.equal(page.selectedFolder().id, 'home');
  answer(200, {ok: true}, '"2"');
  assert.equal(await picked, 'saved');
  assert.equal(requests[0].path, '/api/save');
});

test('knows the connected displays and every ID the document remembers', () => {
  assert.deepEqual(
      [...page.knownIds()].sort(), ['ALIAS-1', 'DSK-DISPLAY1', 'TV-DISPLAY2', '\\\\.\\DISPLAY1']);
});

test('a save gives what became of it and draws the copy each time it is kept', async () => {
  const saved = page.saveRoot('Saved');
  answer(200, {ok: true}, '"3"');
  assert.equal(await saved, 'saved');
  assert.equal(requests[0].headers['If-Match'], '"2"');
  assert.equal(page.stateETag, '"3"');
  assert.equal(toast.textContent, 'Saved');
  assert.equal(drawn.length, 1);

  const refused = page.saveRoot('Saved');
  answer(200, {ok: false, error: 'Preset "A": bad'});
  assert.equal(await refused, 'failed');
  assert.equal(toast.textContent, 'Could not save: Preset "A": bad');
  assert.equal(drawn.length, 2);

  const clash = page.saveRoot('Saved');
  answer(412, null);
  await settle();
  assert.equal(requests.at(-1).path, '/api/state');
  answer(200, stateWith('home'), '"4"');
  assert.equal(await clash, 'clash');
  assert.equal(page.state.root.selectedFolderID, 'home');
  assert.equal(drawn.length, 3);

  const lost = page.saveRoot('Saved');
  waiting.shift()(Promise.reject(new Error('gone')));
  assert.equal(await lost, 'failed');
  assert.equal(toast.textContent, 'Could not save: no answer from Tessaview');
  assert.equal(drawn.length, 3);
});
