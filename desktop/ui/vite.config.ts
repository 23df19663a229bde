import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';

/**
 * The built page's Content-Security-Policy: scripts only from the program's
 * own files (no inline script, no eval), so text from outside (spot comments,
 * node messages, service answers) can never run as code even if it reached
 * the page as markup. Photos of the callsign lookup come over https. The dev
 * server is left without it: its hot reload injects inline code.
 */
export const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data: blob: https:",
  "font-src 'self' data:",
  "connect-src 'self'",
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
  "frame-src 'none'",
].join('; ');

function contentSecurityPolicy(): Plugin {
  return {
    name: 'zr-content-security-policy',
    apply: 'build',
    transformIndexHtml: () => [{ tag: 'meta', attrs: { 'http-equiv': 'Content-Security-Policy', content: CONTENT_SECURITY_POLICY }, injectTo: 'head-prepend' }],
  };
}

// The page runs in Qt WebEngine 6.4, which is Chromium 102. The program
// embeds dist/ (mode "production", without the demo back end); the browser
// demo (`vite build --mode demo`) goes to dist-demo/.
export default defineConfig(({ mode }) => ({
  plugins: [react(), contentSecurityPolicy()],
  base: './',
  build: {
    target: 'chrome102',
    cssTarget: 'chrome102',
    outDir: mode === 'demo' ? 'dist-demo' : 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 4096,
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    passWithNoTests: true,
  },
}));
