// The build's one module of the first render (cmake/first_render.cmake): a module and all
// it imports, each after what it imports, their imports of one another taken out; and the
// page's own first render made so, a module the browser can take.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';

const script = fileURLToPath(new URL('../../cmake/first_render.cmake', import.meta.url));
const pageDir = fileURLToPath(new URL('../../src/page/', import.meta.url));

// Makes the one module of `entry` from `files` (name -> text), or from `dir`.
function make(entry, {files, dir}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'first-render-'));
  const sources = dir ?? home;
  for (const [name, text] of Object.entries(files ?? {})) {
    fs.writeFileSync(path.join(home, name), text);
  }
  const output = path.join(home, 'out.mjs');
  const run = spawnSync(
      'cmake', [`-DSOURCE_DIR=${sources}`, `-DENTRY=${entry}`, `-DOUTPUT=${output}`, '-P', script],
      {encoding: 'utf8'});
  return {
    status: run.status,
    stderr: run.stderr,
    output,
    text: run.status === 0 ? fs.readFileSync(output, 'utf8') : null,
  };
}

test('each module comes once, after those it imports, and runs as the modules did', async () => {
  const made = make('e.js', {
    files: {
      'a.js': 'export const A = 1;\n',
      'b.js': 'import { A } from "./a.js";\nexport const B = A + 1;\n',
      // An import over several lines, one with a comment after it, one loaded later.
      'e.js': 'import {\n  A,\n} from "./a.js";\nimport { B } from "./b.js"; // both\n' +
          'export const total = A + B;\nexport const later = () => import("./d.js");\n',
    },
  });
  assert.equal(made.status, 0, made.stderr);
  assert.equal(made.text.match(/export const A = 1/g).length, 1);
  assert.doesNotMatch(made.text, /^import /m);
  // A module's top reads what its imports declared: the order is what makes it run.
  const module = await import(made.output);
  assert.deepEqual({A: module.A, B: module.B, total: module.total}, {A: 1, B: 2, total: 3});
  assert.match(made.text, /import\("\.\/d\.js"\)/);
});

test('refuses the imports it cannot join, naming the fault', () => {
  const cases = [
    {
      files: {'e.js': 'import * as a from "./a.js";\n', 'a.js': 'export const A = 1;\n'},
      says: 'only "import { ... }" is supported',
    },
    {
      files: {'e.js': 'import { A as B } from "./a.js";\n', 'a.js': 'export const A = 1;\n'},
      says: 'renames a name',
    },
    {
      files: {
        'e.js': 'import { A } from "./a.js";\n',
        'a.js': 'import { E } from "./e.js";\nexport const A = 1;\n',
      },
      says: 'e.js reaches itself',
    },
    {files: {'e.js': 'import { A } from "./a.js";\n'}, says: 'no module a.js'},
  ];
  for (const c of cases) {
    const made = make('e.js', {files: c.files});
    assert.notEqual(made.status, 0, c.says);
    // CMake wraps its messages' lines.
    assert.ok(made.stderr.replace(/\s+/g, ' ').includes(c.says), made.stderr);
  }
});

test('the page\'s first render is one module the browser can take', () => {
  const made = make('app.js', {dir: pageDir});
  assert.equal(made.status, 0, made.stderr);
  assert.doesNotMatch(made.text, /^import /m);
  // A name that two of the modules declare, or an import left in, fails here.
  const check = spawnSync(process.execPath, ['--check', made.output], {encoding: 'utf8'});
  assert.equal(check.status, 0, check.stderr);
  for (const name of ['values.js', 'state.js', 'render.js', 'app.js']) {
    assert.match(made.text, new RegExp(`^// ${name.replace('.', '\\.')}$`, 'm'));
  }
});
