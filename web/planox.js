// PLANOX in the browser: the C++ core compiled to wasm, behind a few calls.
//
//   import * as planox from './planox.js';
//   await planox.ready;
//   const made = await planox.run(['out', '@jobs.rsp'], { 'jobs.rsp': ..., 'pic.mag': ... }, { author: 'me' });
//   const container = planox.readContainer(made.files['out.zr7']);
//   const frame = planox.render(made.files['out.zr7'], { entry: 1 });
//   const player = planox.player(made.files['out.zr7']);  // player.render({ entry: 2 }), then release()
//   const picture = planox.decodeMag(magBytes);
//   const shown = planox.viewMag(magBytes);   // any MAG file as zr7 mag shows it
//   const { bytes } = await planox.animation(made.files['out.zr7'], { format: 'gif' });  // in workers
import createPlanoxCore from './planox_core.js';
import createPlanoxExport from './planox_export.js';
import { fieldText, sjisToText, textToSjis } from './sjis.js';
import { copyIn, instantiate, text, words } from './wasm_record.js';

const WIDTH = 640, HEIGHT = 400;
const NONE = 0xffffffff;
const MAX_NUMBER = 0xffffffff;  // entry numbers go to the wasm as 32-bit words
const LAST_ENTRY = NONE;        // render's entry when none is asked for: the last whole one
const RUN_DIRECTORY = '/work';

let compiled = null;  // the wasm, compiled once
let reader = null;    // the instance that reads, renders and decodes

export const ready = (async () => {
  const response = await fetch(new URL('planox_core.wasm', import.meta.url));
  if (!response.ok) throw new Error(`planox_core.wasm: ${response.status} ${response.statusText}`);
  compiled = await WebAssembly.compile(await response.arrayBuffer());
  reader = await instantiate(createPlanoxCore, compiled);
})();

function needReady() {
  if (!reader) throw new Error('planox is not loaded yet: await planox.ready');
  return reader;
}

function cString(m, bytes) {
  const at = m._malloc(bytes.length + 1);
  m.HEAPU8.set(bytes, at);
  m.HEAPU8[at + bytes.length] = 0;
  return at;
}

function indices(m) {
  return m.HEAPU8.slice(m._pw_pixels(), m._pw_pixels() + WIDTH * HEIGHT);
}

function colours(levels) {
  const out = [];
  for (let k = 0; k < 16; ++k) out.push(levels.slice(3 * k, 3 * k + 3));
  return out;
}

function describe(value) {
  if (value === null) return 'null';
  if (value === undefined) return 'undefined';
  if (Array.isArray(value)) return 'an array';
  if (typeof value === 'object') return value.constructor?.name ?? 'an object';
  return typeof value === 'string' ? `the string "${value}"` : `${typeof value} ${String(value)}`;
}

// Any view is read from its own offset and length, not from the start of its buffer.
function asBytes(data, what) {
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new TypeError(`${what} must be bytes (a Uint8Array, another ArrayBufferView or an ArrayBuffer), not ${describe(data)}`);
}

function isBytes(value) {
  return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
}

function isPlainObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value) && !isBytes(value);
}

// ---- run ----

function writeFiles(FS, files) {
  for (const [name, data] of Object.entries(files)) {
    const parts = name.split('/').filter((p) => p && p !== '.');
    if (!parts.length || parts.includes('..')) throw new Error(`file name "${name}" must stay inside the run`);
    let dir = RUN_DIRECTORY;
    for (const part of parts.slice(0, -1)) {
      dir += '/' + part;
      if (!FS.analyzePath(dir).exists) FS.mkdir(dir);
    }
    FS.writeFile(`${RUN_DIRECTORY}/${parts.join('/')}`, asBytes(data, name));
  }
}

function readFiles(FS, dir = RUN_DIRECTORY, prefix = '', out = {}) {
  for (const name of FS.readdir(dir)) {
    if (name === '.' || name === '..') continue;
    const path = `${dir}/${name}`;
    if (FS.isDir(FS.stat(path).mode)) readFiles(FS, path, `${prefix}${name}/`, out);
    else out[prefix + name] = FS.readFile(path);
  }
  return out;
}

