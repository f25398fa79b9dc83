// A container on the View panel: its facts and entries, the screen after the selected entry, a
// zero-byte tail and the damage zr7 check finds.
import * as planox from './planox.js';
import { chosenPalette, refreshColours } from './colours.js';
import { element, fileText, painted, yielded } from './dom.js';
import { entriesTable } from './entries_table.js';
import { $, count, endExport, setCaption, setStatus, showFault, state } from './page_state.js';
import { stop } from './playback.js';
import { blank, draw } from './screen.js';

const PALETTE_ENTRY_BYTES = 65;
const SLICE_ENTRIES = 4000;    // entries looked at between two paints while a container opens
const CHECK_MS = 30;           // replay between two yields while a container is checked

// What is shown; a container's copy in the wasm goes with it, and an export under way gives way.
export function setView(view) {
  state.view?.player?.release();
  state.view = view;
  endExport();
}

// Checks every entry of the player's container, a piece of about CHECK_MS at a time (a piece
// grows or shrinks with what the last one cost: a screen may take a millisecond, a palette
// entry nothing); false when another file is opened meanwhile.
async function checked(player, stillWanted) {
  let piece = 16, reached = 0;
  for (;;) {
    const started = performance.now();
    if (player.check(piece)) return true;
    reached += piece;
    const took = performance.now() - started;
    piece = Math.max(1, Math.min(4 * piece, Math.round(piece * CHECK_MS / Math.max(took, 1))));
    setStatus(`checking ${count(Math.min(reached, player.entries))} of ${count(player.entries)} entries…`);
    await yielded();
    if (!stillWanted()) return false;
  }
}

// Runs of whole palette entries that are nothing but zero bytes: what a power loss or a cut
// copy leaves where an append was going on. No palette job writes one (a source has a name).
async function zeroRuns(info, bytes, stillWanted) {
  const runs = [];
  let run = null;
  for (let i = 0; i < info.entries.length; ++i) {
    if (i % SLICE_ENTRIES === 0 && i) {
      setStatus(`checking ${count(i)} of ${count(info.entries.length)} entries…`);
      await painted();
      if (!stillWanted()) return null;
    }
    const e = info.entries[i];
    const zero = e.palette && bytes.subarray(e.offset, e.offset + PALETTE_ENTRY_BYTES).every((b) => b === 0);
    if (!zero) { run = null; continue; }
    if (run) run.last = e.index;
    else runs.push(run = { first: e.index, last: e.index, offset: e.offset });
  }
  return runs;
}

// A file name as a shell line takes it: quoted unless it is made of characters no shell reads.
export const shellWord = (name) => (/^[\w.,+@%/-]+$/.test(name) ? name : `'${name.replace(/'/g, "'\\''")}'`);

function tailNote(name, info, runs) {
  return runs.map((r) => {
    const entries = r.last - r.first + 1;
    const where = `Entries ${count(r.first)}–${count(r.last)} (${count(entries)} palette entr${entries === 1 ? 'y' : 'ies'}, from offset ${count(r.offset)})`;
    return r.last === info.entries.length
      ? `${where} are zero bytes: probably an unfinished tail, the zeros a power loss or a cut copy leaves at the end of a file. They read as black palettes; \`truncate -s ${r.offset} ${shellWord(name)}\` cuts them off.`
      : `${where} are zero bytes, probably left by an append that did not finish; they read as black palettes.`;
  }).join(' ');
}

export async function showContainer(name, bytes) {
  stop();
  const opening = ++state.opening;
  endExport();
  const stillWanted = () => state.opening === opening;
  setStatus(`reading ${name}…`);
  await painted();
  if (!stillWanted()) return;
  // One walk and one replay: the player's own, checking every entry as zr7 check does, in pieces
  // with the page answering between them.
  const player = planox.player(bytes, { checkLater: true });
  const info = player.container;
  const runs = await checked(player, stillWanted) && await zeroRuns(info, bytes, stillWanted);
  if (!runs) {
    player.release();
    return;
  }
  const zero = new Set();
  for (const r of runs) for (let i = r.first; i <= r.last; ++i) zero.add(i);
  const rows = info.entries.map((entry) => ({
    entry, zero: zero.has(entry.index), damaged: info.fault?.kind === 'entry' && info.fault.index === entry.index,
  }));
  if (info.fault?.kind === 'entry' && info.fault.index > info.entries.length) rows.push({ fault: info.fault });
  const table = entriesTable(rows, { colours: planox.paletteColours, onPick: (index) => showEntry(index) });
  setView({ kind: 'container', name, bytes, info, runs, table, player });
  refreshColours();
  $('aspect').checked = state.containerAspect;
  $('slider').max = info.entries.length;
  $('controls').classList.remove('mag');
  $('export-animation').disabled = info.fault?.kind === 'header' || info.entries.length === 0;
  $('tail-note').hidden = runs.length === 0;
  $('tail-note').textContent = tailNote(name, info, runs);
  renderDetails(table);
  showEntry(info.entries.length);
  if (info.fault?.kind === 'header') setStatus(`${name}: not a ZR7 container: ${info.fault.problem}`, true);
  else setStatus(`${name}: ${count(info.entries.length)} entries${runs.length ? ', ending in zero bytes' : ''}`, !!info.fault);
}

