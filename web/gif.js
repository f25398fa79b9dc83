// Animated GIF of 640 x 400 frames in 16 colours each, with the frames and times zr7 animate
// gives: sixteen colours fit a colour table exactly, so nothing is quantized. The first frame's
// colours are the file's table; a frame whose colours differ carries its own. Each frame after
// the first is the rectangle that changed, drawn over the one before. Times are hundredths of a
// second, rounded so that every frame ends where its exact end rounds to.
import { changedRect } from './apng.js';

const MIN_CODE_SIZE = 4;         // 16 colours
const MAX_CODES = 4096;          // codes are at most 12 bits
const TABLE_SIZE_FIELD = 3;      // 2^(3 + 1) = 16 entries
const DISPOSE_DO_NOT = 1 << 2;   // the next frame draws over this one
const MAX_DELAY = 0xffff;        // hundredths of a second one frame can say
const MS_PER_TICK = 10;

// The pixels' indices coded as GIF's variable-width LZW.
function lzw(indices) {
  const clear = 1 << MIN_CODE_SIZE, end = clear + 1;
  const out = [];
  let bits = 0, count = 0, size = MIN_CODE_SIZE + 1, next = end + 1;
  let table = new Map();
  const emit = (code) => {
    bits |= code << count;
    count += size;
    while (count >= 8) { out.push(bits & 0xff); bits >>>= 8; count -= 8; }
    // A code about to be given out that no longer fits widens the codes that follow.
    if (next > (1 << size) - 1 && size < 12) ++size;
  };
  emit(clear);
  let prefix = indices[0];
  for (let i = 1; i < indices.length; ++i) {
    const key = (prefix << 8) | indices[i];
    const code = table.get(key);
    if (code !== undefined) { prefix = code; continue; }
    emit(prefix);
    if (next < MAX_CODES) table.set(key, next++);
    else {
      emit(clear);
      table = new Map();
      next = end + 1;
      size = MIN_CODE_SIZE + 1;
    }
    prefix = indices[i];
  }
  emit(prefix);
  emit(end);
  if (count > 0) out.push(bits & 0xff);
  // Sub-blocks of at most 255 bytes, ended by an empty one.
  const blocks = [MIN_CODE_SIZE];
  for (let at = 0; at < out.length; at += 255) {
    const piece = out.slice(at, at + 255);
    blocks.push(piece.length, ...piece);
  }
  blocks.push(0);
  return Uint8Array.from(blocks);
}

const u16 = (v) => [v & 0xff, v >> 8];
const table = (palette) => palette.flatMap((c) => [...c]);
const samePalette = (a, b) => a.every((c, k) => c[0] === b[k][0] && c[1] === b[k][1] && c[2] === b[k][2]);

// Frames are added in order, each { indices, palette, durationMs } already merged with the
// ones that look alike.
export function gifWriter({ width, height, plays = 0 }) {
  const parts = [];
  let previous = null, global = null, elapsedMs = 0;

  const ticksFor = (durationMs) => {
    const start = Math.floor((elapsedMs + MS_PER_TICK / 2) / MS_PER_TICK);
    elapsedMs += durationMs;
    return Math.floor((elapsedMs + MS_PER_TICK / 2) / MS_PER_TICK) - start;
  };

  function image(frame, rect, centiseconds) {
    const own = !samePalette(frame.palette, global);
    const pixels = new Uint8Array(rect.width * rect.height);
    for (let y = 0; y < rect.height; ++y)
      pixels.set(frame.indices.subarray((rect.y + y) * width + rect.x, (rect.y + y) * width + rect.x + rect.width), y * rect.width);
    parts.push(Uint8Array.from([0x21, 0xf9, 4, DISPOSE_DO_NOT, ...u16(centiseconds), 0, 0]));
    parts.push(Uint8Array.from([0x2c, ...u16(rect.x), ...u16(rect.y), ...u16(rect.width), ...u16(rect.height),
      own ? 0x80 | TABLE_SIZE_FIELD : 0, ...(own ? table(frame.palette) : [])]));
    parts.push(lzw(pixels));
  }

  return {
    add(frame) {
      if (!global) {
        global = frame.palette;
        parts.push(new TextEncoder().encode('GIF89a'),
          Uint8Array.from([...u16(width), ...u16(height), 0x80 | (TABLE_SIZE_FIELD << 4) | TABLE_SIZE_FIELD, 0, 0, ...table(global)]),
          Uint8Array.from([0x21, 0xff, 11, ...new TextEncoder().encode('NETSCAPE2.0'), 3, 1, ...u16(plays), 0]));
      }
      let rect = previous ? changedRect(previous, frame, width, height) : { x: 0, y: 0, width, height };
      // A frame must hold a pixel; one that changes nothing restates the top-left one.
      rect ??= { x: 0, y: 0, width: 1, height: 1 };
      let centiseconds = ticksFor(frame.durationMs);
      // Longer than one delay can say: the rest is spent on frames that change nothing.
      do {
        const now = Math.min(centiseconds, MAX_DELAY);
        image(frame, rect, now);
        centiseconds -= now;
        rect = { x: 0, y: 0, width: 1, height: 1 };
      } while (centiseconds > 0);
      previous = frame;
    },
    // The whole file.
    async finish() {
      return new Uint8Array(await new Blob([...parts, Uint8Array.from([0x3b])]).arrayBuffer());
    },
  };
}
