// The page at its edges, in Chromium: opened from a file, without JavaScript, without
// WebAssembly, in a tiny viewport; its focus ring and what it gives assistive technology.
//   node --test edges_test.mjs      with STICKWALK_WEB (the built page's directory) set
import assert from 'node:assert/strict';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { start, until } from './browser.mjs';

const webDir = process.env.STICKWALK_WEB;
if (!webDir) {
  console.error('set STICKWALK_WEB');
  process.exit(2);
}

let env;
before(async () => { env = await start(webDir); });
after(async () => { await env?.close(); });

// A page in a fresh context (no service worker nor cache from another test), with its
// uncaught errors collected.
async function newPage({ width = 1024, height = 768, touch = false } = {}) {
  const context = await env.browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width, height, hasTouch: touch, isMobile: touch });
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  page.done = () => context.close();
  return page;
}

const statusLine = (page) => page.$eval('#status', (e) => e.textContent);

describe('where the page cannot simply run', () => {
  test('opened from a file, it runs: nothing to fetch', async () => {
    const page = await newPage();
    await page.goto(pathToFileURL(join(resolve(webDir), 'index.html')).href);
    await until(page, 'the first key wait', () => window.stickwalk.waits >= 1);
    await page.keyboard.press('t');
    await until(page, 'the turn', () => window.stickwalk.waits >= 2);
    assert.deepEqual(page.errors, []);
    assert.deepEqual(await page.evaluate(() => window.stickwalk.errors), []);
    await page.done();
  });

  test('without JavaScript, one line says it is needed, and nothing that needs it is shown',
    async () => {
      const page = await newPage();
      await page.setJavaScriptEnabled(false);
      await page.goto(env.server.url);
      const text = await page.evaluate(() => document.body.innerText);
      assert.match(text, /needs JavaScript/);
      assert.doesNotMatch(text, /Loading/);
      // No button, nor the screen, that the program would have to answer.
      const shown = await page.evaluate(() => [...document.querySelectorAll('button, canvas, input')]
        .filter((e) => e.getClientRects().length > 0).map((e) => e.id || e.textContent));
      assert.deepEqual(shown, []);
      await page.done();
    });

  test('without WebAssembly, the page says so, with no error after it and no link', async () => {
    const page = await newPage();
    await page.evaluateOnNewDocument(() => { delete window.WebAssembly; });
    await page.goto(env.server.url);
    await until(page, 'the failure', () => window.stickwalk.state === 'failed');
    assert.match(await statusLine(page), /no WebAssembly/);
    assert.equal(await page.$('#status a'), null, 'a link to start again cannot help');
    // The page goes on as it was: no error thrown once the load is over either.
    await page.evaluate(() => new Promise((r) => {
      if (document.readyState === 'complete') r();
      else window.addEventListener('load', r);
    }));
    assert.deepEqual(page.errors, []);
    assert.deepEqual(await page.evaluate(() => window.stickwalk.errors), []);
    await page.done();
  });
});

