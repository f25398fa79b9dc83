// Long containers: steps that cost the same early and late, and thousands of entries that open
// without freezing the page.
import { nativeDemo, nativePlanox, sampleFiles, writeTemp } from './native.js';
import { expect, file, test } from './page.js';

const demo = nativeDemo().files['demo.zr7'];

// 410 full-screen images, title.mag and flat.mag by turns, as planox makes them.
function fullScreens() {
  const files = sampleFiles();
  const jobs = Array.from({ length: 410 }, (_, i) => (i % 2 ? 'flat' : 'title')).join('\r\n');
  return nativePlanox(['long', '@jobs'], { 'title.mag': files['title.mag'], 'flat.mag': files['flat.mag'], jobs: Buffer.from(jobs) }, 'x')
    .files['long.zr7'];
}

test('a step at entry 400 costs what a step at entry 5 does, by keys and in playback', async ({ page }) => {
  test.setTimeout(120_000);
  await page.setInputFiles('#files', [file('long.zr7', fullScreens())]);
  await expect(page.locator('#position')).toHaveText('410 / 410');
  const timings = await page.evaluate(() => {
    const slider = document.getElementById('slider');
    const goTo = (n) => { slider.value = String(n); slider.dispatchEvent(new Event('input')); };
    const step = () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    const median = (from) => {
      goTo(from);
      const times = [];
      for (let i = 0; i < 15; ++i) {
        const started = performance.now();
        step();
        times.push(performance.now() - started);
      }
      return times.sort((a, b) => a - b)[7];
    };
    // Taken in turns, so that a busy moment of the machine falls on both.
    const early = [], late = [];
    for (let round = 0; round < 3; ++round) { early.push(median(5)); late.push(median(390)); }
    // Back over the screens just shown, and forward again: no replay from the start.
    const back = [];
    for (let i = 0; i < 10; ++i) {
      const started = performance.now();
      document.dispatchEvent(new KeyboardEvent('keydown', { key: i < 5 ? 'ArrowLeft' : 'ArrowRight', bubbles: true }));
      back.push(performance.now() - started);
    }
    return { early: Math.min(...early), late: Math.min(...late), back: back.sort((a, b) => a - b)[5],
      position: document.getElementById('position').textContent };
  });
  expect(timings.position).toBe('405 / 410');
  expect(timings.back / timings.early, `${timings.back.toFixed(2)} ms a step back at entry 400`).toBeLessThan(2);
  expect(timings.late / timings.early, `${timings.late.toFixed(2)} ms at entry 390 against ${timings.early.toFixed(2)} ms at entry 5`)
    .toBeLessThan(2);

  // Playback at 20 ms keeps up late in the container: each frame is one step.
  await page.locator('#slider').fill('300');
  await page.fill('#delay', '20');
  await page.locator('#caption').click();
  await page.keyboard.press(' ');
  await page.waitForTimeout(1000);
  await page.keyboard.press(' ');
  const played = Number((await page.locator('#position').textContent()).split(' / ')[0]) - 300;
  expect(played, 'frames shown in a second at 20 ms a frame').toBeGreaterThan(25);
});

test('16,000 zero palette entries open without freezing the page, flagged as a probable unfinished tail', async ({ page }) => {
  await page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });
  });
  const started = Date.now();
  await page.setInputFiles('#files', [file('tail.zr7', Buffer.concat([demo, Buffer.alloc(16000 * 65)]))]);
  await expect(page.locator('#position')).toHaveText('16012 / 16012');
  const opened = Date.now() - started;
  await expect(page.locator('#tail-note')).toBeVisible();
  await expect(page.locator('#tail-note')).toContainText(
    `Entries 13–16,012 (16,000 palette entries, from offset ${demo.length.toLocaleString('en')}) are zero bytes: probably an unfinished tail`);
  await expect(page.locator('#tail-note')).toContainText(`truncate -s ${demo.length} tail.zr7`);
  await expect(page.locator('#entries tr.zero').first()).toContainText('zero bytes');
  // The run is one choice of colours, and the table holds only the rows in sight.
  await expect(page.locator('#colours option')).toHaveCount(1 + 4 + 1);
  expect(await page.locator('#entries tbody tr').count()).toBeLessThan(100);
  const longest = Math.max(0, ...(await page.evaluate(() => window.longTasks)));
  expect(longest, `the longest task while opening (${opened} ms in all)`).toBeLessThan(500);
  // Stepping into the tail and back stays quick.
  await page.keyboard.press('Home');
  await page.keyboard.press('End');
  await expect(page.locator('#position')).toHaveText('16012 / 16012');
});

