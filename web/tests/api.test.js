// The module's five calls against the native programs, byte for byte and index for index.
import fs from 'node:fs';
import path from 'node:path';
import { checkSays, damagedContainers, nativeDemo, nativePlanox, sampleFiles, samples, writeTemp, zr7, zr7Picture } from './native.js';
import { b64, expect, site, test, unb64 } from './page.js';

const demo = nativeDemo().files['demo.zr7'];
const { dir: demoDir } = writeTemp('demo.zr7', demo);

function renderInPage(page, bytes, options) {
  return page.evaluate(([data, o]) => {
    const r = planox.render(fromB64(data), o);
    return { indices: toB64(r.indices), palette: r.palette, source: r.paletteSource, fault: r.fault };
  }, [b64(bytes), options]);
}

test('run makes what native planox makes: container bytes, console bytes, exit status', async ({ page }) => {
  const files = sampleFiles();
  const cases = [
    { what: 'the demo jobs', args: ['demo.zr7', '@demo.rsp'], files, author: 'PLANOX demo' },
    { what: 'appending to an existing container', args: ['-H', 'demo', 'title2', 'title'], files: { ...files, 'demo.zr7': demo } },
    { what: 'a Japanese author, as Shift-JIS', args: ['out', 'sub/pic'], files: { 'sub/pic.mag': files['title.mag'] }, author: '夕焼け', nativeAuthor: Buffer.from('975b8fc482af', 'hex') },
    { what: 'no author: the prompt, an empty name', args: ['out', 'flat'], files: { 'flat.mag': files['flat.mag'] } },
    { what: 'UTF-8 names stored in Shift-JIS, NEC and IBM rows too', args: ['out', 'さくら', '①ⅰ髙'],
      files: { 'さくら.mag': files['title.mag'], '①ⅰ髙.mag': files['title2.mag'] }, author: 'x' },
    { what: 'a missing MAG file', args: ['out', 'nothing'], files: {}, author: 'x' },
    { what: 'a syntax error in a response file', args: ['out', '@jobs'], files: { jobs: Buffer.from('-S1,2 flat\n') }, author: 'x' },
  ];
  for (const c of cases) {
    const native = nativePlanox(c.args, c.files, c.nativeAuthor ?? c.author);
    const web = await page.evaluate(async ([args, files, author]) => {
      const r = await planox.run(args, Object.fromEntries(Object.entries(files).map(([n, d]) => [n, fromB64(d)])),
        author === null ? {} : { author });
      return { status: r.status, stdout: toB64(r.stdout), stderr: toB64(r.stderr),
        files: Object.fromEntries(Object.entries(r.files).map(([n, d]) => [n, toB64(d)])) };
    }, [c.args, Object.fromEntries(Object.entries(c.files).map(([n, d]) => [n, b64(d)])), c.author ?? null]);
    expect(web.status, c.what).toBe(native.status);
    expect(Buffer.from(web.stdout, 'base64').toString('latin1'), c.what).toBe(native.stdout.toString('latin1'));
    expect(Buffer.from(web.stderr, 'base64').toString('latin1'), c.what).toBe(native.stderr.toString('latin1'));
    expect(Object.keys(web.files).sort(), c.what).toEqual(Object.keys(native.files).sort());
    for (const [name, bytes] of Object.entries(native.files))
      expect(Buffer.compare(Buffer.from(web.files[name], 'base64'), bytes), `${c.what}: ${name}`).toBe(0);
  }
});

test('render equals zr7 render index for index, and their colours where both take the same palette', async ({ page }) => {
  const listed = JSON.parse(zr7(['list', '--json', path.join(demoDir, 'demo.zr7')]).stdout);
  const cases = listed.entries.map((e) => ({ entry: e.index }));
  cases.push({ entry: 5, palette: 12, args: ['--palette', '12'] }, { entry: 3, palette: 9, args: ['--palette', '9'] });
  for (const c of cases) {
    const native = zr7Picture(['render', 'demo.zr7', '--entry', String(c.entry), ...(c.args ?? [])], demoDir);
    const web = await renderInPage(page, demo, { entry: c.entry, palette: c.palette });
    expect(Buffer.compare(Buffer.from(unb64(web.indices)), Buffer.from(native.indices)), `entry ${c.entry}`).toBe(0);
    // zr7 render uses grey before the first palette; the page then takes the container's first one.
    if (web.source.kind === 'first') expect(web.source.entry, `entry ${c.entry}`).toBe(9);
    else expect(web.palette, `entry ${c.entry}`).toEqual(native.palette);
  }
});

