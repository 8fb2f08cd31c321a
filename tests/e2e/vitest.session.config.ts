import { defineConfig } from 'vitest/config';

// The session flow needs a private Secret Service around it, so it runs on its own.
export default defineConfig({
  test: {
    include: ['session_flow.keyring.ts'],
    testTimeout: 300_000,
    hookTimeout: 300_000,
    fileParallelism: false,
  },
});
