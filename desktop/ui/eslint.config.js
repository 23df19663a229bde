// The page's linter: TypeScript's and React's hook rules, and the import
// boundaries that keep the page's folders apart.
//
// Boundaries, from the bottom up:
//   - `domain` is the logbook's own library (bands and reports, ADIF and its
//     modes, grids, countries): pure modules that import nothing of the page
//     but each other. Everything above may import any of its modules.
//   - `kit`, `styles` and `backend` are the floor: they import no area, no
//     store and no shell.
//   - An area (one folder per part of the logbook) imports another area only
//     through that area's public surface, its `index.ts`, and only an area
//     below it in AREA_LAYERS, so no two areas lean on each other. Areas never
//     import the shell. Of the store, an area's own files (its tests aside)
//     import only `store/index.ts` (the page's store, for views) and
//     `store/slice.ts` (what a slice is made with, StoreState included).
//   - Composing is the shell's and the store's: an area's `index.ts` holds its
//     data, types, helpers and a few widgets that need no store, never its
//     views. The shell mounts the views: each area's `views.ts` (its settings
//     page, dialogs, strips) and `*View.tsx` (loaded on demand). The store
//     combines the slices: it takes an area's `index.ts` and `slice.ts`.
//     `main.tsx` starts the page and loads the areas' `slots.ts`, where an
//     area puts its parts into another area's screen.
//   - No import cycles, type-only imports included (`lint/noCycle.js`): each
//     slice adds its type to the store's StoreState from its own file, so
//     the store needs no slice's type.
import js from '@eslint/js';
import importPlugin from 'eslint-plugin-import';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import tseslint from 'typescript-eslint';
import { noCycle } from './lint/noCycle.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const src = (p) => path.join(here, 'src', p);
/** One file of an area, as a glob (the rule takes only globs as exceptions to a glob). */
const file = (area, name) => src(`${area}/@(${name})`);

/** The areas, lowest first: an area may use the areas listed before it. */
const AREA_LAYERS = ['settings', 'alerts', 'log', 'rig', 'operate', 'contest', 'services', 'cluster', 'maps', 'awards', 'stats'];
const FLOOR = ['kit', 'styles', 'backend'];
const DOMAIN = 'domain';
/** The only views an area's index.ts may hand out: small widgets that take nothing from the store. */
const STORE_FREE_WIDGETS = { log: ['CountryCell.tsx'], settings: ['fields.tsx'] };

const zones = [
  {
    target: src(`${DOMAIN}/**`),
    from: [...FLOOR, ...AREA_LAYERS, 'shell', 'store'].map((f) => src(`${f}/**`)).concat(src('@(main).tsx')),
    message: `${DOMAIN}/ is the logbook's own library, below everything: it imports nothing of the page but its own modules.`,
  },
];
for (const floor of FLOOR) {
  zones.push({
    target: src(`${floor}/**`),
    from: [...AREA_LAYERS, 'shell', 'store'].map((f) => src(`${f}/**`)),
    message: `${floor}/ is the floor of the page: it imports no area, no store and no shell.`,
  });
}
AREA_LAYERS.forEach((area, rank) => {
  const above = AREA_LAYERS.slice(rank + 1);
  for (const other of AREA_LAYERS.slice(0, rank)) {
    zones.push({
      target: src(`${area}/**`),
      from: src(`${other}/**`),
      except: [file(other, 'index.ts')],
      message: `${area}/ uses ${other}/ only through its public surface, ${other}/index.ts.`,
    });
  }
  if (above.length > 0)
    zones.push({
      target: src(`${area}/**`),
      from: above.map((a) => src(`${a}/**`)),
      message: `${area}/ is below ${above.join(', ')} (the areas' layers are in eslint.config.js): move the piece to the side that owns it, or pass it in.`,
    });
  zones.push({
    target: src(`${area}/**/!(*.test).@(ts|tsx)`),
    from: src('store/**'),
    except: [file('store', 'index.ts'), file('store', 'slice.ts')],
    message: `${area}/ takes the store through store/index.ts (the page's store) or store/slice.ts (what a slice is made with): the rest is the store's own.`,
  });
  zones.push({
    target: src(`${area}/**`),
    from: src('shell/**'),
    message: 'Areas do not import the shell, which composes them: move the piece to kit/ or to the area that owns it, or pass it in.',
  });
  zones.push({
    target: src(`${area}/index.ts`),
    from: src(`${area}/**/*.tsx`),
    except: (STORE_FREE_WIDGETS[area] ?? []).map((w) => file(area, w)),
    message: `${area}/index.ts hands out no views: the shell mounts them through ${area}/views.ts, and the store, which views use, takes index.ts files while it is made.`,
  });
  zones.push({
    target: src('store/**'),
    from: src(`${area}/**`),
    except: [file(area, 'index.ts'), file(area, 'slice.ts')],
    message: `The store takes ${area}/ through its index.ts and its slice.ts only.`,
  });
  zones.push({
    target: src('shell/**'),
    from: src(`${area}/**`),
    except: [file(area, 'index.ts'), file(area, 'views.ts'), src(`${area}/*View.tsx`)],
    message: `The shell takes ${area}/ through its index.ts, its views.ts and its *View.tsx files.`,
  });
  zones.push({
    target: src('main.tsx'),
    from: src(`${area}/**`),
    except: [file(area, 'index.ts'), file(area, 'slots.ts')],
    message: `The start of the page takes ${area}/ through its index.ts and its slots.ts.`,
  });
});
zones.push({ target: src('store/**'), from: src('shell/**'), message: 'The store does not import the shell.' });

export default tseslint.config(
  { ignores: ['dist/**', 'dist-demo/**', 'node_modules/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { ecmaVersion: 2021, sourceType: 'module' },
    plugins: { 'react-hooks': reactHooks, import: importPlugin, page: { rules: { 'no-cycle': noCycle } } },
    settings: { 'import/resolver': { node: { extensions: ['.ts', '.tsx', '.js'] } } },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      'import/no-restricted-paths': ['error', { zones }],
      'import/no-duplicates': 'error',
      'page/no-cycle': 'error',
      // A slice adds its type to the store's by `interface StoreState extends ItsSlice {}`.
      '@typescript-eslint/no-empty-object-type': ['error', { allowInterfaces: 'with-single-extends' }],
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none' }],
    },
  },
  {
    // The tests' helpers (src/test/) stay out of the page: only tests import them.
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/**/*.test.{ts,tsx}', 'src/test/**'],
    rules: {
      'no-restricted-imports': ['error', { patterns: [{ regex: '^\\.\\.?/(\\.\\./)*test/', message: 'src/test/ holds the tests\' helpers; the page never imports them.' }] }],
    },
  },
  {
    // The whole-program and browser tests run in Node and hand functions to the page.
    files: ['e2e/**/*.mjs', 'lint/**/*.js', '*.js', '*.ts'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
