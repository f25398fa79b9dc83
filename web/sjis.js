// Shift-JIS, the encoding of every text in MAG files and containers, through the browser's own
// decoder; the encoder is that decoder's table turned round, built on first use.
const decoder = new TextDecoder('shift_jis');

export function sjisToText(bytes) {
  return decoder.decode(bytes);
}

// The bytes of a zero-padded field before its first zero byte.
export function fieldBytes(field) {
  const end = field.indexOf(0);
  return end < 0 ? field : field.subarray(0, end);
}

export function fieldText(field) {
  const bytes = fieldBytes(field);
  return { bytes: bytes.slice(), text: sjisToText(bytes) };
}

let encodeTable = null;

function isLead(b) {
  return (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc);
}

function buildEncodeTable() {
  const table = new Map();
  const strict = new TextDecoder('shift_jis', { fatal: true });
  const one = (bytes) => {
    try {
      const text = strict.decode(Uint8Array.from(bytes));
      if (text.length && !table.has(text)) table.set(text, bytes);
    } catch { /* not a character */ }
  };
  for (let b = 0; b < 0x100; ++b) if (!isLead(b)) one([b]);
  for (let lead = 0x81; lead <= 0xfc; ++lead) {
    if (!isLead(lead)) continue;
    for (let trail = 0x40; trail <= 0xfc; ++trail) if (trail !== 0x7f) one([lead, trail]);
  }
  return table;
}

// Throws when a character has no Shift-JIS code.
export function textToSjis(text) {
  const out = [];
  for (const ch of text) {
    const code = ch.codePointAt(0);
    if (code < 0x80) { out.push(code); continue; }
    encodeTable ??= buildEncodeTable();
    const bytes = encodeTable.get(ch);
    if (!bytes) throw new Error(`"${ch}" cannot be written in Shift-JIS`);
    out.push(...bytes);
  }
  return Uint8Array.from(out);
}
