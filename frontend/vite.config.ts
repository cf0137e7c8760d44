import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [sveltekit()],
  // Component tests mount Svelte's browser runtime in a simulated document.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  build: {
    // Assets are Brotli-compressed into the program; no source maps ship.
    sourcemap: false,
    reportCompressedSize: false
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
    // A first conversion that loads the editor libraries can pass the
    // default 5 s on a small, busy test machine.
    testTimeout: 20_000
  }
});
