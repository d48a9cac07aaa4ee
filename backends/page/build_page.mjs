// Puts the page together from what emscripten built, for build/web/:
//   node build_page.mjs SOURCE_DIR PROGRAM_JS PROGRAM_WASM ICON_DIR OUT_DIR GIF_JS GIF_WASM
// - index.html: SOURCE_DIR/index.html with the program in it, so that the page needs
//   nothing more than itself (it also runs from a file, where a browser fetches nothing);
// - gif.js: the GIF maker (SOURCE_DIR/gif_worker.js with the program built for it), which
//   the page loads only when its GIF button is first used, with giflib's notice;
// - stickwalk.webmanifest and icons/ (ICON_DIR/NxN/apps/stickwalk.png, the desktop's
//   icons) for installing it as an app;
// - sw.js, the service worker that keeps the page for use with no network, named with the
//   build's own version so that a new build replaces the kept one;
// - FILE.gz and FILE.br beside every file but the icons, for a server to send instead.
// Each file is written beside its name and renamed into place when complete.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const [source, programJs, programWasm, iconDir, out, gifJs, gifWasm] = process.argv.slice(2);
if (!gifWasm) {
  console.error('usage: node build_page.mjs SOURCE_DIR PROGRAM_JS PROGRAM_WASM ICON_DIR OUT_DIR ' +
    'GIF_JS GIF_WASM');
  process.exit(2);
}

const written = [];
function write(name, data) {
  const path = join(out, name);
  const temporary = `${path}.part`;
  writeFileSync(temporary, data);
  renameSync(temporary, path);
  written.push(name);
}

// The WebAssembly as a JavaScript template literal of one character a byte: the byte
// plus one (most bytes are zeros, and a zero may not stand in a page's script), with the
// characters a template literal or the HTML parser would take for something else
// escaped. A compressor sees bytes almost as in the .wasm; base64 would cost a third more.
function wasmLiteral(bytes) {
  const escaped = new Set(['\\', '`', '$', '\r', '<', '\0']);
  let text = '';
  for (const b of bytes) {
    const c = String.fromCharCode((b + 1) & 255);
    text += escaped.has(c) ? `\\x${((b + 1) & 255).toString(16).padStart(2, '0')}` : c;
  }
  return '`' + text + '`';
}

mkdirSync(join(out, 'icons'), { recursive: true });
const marker = '<!-- program -->';
const template = readFileSync(join(source, 'index.html'), 'utf8');
if (!template.includes(marker)) {
  console.error(`${source}/index.html has no ${marker} line`);
  process.exit(1);
}
const js = readFileSync(programJs, 'utf8');
const program = '<script>\nstickwalkRun(' + wasmLiteral(readFileSync(programWasm)) +
  ', function (Module) {\n' + js.replaceAll('</script', '<\\/script') + '\n});\n</script>';
// A function as the replacement: the program's text holds `$` patterns of its own.
write('index.html', template.replace(marker, () => program));

// The GIF maker as one function, which the page starts a worker from: the worker's part
// called with the program's WebAssembly and its JavaScript. giflib's licence asks for its
// notice in every copy.
const notice = readFileSync(new URL('../../third_party/giflib/COPYING', import.meta.url), 'utf8');
const gifWorker = readFileSync(join(source, 'gif_worker.js'), 'utf8').replace(/^\/\/.*\n/gm, '');
write('gif.js', '/* The GIF maker of stickwalk (MIT licence), with giflib:\n\n' +
  notice.replaceAll('*/', '* /') + '*/\n"use strict";\nfunction stickwalkGifWorker() {\n(' +
  gifWorker.trim() + ')(' + wasmLiteral(readFileSync(gifWasm)) + ', function (Module) {\n' +
  readFileSync(gifJs, 'utf8') + '\n});\n}\n' +
  '// Started as a worker itself, it starts at once.\n' +
  "if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) " +
  'stickwalkGifWorker();\n');

const icons = [];
for (const size of [32, 48, 128, 256]) {
  const name = `icons/stickwalk-${size}.png`;
  write(name, readFileSync(join(iconDir, `${size}x${size}`, 'apps', 'stickwalk.png')));
  icons.push(name);
}
write('stickwalk.webmanifest', readFileSync(join(source, 'stickwalk.webmanifest')));

// The worker keeps what the page itself asks for (the larger icons are only for
// installing, which needs the network anyway); its version is a digest of every file.
const kept = ['index.html', 'stickwalk.webmanifest', 'icons/stickwalk-32.png'];
const digest = createHash('sha256');
for (const name of written) digest.update(name).update(readFileSync(join(out, name)));
const version = digest.digest('hex').slice(0, 16);
const worker = readFileSync(join(source, 'sw.js'), 'utf8')
  .replace('@VERSION@', version)
  .replace('@FILES@', JSON.stringify(kept.map((n) => (n === 'index.html' ? './' : n))));
write('sw.js', worker);

// PNG files are compressed already.
for (const name of written.filter((n) => !n.endsWith('.png'))) {
  const data = readFileSync(join(out, name));
  write(`${name}.gz`, gzipSync(data, { level: 9 }));
  write(`${name}.br`, brotliCompressSync(data, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: 11,
      [constants.BROTLI_PARAM_SIZE_HINT]: data.length,
    },
  }));
}
