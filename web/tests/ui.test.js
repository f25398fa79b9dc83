// The page used as a person uses it: files through the file input, keys, the Convert panel.
import fs from 'node:fs';
import path from 'node:path';
import { checkSays, damagedContainers, nativeDemo, readPng, samples, writeTemp, zr7Picture } from './native.js';
import { expect, test } from './page.js';

const demo = nativeDemo().files['demo.zr7'];
const { dir: demoDir } = writeTemp('demo.zr7', demo);

const file = (name, bytes) => ({ name, mimeType: 'application/octet-stream', buffer: Buffer.from(bytes) });

// The canvas must show `picture` through its palette, pixel for pixel.
async function expectCanvasShows(page, picture, what) {
  const rgba = Buffer.from(await page.evaluate(() =>
    toB64(new Uint8Array(document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 400).data.buffer))), 'base64');
  expect(rgba.length, what).toBe(640 * 400 * 4);
  let wrong = 0;
  for (let i = 0; i < picture.indices.length; ++i) {
    const [r, g, b] = picture.palette[picture.indices[i]];
    if (rgba[4 * i] !== r || rgba[4 * i + 1] !== g || rgba[4 * i + 2] !== b) ++wrong;
  }
  expect(wrong, `${what}: pixels that differ`).toBe(0);
}

test('a container opened through the file input steps by keys and slider, each entry on the canvas', async ({ page }) => {
  await page.setInputFiles('#files', [file('demo.zr7', demo)]);
  await expect(page.locator('#position')).toHaveText('12 / 12');
  await page.selectOption('#colours', 'entry:12');
  for (let i = 0; i < 5; ++i) await page.keyboard.press('ArrowLeft');
  await expect(page.locator('#position')).toHaveText('7 / 12');
  await expect(page.locator('#entries tr.selected td').first()).toHaveText('7');
  await expectCanvasShows(page, zr7Picture(['render', 'demo.zr7', '--entry', '7', '--palette', '12'], demoDir), 'entry 7');
  await page.locator('#slider').fill('3');
  await expect(page.locator('#position')).toHaveText('3 / 12');
  await expectCanvasShows(page, zr7Picture(['render', 'demo.zr7', '--entry', '3', '--palette', '12'], demoDir), 'entry 3');
  // 1x by default; zoom and the 200-line aspect scale the canvas, not its pixels.
  expect(await page.locator('#screen').evaluate((c) => [c.width, c.height, c.clientWidth, c.clientHeight])).toEqual([640, 400, 640, 400]);
  await page.selectOption('#zoom', '2');
  await page.check('#aspect');
  expect(await page.locator('#screen').evaluate((c) => [c.width, c.height, c.clientWidth, c.clientHeight])).toEqual([640, 400, 1280, 1600]);
});

test('a damaged container shows the fault zr7 check reports, at its entry', async ({ page }) => {
  const damaged = damagedContainers();
  for (const name of ['stream.zr7', 'cut.zr7', 'other.zr7']) {
    const check = checkSays(name, damaged[name]);
    await page.setInputFiles('#files', [file(name, damaged[name])]);
    await expect(page.locator('#fault'), name).toBeVisible();
    await expect(page.locator('#fault'), name).toHaveText(check.text);
  }
  // Stepping back before the damaged entry 5 of stream.zr7 shows no fault; on it, the screen stops before it.
  await page.setInputFiles('#files', [file('stream.zr7', damaged['stream.zr7'])]);
  await expect(page.locator('#entries tr.damaged td').first()).toHaveText('5');
  await page.selectOption('#colours', 'entry:12');
  await page.keyboard.press('Home');
  for (let i = 0; i < 4; ++i) await page.keyboard.press('ArrowRight');
  await expect(page.locator('#fault')).toBeHidden();
  await page.keyboard.press('ArrowRight');
  await expect(page.locator('#fault')).toBeVisible();
  await expectCanvasShows(page, zr7Picture(['render', 'demo.zr7', '--entry', '4', '--palette', '12'], demoDir), 'before entry 5');
});

test('export gives an indexed PNG of the rendered entry, as zr7 render writes it', async ({ page }) => {
  await page.setInputFiles('#files', [file('demo.zr7', demo)]);
  await page.locator('#slider').fill('4');
  await expect(page.locator('#position')).toHaveText('4 / 12');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export')]);
  expect(download.suggestedFilename()).toBe('demo-entry4.png');
  const png = readPng(fs.readFileSync(await download.path()));
  // Before any palette entry the page takes the container's first one, entry 9.
  const native = zr7Picture(['render', 'demo.zr7', '--entry', '4', '--palette', '9'], demoDir);
  expect([png.width, png.height]).toEqual([640, 400]);
  expect(Buffer.compare(Buffer.from(png.indices), Buffer.from(native.indices))).toBe(0);
  expect(png.palette).toEqual(native.palette);
});

test('MAG files: two chosen together are a pair, a comment reads in Japanese', async ({ page }) => {
  const read = (n) => fs.readFileSync(path.join(samples, n));
  await page.setInputFiles('#files', [file('low.mag', read('low.mag')), file('high.mag', read('high.mag'))]);
  await expect(page.locator('#caption')).toContainText('pair: low.mag');
  await expectCanvasShows(page, zr7Picture(['mag', 'low&high'], samples), 'low&high');
  // The pair typed as planox takes it, ".mag" added.
  await page.fill('#pair-name', 'high+low');
  await page.click('#pair-form button');
  await expectCanvasShows(page, zr7Picture(['mag', 'high&low'], samples), 'high&low');

  const title = read('title.mag');
  const commented = Buffer.concat([title.subarray(0, 8), Buffer.from('PC98'), Buffer.from('8352838c834e835e815b', 'hex'),
    Buffer.alloc(8, 0x20), Buffer.from('975b8fc482af82cc8a4382c68c8e', 'hex'), Buffer.from([0x1a]), title.subarray(15)]);
  await page.setInputFiles('#files', [file('yuyake.mag', commented)]);
  await expect(page.locator('.comment')).toHaveText('夕焼けの海と月');
  await expect(page.locator('.mag-info')).toContainText('コレクター');
  await expect(page.locator('.mag-info')).toContainText('planox accepts this file');
});

test('the Convert panel runs planox on the samples and offers the native demo container', async ({ page }) => {
  await page.click('.tab[data-tab="convert"]');
  await page.click('#convert-samples');
  await expect(page.locator('#convert-list li')).toHaveCount(7);
  await page.click('#convert-run');
  await expect(page.locator('#convert-console')).toContainText('"demo.zr7" を作者名[PLANOX demo]で新規に作成しました');
  await expect(page.locator('#convert-console')).toContainText('Palette copy // demo.zr7 += pal.rgb');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#convert-result button >> nth=0')]);
  expect(Buffer.compare(fs.readFileSync(await download.path()), demo)).toBe(0);
  await page.click('#convert-result button >> nth=1');
  await expect(page.locator('#position')).toHaveText('12 / 12');
});
