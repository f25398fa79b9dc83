// The page: a viewer for containers and MAG files and a converter, on the planox module.
import * as planox from './planox.js';
import { indexedPng } from './png.js';
import { sjisToText } from './sjis.js';

window.planox = planox;

const $ = (id) => document.getElementById(id);
const canvas = $('screen');
const context = canvas.getContext('2d');

const SAMPLE_FILES = ['low.mag', 'high.mag', 'flat.mag', 'title.mag', 'title2.mag', 'sprite.mag', 'pal.rgb'];

const state = {
  library: new Map(),  // name -> bytes, every file opened
  view: null,          // { kind: 'container', name, bytes, info } or { kind: 'mag', names, result }
  position: 0,         // entry shown, 0 = the empty screen
  frame: null,         // { indices, palette } on the canvas
  timer: null,
};

const extension = (name) => name.slice(name.lastIndexOf('.') + 1).toLowerCase();
const isMag = (name) => extension(name) === 'mag';
const hex = (v, digits = 2) => '0x' + v.toString(16).toUpperCase().padStart(digits, '0');

function element(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'class') e.className = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (k === 'style') e.style.cssText = v;
    else e.setAttribute(k, v);
  }
  for (const c of children.flat()) if (c !== null && c !== undefined) e.append(c instanceof Node ? c : String(c));
  return e;
}

function setStatus(text, bad = false) {
  $('status').textContent = text;
  $('status').classList.toggle('bad', bad);
}

// ---- drawing ----

function draw(indices, palette) {
  const image = context.createImageData(640, 400);
  const rgba = new Uint32Array(image.data.buffer);
  const lookup = palette.map(([r, g, b]) => (255 << 24) | (b << 16) | (g << 8) | r);
  for (let i = 0; i < indices.length; ++i) rgba[i] = lookup[indices[i]];
  context.putImageData(image, 0, 0);
  state.frame = { indices, palette };
  $('hint').hidden = true;
}

function applyZoom() {
  const zoom = Number($('zoom').value);
  canvas.style.width = `${640 * zoom}px`;
  canvas.style.height = `${400 * zoom * ($('aspect').checked ? 2 : 1)}px`;
}

function swatches(palette) {
  return element('span', { class: 'swatches' },
    palette.map(([r, g, b], k) => element('i', { style: `background: rgb(${r},${g},${b})`, title: `colour ${k}` })));
}

// ---- colours ----

function paletteChoices() {
  const choices = [];
  if (state.view?.kind === 'container')
    for (const e of state.view.info.entries)
      if (e.palette) choices.push({ value: `entry:${e.index}`, label: `palette entry ${e.index} (${e.name.text})`, palette: e.index });
  for (const [name, bytes] of state.library) {
    if (isMag(name)) {
      const decoded = planox.decodeMag(bytes);
      if (decoded.header.header) choices.push({ value: `file:${name}`, label: `${name} header`, palette: decoded.palette });
    } else if (extension(name) === 'rgb') {
      const levels = new Uint8Array(48);
      levels.set(bytes.subarray(0, 48));
      choices.push({ value: `file:${name}`, label: name, palette: { levels } });
    }
  }
  return choices;
}

function refreshColours() {
  const select = $('colours');
  const kept = select.value;
  const choices = paletteChoices();
  select.replaceChildren(element('option', { value: '' }, 'automatic'),
    ...choices.map((c) => element('option', { value: c.value }, c.label)));
  select.value = choices.some((c) => c.value === kept) ? kept : '';
  state.choices = choices;
}

// The palette for render: the one picked, else (automatic) the container's rule, and for a
// container without palettes the first loaded MAG or .rgb file's.
function chosenPalette() {
  const picked = state.choices?.find((c) => c.value === $('colours').value);
  if (picked) return picked.palette;
  const hasOwn = state.view?.info.entries.some((e) => e.palette);
  if (hasOwn) return undefined;
  return state.choices?.find((c) => c.value.startsWith('file:'))?.palette;
}

// ---- containers ----

function showContainer(name, bytes) {
  stop();
  const info = planox.readContainer(bytes);
  state.view = { kind: 'container', name, bytes, info };
  refreshColours();
  const count = info.entries.length;
  $('slider').max = count;
  $('controls').classList.remove('mag');
  renderDetails();
  showEntry(count);
  setStatus(`${name}: ${count} entries`);
}

