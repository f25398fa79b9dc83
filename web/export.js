// "Export PNG" and "Export animation": the files zr7 render and zr7 animate write, made by their
// own encoders in the page's second wasm.
import * as planox from './planox.js';
import { chosenPalette } from './colours.js';
import { download } from './dom.js';
import { $, count, delayMs, endExport, setStatus, state } from './page_state.js';
import { stop } from './playback.js';

const FORMATS = {
  apng: { extension: 'png', type: 'image/apng' },
  gif: { extension: 'gif', type: 'image/gif' },
  webp: { extension: 'webp', type: 'image/webp' },
};

function baseName() {
  return state.view.kind === 'container' ? `${state.view.name.replace(/\.zr7$/i, '')}-entry${state.position}`
    : state.view.names.map((n) => n.replace(/\.(mag|mki)$/i, '')).join('&');
}

// What the canvas shows, as zr7 render writes it (--aspect when the aspect is ticked).
export async function exportPng() {
  if (!state.frame || state.frame.refused) return;
  const name = `${baseName()}.png`;
  try {
    const png = await planox.encodePng(state.frame, { aspect: $('aspect').checked });
    download(new Blob([png], { type: 'image/png' }), name);
  } catch (e) {
    setStatus(`${name}: ${e.message}`, true);
  }
}

// The entries as zr7 animate --delay MS [--aspect] writes them, in the colours picked if any:
// frame k the screen after entry k, frames that look alike one, a damaged entry ending them. The
// work runs in workers, the status line saying how far it is; opening another file stops them.
export async function exportAnimation() {
  const view = state.view;
  if (view?.kind !== 'container' || view.info.fault?.kind === 'header') return;
  stop();
  endExport();
  const controller = new AbortController();
  state.exporting = controller;
  const wanted = () => state.exporting === controller;
  const format = FORMATS[$('animation-format').value];
  const button = $('export-animation');
  button.disabled = true;
  setStatus('animation: starting…');
  const progress = ({ index, entries, writing }) => {
    if (wanted()) setStatus(writing ? 'animation: writing the file…' : `animation: entry ${count(index)} of ${count(entries)}…`);
  };
  try {
    const { bytes, damage, entries } = await planox.animation(view.bytes, {
      format: $('animation-format').value, delay: delayMs(), aspect: $('aspect').checked, palette: chosenPalette(),
      progress, signal: controller.signal,
    });
    if (!wanted()) return;
    download(new Blob([bytes], { type: format.type }), `${view.name.replace(/\.zr7$/i, '')}-animation.${format.extension}`);
    const last = damage ? damage.index - 1 : entries;
    const stopped = damage ? `, stopping before the damaged entry ${damage.index}` : '';
    setStatus(`animation of entries 1–${count(last)}${stopped}: ${count(bytes.length)} bytes`, !!damage);
  } catch (e) {
    if (wanted()) setStatus(`${view.name}: ${e.message}`, true);
  } finally {
    if (wanted()) {
      state.exporting = null;
      button.disabled = false;
    }
  }
}
