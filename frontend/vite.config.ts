import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The three terminal modules are fetched when the first terminal opens, each as a file of its own
// (the Unicode 11 widths ride with the emulator); every other library belongs to the main script.
const TERMINAL_CHUNKS: Record<string, string> = {
  '/node_modules/@xterm/xterm/': 'xterm',
  '/node_modules/@xterm/addon-unicode11/': 'xterm',
  '/node_modules/@xterm/addon-fit/': 'addon-fit',
  '/node_modules/@xterm/addon-web-links/': 'addon-web-links',
};

function terminalChunk(id: string): string | undefined {
  const normalised = id.replaceAll('\\', '/');
  return Object.entries(TERMINAL_CHUNKS).find(([path]) => normalised.includes(path))?.[1];
}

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
    // Every library but the terminal's is in the one main script the asset table serves.
    chunkSizeWarningLimit: 1500,
    rollupOptions: {
      // Misplaced annotations in libraries' comments are dropped by Rollup and change nothing.
      onwarn(warning, warn) {
        if (warning.code === 'INVALID_ANNOTATION' && warning.id?.includes('/node_modules/')) return;
        warn(warning);
      },
      output: {
        manualChunks: terminalChunk,
        chunkFileNames: 'assets/[name]-[hash].js',
      },
    },
  },
});