const magFixture = () => {
  // title.mag with a Japanese user name and comment in its text block (the header moves with it).
  const title = fs.readFileSync(path.join(samples, 'title.mag'));
  const user = Buffer.concat([Buffer.from('8352838c834e835e815b', 'hex'), Buffer.alloc(8, 0x20)]);
  return Buffer.concat([title.subarray(0, 8), Buffer.from('PC98'), user, Buffer.from('975b8fc482af82cc8a4382c68c8e', 'hex'),
    Buffer.from([0x1a]), title.subarray(15)]);
};

test('viewMag equals zr7 mag for any MAG file: 256 colours, larger than the screen, damaged', async ({ page }) => {
  const variants = path.join(samples, '..', 'tests', 'data', 'mag-variants');
  const big = fs.readFileSync(path.join(variants, 'p0_1024x768_c256_q2.mag'));
  const { dir } = writeTemp('cut.mag', big.subarray(0, big.length >> 1));
  // An older MAKI picture, made by hand for the fuzz corpus (behind its one split byte).
  const mki = fs.readFileSync(path.join(samples, '..', 'fuzz', 'corpus', 'mag', 'maki01b')).subarray(1);
  fs.writeFileSync(path.join(dir, 'hand.mki'), mki);
  fs.writeFileSync(path.join(dir, 'cut.mki'), mki.subarray(0, 1097));
  const cases = [
    { file: path.join(dir, 'hand.mki') },
    { file: path.join(dir, 'cut.mki'), damaged: true },
    { file: path.join(variants, 'p0_1024x768_c256_q2.mag') },
    { file: path.join(variants, 'p1_100x57_c16_q2.mag') },
    { file: path.join(samples, 'sprite.mag') },
    { file: path.join(dir, 'cut.mag'), partial: true },
    { file: path.join(dir, 'cut.mag'), damaged: true },
  ];
  for (const c of cases) {
    const what = `${path.basename(c.file)}${c.partial ? ' --partial' : ''}`;
    const web = await page.evaluate(([data, partial]) => {
      const r = planox.viewMag(fromB64(data), { partial });
      return { width: r.width, height: r.height, indices: toB64(r.indices), palette: r.palette, fault: r.fault };
    }, [b64(fs.readFileSync(c.file)), !!c.partial]);
    if (c.damaged) {
      const native = zr7(['mag', c.file, path.join(dir, 'x.png')]);
      expect(native.status, what).toBe(1);
      expect(native.stderr.trim(), what).toBe(`zr7: ${c.file}: damaged: ${web.fault.text}`);
      continue;
    }
    const native = zr7Picture(['mag', c.file, ...(c.partial ? ['--partial'] : [])]);
    expect([web.width, web.height], what).toEqual([native.width, native.height]);
    expect(Buffer.compare(Buffer.from(unb64(web.indices)), Buffer.from(native.indices)), what).toBe(0);
    expect(web.palette, what).toEqual(native.palette.slice(0, web.palette.length));
    expect(web.fault === null, what).toBe(!c.partial);
  }
});

