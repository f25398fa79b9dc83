// The page on a phone and from the keyboard: what fits, what can be reached, what is announced.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { test as plain } from '@playwright/test';
import { checkSays, damagedContainers, nativeDemo } from './native.js';
import { expect, file, site, test } from './page.js';

const demo = nativeDemo().files['demo.zr7'];
// The demo and 200 zero palette entries: a table taller than its box.
const long = Buffer.concat([demo, Buffer.alloc(200 * 65)]);

const noSidewaysScroll = (page) => page.evaluate(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth);
const box = (page, selector) => page.locator(selector).evaluate((e) => {
  const r = e.getBoundingClientRect();
  return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height };
});

test.describe('on a phone, 390 x 844', () => {
  test.use({ viewport: { width: 390, height: 844 } });

  test('View and Convert fit the width: the screen scaled with crisp pixels, the panels stacked', async ({ page }) => {
    await page.setInputFiles('#files', [file('demo.zr7', demo)]);
    await expect(page.locator('#position')).toHaveText('12 / 12');
    for (const zoom of ['1', '2', '4']) {
      await page.selectOption('#zoom', zoom);
      expect(await noSidewaysScroll(page), `zoom ${zoom}`).toBe(true);
      const screen = await box(page, '#screen');
      expect(screen.right, `zoom ${zoom}`).toBeLessThanOrEqual(390);
      expect(screen.width / screen.height, `zoom ${zoom}: the 640 x 400 shape`).toBeCloseTo(1.6, 1);
    }
    expect(await page.locator('#screen').evaluate((c) => getComputedStyle(c).imageRendering)).toBe('pixelated');
    for (const control of ['#open', '#play', '#zoom', '#export', '#export-animation', '#next'])
      expect((await box(page, control)).right, control).toBeLessThanOrEqual(390);
    expect((await box(page, '.side')).top, 'the table below the screen').toBeGreaterThanOrEqual((await box(page, '#controls')).bottom);

    await page.click('#tab-convert');
    expect(await noSidewaysScroll(page)).toBe(true);
    const columns = await page.locator('.convert-grid > div').evaluateAll((divs) => divs.map((d) => d.getBoundingClientRect().top));
    expect(columns[1]).toBeGreaterThan(columns[0]);
    expect(columns[2]).toBeGreaterThan(columns[1]);
  });
});

test('steps never move the window: only the table scrolls, in its own box', async ({ page }) => {
  await page.setInputFiles('#files', [file('long.zr7', long)]);
  await expect(page.locator('#position')).toHaveText('212 / 212');
  await page.selectOption('#zoom', '2');
  await page.evaluate(() => window.scrollTo(0, 300));
  const inBox = () => page.evaluate(() => {
    const row = document.querySelector('#entries tr.selected')?.getBoundingClientRect();
    const inside = document.querySelector('.entries-box').getBoundingClientRect();
    return row ? row.top >= inside.top && row.bottom <= inside.bottom + 0.5 : null;
  });
  await page.locator('#caption').click();
  for (const [key, position] of [['Home', '0 / 212'], ['ArrowRight', '1 / 212'], ['End', '212 / 212'], ['ArrowLeft', '211 / 212']]) {
    await page.keyboard.press(key);
    await expect(page.locator('#position')).toHaveText(position);
    expect(await page.evaluate(() => window.scrollY), key).toBe(300);
    if (key !== 'Home') expect(await inBox(), `${key}: the selected row in sight`).toBe(true);
  }
  await page.locator('#slider').fill('100');
  expect(await inBox()).toBe(true);
  expect(await page.evaluate(() => window.scrollY)).toBe(300);
});

test('the open control is reached with Tab and opens the file chooser with Enter', async ({ page }) => {
  // Listening from the start: the browser's dialog is caught only once a listener is there.
  const choosers = [];
  page.on('filechooser', (c) => choosers.push(c));
  const chosen = async (n) => {
    await expect.poll(() => choosers.length).toBe(n);
    return choosers[n - 1];
  };
  let focused = '';
  for (let presses = 0; presses < 10 && focused !== 'open'; ++presses) {
    await page.keyboard.press('Tab');
    focused = await page.evaluate(() => document.activeElement.id);
  }
  expect(focused).toBe('open');
  await page.keyboard.press('Enter');
  const chooser = await chosen(1);
  expect(chooser.isMultiple()).toBe(true);
  await chooser.setFiles([file('demo.zr7', demo)]);
  await expect(page.locator('#position')).toHaveText('12 / 12');

  await page.click('#tab-convert');
  await page.focus('#convert-samples');
  await page.keyboard.press('Shift+Tab');
  expect(await page.evaluate(() => document.activeElement.id)).toBe('convert-add');
  await page.keyboard.press('Enter');
  const adding = await chosen(2);
  await adding.setFiles([file('demo.zr7', demo)]);
  await expect(page.locator('#convert-list li')).toHaveText([/^demo\.zr7/]);
});

test('roles and names: the tabs, the status, the fault, the jobs box, the screen', async ({ page }) => {
  await expect(page.getByRole('tablist')).toHaveCount(1);
  await expect(page.getByRole('tab', { name: 'View' })).toHaveAttribute('aria-selected', 'true');
  await expect(page.getByRole('tabpanel', { name: 'View' })).toBeVisible();
  await expect(page.getByRole('status')).toHaveAttribute('aria-live', 'polite');
  await page.getByRole('tab', { name: 'View' }).focus();
  await page.keyboard.press('ArrowRight');
  await expect(page.getByRole('tab', { name: 'Convert' })).toHaveAttribute('aria-selected', 'true');
  await expect(page.getByRole('tab', { name: 'Convert' })).toBeFocused();
  await expect(page.getByRole('textbox', { name: 'Jobs, one a line as in a response file' })).toBeVisible();
  await page.keyboard.press('ArrowLeft');

  await page.setInputFiles('#files', [file('demo.zr7', demo)]);
  await expect(page.getByRole('img', { name: /^demo\.zr7, entry 12 of 12: palette/ })).toBeVisible();
  const cut = damagedContainers()['cut.zr7'];
  await page.setInputFiles('#files', [file('cut.zr7', cut)]);
  // What zr7 check says, up to its hint (a native run also reads the file's append records).
  await expect(page.getByRole('alert')).toContainText(checkSays('cut.zr7', cut).text.replace(/ \(.*\)$/, ''));
});

test('fonts: Latin text in a proportional face first, and a note only when no font draws Japanese', async ({ page }) => {
  const widths = await page.evaluate(() => {
    const g = document.createElement('canvas').getContext('2d');
    g.font = `20px ${getComputedStyle(document.body).fontFamily}`;
    return ['iiiiiiii', 'WWWWWWWW'].map((t) => g.measureText(t).width);
  });
  expect(widths[1], 'W wider than i').toBeGreaterThan(widths[0] * 1.5);
  const japanese = execFileSync('fc-list', [':lang=ja']).toString().trim() !== '';
  await expect(page.locator('#font-note')).toBeVisible({ visible: !japanese });
});

plain('opened from disk, the page says in itself that it must be served, and how', async ({ page }) => {
  await page.goto(pathToFileURL(path.join(site, 'index.html')).href);
  await expect(page.locator('#served')).toBeVisible();
  await expect(page.locator('#served')).toContainText('make web-serve');
  await expect(page.locator('#status')).toHaveText('not served: see the note below');
});