// The player replays forward cheaply but starts over for a step back; the screens shown last are
// kept, so going back over them (and forward again) costs nothing.
const RECENT_FRAMES = 32;

function recentFrame(view, entry, palette) {
  view.recent ??= new Map();
  const key = `${entry} ${JSON.stringify(palette ?? null, (k, v) => (ArrayBuffer.isView(v) ? [...v] : v))}`;
  let frame = view.recent.get(key);
  if (frame) view.recent.delete(key);
  else frame = view.player.render({ entry, palette });
  view.recent.set(key, frame);
  if (view.recent.size > RECENT_FRAMES) view.recent.delete(view.recent.keys().next().value);
  return frame;
}

function coloursText(source) {
  if (source.kind === 'grey') return 'grey ramp';
  if (source.kind === 'given') return 'picked colours';
  const how = source.kind === 'first' ? ' (the first; none in force yet)' : source.kind === 'in force' ? ' (in force)' : '';
  return `palette entry ${source.entry}${how}`;
}

export function showEntry(position) {
  const view = state.view;
  if (view?.kind !== 'container') return;
  const { info, name } = view;
  const entries = info.entries.length;
  state.position = Math.max(0, Math.min(entries, position));
  $('slider').value = state.position;
  if (info.fault?.kind === 'header') {
    showFault(info.fault.text);
    blank();
    $('position').textContent = '–';
    setCaption(`${name}: not a container planox can read`);
    return;
  }
  let frame;
  try {
    frame = recentFrame(view, state.position, chosenPalette());
  } catch (e) {
    setStatus(e.message, true);
    return;
  }
  draw(frame.indices, frame.palette);
  // A damaged entry is shown where zr7 check reports it: from it on, the picture stops before it.
  const fault = info.fault && state.position >= Math.min(info.fault.index, entries) ? info.fault : null;
  showFault(fault?.text);
  $('position').textContent = `${state.position} / ${entries}`;
  const entry = info.entries[state.position - 1];
  const box = entry?.box ? `(${entry.box.x1}, ${entry.box.y1})-(${entry.box.x2}, ${entry.box.y2})` : '';
  const colours = ` · colours: ${coloursText(frame.paletteSource)}`;
  if (!entry) setCaption(`${name}, before the first entry${colours}`);
  else {
    // Only the parts there are, one blank between them: an unnamed palette has no name.
    const parts = [entry.typeName, fileText(entry.name.text), box].filter((p) => p !== '');
    setCaption(`${name}, entry ${entry.index} of ${entries}: `, ...parts.flatMap((p, k) => (k ? [' ', p] : [p])), colours);
  }
  view.table.select(state.position);
}

function renderDetails(table) {
  const { name, info } = state.view;
  const images = info.entries.filter((e) => e.box).length;
  const verdict = info.fault ? element('span', { class: 'bad' }, info.fault.text)
    : `intact, ${count(info.entries.length)} entries (${count(images)} images, ${count(info.entries.length - images)} palettes)`;
  const header = element('table', { class: 'facts' },
    element('tr', {}, element('th', {}, 'file'), element('td', {}, `${name}, ${count(info.size)} bytes`)),
    element('tr', {}, element('th', {}, 'author'), element('td', {}, fileText(info.author?.text ?? ''))),
    element('tr', {}, element('th', {}, 'check'), element('td', {}, verdict)));
  $('details').replaceChildren(element('h2', {}, 'Container'), header, table.element);
  table.fit();
}
