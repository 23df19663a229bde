// The lint rule that refuses import cycles between the page's modules,
// type-only imports included: a cycle of types still ties the modules into
// one knot that a newcomer has to read as a whole. (The import plugin's own
// no-cycle skips type-only imports, with no option to count them.)
//
// Every relative import of a .ts or .tsx file counts: `import`, `import type`,
// `export ... from` and `import()`. The graph is read with TypeScript's import
// scanner and kept for the run, one entry per file and modification time.
import fs from 'node:fs';
import path from 'node:path';
import ts from 'typescript';

const SOURCE = /\.tsx?$/;
const CANDIDATES = ['', '.ts', '.tsx', '/index.ts', '/index.tsx'];

/** The source file a relative import names, or null (a package, a stylesheet, a missing file). */
function resolve(from, spec) {
  if (!spec.startsWith('.')) return null;
  const base = path.resolve(path.dirname(from), spec);
  for (const ending of CANDIDATES) {
    const file = base + ending;
    if (SOURCE.test(file) && fs.existsSync(file) && fs.statSync(file).isFile()) return file;
  }
  return null;
}

const graph = new Map();

/** The source files that `file` imports. */
function importsOf(file) {
  const stamp = fs.statSync(file).mtimeMs;
  const known = graph.get(file);
  if (known && known.stamp === stamp) return known.imports;
  const scanned = ts.preProcessFile(fs.readFileSync(file, 'utf8'), true, true);
  const imports = [...new Set(scanned.importedFiles.map((r) => resolve(file, r.fileName)).filter(Boolean))];
  graph.set(file, { stamp, imports });
  return imports;
}

/** The shortest road of imports from `start` back to `goal`, as files, or null. */
function roadBack(start, goal) {
  const cameFrom = new Map([[start, null]]);
  const queue = [start];
  while (queue.length > 0) {
    const at = queue.shift();
    for (const next of importsOf(at)) {
      if (next === goal) {
        const road = [at];
        for (let f = cameFrom.get(at); f !== null; f = cameFrom.get(f)) road.unshift(f);
        return road;
      }
      if (!cameFrom.has(next)) {
        cameFrom.set(next, at);
        queue.push(next);
      }
    }
  }
  return null;
}

export const noCycle = {
  meta: {
    type: 'problem',
    docs: { description: 'Refuses import cycles between the modules, type-only imports included.' },
    schema: [],
    messages: { cycle: 'Import cycle: {{road}}. Move the shared piece below both sides, or pass it in.' },
  },
  create(context) {
    const file = context.filename;
    if (!SOURCE.test(file)) return {};
    const root = context.cwd;
    const check = (node, source) => {
      if (!source || typeof source.value !== 'string') return;
      const target = resolve(file, source.value);
      if (!target) return;
      const road = target === file ? [] : roadBack(target, file);
      if (road === null) return;
      const names = [file, ...road, file].map((f) => path.relative(root, f));
      context.report({ node, messageId: 'cycle', data: { road: names.join(' → ') } });
    };
    return {
      ImportDeclaration: (node) => check(node, node.source),
      ExportNamedDeclaration: (node) => check(node, node.source),
      ExportAllDeclaration: (node) => check(node, node.source),
      ImportExpression: (node) => check(node, node.source),
    };
  },
};