// The in-memory file system grows a file past 1 MiB by an eighth, copying it each time: a batch
// appending a thousand entries to one container spent a fifth of its time in those copies.
// Doubling instead keeps the copying to about twice the file's size, whatever its length.
function growByDoubling(FS) {
  const memfs = FS.filesystems?.MEMFS;
  if (!memfs?.expandFileStorage) return;
  memfs.expandFileStorage = (node, wanted) => {
    const capacity = node.contents ? node.contents.length : 0;
    if (capacity >= wanted) return;
    const grown = new Uint8Array(Math.max(wanted, 2 * capacity, 256));
    if (node.usedBytes > 0) grown.set(node.contents.subarray(0, node.usedBytes));
    node.contents = grown;
  };
}

// Runs planox as `planox ARGS...` in a fresh file system holding `files`, the working directory
// being the files' root. `author` (a string, stored as Shift-JIS, or bytes) names a new
// container's author; without it planox finds no author and asks, reading an empty line.
// Resolves to { status, stdout, stderr, files } (console bytes in Shift-JIS with CR LF).
export async function run(args, files = {}, options = {}) {
  if (!Array.isArray(args))
    throw new TypeError(`args must be an array of strings, the words after "planox", not ${describe(args)}`);
  args.forEach((a, i) => {
    if (typeof a !== 'string' && !isBytes(a)) throw new TypeError(`args[${i}] must be a string (or bytes), not ${describe(a)}`);
  });
  if (!isPlainObject(files)) throw new TypeError(`files must be an object of names and bytes, not ${describe(files)}`);
  for (const [name, data] of Object.entries(files)) asBytes(data, `files["${name}"]`);
  if (!isPlainObject(options)) throw new TypeError(`options must be an object such as { author }, not ${describe(options)}`);
  const { author } = options;
  if (author !== undefined && author !== null && typeof author !== 'string' && !isBytes(author))
    throw new TypeError(`author must be a string or bytes, not ${describe(author)}`);
  await ready;
  const stdout = [], stderr = [];
  const m = await instantiate(createPlanoxCore, compiled, {
    preRun: [(module) => module.FS.init(() => null, (b) => stdout.push(b & 0xff), (b) => stderr.push(b & 0xff))],
  });
  growByDoubling(m.FS);
  m.FS.mkdir(RUN_DIRECTORY);
  m.FS.chdir(RUN_DIRECTORY);
  writeFiles(m.FS, files);

  const encoder = new TextEncoder();
  const argv = ['planox', ...args].map((a) => cString(m, typeof a === 'string' ? encoder.encode(a) : asBytes(a, 'an argument')));
  const argvAt = m._malloc(4 * argv.length);
  argv.forEach((p, i) => { m.HEAPU32[(argvAt >>> 2) + i] = p; });
  const authorBytes = author === undefined || author === null ? null
    : typeof author === 'string' ? textToSjis(author) : asBytes(author, 'author');
  const authorAt = cString(m, authorBytes ?? new Uint8Array(0));
  const status = m._pw_run(argv.length, argvAt, authorAt, authorBytes ? 1 : 0);
  return { status, stdout: Uint8Array.from(stdout), stderr: Uint8Array.from(stderr), files: readFiles(m.FS) };
}

// ---- containers ----

const AUTHOR_FIELD = [8, 40];
const FIELD_BYTES = 16;
const PALETTE_LEVELS = 48;

// The container's record (pw_read_container's words `w`, its texts by `texts(i)`) as readContainer
// gives it.
function containerOf(bytes, w, texts) {
  const [, count] = w;
  const entries = [];
  for (let i = 0; i < count; ++i) {
    const [offset, type, length, nameAt, referenceAt, x1, y1, x2, y2, dataAt, size] = w.slice(5 + 11 * i, 16 + 11 * i);
    const image = type !== 0;
    entries.push({
      index: i + 1, offset, type, typeName: texts(2 + i), length, size,
      box: image ? { x1, y1, x2, y2 } : null,
      pixels: image ? { x1: x1 * 8, y1, x2: x2 * 8 + 7, y2 } : null,
      name: fieldText(bytes.subarray(nameAt, nameAt + FIELD_BYTES)),
      reference: referenceAt === NONE ? null : fieldText(bytes.subarray(referenceAt, referenceAt + FIELD_BYTES)),
      palette: image ? null : bytes.slice(dataAt, dataAt + PALETTE_LEVELS),
    });
  }
  const author = bytes.length >= AUTHOR_FIELD[1] ? fieldText(bytes.subarray(...AUTHOR_FIELD)) : null;
  return { size: bytes.length, author, entries, fault: faultOf(w.slice(2, 5), texts) };
}

