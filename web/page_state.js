// What the panels share: the page's state, its status line and caption, and a few small helpers.
export const $ = (id) => document.getElementById(id);

export const WIDTH = 640, HEIGHT = 400;
export const KINDS = ['zr7', 'mag', 'mki', 'rgb'];

export const state = {
  library: new Map(),  // name -> bytes, every file opened
  decoded: new Map(),  // name -> decodeMag result, each MAG file decoded once
  view: null,          // { kind: 'container', name, bytes, info, runs, table, player } or { kind: 'mag', names, result }
  position: 0,         // entry shown, 0 = the empty screen
  frame: null,         // { indices, palette, refused } as rendered, before the aspect
  timer: null,
  opening: 0,          // the latest container being opened; an older one gives way
  exporting: null,     // the export under way, its AbortController; opening a file stops it
  containerAspect: false,
  choices: [],
};

export const extension = (name) => name.slice(name.lastIndexOf('.') + 1).toLowerCase();
// An older MAKI picture (.mki) is shown as a MAG file is; planox refuses it.
export const isMag = (name) => ['mag', 'mki'].includes(extension(name));
export const hex = (v, digits = 2) => '0x' + v.toString(16).toUpperCase().padStart(digits, '0');
export const count = (n) => n.toLocaleString('en');

// Stops the export under way, if any: its workers end and nothing of it shows.
export function endExport() {
  state.exporting?.abort();
  state.exporting = null;
}

export function setStatus(text, bad = false) {
  $('status').textContent = text;
  $('status').classList.toggle('bad', bad);
}

// The caption says what the screen shows; it is a live region, read out after each step but
// not frame after frame while playing.
// `parts`: strings and elements (a name in Japanese is one, marked as such).
export function setCaption(...parts) {
  $('caption').replaceChildren(...parts);
  $('screen').setAttribute('aria-label', $('caption').textContent || 'Empty screen');
}

export function showFault(text) {
  $('fault').hidden = !text;
  $('fault').textContent = text ?? '';
}

// The shortest delay the page plays and exports, and the longest; the field keeps to them.
export const DELAY_MS = { min: 20, max: 5000, fallback: 250 };

export function delayMs() {
  const field = $('delay');
  const typed = Math.round(Number(field.value));
  const ms = Number.isFinite(typed) && field.value !== '' ? Math.min(DELAY_MS.max, Math.max(DELAY_MS.min, typed)) : DELAY_MS.fallback;
  if (field.value !== String(ms)) field.value = String(ms);
  return ms;
}

export function selectTab(tab) {
  for (const b of document.querySelectorAll('.tab')) {
    const on = b.dataset.tab === tab;
    b.setAttribute('aria-selected', String(on));
    b.tabIndex = on ? 0 : -1;
  }
  $('view').hidden = tab !== 'view';
  $('convert').hidden = tab !== 'convert';
}