function showEntry(position) {
  const view = state.view;
  if (view?.kind !== 'container') return;
  const count = view.info.entries.length;
  state.position = Math.max(0, Math.min(count, position));
  $('slider').value = state.position;
  const faultBox = $('fault');
  if (view.info.fault?.kind === 'header') {
    faultBox.hidden = false;
    faultBox.textContent = view.info.fault.text;
    draw(new Uint8Array(640 * 400), Array.from({ length: 16 }, () => [0, 0, 0]));
    $('position').textContent = '–';
    return;
  }
  let frame;
  try {
    frame = planox.render(view.bytes, { entry: state.position, palette: chosenPalette() });
  } catch (e) {
    setStatus(e.message, true);
    return;
  }
  draw(frame.indices, frame.palette);
  // A damaged entry is shown where zr7 check reports it: on the way to it, the picture stops.
  const fault = frame.fault ?? (view.info.fault && state.position >= count ? view.info.fault : null);
  faultBox.hidden = !fault;
  faultBox.textContent = fault ? fault.text : '';
  $('position').textContent = `${state.position} / ${count}`;
  const entry = view.info.entries[state.position - 1];
  const source = frame.paletteSource;
  const colours = source.kind === 'grey' ? 'grey ramp' : source.kind === 'given' ? 'picked colours'
    : `palette entry ${source.entry}${source.kind === 'first' ? ' (the first; none in force yet)' : source.kind === 'in force' ? ' (in force)' : ''}`;
  $('caption').textContent = entry
    ? `entry ${entry.index}: ${entry.typeName} ${entry.name.text}${entry.box ? ` (${entry.box.x1}, ${entry.box.y1})-(${entry.box.x2}, ${entry.box.y2})` : ''} · colours: ${colours}`
    : `before the first entry · colours: ${colours}`;
  for (const row of document.querySelectorAll('#entries tbody tr'))
    row.classList.toggle('selected', Number(row.dataset.index) === state.position);
  document.querySelector('#entries tr.selected')?.scrollIntoView({ block: 'nearest' });
}

function boxText(b) {
  return b ? `(${b.x1}, ${b.y1})-(${b.x2}, ${b.y2})` : '';
}

function levelsText(levels) {
  const four = levels.every((v) => v <= 15);
  const parts = [];
  for (let k = 0; k < 48; k += 3)
    parts.push(four ? [...levels.subarray(k, k + 3)].map((v) => v.toString(16)).join('')
      : [...levels.subarray(k, k + 3)].map((v) => v.toString(16).padStart(2, '0')).join(''));
  return parts.join(' ');
}

function renderDetails() {
  const { name, info } = state.view;
  const images = info.entries.filter((e) => e.box).length;
  const verdict = info.fault ? element('span', { class: 'bad' }, info.fault.text)
    : `intact, ${info.entries.length} entries (${images} images, ${info.entries.length - images} palettes)`;
  const header = element('table', { class: 'facts' },
    element('tr', {}, element('th', {}, 'file'), element('td', {}, `${name}, ${info.size} bytes`)),
    element('tr', {}, element('th', {}, 'author'), element('td', { class: 'jp' }, info.author?.text ?? '')),
    element('tr', {}, element('th', {}, 'check'), element('td', {}, verdict)));
  const rows = info.entries.map((e) => {
    const palette = e.palette ? planox.render(state.view.bytes, { entry: e.index, palette: e.index }).palette : null;
    const damaged = info.fault?.kind === 'entry' && info.fault.index === e.index;
    return element('tr', { 'data-index': e.index, class: damaged ? 'damaged' : '', onclick: () => showEntry(e.index) },
      element('td', {}, e.index), element('td', {}, e.offset), element('td', {}, e.typeName), element('td', {}, e.size),
      ...(palette ? [element('td', { colspan: 2, title: levelsText(e.palette) }, swatches(palette))]
        : [element('td', {}, boxText(e.box)), element('td', {}, boxText(e.pixels))]),
      element('td', { class: 'jp' }, e.name.text, e.reference ? element('small', {}, ` ref ${e.reference.text}`) : null));
  });
  if (info.fault?.kind === 'entry' && info.fault.index > info.entries.length)
    rows.push(element('tr', { class: 'damaged' }, element('td', {}, info.fault.index), element('td', {}, info.fault.offset),
      element('td', { colspan: 5 }, info.fault.problem)));
  const table = element('table', { id: 'entries', class: 'entries' },
    element('thead', {}, element('tr', {}, ['#', 'offset', 'type', 'size', 'columns, lines', 'pixels', 'name'].map((h) => element('th', {}, h)))),
    element('tbody', {}, rows));
  $('details').replaceChildren(element('h2', {}, 'Container'), header, element('div', { class: 'entries-box' }, table));
}

