import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// The CMake build points these at its own build folder so that several build
// folders can share one source tree; a plain `npm run build` uses ./build.
const out = process.env.QWL_FRONTEND_OUT ?? 'build';
const work = process.env.QWL_FRONTEND_WORK ?? '.svelte-kit';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // One document for every route: the asset server answers any path that is
    // not a file with index.html and the client router picks the page.
    adapter: adapter({ pages: out, assets: out, fallback: 'index.html', strict: false }),
    outDir: work,
    // The fallback document is served at every depth of path, so its asset
    // references must be absolute.
    paths: { relative: false },
    version: { name: process.env.QWL_FRONTEND_VERSION ?? '0.1.23' }
  }
};

export default config;
