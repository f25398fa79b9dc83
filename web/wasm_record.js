// Calls into either wasm module: bytes copied in, and the record of 32-bit words and the texts a
// call leaves behind read back out (each C function says what its words mean).

// An instance of an emscripten module (`create`) on a WebAssembly.Module compiled once; its
// console output goes nowhere unless `options` says otherwise.
export function instantiate(create, wasm, options = {}) {
  return create({
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(wasm, imports).then((instance) => done(instance, wasm));
      return {};
    },
    print() {},
    printErr() {},
    ...options,
  });
}

export function copyIn(m, bytes) {
  const at = m._malloc(Math.max(bytes.length, 1));
  m.HEAPU8.set(bytes, at);
  return at;
}

export function words(m, at) {
  const first = at >>> 2;
  return Array.from(m.HEAPU32.subarray(first + 1, first + 1 + m.HEAPU32[first]));
}

export function text(m, index) {
  const at = (m._pw_text ?? m._pe_text)(index);
  const end = m.HEAPU8.indexOf(0, at);
  return new TextDecoder().decode(m.HEAPU8.subarray(at, end));
}
