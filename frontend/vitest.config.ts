import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config';

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      include: ['src/**/*.test.{ts,tsx}'],
      environment: 'node',
      restoreMocks: true,
      // The suites run beside builds on a shared machine, where a dialog rendered in a fraction of
      // a second takes many seconds; no case waits out its limit (each wait ends on a state), so
      // the limit only has to outlast a machine loaded many times over.
      testTimeout: 60_000,
      hookTimeout: 60_000,
      // The theme test reads the stylesheet's colour tokens as text.
      css: { include: [/index\.css/] },
    },
  }),
);
