// Runs the scripted editing sessions whose documents the back end's reader
// checks (scripts/test.d/35-editor-roundtrip); not part of the unit tests.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

export default defineConfig({
  resolve: { alias: { $lib: path.join(root, 'src/lib') } },
  test: {
    include: ['scripts/**/*.rt.ts'],
    environment: 'happy-dom',
    testTimeout: 120_000
  }
});
