import { defineConfig } from 'vitest/config';

// The flows that keep keys in the Secret Service, one per CTest entry, picked by a file filter.
export default defineConfig({
  test: {
    include: ['*_flow.keyring.ts'],
    testTimeout: 300_000,
    hookTimeout: 300_000,
    fileParallelism: false,
  },
});
