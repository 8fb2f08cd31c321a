import { defineConfig } from 'vitest/config';

// Flows that keep secrets need a private Secret Service around them, so they run on their own.
export default defineConfig({
  test: {
    include: ['*.keyring.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
