// Bytes in and out of the page as base64, and the page opened with the module loaded.
import { test as base, expect } from '@playwright/test';

export const b64 = (bytes) => Buffer.from(bytes).toString('base64');
export const unb64 = (text) => new Uint8Array(Buffer.from(text, 'base64'));

export const test = base.extend({
  page: async ({ page }, use) => {
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.addInitScript(() => {
      window.fromB64 = (t) => Uint8Array.from(atob(t), (c) => c.charCodeAt(0));
      window.toB64 = (bytes) => {
        let s = '';
        for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(s);
      };
    });
    await page.goto('/');
    await page.waitForFunction(() => document.body.dataset.ready === 'true');
    await use(page);
    expect(errors, 'errors thrown in the page').toEqual([]);
  },
});

export { expect };

// The folder `make web` built, as the server serves it.
export const site = process.env.WEB_SITE ?? new URL('../../build-web/site', import.meta.url).pathname;