// [kind, index, offset] of a record, with its problem and zr7 check's line as texts 0 and 1.
function faultOf([kind, index, offset], texts) {
  return kind === 0 ? null : {
    kind: kind === 1 ? 'header' : 'entry',
    index: kind === 1 ? null : index,
    offset: kind === 1 ? 0 : offset,
    problem: texts(0),
    text: texts(1),
  };
}

// { author, entries: [{index, offset, type, typeName, length, size, box, pixels, name, reference,
// palette}], fault } with names as { bytes, text }; fault as zr7 check reports it, or null.
export function readContainer(data) {
  const m = needReady();
  const bytes = asBytes(data, 'the container');
  const at = copyIn(m, bytes);
  try {
    return containerOf(bytes, words(m, m._pw_read_container(at, bytes.length)), (i) => text(m, i));
  } finally {
    m._free(at);
  }
}

const PALETTE_SOURCES = ['given', 'chosen', 'in force', 'first', 'grey'];

const COLOUR_ERROR = "palette must be a palette entry's number (from 1), 16 [r, g, b] of whole numbers from 0 to 255, or { levels: 48 bytes }";

// The palette argument, checked before anything is copied into the wasm: { entry } or { levels,
// asStored } (48 bytes; asStored when they are a palette entry's or ".rgb" file's own bytes).
function paletteArgument(palette) {
  if (palette === undefined || palette === null) return { entry: 0 };
  if (typeof palette === 'number') {
    if (!Number.isInteger(palette) || palette < 1 || palette > MAX_NUMBER) throw new RangeError(`${COLOUR_ERROR}, not ${describe(palette)}`);
    return { entry: palette };
  }
  if (isPlainObject(palette) && 'levels' in palette) {
    const levels = asBytes(palette.levels, 'palette.levels');
    if (levels.length !== PALETTE_LEVELS) throw new RangeError(`palette.levels must be 48 bytes (16 colours of red, green, blue), not ${levels.length}`);
    return { entry: 0, levels, asStored: true };
  }
  const level = (v) => Number.isInteger(v) && v >= 0 && v <= 255;
  const colour = (c) => (Array.isArray(c) || ArrayBuffer.isView(c)) && c.length === 3 && [...c].every(level);
  if (!Array.isArray(palette) || palette.length !== 16 || !palette.every(colour)) throw new TypeError(`${COLOUR_ERROR}, not ${describe(palette)}`);
  return { entry: 0, levels: Uint8Array.from(palette.flatMap((c) => [...c])), asStored: false };
}

function entryArgument(entry) {
  if (entry !== undefined && entry !== null && !(Number.isInteger(entry) && entry >= 0 && entry <= MAX_NUMBER))
    throw new RangeError(`entry must be a whole number from 0 (the empty screen) to the number of entries, not ${describe(entry)}`);
  return entry ?? null;
}

function renderOptions(options) {
  if (!isPlainObject(options)) throw new TypeError(`options must be an object such as { entry, palette }, not ${describe(options)}`);
  return { palette: paletteArgument(options.palette), entry: entryArgument(options.entry) };
}

// Calls `draw(entry, paletteEntry, coloursAt, asStored)` with the palette's bytes in the wasm and
// reads back what it rendered.
function rendered(m, last, p, draw) {
  const colourAt = p.levels ? copyIn(m, p.levels) : 0;
  try {
    const w = words(m, draw(last, p.entry, colourAt, p.asStored ? 1 : 0));
    if (w[0] !== 0) throw new Error(text(m, 0));
    const [, source, sourceEntry, faultIndex, faultOffset] = w;
    return {
      width: WIDTH, height: HEIGHT, entry: w[5 + PALETTE_LEVELS], indices: indices(m), palette: colours(w.slice(5, 5 + PALETTE_LEVELS)),
      paletteSource: { kind: PALETTE_SOURCES[source], entry: sourceEntry || null },
      fault: faultIndex ? { index: faultIndex, offset: faultOffset, text: text(m, 1) } : null,
    };
  } finally {
    if (colourAt) m._free(colourAt);
  }
}

