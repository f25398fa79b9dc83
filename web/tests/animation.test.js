// "Export animation": the frames and times of zr7 animate, each frame zr7 render's screen.
import fs from 'node:fs';
import { damagedContainers, nativeDemo, readApng, readGif, rgbOf, slidingBand, writeTemp, zr7Animation, zr7AnimationBytes,
  zr7Picture } from './native.js';
import { b64, expect, file, test } from './page.js';

const demo = nativeDemo().files['demo.zr7'];

// The file the page's "Export animation" gives, as bytes.
async function exportedBytes(page, bytes, { delay, aspect = false, format }) {
  await page.setInputFiles('#files', [file('shown.zr7', bytes)]);
  await expect(page.locator('#export-animation')).toBeEnabled();
  await page.fill('#delay', String(delay));
  await page.selectOption('#animation-format', format === 'png' ? 'apng' : format);
  if (aspect) await page.check('#aspect');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-animation')]);
  expect(download.suggestedFilename()).toBe(`shown-animation.${format}`);
  return fs.readFileSync(await download.path());
}

async function exported(page, bytes, options) {
  return (options.format === 'gif' ? readGif : readApng)(await exportedBytes(page, bytes, options));
}

const cases = [
  // Entries 8 and 9 look alike (9 is the palette already in force): one frame of twice the delay.
  { what: 'the demo container', bytes: demo, delay: 120, entries: 12, frames: 11 },
  { what: 'the demo container as GIF', format: 'gif', bytes: demo, delay: 120, entries: 12, frames: 11 },
  // At the aspect only lines 0 to 199 show, and there entry 4's difference changes nothing either.
  { what: 'the demo at the 200-line aspect', bytes: demo, delay: 40, aspect: true, entries: 12, frames: 10 },
  { what: 'a container damaged at entry 5: the frames before it', bytes: damagedContainers()['stream.zr7'], delay: 250, entries: 4, frames: 4 },
  // GIF keeps hundredths of a second: 33 ms frames last 3 or 4 of them, the whole kept in step.
  { what: 'a container damaged at entry 5, as GIF at 33 ms', format: 'gif', bytes: damagedContainers()['stream.zr7'], delay: 33, entries: 4, frames: 4 },
];

for (const c of cases) {
  test(`export animation equals zr7 animate: ${c.what}`, async ({ page }) => {
    const { dir } = writeTemp('shown.zr7', c.bytes);
    const flags = ['--delay', String(c.delay), ...(c.aspect ? ['--aspect'] : [])];
    const format = c.format ?? 'png';
    const native = zr7Animation(['animate', 'shown.zr7', ...flags], dir, format);
    const web = await exported(page, c.bytes, { ...c, format });
    expect([web.width, web.height, web.plays]).toEqual([native.width, native.height, native.plays]);
    expect(web.frames.map((f) => f.delayMs)).toEqual(native.frames.map((f) => f.delayMs));
    // Frame j starts at the entry after the ones merged before it, and shows what render draws there.
    let entry = 1, elapsed = 0;
    for (const [j, frame] of web.frames.entries()) {
      expect(Buffer.compare(Buffer.from(frame.rgb), Buffer.from(native.frames[j].rgb)), `${c.what}: frame ${j}`).toBe(0);
      const rendered = rgbOf(zr7Picture(['render', 'shown.zr7', '--entry', String(entry), ...(c.aspect ? ['--aspect'] : [])], dir));
      expect(Buffer.compare(Buffer.from(frame.rgb), Buffer.from(rendered)), `${c.what}: frame ${j} is entry ${entry}`).toBe(0);
      elapsed += frame.delayMs;
      entry = 1 + Math.round(elapsed / c.delay);
    }
    expect([web.frames.length, entry - 1], 'frames, and the entries they show').toEqual([c.frames, c.entries]);
  });
}