// ---- MAG files ----

function showMag(names) {
  stop();
  const [first, second] = names.map((n) => state.library.get(n));
  const result = planox.decodeMag(first, second);
  state.view = { kind: 'mag', names, result };
  refreshColours();
  $('controls').classList.add('mag');
  $('fault').hidden = !result.refusal;
  $('fault').textContent = result.refusal ? `planox refuses this file: ${result.refusal}` : '';
  const picked = state.choices.find((c) => c.value === $('colours').value);
  const palette = Array.isArray(picked?.palette) ? picked.palette : result.palette;
  draw(result.indices, palette);
  $('position').textContent = '–';
  $('caption').textContent = names.length > 1
    ? `pair: ${names[0]} (colour bits 0 and 1) & ${names[1]} (bits 2 and 3), placed as planox loads it`
    : `${names[0]}, placed on the 640 × 400 screen as planox loads it`;
  $('details').replaceChildren(element('h2', {}, names.length > 1 ? 'MAG pair' : 'MAG file'),
    ...result.headers.map((h, k) => magFacts(names[k], h)));
  setStatus(`${names.join(' & ')}: ${result.refusal ? 'refused' : 'accepted'}`, !!result.refusal);
}

function magFacts(name, info) {
  const rows = [['file', `${name}, ${info.size} bytes`], ['signature', info.signature.text], ['machine', info.machine.text],
    ['user', info.user.text]];
  const h = info.header;
  if (h) {
    const mode = h.mode;
    const modeText = [mode & 1 ? '200 lines' : '400 lines', mode & 2 ? '8 colours' : '', mode & 4 ? 'digital 8 colours' : '',
      mode & 0x80 ? '256 colours' : '', mode & 0x86 ? '' : '16 colours'].filter(Boolean).join(', ');
    rows.push(['header at', `${h.at}${h.cutShort ? ' (cut short)' : ''}`], ['machine code', `${hex(h.machineCode)}, flags ${hex(h.flags)}`],
      ['screen mode', `${hex(mode)}: ${modeText}`], ['start', `(${h.start.x}, ${h.start.y})`], ['end', `(${h.end.x}, ${h.end.y})`],
      ['flag A', `offset ${h.flagA}`], ['flag B', `offset ${h.flagB}, size ${h.flagBSize}`], ['pixels', `offset ${h.pixels}, size ${h.pixelSize}`]);
  }
  const verdict = info.refusal ? `planox refuses this file: ${info.refusal}`
    : info.covers ? `planox accepts this file; on the screen it covers (${info.covers.x1}, ${info.covers.y1})-(${info.covers.x2}, ${info.covers.y2})`
    : 'planox accepts this file; none of it lies on the 640 x 400 screen';
  rows.push(['verdict', verdict]);
  const table = element('table', { class: 'facts' }, rows.map(([k, v]) =>
    element('tr', {}, element('th', {}, k), element('td', { class: k === 'verdict' && info.refusal ? 'bad' : 'jp' }, v))));
  if (h?.palette) {
    const colours = [];
    for (let k = 0; k < 16; ++k) colours.push([h.palette[3 * k + 1], h.palette[3 * k], h.palette[3 * k + 2]].map((v) => (v >> 4) * 17));
    table.append(element('tr', {}, element('th', {}, 'palette'), element('td', {}, swatches(colours))));
  }
  return element('div', { class: 'mag-info' }, table,
    info.comment.bytes.length ? element('blockquote', { class: 'comment jp' }, info.comment.text) : null);
}

// A planox MAG argument: "a&b" or "a+b" is a pair, ".mag" is added to a name without extension.
function magNames(argument) {
  return argument.split(/[&+]/).slice(0, 2).map((n) => n.trim()).filter(Boolean)
    .map((n) => (/\.[^./\\]*$/.test(n) ? n : `${n}.mag`));
}