describe('the layout', () => {
  // Each control and the canvas with its focus ring inside the viewport, the canvas
  // above the controls and still there.
  async function placement(page) {
    return page.evaluate(() => {
      const box = (e) => e.getBoundingClientRect();
      const out = [];
      const view = { w: window.innerWidth, h: window.innerHeight };
      const inside = (name, r, pad = 0) => {
        if (r.left - pad < 0 || r.top - pad < 0 || r.right + pad > view.w ||
            r.bottom + pad > view.h) {
          out.push(`${name} [${r.left},${r.top},${r.right},${r.bottom}] pad ${pad}`);
        }
      };
      const canvas = document.getElementById('screen');
      const s = getComputedStyle(canvas);
      const ring = parseFloat(s.outlineOffset) + parseFloat(s.outlineWidth);
      inside('canvas and its ring', box(canvas), ring);
      for (const e of document.querySelectorAll('#bar, #keys, button')) {
        if (e.offsetParent !== null) inside(e.id || e.textContent, box(e));
      }
      const bar = box(document.getElementById('bar'));
      if (box(canvas).bottom > bar.top) out.push('the canvas runs into the bar');
      if (box(canvas).height < 20) out.push(`the canvas is ${box(canvas).height} px high`);
      return out;
    });
  }

  // A link that cannot be played puts a long line under the canvas, wrapped at this width.
  for (const [touch, path] of [[false, ''], [true, ''], [false, '#keys=%25']]) {
    const name = `at 200×150${touch ? ' on a touch screen' : ''}${path ? ' with a line' : ''}`;
    test(`${name}, everything fits`, async () => {
      const page = await newPage({ width: 200, height: 150, touch });
      await page.goto(env.server.url + path);
      await until(page, 'the first key wait', () => window.stickwalk.waits >= 1);
      if (path) assert.match(await statusLine(page), /cannot play/);
      assert.deepEqual(await placement(page), []);
      await page.done();
    });
  }

  test('the focused canvas has a ring round it that covers none of the picture', async () => {
    const page = await newPage();
    await page.goto(env.server.url);
    await until(page, 'the first key wait', () => window.stickwalk.waits >= 1);
    await page.focus('#screen');
    const r = await page.$eval('#screen', (e) => {
      const b = e.getBoundingClientRect();
      return { x: b.left, y: b.top, w: b.width, h: b.height };
    });
    // The screenshot round the canvas: the ring's colour in the black just outside each
    // edge, and the picture's own pixels (black at its edges) untouched inside.
    const shot = await page.screenshot({
      clip: { x: r.x - 6, y: r.y - 6, width: r.w + 12, height: r.h + 12 }, encoding: 'base64',
    });
    const found = await page.evaluate(async (b64, w, h) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + b64;
      await img.decode();
      const c = new OffscreenCanvas(img.width, img.height);
      const ctx = c.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const lit = (x, y) => {
        const d = ctx.getImageData(x, y, 1, 1).data;
        return d[0] + d[1] + d[2] > 60;
      };
      const mx = 6 + (w >> 1), my = 6 + (h >> 1);
      return {
        ring: [lit(mx, 3), lit(mx, h + 8), lit(3, my), lit(w + 8, my)],
        edge: [lit(mx, 6), lit(mx, h + 5), lit(6, my), lit(w + 5, my)],
      };
    }, shot, r.w, r.h);
    assert.deepEqual(found.ring, [true, true, true, true], 'the ring on each side');
    assert.deepEqual(found.edge, [false, false, false, false], "the picture's edges still black");
    await page.done();
  });
});

describe('assistive technology', () => {
  test('a heading, a main landmark, the keys and the menu as text; the end is announced',
    async () => {
      const page = await newPage();
      await page.goto(env.server.url);
      await until(page, 'the first key wait', () => window.stickwalk.waits >= 1);
      const tree = await page.accessibility.snapshot({ interestingOnly: false });
      const nodes = [];
      const walk = (n) => { nodes.push(n); (n.children || []).forEach(walk); };
      walk(tree);
      assert.ok(nodes.some((n) => n.role === 'heading' && n.name === 'stickwalk'), 'a heading');
      assert.ok(nodes.some((n) => n.role === 'main'), 'a main landmark');
      const canvas = nodes.find((n) => n.role === 'application' && n.name === 'stickwalk');
      assert.ok(canvas, 'the canvas, named');
      // The keys, and the menu line the program wrote, describe the canvas.
      assert.match(canvas.description, /W walks.*any other key quits/s);
      const menu = (await page.evaluate(() => window.stickwalk.stdout)).trim().split('\n').pop()
        .replace(/\s+/g, ' ');
      assert.ok(menu.length > 10 && canvas.description.includes(menu),
        `the menu "${menu}" in "${canvas.description}"`);
      await page.keyboard.press('q');
      await until(page, 'the end', () => window.stickwalk.state === 'ended');
      assert.equal(await page.$eval('#status', (e) => e.getAttribute('role')), 'status');
      assert.match(await statusLine(page), /has ended/);
      await page.done();
    });
});