// The page runs zr7's own encoders: its files are zr7 animate's, byte for byte.
const band = slidingBand();
const sameBytes = [
  { what: 'the demo container', bytes: demo, delay: 120 },
  { what: 'the demo container at the 200-line aspect', bytes: demo, delay: 40, aspect: true },
  { what: 'a 300-pass -F container', bytes: band, delay: 40 },
  { what: 'a container damaged at entry 5, at 33 ms', bytes: damagedContainers()['stream.zr7'], delay: 33 },
];
for (const c of sameBytes) {
  for (const format of ['gif', 'png', 'webp']) {
    test(`the page's ${format} of ${c.what} is zr7 animate's, byte for byte`, async ({ page }) => {
      const native = zr7AnimationBytes(c.bytes, ['--delay', String(c.delay), ...(c.aspect ? ['--aspect'] : [])], format);
      const web = await exportedBytes(page, c.bytes, { ...c, format });
      expect(web.length, 'file size').toBe(native.length);
      expect(Buffer.compare(web, native), 'bytes').toBe(0);
    });
  }
}

test('the delay field keeps to 20 to 5000 ms, and the export takes the delay it shows', async ({ page }) => {
  await page.setInputFiles('#files', [file('demo.zr7', demo)]);
  for (const [typed, kept] of [['-50', '20'], ['5', '20'], ['99999', '5000'], ['', '250'], ['333', '333']]) {
    await page.fill('#delay', typed);
    await page.locator('#delay').dispatchEvent('change');
    await expect(page.locator('#delay'), `typed ${typed}`).toHaveValue(kept);
  }
  await page.fill('#delay', '5');
  await page.selectOption('#animation-format', 'gif');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-animation')]);
  await expect(page.locator('#delay')).toHaveValue('20');
  expect(Buffer.compare(fs.readFileSync(await download.path()), zr7AnimationBytes(demo, ['--delay', '20'], 'gif'))).toBe(0);
});

// However many workers share the frames out, the one that writes the file gives zr7's bytes; the
// progress reported climbs to the last entry, then says the file is being written.
test('the API\'s animation is zr7 animate\'s whatever the number of workers, with its progress', async ({ page }) => {
  for (const [what, bytes] of [['the demo', demo], ['a 300-pass -F container', band]]) {
    for (const format of ['gif', 'png']) {
      const native = zr7AnimationBytes(bytes, ['--delay', '40'], format);
      const runs = await page.evaluate(async ([data, f]) => {
        const out = [];
        for (const workers of [1, 2, 5]) {
          const reports = [];
          const made = await planox.animation(fromB64(data), { format: f, delay: 40, workers, progress: (p) => reports.push(p) });
          out.push({ workers, file: toB64(made.bytes), entries: made.entries, reports });
        }
        return out;
      }, [b64(bytes), format === 'png' ? 'apng' : 'gif']);
      for (const run of runs) {
        const label = `${what}, ${format}, ${run.workers} workers`;
        expect(Buffer.compare(Buffer.from(run.file, 'base64'), native), label).toBe(0);
        const coding = run.reports.filter((r) => !r.writing).map((r) => r.index);
        expect(coding, `${label}: progress never goes back`).toEqual([...coding].sort((a, b) => a - b));
        expect(coding.every((i) => i >= 0 && i <= run.entries), label).toBe(true);
        expect(run.reports.some((r) => r.writing), `${label}: writing reported`).toBe(run.workers > 1);
      }
    }
  }
});

test('an animation stopped by its signal ends at once with an AbortError', async ({ page }) => {
  const outcome = await page.evaluate(async (data) => {
    const controller = new AbortController();
    const started = performance.now();
    // Stopped at its first report of progress, long before it could end.
    const made = planox.animation(fromB64(data), { format: 'apng', workers: 1, signal: controller.signal,
      progress: () => controller.abort() });
    try {
      await made;
      return 'finished';
    } catch (e) {
      return `${e.name} after ${performance.now() - started < 3000 ? 'less than 3 s' : 'too long'}`;
    }
  }, b64(band));
  expect(outcome).toBe('AbortError after less than 3 s');
});