// The screen after entry `entry` (from 1; default the last whole entry), replayed as zr7 render
// does. `palette`: a palette entry's number, 16 [r, g, b], or { levels }; without it the palette
// in force, else the container's first, else grey. `fault` is the container's first fault as
// zr7 check reports it, wherever it lies. Throws when there is nothing to render.
export function render(data, options = {}) {
  const m = needReady();
  const bytes = asBytes(data, 'the container');
  const { palette, entry } = renderOptions(options);
  // The word for "the last entry" is also an entry number, which no container in memory reaches.
  if (entry === LAST_ENTRY) {
    const held = player(bytes);
    try { return held.render(options); } finally { held.release(); }
  }
  const at = copyIn(m, bytes);
  try {
    return rendered(m, entry ?? LAST_ENTRY, palette, (...a) => m._pw_render(at, bytes.length, ...a));
  } finally {
    m._free(at);
  }
}

// A copy of the container kept in the wasm for stepping through it: player.render(options) gives
// what render(data, options) gives, but a step forward replays only the entries in between (a
// step back starts over). player.container is what readContainer(data) gives, from the same
// walk; its fault needs every entry checked (replayed to the last, where the player then stands),
// which player() does at once unless `{ checkLater: true }`: then player.check(count) checks up
// to `count` more entries and says whether all are, so a page can paint between the pieces
// (player.container.fault and render wait for it). release() lets the copy go.
export function player(data, options = {}) {
  const m = needReady();
  const bytes = asBytes(data, 'the container');
  if (!isPlainObject(options)) throw new TypeError(`options must be an object such as { checkLater }, not ${describe(options)}`);
  const at = copyIn(m, bytes);
  let handle, container;
  try {
    const w = words(m, m._pw_hold(at, bytes.length));
    handle = w[0];
    container = containerOf(bytes, w.slice(1), (i) => text(m, i));
  } finally {
    m._free(at);
  }
  const entries = container.entries.length;
  let checked = false;
  const check = (count = MAX_NUMBER) => {
    if (checked) return true;
    const w = words(m, m._pw_held_check(handle, Math.min(count, MAX_NUMBER)));
    if (w[0] === 1) {
      checked = true;
      container.fault = faultOf(w.slice(2, 5), (i) => text(m, i));
    }
    return checked;
  };
  if (!options.checkLater) check();
  return {
    entries,
    container,
    check,
    render(options = {}) {
      const { palette, entry } = renderOptions(options);
      check();
      return rendered(m, entry ?? entries, palette, (...a) => m._pw_held_render(handle, ...a));
    },
    release() {
      m._pw_release(handle);
    },
  };
}

// The 16 colours, [r, g, b] of 8-bit levels, that a palette entry's 48 bytes show as (4-bit
// levels times 17; 8-bit levels from a ".rgb" file as they are), as render shows them.
export function paletteColours(levels) {
  const m = needReady();
  const bytes = asBytes(levels, 'the levels');
  if (bytes.length !== PALETTE_LEVELS) throw new RangeError(`a palette entry holds 48 levels, not ${bytes.length}`);
  const at = copyIn(m, bytes);
  try {
    return colours(words(m, m._pw_palette_colours(at)));
  } finally {
    m._free(at);
  }
}

// The names planox forms from a MAG argument: "a&b" (or "a+b") is a pair, and a name without an
// extension gets ".mag". { first, second }, second null when the argument is no pair.
export function magNames(argument) {
  const m = needReady();
  if (typeof argument !== 'string') throw new TypeError(`the MAG argument must be a string, not ${describe(argument)}`);
  const at = cString(m, new TextEncoder().encode(argument));
  try {
    const [pair] = words(m, m._pw_mag_names(at));
    return { first: text(m, 0), second: pair ? text(m, 1) : null };
  } finally {
    m._free(at);
  }
}

// ---- MAG files ----

