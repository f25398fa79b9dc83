// Compiles docs/*.ksy with the Kaitai Struct compiler into JavaScript parsers and loads them.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import YAML from 'yaml';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const compiler = require('kaitai-struct-compiler');
export const KaitaiStream = require('kaitai-struct/KaitaiStream');

// The parser class of docs/NAME.ksy. The generated module is written next to this file (in
// generated/, not kept) so that it finds the runtime in node_modules.
export async function loadParser(name) {
  const ksy = YAML.parse(fs.readFileSync(path.join(here, '..', `${name}.ksy`), 'utf8'));
  const files = await compiler.compile('javascript', ksy, null, false);
  const out = path.join(here, 'generated');
  fs.mkdirSync(out, { recursive: true });
  let main = null;
  for (const [file, code] of Object.entries(files)) {
    const target = path.join(out, file.replace(/\.js$/, '.cjs'));
    fs.writeFileSync(target, code);
    if (file.toLowerCase() === `${name}.js`) main = target;
  }
  const module = require(main);
  return Object.values(module)[0];
}

export function parse(Parser, bytes) {
  return new Parser(new KaitaiStream(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength)));
}
