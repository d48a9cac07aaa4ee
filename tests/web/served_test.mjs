// The page as a server sends it and as a browser keeps it, in Chromium: compressed
// copies, cache headers and revalidation, a second visit, installing it as an app, no
// network, a new build over a kept one; and axe-core's accessibility rules over the page.
//   node --test served_test.mjs      with STICKWALK_WEB (the built page's directory) set
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { brotliDecompressSync, gunzipSync } from 'node:zlib';

import { start, until } from './browser.mjs';

const webDir = process.env.STICKWALK_WEB;
if (!webDir) {
  console.error('set STICKWALK_WEB');
  process.exit(2);
}

// A copy of the page of this test file's own, which a test may change as a new build.
let env;
let dir;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'stickwalk-served-'));
  await cp(webDir, dir, { recursive: true });
  env = await start(dir);
});
after(async () => {
  await env?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

// One plain HTTP request: { status, headers, body } with the body as sent.
function get(path, headers = {}, method = 'GET') {
  return new Promise((resolve, reject) => {
    const req = request(new URL(path, env.server.url), { method, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({
        status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks),
      }));
    });
    req.on('error', reject);
    req.end();
  });
}

const decode = { br: brotliDecompressSync, gzip: gunzipSync, undefined: (b) => b };

describe('the server', () => {
  const cases = [
    // Accept-Encoding, the encoding sent
    ['gzip, deflate, br', 'br'],
    ['gzip', 'gzip'],
    ['br;q=0, gzip;q=0.8', 'gzip'],
    ['identity', undefined],
    [undefined, undefined],
  ];
  for (const path of ['/', '/sw.js', '/stickwalk.webmanifest']) {
    test(`${path}: the copy the browser accepts, the same bytes once decoded`, async () => {
      const plain = await readFile(join(dir, path === '/' ? 'index.html' : path));
      for (const [accept, encoding] of cases) {
        const r = await get(path, accept ? { 'Accept-Encoding': accept } : {});
        assert.equal(r.status, 200);
        assert.equal(r.headers['content-encoding'], encoding, `for ${accept}`);
        assert.equal(r.headers.vary, 'Accept-Encoding');
        assert.equal(Number(r.headers['content-length']), r.body.length);
        assert.ok(decode[encoding](r.body).equals(plain), `the body for ${accept} is the file`);
      }
    });
  }

  test('kept and asked for again: an unchanged file is a bodiless 304', async () => {
    const first = await get('/', { 'Accept-Encoding': 'br' });
    const cache = first.headers['cache-control'];
    assert.doesNotMatch(cache, /no-store/);
    assert.match(cache, /no-cache/);
    assert.ok(first.headers.etag);
    const again = await get('/', { 'Accept-Encoding': 'br', 'If-None-Match': first.headers.etag });
    assert.equal(again.status, 304);
    assert.equal(again.body.length, 0);
    // Another encoding is another body, with a tag of its own.
    const gzip = await get('/', { 'Accept-Encoding': 'gzip', 'If-None-Match': first.headers.etag });
    assert.equal(gzip.status, 200);
    assert.notEqual(gzip.headers.etag, first.headers.etag);
    const head = await get('/', { 'Accept-Encoding': 'br' }, 'HEAD');
    assert.equal(head.status, 200);
    assert.equal(head.body.length, 0);
    assert.equal(head.headers['content-length'], first.headers['content-length']);
  });

  test('nothing outside the folder, and no file is a 404', async () => {
    assert.equal((await get('/..%2f..%2f..%2fetc%2fpasswd')).status, 403);
    assert.equal((await get('/no-such-file')).status, 404);
  });
});

// A page in a browser context of its own (its own cache and service workers), with its
// uncaught errors collected.
async function newContext() {
  const context = await env.browser.createBrowserContext();
  const errors = [];
  const open = async () => {
    const page = await context.newPage();
    page.on('pageerror', (e) => errors.push(e.message));
    await page.setViewport({ width: 1024, height: 768 });
    return page;
  };
  return { context, errors, open };
}

async function visit(page) {
  await page.goto(env.server.url);
  await until(page, 'the first key wait', () => window.stickwalk.waits >= 1);
  // The service worker has kept the files and answers for the page.
  await page.evaluate(() => navigator.serviceWorker.ready);
  await until(page, 'the worker in charge', () => navigator.serviceWorker.controller !== null);
}

