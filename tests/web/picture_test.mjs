// The page's Picture: the frame on view as a 16-colour PNG, decoded here and checked
// against the replay tool's frames for the same keys, in each engine: standing, during a
// walk, while a link printed by `stickwalk-replay --link` plays, and after the end. In
// Chromium also the download itself (by the button and by PrintScreen) and the page in
// frames that may or may not download.
//   node --test picture_test.mjs    with STICKWALK_WEB, STICKWALK_REPLAY and STICKWALK_BIN
//                                   set, as for page_test.mjs
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { start, until } from './browser.mjs';
import { startEngine } from './engines.mjs';
import { decodePng, pixelsDiffering } from './png.mjs';
import { assertScreen, pressAndSettle, settings, state, workFolder } from './screens.mjs';

const { webDir, replayBin, engines } = settings();
const run = promisify(execFile);

const work = workFolder('picture');

// The replay's frames for a keys file's text, decoded: `last` is its --png, `all` every
// frame of --frames, and `png` the --png file in base64. A quit follows the keys once
// the program waits, as the page's session waits at the point the picture was taken.
let runs = 0;
async function replayed(text) {
  const dir = join(work(), `run-${++runs}`);
  const keys = `${dir}.keys`;
  await writeFile(keys, text + (/(^|\s)q(@\S*)?\s*$/.test(text) ? '' : 'q@100000\n'));
  await run(replayBin, ['--keys', keys, '--png', `${dir}.png`, '--frames', dir]);
  const all = [];
  for (const name of (await readdir(dir)).sort()) all.push(decodePng(await readFile(join(dir, name))));
  const png = await readFile(`${dir}.png`);
  return { last: decodePng(png), png: png.toString('base64'), all };
}

// The session's keys as the page gives them to Share and Save.
const sessionText = async (tab) => (await tab.eval(() => {
  if (window.stickwalk.state !== 'ended') window.Module._stickwalk_keys();
  return window.stickwalk.keys;
})).text;

// Takes a picture (by `how`, the button by default) and decodes it.
async function picture(tab, how = (t) => t.click('#picture')) {
  await tab.eval(() => { window.stickwalk.picture = null; });
  await how(tab);
  await tab.until('the picture', () => window.stickwalk.picture !== null);
  const { name, png, line } = await tab.eval(() => {
    const p = window.stickwalk.picture;
    let text = '';
    for (let i = 0; i < p.png.length; i += 8192) text += String.fromCharCode(...p.png.subarray(i, i + 8192));
    return { name: p.name, png: btoa(text), line: document.getElementById('status').textContent };
  });
  const bytes = Buffer.from(png, 'base64');
  return { name, bytes, line, image: decodePng(bytes) };
}

// The picture is a 640x480 image of the program's 16 colours, as the replay writes it.
function assertPicture(taken, expected, what) {
  assert.match(taken.name, /^stickwalk-\d{8}-\d{6}\.png$/, what);
  assert.equal(taken.image.width, 640, what);
  assert.equal(taken.image.height, 480, what);
  assert.deepEqual(taken.image.palette, expected.palette, `${what}: the palette`);
  assert.equal(pixelsDiffering(taken.image, expected), 0, `${what}: pixels differ from the replay's`);
}
// A picture taken while the frame changes is one of the replay's frames, whole.
function assertOneOf(taken, frames, what) {
  assert.ok(frames.some((f) => pixelsDiffering(taken.image, f) === 0),
    `${what}: the picture is none of the replay's ${frames.length} frames`);
}

const played = () => window.stickwalk.state === 'waiting' && !window.stickwalk.playing;

for (const engine of engines) {
  describe(`in ${engine}`, () => {
    let env;
    before(async () => { env = await startEngine(engine, webDir); });
    after(async () => { await env?.close(); });

    test("the picture is the replay's frame: standing, during a walk, and after the end",
      async () => {
        const tab = await env.open();
        await tab.until('the program', () => window.stickwalk.waits >= 1);
        await pressAndSettle(tab, ['t', 'j']);
        const standing = await picture(tab);
        assertPicture(standing, (await replayed(await sessionText(tab))).last, 'standing');
        assert.equal(standing.line, `The picture of this frame is saved as ${standing.name}.`);

        await tab.press('w');
        const { frames } = await state(tab);
        await tab.until('the walk', (f) => window.stickwalk.frames >= f + 6, frames);
        const walking = await picture(tab);
        assert.equal((await state(tab)).state, 'running', 'taken during the walk');
        await tab.press('s');
        await tab.until('the stop', played);
        assertOneOf(walking, (await replayed(await sessionText(tab))).all, 'during the walk');

        await tab.press('q');
        await tab.until('the end', () => window.stickwalk.state === 'ended');
        const text = await sessionText(tab);
        assertPicture(await picture(tab), (await replayed(text)).last, 'after the end');
        assert.deepEqual(await tab.eval(() => window.stickwalk.errors), []);
        await tab.close();
      });

    test("a link the replay tool printed plays to the replay's frame; the picture while it plays",
      async () => {
        const text = '# stickwalk keys 1\n# walked, turned and stopped\nw t@5\ns@9\n';
        const file = join(work(), `${engine}-link.keys`);
        await writeFile(file, text);
        // Another link's keys in the URL give way to these.
        const { stdout } = await run(replayBin, ['--keys', file, '--link', env.server.url + '#keys=AAAA']);
        const link = stdout.trimEnd();
        assert.ok(link.startsWith(env.server.url + '#keys='), link);
        const tab = await env.open({ path: link.slice(env.server.url.length) });
        await tab.until('the link playing', () => window.stickwalk.playing && window.stickwalk.frames > 4);
        const playing = await picture(tab);
        await tab.until('the link played', played);
        const expected = await replayed(text);
        assertOneOf(playing, expected.all, 'while the link played');
        await assertScreen(tab, expected, 'the link played');
        assertPicture(await picture(tab), expected.last, 'the link played');
        // And Share there makes the very same link.
        await tab.click('#share');
        await tab.until('the link', () => location.hash.startsWith('#keys='));
        assert.equal(await tab.eval(() => location.href), link);
        await tab.close();
      });
  });
}

