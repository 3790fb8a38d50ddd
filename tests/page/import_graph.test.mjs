// The page's modules import each other in layers: no module reaches itself through its
// imports, those it loads later included.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {test} from 'node:test';

const pageDir = new URL('../../src/page/', import.meta.url);

// The modules a module's text imports, statically or when it runs.
function importsOf(text) {
  const found = new Set();
  for (const m of text.matchAll(
           /(?:\bfrom\s*|\bimport\s*\(\s*|^\s*import\s+)["']\.\/([^"']+)["']/gm)) {
    found.add(m[1]);
  }
  return [...found];
}

// The first circle found in a graph (module -> the modules it imports), as the path that
// closes it, or null.
function findCircle(graph) {
  const done = new Set();
  const onPath = [];
  const visit = (name) => {
    const at = onPath.indexOf(name);
    if (at >= 0) return [...onPath.slice(at), name];
    if (done.has(name)) return null;
    onPath.push(name);
    for (const next of graph.get(name) || []) {
      const circle = visit(next);
      if (circle) return circle;
    }
    onPath.pop();
    done.add(name);
    return null;
  };
  for (const name of graph.keys()) {
    const circle = visit(name);
    if (circle) return circle;
  }
  return null;
}

function pageGraph() {
  const graph = new Map();
  for (const file of fs.readdirSync(pageDir).filter((f) => f.endsWith('.js')).sort()) {
    graph.set(file, importsOf(fs.readFileSync(new URL(file, pageDir), 'utf8')));
  }
  return graph;
}

test('the reading of imports and the search for a circle find what is there', () => {
  const text =
      'import { a } from "./a.js";\nimport "./side.js";\nconst m = await import("./later.js");\n' +
      'export { b } from \'./b.js\';\nconst s = "from ./not.js";';
  assert.deepEqual(importsOf(text).sort(), ['a.js', 'b.js', 'later.js', 'side.js']);
  assert.deepEqual(
      findCircle(new Map([['a', ['b']], ['b', ['c']], ['c', ['a']], ['d', []]])),
      ['a', 'b', 'c', 'a']);
  assert.deepEqual(findCircle(new Map([['a', ['a']]])), ['a', 'a']);
  assert.equal(findCircle(new Map([['a', ['b', 'c']], ['b', ['c']], ['c', []]])), null);
});

test('the page imports only its own modules, and none in a circle', () => {
  const graph = pageGraph();
  assert.ok(graph.has('app.js') && graph.get('app.js').length > 3);
  for (const [file, imports] of graph) {
    for (const name of imports)
      assert.ok(graph.has(name), `${file} imports ${name}, which is no page module`);
  }
  const circle = findCircle(graph);
  assert.equal(circle, null, circle && `circle: ${circle.join(' -> ')}`);
});