describe('in the browser', () => {
  test('a first visit is small and a second fetches none of the files again', async () => {
    const { context, errors, open } = await newContext();
    const page = await open();
    const encodings = {};
    page.on('response', (r) => { encodings[new URL(r.url()).pathname] = r.headers()['content-encoding']; });
    const before = env.server.sent.bytes;
    await visit(page);
    const first = env.server.sent.bytes - before;
    assert.ok(first <= 90 * 1000, `a first visit took ${first} bytes`);
    assert.equal(encodings['/'], 'br');
    const again = env.server.sent.bytes;
    const second = await open();
    await visit(second);
    await page.close();
    await second.reload();
    await until(second, 'the first key wait', () => window.stickwalk.waits >= 1);
    assert.equal(env.server.sent.bytes - again, 0, 'bytes sent for two more visits');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the browser can install it as an app, from the manifest the page names', async () => {
    // Not in a context of its own: a browser installs nothing from a private window.
    const page = await env.browser.newPage();
    await visit(page);
    const cdp = await page.createCDPSession();
    const { errors, data } = await cdp.send('Page.getAppManifest');
    assert.deepEqual(errors, []);
    const manifest = JSON.parse(data);
    assert.equal(manifest.display, 'fullscreen');
    assert.equal(manifest.orientation, 'landscape');
    // Every icon it names is there, a PNG of the size it says.
    for (const icon of manifest.icons) {
      const r = await get(icon.src);
      assert.equal(r.status, 200, icon.src);
      const [w, h] = [r.body.readUInt32BE(16), r.body.readUInt32BE(20)];
      assert.equal(`${w}x${h}`, icon.sizes, icon.src);
    }
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
    await page.close();
  });

  test('with no network, the kept page starts and takes keys', async () => {
    const { context, errors, open } = await newContext();
    const page = await open();
    await visit(page);
    await page.setOfflineMode(true);
    await page.reload();
    await until(page, 'the first key wait offline', () => window.stickwalk.waits >= 1);
    assert.equal(await page.evaluate(() => navigator.onLine), false);
    await page.keyboard.press('t');
    await until(page, "the program to take 't'", () => window.stickwalk.waits >= 2 &&
      window.stickwalk.state === 'waiting');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a new build replaces the kept page on the next visit', async () => {
    const { context, open } = await newContext();
    const page = await open();
    await visit(page);
    const kept = await page.evaluate(() => caches.keys());
    assert.equal(kept.length, 1);
    // A new build: another page, and a worker of another version; the old compressed
    // copies gone (a server then sends the files as they are).
    const html = await readFile(join(dir, 'index.html'), 'utf8');
    const worker = await readFile(join(dir, 'sw.js'), 'utf8');
    const version = /stickwalk-([0-9a-f]{16})/.exec(worker)[1];
    for (const f of ['index.html', 'sw.js']) {
      for (const s of ['.br', '.gz']) await rm(join(dir, f + s));
    }
    try {
      await writeFile(join(dir, 'index.html'), html.replace('<title>stickwalk</title>',
        '<title>stickwalk, rebuilt</title>'));
      await writeFile(join(dir, 'sw.js'), worker.replace(version, 'f'.repeat(16)));
      // The next visit still starts from the kept page, and the new worker takes over.
      await page.reload();
      await until(page, 'the first key wait', () => window.stickwalk.waits >= 1);
      await until(page, 'the new build kept in place of the old', async (old) => {
        const names = await caches.keys();
        return names.length === 1 && names[0] !== old;
      }, kept[0]);
      await page.reload();
      await until(page, 'the first key wait', () => window.stickwalk.waits >= 1);
      assert.equal(await page.title(), 'stickwalk, rebuilt');
      // And that is the page kept for use with no network.
      await page.setOfflineMode(true);
      await page.reload();
      await until(page, 'the first key wait offline', () => window.stickwalk.waits >= 1);
      assert.equal(await page.title(), 'stickwalk, rebuilt');
    } finally {
      await context.close();
      await cp(webDir, dir, { recursive: true });
    }
  });
});

describe('accessibility', () => {
  test('axe-core finds nothing at start-up nor after the end', async () => {
    const axe = await readFile(new URL('node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');
    const { context, open } = await newContext();
    const page = await open();
    await page.goto(env.server.url);
    await until(page, 'the first key wait', () => window.stickwalk.waits >= 1);
    await page.evaluate(axe);
    const violations = () => page.evaluate(async () => (await window.axe.run(document)).violations
      .map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`));
    assert.deepEqual(await violations(), [], 'at start-up');
    await page.keyboard.press('q');
    await until(page, 'the end', () => window.stickwalk.state === 'ended');
    assert.deepEqual(await violations(), [], 'after the end');
    await context.close();
  });
});