// ---- files ----

function renderSources() {
  $('sources-box').hidden = state.library.size === 0;
  $('sources').replaceChildren(...[...state.library.keys()].map((name) =>
    element('li', {}, element('button', { type: 'button', class: 'link', onclick: () => openName(name) }, name),
      element('small', {}, ` ${state.library.get(name).length} bytes`))));
}

function openName(name) {
  const kind = extension(name);
  if (kind === 'zr7') showContainer(name, state.library.get(name));
  else if (kind === 'mag') showMag([name]);
  else if (kind === 'rgb') { refreshColours(); $('colours').value = `file:${name}`; redraw(); }
}

async function openFiles(fileList) {
  const files = [...fileList];
  for (const f of files) state.library.set(f.name, new Uint8Array(await f.arrayBuffer()));
  renderSources();
  const names = files.map((f) => f.name);
  const containers = names.filter((n) => extension(n) === 'zr7');
  const mags = names.filter(isMag);
  if (containers.length) showContainer(containers.at(-1), state.library.get(containers.at(-1)));
  else if (mags.length === 2) showMag(mags);
  else if (mags.length) showMag([mags[0]]);
  else if (names.length) openName(names[0]);
}

function redraw() {
  if (state.view?.kind === 'container') showEntry(state.position);
  else if (state.view?.kind === 'mag') showMag(state.view.names);
}

// ---- playing ----

function stop() {
  clearInterval(state.timer);
  state.timer = null;
  $('play').textContent = 'Play';
}

function togglePlay() {
  if (state.timer) return stop();
  if (state.view?.kind !== 'container') return;
  const count = state.view.info.entries.length;
  if (state.position >= count) showEntry(0);
  $('play').textContent = 'Pause';
  state.timer = setInterval(() => showEntry(state.position >= count ? 0 : state.position + 1), Number($('delay').value) || 250);
}

// ---- export ----

async function exportPng() {
  if (!state.frame) return;
  const png = await indexedPng(state.frame.indices, 640, 400, state.frame.palette);
  const base = state.view.kind === 'container' ? `${state.view.name.replace(/\.zr7$/i, '')}-entry${state.position}` : state.view.names[0].replace(/\.mag$/i, '');
  download(new Blob([png], { type: 'image/png' }), `${base}.png`);
}