// Watches the main thread: the longest task, and the statuses shown on the way.
async function watch(page) {
  await page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });
    window.statuses = [];
    new MutationObserver(() => window.statuses.push(document.getElementById('status').textContent))
      .observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
  });
}

test('hundreds of full screens open in pieces: the check shows how far it is and no task holds the page', async ({ page }) => {
  // From a file on disk: bytes handed over by the test are decoded by a script in the page, a
  // long task of their own.
  const { file: path } = writeTemp('long.zr7', fullScreens());
  await watch(page);
  await page.setInputFiles('#files', path);
  await expect(page.locator('#position')).toHaveText('410 / 410');
  await expect(page.locator('#status')).toHaveText('long.zr7: 410 entries');
  const { longTasks, statuses } = await page.evaluate(() => ({ longTasks: window.longTasks, statuses: window.statuses }));
  expect(statuses.some((s) => /^checking [\d,]+ of 410 entries…$/.test(s)), 'the check\'s progress').toBe(true);
  // Before, one task walked and replayed every screen three times (seconds for 2,000 of them).
  expect(Math.max(0, ...longTasks), 'the longest task while opening').toBeLessThan(200);
});

test('exporting thousands of entries shows its progress and never holds the page', async ({ page }) => {
  test.setTimeout(120_000);
  // A palette and 40 full screens in it, each frame a whole new picture to pack, then 8,000 zero
  // palette entries (what made the colour pass block before).
  const files = sampleFiles();
  const jobs = ['-R pal.rgb', ...Array.from({ length: 40 }, (_, i) => (i % 2 ? 'flat' : 'title'))].join('\r\n');
  const screens = nativePlanox(['big', '@jobs'], { 'pal.rgb': files['pal.rgb'], 'title.mag': files['title.mag'],
    'flat.mag': files['flat.mag'], jobs: Buffer.from(jobs) }, 'x').files['big.zr7'];
  const big = Buffer.concat([screens, Buffer.alloc(8000 * 65)]);
  await page.setInputFiles('#files', [file('big.zr7', big)]);
  await expect(page.locator('#position')).toHaveText('8041 / 8041');
  await watch(page);
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 100_000 }), page.click('#export-animation')]);
  expect(download.suggestedFilename()).toBe('big-animation.png');
  await expect(page.locator('#status')).toHaveText(/^animation of entries 1–8,041: [\d,]+ bytes$/);
  const { longTasks, statuses } = await page.evaluate(() => ({ longTasks: window.longTasks, statuses: window.statuses }));
  expect(statuses.filter((s) => /^animation: entry [\d,]+ of 8,041…$/.test(s)).length, 'progress shown').toBeGreaterThan(3);
  // The frames are coded in workers: the page's own thread only shows the progress and takes
  // the file, however long the coding. Before, the colour pass held the page for seconds before
  // any progress, and then each task coded a frame (most of a second on a busy machine).
  expect(Math.max(0, ...longTasks), 'the longest task while exporting').toBeLessThan(200);
});

test('a file opened while an export runs ends the export: its status and button are the new file\'s', async ({ page }) => {
  test.setTimeout(120_000);
  await page.setInputFiles('#files', [file('long.zr7', fullScreens())]);
  await expect(page.locator('#position')).toHaveText('410 / 410');
  const downloads = [];
  page.on('download', (d) => downloads.push(d));
  await page.selectOption('#animation-format', 'gif');
  await page.click('#export-animation');
  await expect(page.locator('#status')).toHaveText(/^animation: entry/);
  await expect(page.locator('#export-animation')).toBeDisabled();
  await page.setInputFiles('#files', [file('demo.zr7', demo)]);
  await expect(page.locator('#status')).toHaveText('demo.zr7: 12 entries');
  await expect(page.locator('#export-animation')).toBeEnabled();
  // Long enough for the old export to have ended, had it gone on.
  await page.waitForTimeout(3000);
  await expect(page.locator('#status')).toHaveText('demo.zr7: 12 entries');
  expect(downloads).toEqual([]);
  // And the new file exports as it should.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-animation')]);
  expect(download.suggestedFilename()).toBe('demo-animation.gif');
});
