import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [sveltekit()],
  build: {
    // Assets are Brotli-compressed into the program; no source maps ship.
    sourcemap: false,
    reportCompressedSize: false
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node'
  }
});
