import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The page runs in Qt WebEngine 6.4, which is Chromium 102.
export default defineConfig({
  plugins: [react()],
  base: './',
  build: {
    target: 'chrome102',
    cssTarget: 'chrome102',
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 4096,
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    passWithNoTests: true,
  },
});
