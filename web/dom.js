// Building the page's elements: element('tr', { class: 'x' }, children...).
export function element(tag, props = {}, ...children) {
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

// A text from a file's Shift-JIS field: marked as Japanese when it holds more than ASCII, so a
// screen reader reads it in a Japanese voice and the browser picks a Japanese face.
export const languageOf = (text) => (/[^\x00-\x7f]/.test(text) ? { lang: 'ja' } : {});

export function fileText(text) {
  return languageOf(text).lang ? element('span', { lang: 'ja' }, text) : text;
}

// Resolves after the browser has painted, so a status line shows before long work.
export function painted() {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

// Resolves once the page has handled what waits (input, a paint that is due), without waiting
// for the next frame as painted() does.
export function yielded() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}

// Offers `blob` for download as `name`.
export function download(blob, name) {
  const a = element('a', { href: URL.createObjectURL(blob), download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}