test('decodeMag equals zr7 mag, and refuses what planox refuses in zr7 mag --info\'s words', async ({ page }) => {
  const title = fs.readFileSync(path.join(samples, 'title.mag'));
  const { dir } = writeTemp('commented.mag', magFixture());
  const bad = {
    'cut.mag': title.subarray(0, 200),
    'colours256.mag': Buffer.concat([Buffer.from('MAKI02  PLANOX\x1a\x00\x00\x00\x80'), title.subarray(19)]),
    'unsigned.mag': Buffer.concat([Buffer.from('MAKI01  '), title.subarray(8)]),
  };
  for (const [name, bytes] of Object.entries(bad)) fs.writeFileSync(path.join(dir, name), bytes);
  const cases = [
    ...['low', 'high', 'flat', 'title', 'title2', 'sprite'].map((n) => ({ files: [path.join(samples, `${n}.mag`)] })),
    { files: [path.join(samples, 'low.mag'), path.join(samples, 'high.mag')], argument: 'low&high' },
    { files: [path.join(dir, 'commented.mag')], user: 'コレクター        ', comment: '夕焼けの海と月' },
    ...Object.keys(bad).map((n) => ({ files: [path.join(dir, n)], refused: true })),
    { files: [path.join(samples, 'low.mag'), path.join(dir, 'cut.mag')], pairRefused: true },
  ];
  for (const c of cases) {
    const what = c.files.map((f) => path.basename(f)).join(' & ');
    const web = await page.evaluate(([a, b]) => {
      const r = planox.decodeMag(fromB64(a), b ? fromB64(b) : undefined);
      return { indices: toB64(r.indices), palette: r.palette, refusal: r.refusal, refusedFile: r.refusedFile,
        user: r.header.user.text, comment: r.header.comment.text };
    }, c.files.map((f) => b64(fs.readFileSync(f))));
    if (c.pairRefused) {
      fs.copyFileSync(c.files[0], path.join(dir, 'low.mag'));
      const native = zr7(['mag', 'low&cut', path.join(dir, 'x.png')], dir);
      expect(native.stderr.trim(), what).toBe(`zr7: cut.mag: planox refuses it: ${web.refusal}`);
      expect(web.refusedFile, what).toBe(1);
      continue;
    }
    if (c.refused) {
      const info = zr7(['mag', '--info', c.files[0]]);
      expect(info.status, what).toBe(1);
      expect(info.stdout.split('\n'), what).toContain(`verdict       planox refuses this file: ${web.refusal}`);
      expect(web.refusedFile, what).toBe(0);
      expect(unb64(web.indices).every((v) => v === 0), what).toBe(true);
      continue;
    }
    const native = zr7Picture(['mag', c.argument ?? c.files[0]], samples);
    expect(web.refusal, what).toBeNull();
    expect(Buffer.compare(Buffer.from(unb64(web.indices)), Buffer.from(native.indices)), what).toBe(0);
    expect(web.palette, what).toEqual(native.palette);
    if (c.comment) {
      expect(web.user, what).toBe(c.user);
      expect(web.comment, what).toBe(c.comment);
    }
  }
});

test('readContainer lists what zr7 list lists and reports the fault zr7 check reports', async ({ page }) => {
  const listed = JSON.parse(zr7(['list', '--json', path.join(demoDir, 'demo.zr7')]).stdout);
  const web = await page.evaluate((d) => {
    const c = planox.readContainer(fromB64(d));
    return { author: c.author.text, fault: c.fault, entries: c.entries.map((e) => ({ ...e, name: e.name.text,
      reference: e.reference?.text, palette: e.palette && [...e.palette] })) };
  }, b64(demo));
  expect(web.author).toBe(listed.author);
  expect(web.fault).toBeNull();
  expect(web.entries.map((e) => [e.index, e.offset, e.type, e.typeName, e.size, e.length, e.name, e.reference, e.box ?? undefined, e.pixels ?? undefined, e.palette ?? undefined]))
    .toEqual(listed.entries.map((e) => [e.index, e.offset, e.type, e.type_name, e.size, e.length, e.name, e.reference, e.box, e.pixels, e.palette]));

  for (const [name, bytes] of Object.entries(damagedContainers())) {
    const check = checkSays(name, bytes);
    expect(check.status, name).toBe(1);
    const fault = await page.evaluate((d) => planox.readContainer(fromB64(d)).fault, b64(bytes));
    expect(fault?.text, name).toBe(check.text);
  }
});

// The page opens a container with one player: its record and fault are readContainer's, whether
// it checks at once or a few entries at a time (and so does the screen it then shows).
test('a player\'s container is readContainer\'s, checked at once or piece by piece', async ({ page }) => {
  for (const [name, bytes] of Object.entries({ 'demo.zr7': demo, ...damagedContainers() })) {
    const seen = await page.evaluate((d) => {
      const data = fromB64(d);
      const json = (v) => JSON.stringify(v, (k, x) => (ArrayBuffer.isView(x) ? [...x] : x));
      const read = json(planox.readContainer(data));
      const out = [];
      for (const piece of [undefined, 1, 3]) {
        const p = planox.player(data, { checkLater: piece !== undefined });
        let calls = 0;
        if (piece !== undefined) while (!p.check(piece)) ++calls;
        const shown = json(p.container.fault?.kind === 'header' ? null : p.render());
        out.push({ piece, calls, same: json(p.container) === read, shown, render: json(p.container.fault?.kind === 'header' ? null : planox.render(data)) });
        p.release();
      }
      return out;
    }, b64(bytes));
    for (const s of seen) {
      expect(s.same, `${name}, checked ${s.piece ?? 'at once'}`).toBe(true);
      expect(s.shown, `${name}: the screen after checking ${s.piece ?? 'at once'}`).toBe(s.render);
    }
    // The demo's twelve entries in pieces of one take eleven calls before the last says done.
    if (name === 'demo.zr7') expect(seen.map((s) => s.calls)).toEqual([0, 11, 3]);
  }
});