const MAG_INFO_WORDS = 8 + 16 + 6;

function magHeader(bytes, w, refusal) {
  const range = (i) => { const b = bytes.subarray(w[i], w[i + 1]); return { bytes: b.slice(), text: sjisToText(b) }; };
  const [has, at, cutShort, machine, flags, mode, xs, ys, xe, ye, flagA, flagB, flagBSize, pixels, pixelSize, paletteAt] =
    w.slice(8, 24);
  const [, hasCover, cx1, cy1, cx2, cy2] = w.slice(24, 30);
  return {
    size: bytes.length,
    signature: range(0), machine: range(2), user: range(4), comment: range(6),
    header: has ? {
      at, cutShort: !!cutShort, machineCode: machine, flags, mode,
      start: { x: xs, y: ys }, end: { x: xe, y: ye },
      flagA, flagB, flagBSize, pixels, pixelSize,
      palette: paletteAt === NONE ? null : bytes.slice(paletteAt, paletteAt + PALETTE_LEVELS),  // green, red, blue
    } : null,
    refusal,
    covers: hasCover ? { x1: cx1, y1: cy1, x2: cx2, y2: cy2 } : null,
  };
}

// A single MAG file as zr7 mag shows it: every screen mode (16 or 256 colours, 8 colours,
// digital, 200 lines) and any size, the 640 x 400 screen grown to hold the whole picture.
// { width, height, indices, palette (16 or 256 colours), picture: { left, top, width, height,
// mode, colours, digital, lines200 }, wholeLines, fault }: fault is null, or { kind, at (the byte
// it names), line, text } and then nothing is shown, unless `partial` keeps the lines before it.
export function viewMag(data, { partial = false } = {}) {
  const m = needReady();
  const bytes = asBytes(data, 'the MAG file');
  const a = copyIn(m, bytes);
  try {
    const w = words(m, m._pw_view_mag(a, bytes.length, partial ? 1 : 0));
    const [kind, at, line, wholeLines, mode, colours, digital, lines200, left, top, width, height, screenWidth,
      screenHeight, count] = w;
    const palette = [];
    for (let k = 0; k < count; ++k) palette.push(w.slice(15 + 3 * k, 18 + 3 * k));
    return {
      width: screenWidth, height: screenHeight,
      indices: m.HEAPU8.slice(m._pw_pixels(), m._pw_pixels() + screenWidth * screenHeight),
      palette, picture: { left, top, width, height, mode, colours, digital: !!digital, lines200: !!lines200 },
      wholeLines, fault: kind ? { kind, at, line, text: text(m, 0) } : null,
    };
  } finally {
    m._free(a);
  }
}

// A MAG file, or a pair (`second` the upper layer: colour bits 2 and 3), loaded as planox loads
// it. { width, height, indices, palette (the first file's), header, headers, refusal, refusedFile }:
// refusal says why planox would refuse it (null when it converts), refusedFile which file (0, 1).
// A refused load shows nothing: its indices are all 0.
export function decodeMag(data, secondData) {
  const m = needReady();
  const first = asBytes(data, 'the MAG file');
  const second = secondData === undefined || secondData === null ? null : asBytes(secondData, 'the second MAG file');
  const a = copyIn(m, first);
  const b = second ? copyIn(m, second) : 0;
  try {
    const w = words(m, m._pw_decode_mag(a, first.length, b, second ? second.length : 0, second ? 1 : 0));
    const [fault, faultFile, files] = w;
    const headers = [first, second].slice(0, files).map((bytes, k) => {
      const part = w.slice(3 + k * MAG_INFO_WORDS, 3 + (k + 1) * MAG_INFO_WORDS);
      return magHeader(bytes, part, part[24] ? text(m, k) : null);
    });
    const levels = 3 + files * MAG_INFO_WORDS;
    return {
      width: WIDTH, height: HEIGHT, indices: indices(m),
      palette: colours(w.slice(levels, levels + PALETTE_LEVELS)),
      header: headers[0], headers,
      refusal: fault ? text(m, files) : null,
      refusedFile: fault ? faultFile : null,
    };
  } finally {
    m._free(a);
    if (b) m._free(b);
  }
}

