// The page's GIF: the session so far as the animated GIF that `stickwalk-replay --keys
// FILE --gif` makes of the page's keys, frame for frame and delay for delay, in each
// engine; in Chromium also the file downloaded, the walk on view held to its pace while
// a GIF is made, and the cases that cannot simply work (a long session, a link being
// played, a frame that may not download, a GIF maker that cannot be loaded).
//   node --test gif_test.mjs    with STICKWALK_WEB, STICKWALK_REPLAY and STICKWALK_BIN set,
//                               as for page_test.mjs (STICKWALK_ENGINES narrows the engines)
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { openedAt, start, tabOf, until } from './browser.mjs';
import { startEngine } from './engines.mjs';
import { assertSameGif, gifFrames } from './gifs.mjs';
import { pressAndSettle, settings, workFolder } from './screens.mjs';

const { webDir, replayBin, engines } = settings();
const header = '# stickwalk keys 1';

const work = workFolder('gif');

// The replay tool's GIF of a keys file's text.
let runs = 0;
async function replayGif(text) {
  const keys = join(work(), `replay-${++runs}.keys`);
  const gif = join(work(), `replay-${runs}.gif`);
  await writeFile(keys, text);
  // The trace, which goes to standard output, is not wanted.
  await promisify(execFile)(replayBin, ['--keys', keys, '--gif', gif], { maxBuffer: 256 << 20 });
  return readFile(gif);
}

