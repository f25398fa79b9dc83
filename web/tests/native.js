// The native programs as the reference: what planox makes and what zr7 shows, read back here.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

const root = new URL('../..', import.meta.url).pathname;
const build = process.env.NATIVE_BUILD ?? path.join(root, 'build');
export const samples = path.join(root, 'samples');
export const SAMPLE_FILES = ['low.mag', 'high.mag', 'flat.mag', 'title.mag', 'title2.mag', 'sprite.mag', 'pal.rgb', 'demo.rsp'];

export function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'planox-web-'));
}

export function sampleFiles() {
  return Object.fromEntries(SAMPLE_FILES.map((n) => [n, fs.readFileSync(path.join(samples, n))]));
}

// planox run natively in a directory holding `files`; the environment carries only `author`.
export function nativePlanox(args, files, author) {
  const dir = tempDir();
  for (const [name, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), bytes);
  }
  // An author given as bytes (Shift-JIS) goes through the shell: Node's environment holds text only.
  const env = { PATH: process.env.PATH };
  let program = path.join(build, 'planox'), argv = args;
  if (typeof author === 'string') env.KTBUSR = author;
  else if (author) {
    const octal = [...author].map((b) => '\\' + b.toString(8).padStart(3, '0')).join('');
    [program, argv] = ['/bin/sh', ['-c', `KTBUSR="$(printf '${octal}')" exec "$0" "$@"`, program, ...args]];
  }
  const r = spawnSync(program, argv, { cwd: dir, env, input: '' });
  const out = {};
  for (const name of fs.readdirSync(dir, { recursive: true })) {
    const p = path.join(dir, name);
    if (fs.statSync(p).isFile()) out[name] = fs.readFileSync(p);
  }
  fs.rmSync(dir, { recursive: true });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr, files: out };
}

export function zr7(args, cwd) {
  const r = spawnSync(path.join(build, 'zr7'), args, { cwd });
  return { status: r.status, stdout: r.stdout.toString(), stderr: r.stderr.toString() };
}

// A 4-bit indexed PNG as zr7 writes it (any row filter): indices and 16 colours.
export function readPng(bytes) {
  let at = 8, width = 0, height = 0, depth = 0, palette = [];
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') { width = data.readUInt32BE(0); height = data.readUInt32BE(4); depth = data[8]; if (data[9] !== 3) throw new Error('not indexed'); }
    if (type === 'PLTE') for (let k = 0; k + 2 < data.length; k += 3) palette.push([data[k], data[k + 1], data[k + 2]]);
    if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  if (depth !== 4) throw new Error(`bit depth ${depth}`);
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = Math.ceil(width / 2);
  const rows = new Uint8Array(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; ++x) {
      const v = raw[y * (stride + 1) + 1 + x];
      const a = x ? rows[y * stride + x - 1] : 0, b = y ? rows[(y - 1) * stride + x] : 0, c = x && y ? rows[(y - 1) * stride + x - 1] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      rows[y * stride + x] = (v + predictor) & 0xff;
    }
  }
  const indices = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) indices[y * width + x] = (rows[y * stride + (x >> 1)] >> (x & 1 ? 0 : 4)) & 15;
  return { width, height, indices, palette };
}

// zr7 render or zr7 mag into a PNG, read back.
export function zr7Picture(args, cwd) {
  const dir = tempDir();
  const out = path.join(dir, 'out.png');
  const r = spawnSync(path.join(build, 'zr7'), [...args.slice(0, 2), out, ...args.slice(2)], { cwd });
  if (r.status !== 0) throw new Error(`zr7 ${args.join(' ')}: ${r.stderr}`);
  const picture = readPng(fs.readFileSync(out));
  fs.rmSync(dir, { recursive: true });
  return picture;
}

// The demo container as native planox makes it (samples/demo.sh runs it inside samples/).
export function nativeDemo() {
  return nativePlanox(['demo.zr7', '@demo.rsp'], sampleFiles(), 'PLANOX demo');
}

export function writeTemp(name, bytes) {
  const dir = tempDir();
  fs.writeFileSync(path.join(dir, name), bytes);
  return { dir, file: path.join(dir, name) };
}

// Damaged copies of the demo container, each with what zr7 check says about it.
export function damagedContainers() {
  const demo = nativeDemo().files['demo.zr7'];
  const { file } = writeTemp('demo.zr7', demo);
  const at = JSON.parse(zr7(['list', '--json', file]).stdout).entries.map((e) => e.offset);
  const stream = Buffer.from(demo);
  stream[at[4] + 27] = 0xff;  // the first code of entry 5's stream: undefined
  const unknown = Buffer.from(demo);
  unknown[at[2]] = 9;         // entry 3's type byte
  return {
    'cut.zr7': demo.subarray(0, at[2] + 100),
    'stream.zr7': stream,
    'unknown.zr7': unknown,
    'short.zr7': demo.subarray(0, 20),
    'other.zr7': Buffer.concat([Buffer.from('ZR8'), demo.subarray(3)]),
  };
}

export function checkSays(name, bytes) {
  const { dir, file } = writeTemp(name, bytes);
  const r = zr7(['check', file], dir);
  return { status: r.status, text: r.stderr.trim().replace(`zr7: ${file}: `, '') };
}