// ---- exports: zr7's own encoders, in a wasm of their own fetched on first use ----

let exporterModule = null;  // planox_export.wasm compiled, for the page and its workers
let exporter = null;        // the page's own instance of it (PNG stills)

function loadExporterModule() {
  exporterModule ??= (async () => {
    const response = await fetch(new URL('planox_export.wasm', import.meta.url));
    if (!response.ok) throw new Error(`planox_export.wasm: ${response.status} ${response.statusText}`);
    return WebAssembly.compile(await response.arrayBuffer());
  })();
  return exporterModule;
}

function loadExporter() {
  exporter ??= loadExporterModule().then((wasm) => instantiate(createPlanoxExport, wasm));
  return exporter;
}

const ANIMATION_FORMATS = ['gif', 'apng', 'webp'];
const MAX_DELAY_MS = 60000;  // as zr7 animate --delay takes it
const MAX_PICTURE_SIDE = 65535;  // a MAG picture's side fits 16 bits

function fileAt(m, at, size) {
  return m.HEAPU8.slice(at, at + size);
}

// `picture` ({ indices, palette, width, height } as render, decodeMag or viewMag gives it; width
// and height 640 x 400 when left out) as the indexed PNG zr7 writes: 4 bits a pixel for up to 16
// colours, 8 bits for up to 256. With `aspect`, a 640 x 400 screen's lines 0 to 199 at double
// height, as zr7 render --aspect writes them.
export async function encodePng(picture, options = {}) {
  const { width = WIDTH, height = HEIGHT } = isPlainObject(picture) ? picture : {};
  const sized = (v) => Number.isInteger(v) && v > 0 && v <= MAX_PICTURE_SIDE;
  if (!isPlainObject(picture) || !sized(width) || !sized(height) || !ArrayBuffer.isView(picture.indices)
      || picture.indices.length !== width * height)
    throw new TypeError(`picture must be { indices: width x height indices, palette, width, height }, as render gives it, not ${describe(picture)}`);
  if (!isPlainObject(options)) throw new TypeError(`options must be an object such as { aspect }, not ${describe(options)}`);
  const level = (v) => Number.isInteger(v) && v >= 0 && v <= 255;
  const { palette } = picture;
  if (!Array.isArray(palette) || palette.length < 1 || palette.length > 256
      || !palette.every((c) => (Array.isArray(c) || ArrayBuffer.isView(c)) && c.length === 3 && [...c].every(level)))
    throw new TypeError(`picture.palette must be 1 to 256 [r, g, b] of whole numbers from 0 to 255, not ${describe(palette)}`);
  const m = await loadExporter();
  const at = copyIn(m, asBytes(picture.indices, 'picture.indices'));
  const colourAt = copyIn(m, Uint8Array.from(palette.flatMap((c) => [...c])));
  try {
    const w = words(m, m._pe_encode_png(at, width, height, colourAt, palette.length, options.aspect ? 1 : 0));
    if (w[0] !== 0) throw new Error(text(m, 0));
    return fileAt(m, w[1], w[2]);
  } finally {
    m._free(at);
    m._free(colourAt);
  }
}

// How many workers code an animation's frames: one for each processor but the page's own, at
// most MAX_WORKERS, and fewer for a large container (each worker holds a copy of it).
const MAX_WORKERS = 8;
const WORKERS_MEMORY = 1 << 30;  // bytes of container copies all the workers together may hold
const WORKER_OVERHEAD = 32 << 20;  // a worker's own memory besides its copy: pictures, codes

function workerCount(size) {
  const processors = Math.max(1, (navigator.hardwareConcurrency || 2) - 1);
  return Math.max(1, Math.min(MAX_WORKERS, processors, Math.floor(WORKERS_MEMORY / (size + WORKER_OVERHEAD))));
}

class Cancelled extends Error {
  constructor() {
    super('the animation was stopped');
    this.name = 'AbortError';
  }
}