function download(blob, name) {
  const a = element('a', { href: URL.createObjectURL(blob), download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

// ---- converting ----

const convert = { files: new Map() };

function renderConvertList() {
  $('convert-list').replaceChildren(...[...convert.files.keys()].map((name) =>
    element('li', {}, name, element('small', {}, ` ${convert.files.get(name).length} bytes `),
      element('button', { type: 'button', class: 'link', title: 'remove', onclick: () => { convert.files.delete(name); renderConvertList(); } }, '×'))));
}

async function fetchBytes(path) {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`${path}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

async function loadSamples() {
  for (const name of SAMPLE_FILES) convert.files.set(name, await fetchBytes(`samples/${name}`));
  $('convert-jobs').value = new TextDecoder().decode(await fetchBytes('samples/demo.rsp'));
  $('convert-container').value = 'demo.zr7';
  $('convert-author').value = 'PLANOX demo';
  renderConvertList();
}

const consoleText = (bytes) => sjisToText(bytes).replace(/\r\n/g, '\n');

async function runConvert() {
  const container = $('convert-container').value.trim() || 'out.zr7';
  const files = Object.fromEntries(convert.files);
  const jobs = 'jobs.rsp' in files ? '.planox-jobs.rsp' : 'jobs.rsp';
  files[jobs] = new TextEncoder().encode($('convert-jobs').value);
  setStatus('planox is running…');
  const started = performance.now();
  let result;
  try {
    result = await planox.run([container, `@${jobs}`], files, { author: $('convert-author').value });
  } catch (e) {
    setStatus(e.message, true);
    return;
  }
  const ms = performance.now() - started;
  $('convert-console').replaceChildren(element('span', {}, consoleText(result.stdout)),
    element('span', { class: 'bad' }, consoleText(result.stderr)));
  const name = Object.keys(result.files).find((n) => n.toLowerCase() === container.toLowerCase() || n.toLowerCase() === `${container.toLowerCase()}.zr7`);
  const bytes = name ? result.files[name] : null;
  $('convert-result').replaceChildren(`exit status ${result.status} in ${ms.toFixed(0)} ms`,
    bytes ? element('span', {}, ' · ',
      element('button', { type: 'button', onclick: () => download(new Blob([bytes]), name) }, `Download ${name} (${bytes.length} bytes)`), ' ',
      element('button', { type: 'button', onclick: () => { state.library.set(name, bytes); renderSources(); selectTab('view'); showContainer(name, bytes); } }, 'View it'))
      : ' · no container was made');
  setStatus(`planox: exit status ${result.status}`, result.status !== 0);
  return { result, name, bytes };
}

async function showDemo() {
  await loadSamples();
  const made = await runConvert();
  if (!made?.bytes) return;
  for (const name of SAMPLE_FILES) state.library.set(name, convert.files.get(name));
  state.library.set(made.name, made.bytes);
  renderSources();
  selectTab('view');
  showContainer(made.name, made.bytes);
}

// ---- wiring ----

function selectTab(tab) {
  for (const b of document.querySelectorAll('.tab')) b.setAttribute('aria-selected', String(b.dataset.tab === tab));
  $('view').hidden = tab !== 'view';
  $('convert').hidden = tab !== 'convert';
}

function wire() {
  for (const b of document.querySelectorAll('.tab')) b.addEventListener('click', () => selectTab(b.dataset.tab));
  $('files').addEventListener('change', (e) => openFiles(e.target.files));
  $('convert-files').addEventListener('change', async (e) => {
    for (const f of e.target.files) convert.files.set(f.name, new Uint8Array(await f.arrayBuffer()));
    const zr7 = [...e.target.files].find((f) => extension(f.name) === 'zr7');
    if (zr7) $('convert-container').value = zr7.name;
    renderConvertList();
  });
  $('convert-samples').addEventListener('click', loadSamples);
  $('convert-run').addEventListener('click', runConvert);
  $('demo').addEventListener('click', showDemo);
  $('prev').addEventListener('click', () => showEntry(state.position - 1));
  $('next').addEventListener('click', () => showEntry(state.position + 1));
  $('slider').addEventListener('input', (e) => showEntry(Number(e.target.value)));
  $('play').addEventListener('click', togglePlay);
  $('delay').addEventListener('change', () => { if (state.timer) { stop(); togglePlay(); } });
  $('zoom').addEventListener('change', applyZoom);
  $('aspect').addEventListener('change', applyZoom);
  $('colours').addEventListener('change', redraw);
  $('export').addEventListener('click', exportPng);
  $('pair-form').addEventListener('submit', (e) => {
    e.preventDefault();
    const names = magNames($('pair-name').value);
    const missing = names.filter((n) => !state.library.has(n));
    if (missing.length) setStatus(`not loaded: ${missing.join(', ')}`, true);
    else if (names.length) showMag(names);
  });
  window.addEventListener('dragover', (e) => { e.preventDefault(); $('drop').classList.add('over'); });
  window.addEventListener('dragleave', () => $('drop').classList.remove('over'));
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    $('drop').classList.remove('over');
    if (e.dataTransfer.files.length) openFiles(e.dataTransfer.files);
  });
  document.addEventListener('keydown', (e) => {
    if (e.target.closest('input, textarea, select') && e.target.type !== 'range') return;
    const keys = {
      ArrowLeft: () => showEntry(state.position - 1), ArrowRight: () => showEntry(state.position + 1),
      Home: () => showEntry(0), End: () => showEntry(Infinity), ' ': togglePlay,
      '+': () => { $('zoom').value = String(Math.min(4, Number($('zoom').value) + 1)); applyZoom(); },
      '-': () => { $('zoom').value = String(Math.max(1, Number($('zoom').value) - 1)); applyZoom(); },
    };
    if (keys[e.key] && !$('view').hidden) { e.preventDefault(); keys[e.key](); }
  });
  applyZoom();
}

wire();
planox.ready.then(() => {
  setStatus('ready');
  document.body.dataset.ready = 'true';
  if (new URLSearchParams(location.search).has('demo')) showDemo();
}, (e) => setStatus(`the converter did not load: ${e.message}`, true));
