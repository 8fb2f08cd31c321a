import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// The window flood benchmark lives in bench/ and reuses this folder's driver and packages.
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  cacheDir: fileURLToPath(new URL('node_modules/.vite', import.meta.url)),
  test: {
    include: ['bench/window_flood.ts'],
    globals: true,
    testTimeout: 600_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
