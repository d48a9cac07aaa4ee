// A static file server for the page, on the loopback interface only. Serves the files
// of one directory and nothing above it. Where the build wrote FILE.br or FILE.gz beside
// FILE and the browser accepts that encoding, it sends that instead, with
// Content-Encoding. Every answer may be kept by the browser but is checked with the
// server before each use (an ETag, answered with a bodiless 304 while the file is the
// same), so that a new build is seen at once.
//   node serve.mjs DIR [PORT]     (port 0 or none: any free port; the URL is printed)
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import { pathToFileURL } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
};

// The encodings the request's Accept-Encoding allows, best first (a q of 0 refuses one).
function accepted(header) {
  const allowed = new Set();
  for (const part of String(header || '').split(',')) {
    const [name, ...params] = part.trim().toLowerCase().split(';');
    const q = params.map((p) => /^\s*q=([\d.]+)\s*$/.exec(p)).find(Boolean);
    if (name && !(q && Number(q[1]) === 0)) allowed.add(name);
  }
  return [['br', '.br'], ['gzip', '.gz']].filter(([name]) => allowed.has(name));
}

async function readVariant(file, acceptEncoding) {
  for (const [encoding, suffix] of accepted(acceptEncoding)) {
    try {
      return { body: await readFile(file + suffix), encoding };
    } catch {
      // no such copy: the next, or the file itself
    }
  }
  return { body: await readFile(file), encoding: null };
}

// Resolves with { url, close(), sent } once listening; `sent.bytes` counts the bytes of
// the bodies sent, and `sent.files` those of each path.
export function serve(dir, port = 0) {
  const root = normalize(dir);
  const sent = { bytes: 0, files: {} };
  const server = createServer(async (req, res) => {
    let path;
    try {
      path = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (path.endsWith('/')) path += 'index.html';
    const file = normalize(join(root, path));
    if (file !== root && !file.startsWith(root + sep)) {
      res.writeHead(403).end();
      return;
    }
    let variant;
    try {
      variant = await readVariant(file, req.headers['accept-encoding']);
    } catch {
      res.writeHead(404).end();
      return;
    }
    const { body, encoding } = variant;
    const tag = `"${createHash('sha256').update(body).digest('base64url').slice(0, 22)}"`;
    const headers = {
      'Content-Type': types[extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
      ETag: tag,
      Vary: 'Accept-Encoding',
    };
    if (encoding) headers['Content-Encoding'] = encoding;
    const tags = String(req.headers['if-none-match'] || '').split(',').map((t) => t.trim());
    if (tags.includes(tag) || tags.includes('*')) {
      res.writeHead(304, headers).end();
      return;
    }
    headers['Content-Length'] = body.length;
    res.writeHead(200, headers);
    if (req.method === 'HEAD') {
      res.end();
      return;
    }
    res.end(body);
    sent.bytes += body.length;
    sent.files[path] = (sent.files[path] || 0) + body.length;
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(port, '127.0.0.1', () => {
      const { port: p } = server.address();
      resolve({
        url: `http://127.0.0.1:${p}/`,
        sent,
        close: () => new Promise((r) => { server.closeAllConnections(); server.close(() => r()); }),
      });
    });
  });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [dir, port] = process.argv.slice(2);
  if (!dir) {
    console.error('usage: node serve.mjs DIR [PORT]');
    process.exit(2);
  }
  const s = await serve(dir, Number(port || 0));
  console.log(`stickwalk is at ${s.url} (Ctrl+C ends the server)`);
}
