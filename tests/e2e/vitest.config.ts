import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

// Each test file starts its own host on its own data folder and its own
// browser, so files can run side by side. Most of a file's time is spent
// waiting on pages (debounced saves, typesetting, polls), so two files share a
// core well; QWL_E2E_WORKERS sets the number.
const workers = Number(process.env.QWL_E2E_WORKERS) || Math.min(4, Math.max(2, availableParallelism()));

export default defineConfig({
  test: {
    include: ['**/*.test.ts'],
    exclude: ['node_modules/**'],
    testTimeout: 30_000,
    hookTimeout: 30_000,
    fileParallelism: true,
    maxWorkers: workers,
    // A page's answer through the real host can take seconds on a busy
    // machine; a second of polling made the browser tests fail at random.
    expect: { poll: { timeout: 10_000 } }
  }
});
