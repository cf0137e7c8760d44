import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['**/*.test.ts'],
    exclude: ['node_modules/**'],
    testTimeout: 30_000,
    hookTimeout: 30_000,
    fileParallelism: false,
    // A page's answer through the real host can take seconds on a busy
    // machine; a second of polling made the browser tests fail at random.
    expect: { poll: { timeout: 10_000 } }
  }
});