test('the API refuses what it cannot do, with reasons', async ({ page }) => {
  const errors = await page.evaluate((d) => {
    const bytes = fromB64(d);
    const attempt = (f) => { try { f(); return null; } catch (e) { return e.message; } };
    return [
      attempt(() => planox.render(bytes, { entry: 13 })),
      attempt(() => planox.render(bytes, { entry: 2, palette: 3 })),
      attempt(() => planox.render(bytes.subarray(0, 20))),
      attempt(() => planox.player(bytes.subarray(0, 20)).render()),
      attempt(() => planox.player(new Uint8Array(0)).render({ entry: 0 })),
      attempt(() => { const p = planox.player(bytes); p.release(); p.render(); }),
    ];
  }, b64(demo));
  expect(errors).toEqual([
    'entry 13 asked for, the container has 12 entries',
    'entry 3 is not a palette entry',
    'the header is cut short: 20 of its 40 bytes',
    'the header is cut short: 20 of its 40 bytes',
    'not a ZR7 file: it does not begin with "ZR7"',
    'this container was let go',
  ]);
  // An empty container shows the empty screen; so does entry 0.
  const { indices } = await renderInPage(page, demo.subarray(0, 40), {});
  expect(unb64(indices).every((v) => v === 0)).toBe(true);
});

test('the wasm converts Shift-JIS with its own tables, not the C library\'s for every CJK character set', () => {
  // The C library's iconv brought about 140 KB of tables; ours hold about 17 KB. Built for size,
  // the wasm with the inspection core's player and the reader of every MAG kind is about 175 KB,
  // so the C library's tables would take it well past this bound.
  expect(fs.statSync(path.join(site, 'planox_core.wasm')).size).toBeLessThanOrEqual(200_000);
});

test('bytes are read from a view\'s own offset and length, whatever its kind', async ({ page }) => {
  const title = fs.readFileSync(path.join(samples, 'title.mag'));
  const same = await page.evaluate(([d, t]) => {
    const demo = fromB64(d), title = fromB64(t);
    const at = (bytes, offset, View) => {
      const buffer = new ArrayBuffer(offset + bytes.length + 7);
      new Uint8Array(buffer).fill(0x5a).set(bytes, offset);
      return View === DataView ? new DataView(buffer, offset, bytes.length) : new View(buffer, offset, bytes.length);
    };
    const json = (v) => JSON.stringify(v, (k, x) => (ArrayBuffer.isView(x) ? [...x] : x));
    const plain = { list: json(planox.readContainer(demo)), frame: json(planox.render(demo, { entry: 7 })), mag: json(planox.decodeMag(title)) };
    return [DataView, Int8Array, Uint8ClampedArray].map((View) => [
      json(planox.readContainer(at(demo, 13, View))) === plain.list,
      json(planox.render(at(demo, 3, View), { entry: 7 })) === plain.frame,
      json(planox.decodeMag(at(title, 5, View))) === plain.mag,
    ]);
  }, [b64(demo), b64(title)]);
  expect(same).toEqual([[true, true, true], [true, true, true], [true, true, true]]);
});