describe('in chromium: downloads', () => {
  let env;
  let cdp;
  const downloads = () => join(work(), 'downloads');
  before(async () => {
    env = await start(webDir);
    cdp = await env.browser.target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {
      behavior: 'allow', downloadPath: downloads(), eventsEnabled: true,
    });
  });
  after(async () => { await env?.close(); });

  // The next download's name and bytes, once it is complete.
  function nextDownload() {
    return new Promise((resolve, reject) => {
      let name = null;
      cdp.once('Browser.downloadWillBegin', (e) => { name = e.suggestedFilename; });
      const progress = async (e) => {
        if (e.state === 'canceled') reject(new Error('the download was cancelled'));
        if (e.state !== 'completed') return;
        cdp.off('Browser.downloadProgress', progress);
        resolve({ name, bytes: await readFile(join(downloads(), name)) });
      };
      cdp.on('Browser.downloadProgress', progress);
    });
  }
  const tab = (page) => ({
    eval: (fn, ...args) => page.evaluate(fn, ...args),
    click: (selector) => page.click(selector),
    press: (key) => page.keyboard.press(key),
    until: (what, fn, arg) => until(page, what, fn, arg),
  });

  test('the button and PrintScreen download the picture, the bytes the page made', async () => {
    const page = await env.browser.newPage();
    await page.goto(env.server.url);
    await until(page, 'the program', () => window.stickwalk.waits >= 1);
    for (const how of [(t) => t.click('#picture'), (t) => t.press('PrintScreen')]) {
      const file = nextDownload();
      const taken = await picture(tab(page), how);
      const { name, bytes } = await file;
      assert.equal(name, taken.name);
      assert.ok(bytes.equals(taken.bytes), 'the file downloaded is the picture made');
      assert.ok(bytes.length < 20000, `${bytes.length} bytes`);
    }
    assert.deepEqual(await page.evaluate(() => window.stickwalk.errors), []);
    await page.close();
  });

  // The page in a frame of a page of its own origin, sandboxed or not, and in a browser
  // without CompressionStream: the picture is downloaded where it can be, and otherwise
  // the line says why; the program runs on.
  const rows = [
    { sandbox: null, downloads: true, says: /^The picture of this frame is saved as stickwalk-\d{8}-\d{6}\.png\.$/ },
    { sandbox: 'allow-scripts allow-same-origin allow-downloads', downloads: true, says: /^The picture of this frame is saved as / },
    { sandbox: 'allow-scripts allow-same-origin', downloads: false, says: /^This page is in a frame that allows no downloads: open the page in a tab of its own to save the picture\.$/ },
    // A frame of no origin cannot read its sandbox: the line says the download may not come.
    { sandbox: 'allow-scripts', downloads: false, says: /saved as stickwalk-\d{8}-\d{6}\.png, unless this page's frame allows no downloads \(then open the page in a tab of its own\)\.$/ },
    // A browser that cannot deflate.
    { sandbox: null, without: 'CompressionStream', downloads: false, says: /^This browser cannot make the picture: it has no CompressionStream\.$/ },
  ];
  test('the picture where it cannot be downloaded or made is one line, elsewhere a file; the program runs on',
    async () => {
      for (const row of rows) {
        const what = row.without ? `without ${row.without}` : row.sandbox ?? 'no sandbox';
        // A context of its own: no service worker of another test answers for the host.
        const context = await env.browser.createBrowserContext();
        await cdp.send('Browser.setDownloadBehavior', {
          behavior: 'allow', downloadPath: downloads(), eventsEnabled: true, browserContextId: context.id,
        });
        const page = await context.newPage();
        if (row.without) await page.evaluateOnNewDocument((name) => { delete window[name]; }, row.without);
        await page.setRequestInterception(true);
        page.on('request', (r) => {
          if (!r.url().endsWith('/frame-host.html')) return r.continue();
          const sandbox = row.sandbox === null ? '' : ` sandbox="${row.sandbox}"`;
          return r.respond({ contentType: 'text/html',
            body: `<!doctype html><iframe${sandbox} src="./" width="800" height="640"></iframe>` });
        });
        await page.goto(env.server.url + 'frame-host.html');
        const frame = await (await page.waitForSelector('iframe', { timeout: 15000 })).contentFrame();
        await frame.waitForFunction(() => window.stickwalk && window.stickwalk.waits >= 1, { polling: 10, timeout: 15000 });
        const file = row.downloads ? nextDownload() : null;
        await frame.evaluate(() => { window.stickwalk.picture = null; });
        await frame.click('#picture');
        await frame.waitForFunction(() => document.getElementById('status').textContent !== '', { polling: 10, timeout: 15000 });
        const line = await frame.$eval('#status', (e) => e.textContent);
        assert.match(line, row.says, what);
        if (file) assert.match((await file).name, /^stickwalk-\d{8}-\d{6}\.png$/, what);
        // The program runs on and takes keys.
        const { waits } = await frame.evaluate(() => ({ waits: window.stickwalk.waits }));
        await frame.evaluate(() => window.Module._stickwalk_press(116));
        await frame.waitForFunction((w) => window.stickwalk.waits > w, { polling: 10, timeout: 15000 }, waits);
        assert.deepEqual(await frame.evaluate(() => window.stickwalk.errors), [], what);
        await context.close();
      }
    });
});
