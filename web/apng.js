// Animated PNG (acTL, fcTL and fdAT chunks) of 640 x 400 frames in 16 colours each, written as
// zr7 animate writes it: one palette for the whole file, so 4-bit indices when every colour the
// frames may show fits 16, 8-bit indices up to 256, else RGB; each frame after the first only
// the rectangle that changed, drawn over the one before.
import { chunk, PNG_SIGNATURE, zlib } from './png.js';

const COLOUR_TYPE_RGB = 2, COLOUR_TYPE_PALETTE = 3;
const SMALL_PALETTE = 16, MAX_PALETTE = 256;
const DISPOSE_NONE = 0, BLEND_SOURCE = 0;
const MS_PER_SECOND = 1000, CENTISECONDS_PER_SECOND = 100, MAX_DELAY = 0xffff;

const packed = ([r, g, b]) => (r << 16) | (g << 8) | b;

function u32s(...values) {
  const out = new Uint8Array(4 * values.length);
  const view = new DataView(out.buffer);
  values.forEach((v, i) => view.setUint32(4 * i, v));
  return out;
}

// The smallest rectangle outside which `next` shows the colours `previous` shows; null when they
// look alike (indices may differ where the colours do not).
export function changedRect(previous, next, width, height) {
  const before = previous.palette.map(packed), after = next.palette.map(packed);
  let x1 = width, y1 = height, x2 = -1, y2 = -1;
  for (let y = 0; y < height; ++y) {
    const row = y * width;
    for (let x = 0; x < width; ++x) {
      if (before[previous.indices[row + x]] === after[next.indices[row + x]]) continue;
      if (x < x1) x1 = x;
      if (x > x2) x2 = x;
      if (y < y1) y1 = y;
      y2 = y;
    }
  }
  return x2 < 0 ? null : { x: x1, y: y1, width: x2 - x1 + 1, height: y2 - y1 + 1 };
}

// `colours`: every colour a frame may show, [r, g, b]. Frames are added with add() in order,
// each { indices, palette, durationMs } already merged with the ones that look alike.
export function apngWriter({ width, height, colours, plays = 0 }) {
  const unique = [...new Set(colours.map(packed))].sort((a, b) => a - b);
  const rgb = unique.length > MAX_PALETTE || unique.length === 0;
  const depth = !rgb && unique.length <= SMALL_PALETTE ? 4 : 8;
  const fileIndex = new Map(unique.map((c, k) => [c, k]));
  const parts = [];
  let previous = null, sequence = 0, frames = 0;

  // Rows of the rectangle, each led by filter type 0 (none).
  function rows(frame, rect) {
    const toFile = frame.palette.map((c) => fileIndex.get(packed(c)) ?? 0);
    const rowBytes = rgb ? 3 * rect.width : depth === 4 ? Math.ceil(rect.width / 2) : rect.width;
    const out = new Uint8Array((rowBytes + 1) * rect.height);
    for (let y = 0; y < rect.height; ++y) {
      const at = y * (rowBytes + 1) + 1;
      const from = (rect.y + y) * width + rect.x;
      for (let x = 0; x < rect.width; ++x) {
        const index = frame.indices[from + x];
        if (rgb) out.set(frame.palette[index], at + 3 * x);
        else if (depth === 8) out[at + x] = toFile[index];
        else out[at + (x >> 1)] |= toFile[index] << (x & 1 ? 0 : 4);
      }
    }
    return out;
  }

  return {
    async add(frame) {
      const rect = previous ? changedRect(previous, frame, width, height) ?? { x: 0, y: 0, width: 1, height: 1 }
        : { x: 0, y: 0, width, height };
      const inMs = frame.durationMs <= MAX_DELAY;
      const delay = inMs ? frame.durationMs : Math.min(Math.round(frame.durationMs / 10), MAX_DELAY);
      const control = new Uint8Array(26);
      control.set(u32s(sequence++, rect.width, rect.height, rect.x, rect.y));
      new DataView(control.buffer).setUint16(20, delay);
      new DataView(control.buffer).setUint16(22, inMs ? MS_PER_SECOND : CENTISECONDS_PER_SECOND);
      control.set([DISPOSE_NONE, BLEND_SOURCE], 24);
      parts.push(chunk('fcTL', control));
      const data = await zlib(rows(frame, rect));
      // The first frame is also the picture that viewers without animation show.
      if (frames === 0) parts.push(chunk('IDAT', data));
      else {
        const numbered = new Uint8Array(4 + data.length);
        numbered.set(u32s(sequence++));
        numbered.set(data, 4);
        parts.push(chunk('fdAT', numbered));
      }
      ++frames;
      previous = frame;
    },
    // The whole file.
    async finish() {
      const header = new Uint8Array(13);
      header.set(u32s(width, height));
      header.set([depth, rgb ? COLOUR_TYPE_RGB : COLOUR_TYPE_PALETTE, 0, 0, 0], 8);
      const palette = new Uint8Array(3 * unique.length);
      unique.forEach((c, k) => palette.set([c >> 16, (c >> 8) & 255, c & 255], 3 * k));
      const head = [PNG_SIGNATURE, chunk('IHDR', header), chunk('acTL', u32s(frames, plays)), ...(rgb ? [] : [chunk('PLTE', palette)])];
      return new Uint8Array(await new Blob([...head, ...parts, chunk('IEND', new Uint8Array(0))]).arrayBuffer());
    },
  };
}