test('the API checks its arguments and says what it wants', async ({ page }) => {
  const errors = await page.evaluate(async (d) => {
    const bytes = fromB64(d);
    const attempt = async (f) => { try { await f(); return null; } catch (e) { return `${e.name}: ${e.message}`; } };
    return [
      await attempt(() => planox.render(bytes, { entry: NaN })),
      await attempt(() => planox.render(bytes, { entry: 2.5 })),
      await attempt(() => planox.render(bytes, { entry: -1 })),
      await attempt(() => planox.render(bytes, { entry: '3' })),
      await attempt(() => planox.render(bytes, { entry: 2 ** 32 + 1 })),
      await attempt(() => planox.render(bytes, { palette: 0 })),
      await attempt(() => planox.render(bytes, { palette: [[1, 2, 3]] })),
      await attempt(() => planox.render(bytes, { palette: { levels: new Uint8Array(47) } })),
      await attempt(() => planox.render(bytes, 3)),
      await attempt(() => planox.readContainer('ZR7')),
      await attempt(() => planox.decodeMag(null)),
      await attempt(() => planox.run('out title')),
      await attempt(() => planox.run(['out', 3])),
      await attempt(() => planox.run(['out'], { 'a.mag': 'text' })),
      await attempt(() => planox.run(['out'], {}, { author: 7 })),
      await attempt(() => planox.readContainer(undefined)),
      await attempt(() => planox.animation(bytes, { format: 'png' })),
      await attempt(() => planox.animation(bytes, { delay: 0 })),
      await attempt(() => planox.animation(bytes, { palette: 2 })),
      await attempt(() => planox.animation(bytes, { workers: 9 })),
      await attempt(() => planox.animation(bytes, { signal: 'stop' })),
      await attempt(() => planox.encodePng({ indices: new Uint8Array(10) })),
    ];
  }, b64(demo));
  const entry = 'RangeError: entry must be a whole number from 0 (the empty screen) to the number of entries, not';
  const palette = "palette must be a palette entry's number (from 1), 16 [r, g, b] of whole numbers from 0 to 255, or { levels: 48 bytes }, not";
  const bytesWanted = 'must be bytes (a Uint8Array, another ArrayBufferView or an ArrayBuffer), not';
  expect(errors).toEqual([
    `${entry} number NaN`, `${entry} number 2.5`, `${entry} number -1`, `${entry} the string "3"`, `${entry} number 4294967297`,
    `RangeError: ${palette} number 0`, `TypeError: ${palette} an array`,
    'RangeError: palette.levels must be 48 bytes (16 colours of red, green, blue), not 47',
    'TypeError: options must be an object such as { entry, palette }, not number 3',
    `TypeError: the container ${bytesWanted} the string "ZR7"`, `TypeError: the MAG file ${bytesWanted} null`,
    'TypeError: args must be an array of strings, the words after "planox", not the string "out title"',
    'TypeError: args[1] must be a string (or bytes), not number 3',
    `TypeError: files["a.mag"] ${bytesWanted} the string "text"`,
    'TypeError: author must be a string or bytes, not number 7',
    `TypeError: the container ${bytesWanted} undefined`,
    "RangeError: format must be 'gif', 'apng' or 'webp', not the string \"png\"",
    'RangeError: delay must be a whole number of milliseconds from 1 to 60000, not number 0',
    'Error: entry 2 is not a palette entry',
    'RangeError: workers must be a whole number from 1 to 8, not number 9',
    'TypeError: signal must be an AbortSignal, not the string "stop"',
    'TypeError: picture must be { indices: width x height indices, palette, width, height }, as render gives it, not Object',
  ]);
});

test('render carries the container\'s first fault whatever entry it draws; a player renders what render renders', async ({ page }) => {
  const damaged = damagedContainers();
  for (const [name, entry] of [['stream.zr7', 2], ['stream.zr7', 9], ['cut.zr7', undefined], ['cut.zr7', 1]]) {
    const check = checkSays(name, damaged[name]);
    const fault = await page.evaluate(([d, e]) => planox.render(fromB64(d), { entry: e }).fault, [b64(damaged[name]), entry]);
    // The native check also reads the file's append records for its hint; the bytes alone cannot.
    expect(fault?.text.replace(/ \(.*\)$/, ''), `${name} at entry ${entry}`).toBe(check.text.replace(/ \(.*\)$/, ''));
  }
  const differing = await page.evaluate(([d, s]) => {
    const json = (v) => JSON.stringify(v, (k, x) => (ArrayBuffer.isView(x) ? [...x] : x));
    const out = [];
    for (const data of [fromB64(d), fromB64(s)]) {
      const player = planox.player(data);
      for (const entry of [0, 1, 2, 3, 4, 5, 6, 9, 12, 4, 11, 11, 0, 12])
        for (const palette of [undefined, 12]) {
          const options = { entry: Math.min(entry, player.entries), palette };
          if (json(player.render(options)) !== json(planox.render(data, options))) out.push(options);
        }
      player.release();
    }
    return out;
  }, [b64(demo), b64(damaged['stream.zr7'])]);
  expect(differing).toEqual([]);
});
