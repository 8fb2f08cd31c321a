import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The shell serves dist/ from korvelt://localhost/ under a strict content security policy:
// no inline script, no eval, every asset a file of its own.
export default defineConfig({
  base: '/',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
});
