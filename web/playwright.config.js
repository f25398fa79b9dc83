// The page's tests in Debian's Chromium (no browser download), against the site `make web` built.
import { defineConfig } from '@playwright/test';

import { site } from './tests/page.js';

const port = Number(process.env.WEB_TEST_PORT ?? 8017);

export default defineConfig({
  testDir: 'tests',
  timeout: 60_000,
  workers: 4,
  reporter: [['list']],
  use: {
    baseURL: `http://127.0.0.1:${port}/`,
    launchOptions: { executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium' },
    viewport: { width: 1400, height: 820 },
  },
  webServer: {
    command: `python3 -m http.server --bind 127.0.0.1 ${port} --directory ${site}`,
    url: `http://127.0.0.1:${port}/index.html`,
    reuseExistingServer: false,
    stderr: 'ignore',
  },
});
