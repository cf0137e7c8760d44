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
    // Files run side by side, and beside the other suites in scripts/test:
    // a test that takes 20 s on a quiet machine can take three times that.
    testTimeout: 90_000,
    hookTimeout: 60_000,
    fileParallelism: true,
    maxWorkers: workers,
    // A page's answer through the real host can take seconds on a busy
    // machine; a second of polling made the browser tests fail at random.
    expect: { poll: { timeout: 20_000 } }
  }
});
