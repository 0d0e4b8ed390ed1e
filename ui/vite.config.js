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

export default defineConfig({
  root: here,
  publicDir: process.env.QVL_PUBLIC_DIR ?? false,
  plugins: [react()],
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
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{js,jsx}'],
    globals: false,
  },
});