// One job to a worker: resolves to its answer, calls `progress(index, entries)` as it reports.
function ask(worker, job, progress, signal, transfer = []) {
  return new Promise((resolve, reject) => {
    const stopped = () => reject(new Cancelled());
    signal?.addEventListener('abort', stopped, { once: true });
    worker.onmessage = ({ data }) => {
      if ('progress' in data) return progress(data.progress, data.entries);
      signal?.removeEventListener('abort', stopped);
      if (data.error !== undefined) reject(Object.assign(new Error(data.error), { damage: data.damage ?? null }));
      else resolve(data);
    };
    worker.onerror = (e) => {
      e.preventDefault();
      reject(new Error(`the export worker failed: ${e.message || 'it could not start'}`));
    };
    worker.postMessage(job, transfer);
  });
}

// The entries of a container as the animation zr7 animate makes of them: `format` 'gif', 'apng'
// or 'webp'; `delay` each screen's milliseconds (zr7 animate --delay, default 100); `aspect` (--aspect);
// `palette` as render takes it (without it each screen's own colours, as zr7 animate shows them).
// The work runs in Web Workers, the page's thread left free: GIF and APNG frames are shared out
// among several, each coding every so many frames, and one of them then writes the file from
// their results, the bytes those of one run. `progress({ index, entries, writing })` is called
// now and then (index: the entries the slowest worker has replayed; writing: the file is being
// put together); `workers` how many share the frames (default: one for each processor but the
// page's own, at most 8, fewer for a large container); `signal`, an AbortSignal, stops the workers (the promise then rejects with an
// AbortError). Resolves to { bytes, damage, entries } (damage: the damaged entry that ended the
// frames, { index, text }, or null).
export async function animation(data, options = {}) {
  const bytes = asBytes(data, 'the container');
  if (!isPlainObject(options)) throw new TypeError(`options must be an object such as { format, delay }, not ${describe(options)}`);
  const format = options.format ?? 'apng';
  if (!ANIMATION_FORMATS.includes(format)) throw new RangeError(`format must be 'gif', 'apng' or 'webp', not ${describe(format)}`);
  const delay = options.delay ?? 100;
  if (!Number.isInteger(delay) || delay < 1 || delay > MAX_DELAY_MS)
    throw new RangeError(`delay must be a whole number of milliseconds from 1 to ${MAX_DELAY_MS}, not ${describe(delay)}`);
  const palette = paletteArgument(options.palette);
  const { progress = () => {}, signal } = options;
  if (typeof progress !== 'function') throw new TypeError(`progress must be a function, not ${describe(progress)}`);
  if (signal !== undefined && !(signal instanceof AbortSignal)) throw new TypeError(`signal must be an AbortSignal, not ${describe(signal)}`);
  const { workers: asked } = options;
  if (asked !== undefined && !(Number.isInteger(asked) && asked >= 1 && asked <= MAX_WORKERS))
    throw new RangeError(`workers must be a whole number from 1 to ${MAX_WORKERS}, not ${describe(asked)}`);
  if (signal?.aborted) throw new Cancelled();
  const module = await loadExporterModule();
  const parts = format === 'webp' ? 1 : asked ?? workerCount(bytes.length);  // libwebp codes its frames in one run
  const workers = Array.from({ length: parts }, () => new Worker(new URL('export_worker.js', import.meta.url), { type: 'module' }));
  try {
    // A Blob goes to each worker without a copy on this thread; each worker reads its own.
    const job = { module, container: new Blob([bytes]), format, delay, aspect: !!options.aspect, palette };
    let answer;
    if (parts === 1) {
      answer = await ask(workers[0], { ...job, role: 'whole' }, (index, entries) => progress({ index, entries, writing: false }), signal);
    } else {
      const reached = new Array(parts).fill(0);
      const report = (part) => (index, entries) => {
        reached[part] = index;
        progress({ index: Math.min(...reached), entries, writing: false });
      };
      const coded = await Promise.all(workers.map((w, part) => ask(w, { ...job, role: 'code', part, parts }, report(part), signal)));
      const results = coded.flatMap((c) => c.results);
      progress({ index: 0, entries: coded[0].entries, writing: true });
      answer = await ask(workers[0], { ...job, role: 'write', results },
        (index) => progress({ index, entries: coded[0].entries, writing: true }), signal, results.map(([, b]) => b.buffer));
    }
    return { bytes: answer.bytes, damage: answer.damage, entries: answer.entries };
  } finally {
    for (const w of workers) w.terminate();
  }
}
