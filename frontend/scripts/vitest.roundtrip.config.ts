// Runs the scripted editing sessions whose documents the back end's reader
// checks (scripts/test.d/35-editor-roundtrip); not part of the unit tests.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['scripts/**/*.rt.ts'],
    environment: 'happy-dom',
    testTimeout: 120_000
  }
});
