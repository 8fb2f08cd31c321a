import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// The window benchmarks live in bench/ and reuse this folder's driver and packages; each script
// of package.json picks one by its name.
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  cacheDir: fileURLToPath(new URL('node_modules/.vite', import.meta.url)),
  test: {
    include: ['bench/window_flood.ts', 'bench/hosts_list_page.ts'],
    globals: true,
    testTimeout: 600_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
