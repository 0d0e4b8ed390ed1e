import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..');

// The one source of build settings, shared with the host's CMake build.
const settingsFile = JSON.parse(readFileSync(resolve(root, 'config/build_settings.json'), 'utf8'));
const profile = process.env.QVL_BUILD_PROFILE ?? 'release';
const settings = {
  ...settingsFile.profiles[profile],
  hardwareId: settingsFile.hardwareId,
};

// The web fonts come from the font service of the build settings (the page
// links its style sheet itself), and the display face is served from the
// page's root as /newzelekc.otf.
const DISPLAY_FONT = resolve(here, 'assets/fonts/newzelekc.otf');

function pageFonts() {
  return {
    name: 'qvl-page-fonts',
    enforce: 'pre',
    // The style sheet names the face by its root path; it is emitted below.
    config: () => ({ build: { rolldownOptions: { external: ['/newzelekc.otf'] } } }),
    buildStart() {
      if (!settings.fontServiceUrl) this.error(`fontServiceUrl is missing from build profile "${profile}"`);
    },
    configureServer(server) {
      server.middlewares.use('/newzelekc.otf', (req, res) => {
        res.setHeader('Content-Type', 'font/otf');
        res.end(readFileSync(DISPLAY_FONT));
      });
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'newzelekc.otf', source: readFileSync(DISPLAY_FONT) });
    },
  };
}

export default defineConfig({
  root: here,
  publicDir: process.env.QVL_PUBLIC_DIR ?? false,
  plugins: [react(), pageFonts()],
  define: {
    __QVL_SETTINGS__: JSON.stringify(settings),
  },
  build: {
    outDir: process.env.QVL_OUT_DIR ?? resolve(root, 'build/page/dist'),
    emptyOutDir: true,
    assetsDir: 'assets',
    // The launcher serves the page from memory: one bundle, no preload helper
    // probes, no source maps shipped inside the executable.
    modulePreload: false,
    sourcemap: false,
    chunkSizeWarningLimit: 2000,
    rollupOptions: {
      output: {
        // Every script is named like the main bundle: index-<hash>.js.
        chunkFileNames: 'assets/index-[hash].js',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{js,jsx}'],
    setupFiles: ['src/test-setup.js'],
    globals: false,
  },
});