// Presses the GIF button and waits for the GIF made (or why not): the page's account of
// it ({keys, name, size} or {keys, error}), the line under the canvas, and the bytes.
async function makeGif(tab, press = () => tab.click('#gif')) {
  const before = await tab.eval(() => window.stickwalk.gif);
  await press();
  await tab.until('the GIF', (was) => {
    const g = window.stickwalk.gif;
    return g && g !== was && JSON.stringify(g) !== JSON.stringify(was) &&
      (g.name !== undefined || g.error !== undefined);
  }, before, 60000);
  return tab.eval(async () => {
    const gif = window.stickwalk.gif;
    const line = document.getElementById('status').textContent;
    if (!gif.url) return { ...gif, line };
    const bytes = new Uint8Array(await (await fetch(gif.url)).arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode(...bytes.subarray(i, i + 8192));
    return { ...gif, line, bytes: btoa(s) };
  });
}
const bytesOf = (made) => Buffer.from(made.bytes, 'base64');

// The session's keys as Save gives them.
const savedKeys = (tab) => tab.eval(() => {
  if (window.Module._stickwalk_keys && window.stickwalk.state !== 'ended') window.Module._stickwalk_keys();
  return window.stickwalk.keys.text;
});

// Keys at key waits, a walk further away, walking on.
async function walking(tab) {
  await pressAndSettle(tab, ['n', 't', 'j']);
  await tab.press('w');
  await tab.until('the walk', () => window.stickwalk.frames >= 20);
  await tab.press('a');
  const { frames } = await tab.eval(() => ({ frames: window.stickwalk.frames }));
  await tab.until('the walk further away', (f) => window.stickwalk.frames >= f + 10, frames);
}

for (const engine of engines) {
  describe(`in ${engine}`, () => {
    let env;
    before(async () => { env = await startEngine(engine, webDir); });
    after(async () => { await env?.close(); });

    test("a typed session's GIF is the replay's of the page's keys, walking and after the end",
      async () => {
        const tab = await env.open();
        await tab.until('the program', () => window.stickwalk.waits >= 1);
        await walking(tab);
        const made = await makeGif(tab);
        assert.match(made.name, /^stickwalk-\d{8}-\d{6}\.gif$/);
        assert.equal(made.line, `This session is saved as ${made.name}.`);
        // Save's keys, ended where the session was when the button was pressed.
        const saved = await savedKeys(tab);
        const quit = /[ \n](#quit@\d+(\+\d+)?)\n$/;
        assert.match(made.keys, quit);
        assert.equal(made.keys.replace(quit, '\n'), saved, 'the keys of the GIF: the saved ones, then a quit');
        assertSameGif(bytesOf(made), await replayGif(made.keys), 'walking');
        // The walk was on the way: many frames, the last ones walking further away.
        assert.ok(gifFrames(bytesOf(made)).frames.length >= 30);

        // The walk goes on undisturbed; ended, the GIF is of the whole session, its keys
        // Save's own.
        await tab.press('s');
        await tab.until('the stop', () => window.stickwalk.state === 'waiting');
        await tab.press('q');
        await tab.until('the end', () => window.stickwalk.state === 'ended');
        const last = await makeGif(tab);
        assert.equal(last.keys, await savedKeys(tab));
        assert.match(last.line, /^This session is saved as stickwalk-\d{8}-\d{6}\.gif\. Start it again\.$/);
        assertSameGif(bytesOf(last), await replayGif(last.keys), 'ended');
        assert.deepEqual(await tab.eval(() => window.stickwalk.errors), []);
        await tab.close();
      });
  });
}

describe('in chromium', () => {
  let env;
  let downloads;
  before(async () => {
    env = await start(webDir);
    downloads = join(work(), 'downloads');
    const cdp = await env.browser.target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  });
  after(async () => { await env?.close(); });

  const opened = (path, ready) => openedAt(env, path, ready);
  const tab = tabOf;

  test('the GIF is downloaded, and the walk holds its poses while it is made', async () => {
    const page = await opened();
    await page.keyboard.press('w');
    await until(page, 'a walk of ten seconds', () => window.stickwalk.frames >= 100, undefined, 30000);
    await page.evaluate(() => { window.stickwalk.log = []; });
    // Pressed from the page's own script: DevTools' emulated mouse costs the page a few
    // milliseconds whichever button it presses (Save's as much).
    const made = await makeGif(tab(page), () => page.evaluate(() => document.getElementById('gif').click()));
    // Two poses more, so that the hold over the end of the making is in too.
    await until(page, 'the walk after it', () => window.stickwalk.log.length >= 3);
    const log = await page.evaluate(() => window.stickwalk.log);
    const holds = log.slice(1).map((t, i) => t - log[i]);
    // No pose missed: a GIF made on the page's own thread (0.1 to 0.3 s) would hold one
    // pose for two or more. How close the holds keep to 100 ms (a 99th percentile of 4 ms
    // at most) is page_bench's to measure over a hundred of them, not two, beside the
    // machine's own lateness.
    assert.ok(holds.every((h) => h < 150),
      `poses held ${holds.map((h) => h.toFixed(1)).join(', ')} ms while the GIF was made`);
    await until(page, 'the file', async () => true);
    let files = [];
    for (let i = 0; i < 100 && !files.includes(made.name); ++i) {
      files = await readdir(downloads).catch(() => []);
      if (!files.includes(made.name)) await page.waitForNetworkIdle({ idleTime: 50 }).catch(() => {});
    }
    assert.ok((await readFile(join(downloads, made.name))).equals(bytesOf(made)), 'the file downloaded');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  // The page in a frame, as a tab.
  const frameTab = (frame) => ({
    eval: (fn, ...args) => frame.evaluate(fn, ...args),
    press: (key) => frame.page().keyboard.press(key),
    until: async (what, fn, arg, ms) => { await frame.waitForFunction(fn, { timeout: ms, polling: 10 }, arg); },
  });

  // Each works or says why in one line under the canvas, and the page goes on.
  const rows = [
    {
      // Keys at key waits that do nothing while standing, a turn, and a quit.
      what: 'a session of 100,000 keys',
      path: '#keys=' + Buffer.from(`${header}\n` +
        Array.from({ length: 99998 }, (_, i) => `a@0+${i + 2}\n`).join('') + 't\nq\n').toString('base64url'),
      ready: () => window.stickwalk.state === 'ended',
      async act(page) {
        const made = await makeGif(tab(page), async () => {
          // Pressed again while it is being made: said so, and the one GIF goes on.
          const line = await page.$eval('#gif', (b) => {
            b.click();
            b.click();
            return document.getElementById('status').textContent;
          });
          assert.match(line, /^The GIF is being made: 0 %\. Start it again\.$/);
        });
        assert.match(made.line, /^This session is saved as /);
        assert.equal(made.keys.trimEnd().split(/\s+/).length, 1 + 3 + 100000);
        return made;
      },
      same: true,
    },
    {
      what: 'a link being played',
      path: '#keys=' + Buffer.from(`${header}\nw s@300 q\n`).toString('base64url'),
      ready: () => window.stickwalk.playing && window.stickwalk.frames >= 20,
      async act(page) {
        const made = await makeGif(tab(page));
        assert.match(made.line, /^This session is saved as /);
        // The link plays on, to its own end.
        assert.equal(await page.evaluate(() => window.stickwalk.playing), true);
        return made;
      },
      same: true,
    },
    {
      // gif.js comes by a script element, which a page from a file may load.
      what: 'the page opened from a file',
      fromFile: true,
      async act(page) {
        const made = await makeGif(tab(page));
        assert.match(made.line, /^This session is saved as /);
        return made;
      },
      same: true,
    },
    {
      what: 'a frame sandboxed without downloads',
      frame: 'allow-scripts allow-same-origin',
      async act(page, frame) {
        await frame.click('#gif');
        await frame.waitForFunction(() => document.getElementById('status').textContent !== '');
        assert.equal(await frame.$eval('#status', (e) => e.textContent),
          'This page is in a frame that allows no downloads: open the page in a tab of its own to save the GIF.');
        assert.equal(await frame.evaluate(() => window.stickwalk.gif), null);
      },
    },
    {
      // A frame of no origin cannot tell whether it may download: it tries, and says so.
      what: 'a frame sandboxed with no origin of its own',
      frame: 'allow-scripts',
      async act(page, frame) {
        const made = await makeGif(frameTab(frame), () => frame.click('#gif'));
        assert.match(made.line, /^This session is saved as stickwalk-\d{8}-\d{6}\.gif, unless this page's frame allows no downloads \(then open the page in a tab of its own\)\.$/);
        return made;
      },
      same: true,
    },
    {
      what: 'a frame sandboxed with downloads',
      frame: 'allow-scripts allow-same-origin allow-downloads',
      async act(page, frame) {
        const made = await makeGif(frameTab(frame), () => frame.click('#gif'));
        assert.match(made.line, /^This session is saved as /);
        return made;
      },
      same: true,
    },
    {
      what: 'a GIF maker that cannot be loaded, then can',
      async act(page) {
        // Past the service worker, which keeps gif.js once a page has used it.
        await page.setBypassServiceWorker(true);
        await page.setRequestInterception(true);
        let refuse = true;
        page.on('request', (r) => (refuse && r.url().endsWith('/gif.js') ? r.abort() : r.continue()));
        const failed = await makeGif(tab(page));
        assert.equal(failed.line, 'stickwalk cannot make the GIF: the GIF maker (gif.js) cannot be loaded.');
        refuse = false;
        const made = await makeGif(tab(page));
        assert.match(made.line, /^This session is saved as /);
        return made;
      },
      same: true,
    },
  ];
  test('a long session, a link being played, from a file, a frame that may not download, no GIF maker', async () => {
    for (const row of rows) {
      let page;
      if (row.fromFile) {
        page = await env.browser.newPage();
        page.errors = [];
        page.on('pageerror', (e) => page.errors.push(e.message));
        await page.goto('file://' + join(webDir, 'index.html'));
        await until(page, 'the program', () => window.stickwalk.waits >= 1);
      } else {
        page = await opened(row.frame ? '' : row.path || '', row.ready);
      }
      let frame = null;
      if (row.frame) {
        // The page inside a frame of a page of its own origin, sandboxed so.
        await page.evaluate((sandbox) => {
          document.body.innerHTML = `<iframe sandbox="${sandbox}" src="./" width="900" height="700"></iframe>`;
        }, row.frame);
        const handle = await page.waitForSelector('iframe');
        frame = await handle.contentFrame();
        await frame.waitForFunction(() => window.stickwalk && window.stickwalk.waits >= 1, { polling: 10 });
      }
      const made = await row.act(page, frame);
      if (row.same) assertSameGif(bytesOf(made), await replayGif(made.keys), row.what);
      // The page goes on taking keys.
      const target = frame ? frameTab(frame) : tab(page);
      if (await target.eval(() => window.stickwalk.state !== 'ended')) await pressAndSettle(target, ['s']);
      assert.deepEqual(page.errors, [], row.what);
      await page.close();
      page = null;
    }
  });
});
