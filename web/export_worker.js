// A worker of the page's animation exports: zr7's encoders run here, off the page's thread, so
// the page answers whatever a file costs. Each message is one job and gets one answer:
//   { module, container (a Blob), format, delay, aspect, palette: { entry, levels, asStored }, role, part, parts,
//     results }  ->  { progress: index, entries } (now and then), then { done, entries, bytes, damage } for
//   'whole' and 'write', { done, entries, results: [[frame, bytes]] } for 'code', or { error, damage }.
// 'code' codes only the frames k with k % parts == part; 'write' makes the file from every frame's
// result (the coding workers' results put together), coding nothing, so the bytes are one run's.
import createPlanoxExport from './planox_export.js';
import { copyIn, instantiate, text, words } from './wasm_record.js';

const FORMATS = ['gif', 'apng', 'webp'];
const ROLES = ['whole', 'code', 'write'];
const PROGRESS_MS = 100;

let instance = null;  // one instance a worker, kept from job to job

async function exporter(module) {
  instance ??= instantiate(createPlanoxExport, module);
  return instance;
}

async function run(job) {
  const m = await exporter(job.module);
  const bytes = new Uint8Array(await job.container.arrayBuffer());
  const at = copyIn(m, bytes);
  const colourAt = job.palette.levels ? copyIn(m, job.palette.levels) : 0;
  let handle, entries;
  try {
    const w = words(m, m._pe_animation_begin(at, bytes.length, FORMATS.indexOf(job.format), job.delay,
      job.aspect ? 1 : 0, job.palette.entry, colourAt, job.palette.asStored ? 1 : 0, ROLES.indexOf(job.role),
      job.part ?? 0, job.parts ?? 1));
    if (w[0] !== 0) return { error: text(m, 0) };
    [, handle, entries] = w;
  } finally {
    m._free(at);
    if (colourAt) m._free(colourAt);
  }
  try {
    for (const [frame, bytes] of job.results ?? []) {
      const given = copyIn(m, bytes);
      m._pe_animation_give(handle, frame, given, bytes.length);
      m._free(given);
    }
    let shown = performance.now();
    for (;;) {
      const [status, index] = words(m, m._pe_animation_step(handle, 1));
      if (status === 2) return { error: text(m, 0) };
      if (status === 1) break;
      if (performance.now() - shown >= PROGRESS_MS) {
        self.postMessage({ progress: index, entries });
        shown = performance.now();
      }
    }
    const [status, fileAt, size, damaged] = words(m, m._pe_animation_finish(handle));
    const damage = damaged ? { index: damaged, text: text(m, 1) } : null;
    if (status !== 0) return { error: text(m, 0), damage };
    if (job.role === 'code') {
      const w = words(m, m._pe_animation_results(handle));
      const results = [];
      for (let k = 0; k < w[0]; ++k) {
        const [frame, bytesAt, length] = w.slice(1 + 3 * k, 4 + 3 * k);
        results.push([frame, m.HEAPU8.slice(bytesAt, bytesAt + length)]);
      }
      return { done: true, entries, results };
    }
    return { done: true, entries, bytes: m.HEAPU8.slice(fileAt, fileAt + size), damage };
  } finally {
    m._pe_animation_release(handle);
  }
}

self.onmessage = async ({ data: job }) => {
  let answer;
  try {
    answer = await run(job);
  } catch (e) {
    answer = { error: e.message };
  }
  const buffers = [answer.bytes, ...(answer.results ?? []).map(([, b]) => b)].filter(Boolean).map((b) => b.buffer);
  self.postMessage(answer, buffers);
};
