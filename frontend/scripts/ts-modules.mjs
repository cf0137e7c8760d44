// Loads the front end's TypeScript modules into Node for the command-line
// scripts, through Vite's server-side module loader ($lib resolved as the
// app resolves it). Call close() when done.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

export async function tsModules() {
  const server = await createServer({
    configFile: false,
    root,
    logLevel: 'error',
    appType: 'custom',
    server: { middlewareMode: true, hmr: false, ws: false, watch: null },
    optimizeDeps: { noDiscovery: true, include: [] },
    resolve: { alias: { $lib: path.join(root, 'src/lib') } }
  });
  return {
    load: (file) => server.ssrLoadModule(file),
    close: () => server.close()
  };
}
