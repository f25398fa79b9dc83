// The page's work timed in Chromium, two builds of the site side by side: each round runs every
// measurement on one site, then on the other, so a busy moment of the machine falls on both.
//   cd web && node ../bench/web_page.mjs SITE_A SITE_B [ROUNDS [WHAT]]   (sites as make web builds them)
// WHAT picks the measurements, a comma list of run, open, apng, gif (default all of them).
// Prints the median of each measurement for each site, with the sizes of the wasm modules.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import zlib from 'node:zlib';

const root = path.resolve(new URL('..', import.meta.url).pathname);
const { chromium } = await import(pathToFileURL(path.join(root, 'web/node_modules/playwright-core/index.mjs')).href);
const sites = process.argv.slice(2, 4).map((s) => path.resolve(s));
const rounds = Number(process.argv[4] ?? 7);
const what = (process.argv[5] ?? 'run,open,apng,gif').split(',');
if (sites.length !== 2) throw new Error('usage: node bench/web_page.mjs SITE_A SITE_B [ROUNDS]');

// The batch of bench/batch.sh: 1,000 jobs of eight kinds in turn into one container.
const KINDS = ['title', '-H title', 'title2 title', 'flat', '-H flat', 'title title2', 'low&high', '-H title2 title'];
const jobs = Array.from({ length: 1000 }, (_, i) => KINDS[i % KINDS.length]).join('\r\n');
const samples = Object.fromEntries(['title.mag', 'title2.mag', 'flat.mag', 'low.mag', 'high.mag']
  .map((n) => [n, fs.readFileSync(path.join(root, 'samples', n)).toString('base64')]));

// A container made by the native planox from the samples and a response file of `lines`.
function made(lines) {
  const dir = fs.mkdtempSync('/tmp/planox-web-bench-');
  for (const n of Object.keys(samples)) fs.copyFileSync(path.join(root, 'samples', n), path.join(dir, n));
  fs.writeFileSync(path.join(dir, 'jobs'), lines.join('\r\n'));
  const r = spawnSync(path.join(root, 'build/planox'), ['made', '@jobs'], { cwd: dir, env: { KTBUSR: 'x' } });
  if (r.status !== 0) throw new Error(`planox: ${r.stderr}`);
  const bytes = fs.readFileSync(path.join(dir, 'made.zr7'));
  fs.rmSync(dir, { recursive: true });
  return bytes;
}
// 410 full screens, title.mag and flat.mag by turns; 2,000 entries of the batch's eight kinds.
const benchDir = fs.mkdtempSync('/tmp/planox-web-bench-files-');
const long = path.join(benchDir, 'long.zr7'), many = path.join(benchDir, 'many.zr7');
fs.writeFileSync(long, made(Array.from({ length: 410 }, (_, i) => (i % 2 ? 'flat' : 'title'))));
fs.writeFileSync(many, made(Array.from({ length: 2000 }, (_, i) => KINDS[i % KINDS.length])));

async function serve(site, port) {
  const server = spawn('python3', ['-m', 'http.server', '--bind', '127.0.0.1', String(port), '--directory', site], { stdio: 'ignore' });
  for (let i = 0; i < 50; ++i) {
    try { if ((await fetch(`http://127.0.0.1:${port}/index.html`)).ok) return server; } catch { /* not up yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no server for ${site}`);
}

// One round on one site: a fresh page, then each piece of work timed inside it. Opening and
// exporting go through the page as a person uses it (the file input, the button, the download),
// which every version of the page has; the longest task is the page's thread held the longest.
async function measure(browser, port) {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  const out = await page.evaluate(async ([jobsText, files, wanted]) => {
    const fromB64 = (t) => Uint8Array.from(atob(t), (c) => c.charCodeAt(0));
    const input = Object.fromEntries(Object.entries(files).map(([n, b]) => [n, fromB64(b)]));
    input['jobs.rsp'] = new TextEncoder().encode(jobsText);
    const times = {};
    if (wanted.includes('run')) {
      const t = performance.now();
      const made = await planox.run(['out', '@jobs.rsp'], input, { author: 'bench' });
      times['run of 1,000 jobs'] = performance.now() - t;
      if (made.status !== 0) throw new Error(`planox exit status ${made.status}`);
    }
    return times;
  }, [jobs, samples, what]);
  await page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((l) => window.longTasks.push(...l.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });
  });
  const open = async (name, bytes, entries) => {
    await page.evaluate(() => { window.longTasks.length = 0; });
    const t = Date.now();
    // From a file on disk, as a person opens it (a buffer would be decoded by script in the page,
    // seconds of its thread for tens of MB).
    await page.setInputFiles('#files', bytes);
    await page.waitForFunction((n) => document.getElementById('position').textContent === `${n} / ${n}`, entries, { timeout: 600_000 });
    return Date.now() - t;
  };
  const longest = () => page.evaluate(() => Math.max(0, ...window.longTasks));
  if (what.includes('open')) {
    out['open of 2,000 entries'] = await open('many.zr7', many, 2000);
    out['open of 2,000 entries: longest task'] = await longest();
  }
  for (const format of ['apng', 'gif'].filter((f) => what.includes(f))) {
    await open('long.zr7', long, 410);
    await page.evaluate(() => { window.longTasks.length = 0; });
    const values = await page.$$eval('#animation-format option', (o) => o.map((x) => x.value));
    await page.selectOption('#animation-format', format === 'apng' && !values.includes('apng') ? 'png' : format);
    await page.fill('#delay', '100');
    const t = Date.now();
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 600_000 }), page.click('#export-animation')]);
    out[`export of 410 full screens, ${format}`] = Date.now() - t;
    out[`export of 410 full screens, ${format}: longest task`] = await longest();
    out[`export of 410 full screens, ${format}: bytes`] = fs.statSync(await download.path()).size;
  }
  await page.close();
  return out;
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const servers = await Promise.all(sites.map((s, k) => serve(s, 8090 + k)));
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium' });
try {
  const results = sites.map(() => ({}));
  for (let round = 0; round < rounds; ++round)
    for (let k = 0; k < sites.length; ++k)
      for (const [what, ms] of Object.entries(await measure(browser, 8090 + k))) (results[k][what] ??= []).push(ms);
  for (const [k, site] of sites.entries()) {
    console.log(`== ${site}`);
    for (const wasm of ['planox_core.wasm', 'planox_export.wasm'].filter((w) => fs.existsSync(path.join(site, w)))) {
      const bytes = fs.readFileSync(path.join(site, wasm));
      console.log(`${wasm}: ${bytes.length} bytes (${zlib.gzipSync(bytes, { level: 9 }).length} gzipped)`);
    }
    for (const [what, ms] of Object.entries(results[k]))
      console.log(`${what}: median ${median(ms).toFixed(0)}${what.endsWith('bytes') ? '' : ' ms'} (${Math.min(...ms).toFixed(0)} to ${Math.max(...ms).toFixed(0)})`);
  }
} finally {
  await browser.close();
  for (const s of servers) s.kill();
  fs.rmSync(benchDir, { recursive: true });
}
