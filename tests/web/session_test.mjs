// The page's demos: the session's keys kept as it goes, a Share link that plays them in
// a new tab, a link of another version refused in one line, a key typed during playback
// taking over, in each engine; in Chromium also Save then Open, the page's keys played in
// the window and the window's in the page, a keys file written elsewhere opened, and
// links and files that cannot be played. What the page kept and what it plays are
// checked against the replay tool run on the same keys, or against the window's frames.
//   node --test session_test.mjs    with STICKWALK_WEB, STICKWALK_REPLAY and STICKWALK_BIN
//                                   set, as for page_test.mjs (STICKWALK_ENGINES narrows
//                                   the engines)
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import { openedAt, start, tabOf, until } from './browser.mjs';
import { child, startEngine, xServer } from './engines.mjs';
import { assertScreen, pressAndSettle, replayFrame, settings, state, workFolder } from './screens.mjs';

const { webDir, replayBin, windowBin, engines } = settings();

const header = '# stickwalk keys 1';

const work = workFolder('session');

// The replay tool's last frame for a keys file's text of a session that waits for a key
// at its end: the replay's ends with one more, a quit key that comes once the program
// waits (pressed with the last key, it would find it waiting and take it at once, and
// the replay would show no frame for the wait).
let files = 0;
async function replayText(text) {
  const path = join(work(), `session-${++files}.keys`);
  await writeFile(path, text + 'q@100000\n');
  return replayFrame(replayBin, work(), ['--keys', path]);
}

// The link part (after "#keys=") that the program makes for a keys file's text: the
// replay's --link, which is the page's Share.
async function madeLink(text) {
  const path = join(work(), `link-${++files}.keys`);
  await writeFile(path, text);
  const { stdout } = await promisify(execFile)(replayBin, ['--keys', path, '--link', 'http://h/']);
  assert.match(stdout, /^http:\/\/h\/#keys=/);
  return stdout.trim().slice('http://h/#keys='.length);
}

// A keys file's keys, each with its moment as written, after its header line.
function tokens(text) {
  const [head, ...lines] = text.trimEnd().split('\n');
  assert.equal(head, header);
  return lines.join(' ').split(' ');
}

// The session's keys as the page gives them to Share and Save.
const sessionKeys = (tab) => tab.eval(() => {
  window.Module._stickwalk_keys();
  return window.stickwalk.keys;
});

// The page waits for a key with no keys of a link or file left to play.
const played = () => window.stickwalk.state === 'waiting' && !window.stickwalk.playing;

// Waits until the program has shown `n` more frames than it had.
async function framesOn(tab, n, what) {
  const { frames } = await state(tab);
  await tab.until(what, (f) => window.stickwalk.frames >= f, frames + n);
}

// Keys at key waits (one that does nothing among them), and keys during a walk's holds,
// at moments of its own; stopped.
async function session(tab) {
  await pressAndSettle(tab, ['n', 't', 'j']);
  await tab.press('w');
  await framesOn(tab, 4, 'the walk');
  await tab.press('a');
  await framesOn(tab, 4, 'the walk, further away');
  await tab.press('s');
  await tab.until('the stop', played);
}

for (const engine of engines) {
  describe(`in ${engine}`, () => {
    let env;
    before(async () => { env = await startEngine(engine, webDir); });
    after(async () => { await env?.close(); });

    // Opens the page and waits for its first key wait, or for `ready`.
    async function opened(path = '', ready = () => window.stickwalk.waits >= 1) {
      const tab = await env.open({ path });
      await tab.until('the program', ready);
      return tab;
    }

    test("a Share link opened in a new tab plays the session to the replay's last frame",
      async () => {
        const tab = await opened();
        await session(tab);
        await tab.click('#share');
        // The address changes first; the line follows once the clipboard has answered.
        await tab.until('the link', () => location.hash.startsWith('#keys=') &&
          document.getElementById('status').textContent !== '');
        const { hash, keys, line } = await tab.eval(() => ({
          hash: location.hash, keys: window.stickwalk.keys,
          line: document.getElementById('status').textContent,
        }));
        assert.equal(hash, '#keys=' + keys.link);
        // The link holds the text's length, its check and the text in base64url.
        const [length, check, data] = keys.link.split('.');
        assert.equal(Buffer.from(data, 'base64url').toString('latin1'), keys.text);
        assert.equal(Number(length), Buffer.byteLength(keys.text, 'latin1'));
        assert.match(check, /^[0-9a-f]{8}$/);
        assert.deepEqual(tokens(keys.text).map((k) => k.split('@')[0]),
          ['n', 't', 'j', 'w', 'a', 's'], keys.text);
        assert.match(line, /link that plays this session is in the address bar/);
        const expected = await replayText(keys.text);
        // The stop is the one the replay of the kept keys reaches.
        await assertScreen(tab, expected, 'the session');
        // Ended by a quit key, the page has the whole session, the quit in it.
        await tab.press('q');
        await tab.until('the end', () => window.stickwalk.state === 'ended');
        const last = tokens((await tab.eval(() => window.stickwalk.keys)).text);
        assert.deepEqual(last.slice(0, -1), tokens(keys.text));
        assert.match(last.at(-1), /^q(@\d+(\+\d+)?)?$/);
        await tab.close();

        const again = await opened(hash, played);
        await assertScreen(again, expected, 'the link played');
        // Played, the keys are kept as the session's own, and play to the same end.
        await assertScreen(again, await replayText((await sessionKeys(again)).text),
          'the keys kept while the link played');
        assert.equal(await again.eval(() => document.getElementById('status').textContent), '');
        assert.deepEqual(await again.eval(() => window.stickwalk.errors), []);
        await again.close();
      });

    test('a link of another version is one line under the canvas, and the program runs', async () => {
      const tab = await opened('#keys=' + Buffer.from('# stickwalk keys 2\nw\n').toString('base64url'));
      assert.equal(await tab.eval(() => document.getElementById('status').textContent),
        "stickwalk cannot play this link: 1: keys file version '2' is not supported " +
        '(this program reads version 1).');
      await pressAndSettle(tab, ['t']);
      await assertScreen(tab, await replayFrame(replayBin, work(), ['t', 'q@1']), "then 't'");
      await tab.close();
    });

    test('a key typed during playback ends it and is taken as the person\'s own', async () => {
      const link = Buffer.from(`${header}\nw s@400 j q\n`).toString('base64url');
      const tab = await opened('#keys=' + link, () => window.stickwalk.playing);
      assert.match(await tab.eval(() => document.getElementById('status').textContent),
        /^Playing this link; a key of yours takes over\.$/);
      await framesOn(tab, 4, 'the walk played');
      await tab.press('s');
      await tab.until('the stop typed', played);
      // The program goes on waiting, the rest of the link unplayed.
      assert.equal((await state(tab)).state, 'waiting');
      const { text } = await sessionKeys(tab);
      assert.match(text, /^# stickwalk keys 1\nw(@\S+)? s@\d+\n$/);
      assert.doesNotMatch(text, /s@400/);
      await assertScreen(tab, await replayText(text), 'stopped by the person');
      assert.equal(await tab.eval(() => document.getElementById('status').textContent), '');
      await pressAndSettle(tab, ['t']);
      await assertScreen(tab, await replayText((await sessionKeys(tab)).text), 'then turned');
      await tab.close();
    });
  });
}

describe('in chromium: files', () => {
  let env;
  let downloads;
  let cdp;
  before(async () => {
    env = await start(webDir);
    downloads = join(work(), 'downloads');
    cdp = await env.browser.target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {
      behavior: 'allow', downloadPath: downloads, eventsEnabled: true,
    });
  });
  after(async () => { await env?.close(); });

  // Opens the page and waits for its first key wait, or for `ready`.
  const opened = (path, ready) => openedAt(env, path, ready);
  const tab = tabOf;

  // Chooses `path` in the page's Open dialogue.
  async function open(page, path) {
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#open')]);
    await chooser.accept([path]);
  }
  // Opens `path` and waits for the page to start again and play it.
  async function openAndPlay(page, path) {
    await page.evaluate(() => { window.before = true; });
    await open(page, path);
    await until(page, 'the page again, played', () => !window.before && window.stickwalk &&
      window.stickwalk.waits >= 1 && window.stickwalk.state === 'waiting' &&
      !window.stickwalk.playing);
  }

  test('Save then Open plays the same session, and the replay tool plays the saved file',
    async () => {
      const page = await opened();
      await session(tab(page));
      const done = new Promise((resolve, reject) => {
        cdp.on('Browser.downloadProgress', (e) => {
          if (e.state === 'completed') resolve(e);
          if (e.state === 'canceled') reject(new Error('the download was cancelled'));
        });
      });
      const named = new Promise((resolve) => cdp.once('Browser.downloadWillBegin', resolve));
      await page.click('#save');
      const { suggestedFilename } = await named;
      await done;
      assert.match(suggestedFilename, /^stickwalk-\d{8}-\d{6}\.keys$/);
      const file = join(downloads, suggestedFilename);
      const text = await readFile(file, 'latin1');
      assert.equal(text, (await page.evaluate(() => window.stickwalk.keys)).text);
      const expected = await replayText(text);
      await assertScreen(tab(page), expected, 'the session saved');
      assert.match(await page.$eval('#status', (e) => e.textContent),
        new RegExp(`saved as ${suggestedFilename}\\.$`));

      await openAndPlay(page, file);
      await assertScreen(tab(page), expected, 'the file opened');
      await assertScreen(tab(page), await replayText((await sessionKeys(tab(page))).text),
        'the keys kept while the file played');
      // Opened from a file, the address holds no link.
      assert.equal(await page.evaluate(() => location.hash), '');
      assert.deepEqual(page.errors, []);
      await page.close();
    });

  // The last frame of a GIF against the canvas: pixels that differ, decoded in the page.
  const gifDifferences = (page, gif) => page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const decoder = new ImageDecoder({ data: bytes, type: 'image/gif' });
    await decoder.tracks.ready;
    await decoder.completed;
    const count = decoder.tracks.selectedTrack.frameCount;
    const { image } = await decoder.decode({ frameIndex: count - 1 });
    const c = new OffscreenCanvas(640, 480);
    const ctx = c.getContext('2d');
    ctx.drawImage(image, 0, 0);
    image.close();
    const want = ctx.getImageData(0, 0, 640, 480).data;
    const shown = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 480).data;
    let n = 0;
    for (let i = 0; i < want.length; i += 4) {
      if (want[i] !== shown[i] || want[i + 1] !== shown[i + 1] || want[i + 2] !== shown[i + 2]) n++;
    }
    return n;
  }, gif.toString('base64'));

  test('a session saved in the page plays in the window, and one the window saved plays in the page',
    async () => {
      const page = await opened();
      await session(tab(page));
      await page.keyboard.press('q');
      await until(page, 'the end', () => window.stickwalk.state === 'ended');
      const saved = join(work(), 'from-the-page.keys');
      await writeFile(saved, (await page.evaluate(() => window.stickwalk.keys)).text);
      // The window plays it to its end (the quit in it), recording what it shows, and
      // saves the keys it played as its own session.
      const { x, display } = await xServer();
      const resaved = join(work(), 'from-the-window.keys');
      const gif = join(work(), 'window.gif');
      let status;
      try {
        const run = child(windowBin, ['--play', saved, '--save-keys', resaved, '--record', gif], {
          env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'ignore', 'inherit'],
        });
        await run.started;
        status = await run.exited;
      } finally {
        x.p.kill('SIGTERM');
        await x.exited;
      }
      assert.equal(status, 0, 'stickwalk --play');
      const recorded = await readFile(gif);
      assert.equal(await gifDifferences(page, recorded), 0,
        "the window's last frame against the page's");
      // The window's file, opened in the page, plays to the same end.
      await page.evaluate(() => { window.before = true; });
      await open(page, resaved);
      await until(page, 'the page again, ended', () => !window.before && window.stickwalk &&
        window.stickwalk.state === 'ended');
      assert.equal(await gifDifferences(page, recorded), 0,
        "the page's last frame, the window's file played, against the window's");
      assert.deepEqual(page.errors, []);
      await page.close();
    });

  test("a keys file written elsewhere, a moment at each kind of wait, plays as the replay's",
    async () => {
      const file = join(work(), 'written.keys');
      const text = `${header}\n# a walk, turned, jumped, and stopped after\nw t@4 j@8\n` +
        'a@10+1 s@14 n j@14+3 t\n';
      await writeFile(file, text);
      const page = await opened();
      await openAndPlay(page, file);
      await assertScreen(tab(page), await replayText(text), 'the file played');
      await page.close();
    });

  test('a link pasted into the address of a running page plays there', async () => {
    const page = await opened();
    await pressAndSettle(tab(page), ['t']);
    const text = `${header}\nw s@3\n`;
    await page.evaluate(() => { window.before = true; });
    await page.evaluate((h) => { location.hash = h; }, '#keys=' + Buffer.from(text).toString('base64url'));
    await until(page, 'the link played', () => !window.before && window.stickwalk &&
      window.stickwalk.waits >= 1 && window.stickwalk.state === 'waiting' &&
      !window.stickwalk.playing);
    await assertScreen(tab(page), await replayText(text), 'the link played');
    await page.close();
  });

  test('Share where the address cannot be replaced sets it all the same, and goes on', async () => {
    const page = await opened();
    await pressAndSettle(tab(page), ['t']);
    await page.evaluate(() => {
      window.before = true;
      history.replaceState = () => { throw new DOMException('refused', 'SecurityError'); };
    });
    await page.click('#share');
    await until(page, 'the link', () => location.hash.startsWith('#keys='));
    // Not started again: the same page, the same session, still taking keys.
    await pressAndSettle(tab(page), ['t']);
    assert.equal(await page.evaluate(() => window.before), true);
    assert.deepEqual(tokens((await sessionKeys(tab(page))).text).map((k) => k.split('@')[0]),
      ['t', 't']);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a link that ends the program: Start it again starts afresh, without it', async () => {
    const text = `${header}\nt j q\n`;
    const page = await opened('#keys=' + Buffer.from(text).toString('base64url'),
      () => window.stickwalk.state === 'ended');
    await page.evaluate(() => { window.before = true; });
    await page.click('#status a');
    await until(page, 'the page again', () => !window.before && window.stickwalk &&
      window.stickwalk.waits >= 1);
    assert.equal(await page.evaluate(() => location.hash), '');
    await assertScreen(tab(page), await replayFrame(replayBin, work(), ['q@1']), 'started afresh');
    await page.close();
  });

  // Each is one line under the canvas, and the program runs on as if none was given.
  // Links of the first form (the text alone in base64url) play as they did; a link as
  // the program makes it now, cut short where what is left still reads as keys, says so.
  const link = (text) => '#keys=' + Buffer.from(text, 'latin1').toString('base64url');
  const walk = `${header}\nw t@3 j@5+1 n@8 s@12 a@13 n@14 w@15 s@20 q\n`;
  const rows = [
    { made: walk, cut: 24, says: /this link: the link is cut short: it holds 9 of the 62 bytes of its keys\.$/ },
    { made: walk, cut: 40, says: /this link: the link is cut short: it holds 21 of the 62 bytes/ },
    { link: '#keys=IyBzd%GlsZQ', says: /this link: character 6 of the link, '%', is not one/ },
    { link: link('<!doctype html>\n'), says: /this link: 1: not a stickwalk keys file: its first line is not '# stickwalk keys 1' but '<!doctype html>'\.$/ },
    { link: link('# stickwalk keys 2\nw\n'), says: /this link: 1: keys file version '2' is not supported/ },
    { link: link(`${header}\nw j@5 s@4\n`), says: /this link: 2: key times must not decrease: 's@4'\.$/ },
    { link: link(`${header}\n${'t\n'.repeat(100001)}`), says: /this link: 100002: more than 100000 keys/ },
    { link: '#keys=' + 'A'.repeat(1400000), says: /this link: more than 1000000 bytes of keys\.$/ },
    { file: 'icon.keys', bytes: () => readFile(join(webDir, 'icons', 'stickwalk-32.png')),
      says: /icon\.keys: 1: not a stickwalk keys file: its first line is not '# stickwalk keys 1' but '\\x89PNG\\x0d'\.$/ },
    { file: 'long.keys', bytes: async () => `${header}\n${'t t t t t t t t t t\n'.repeat(60000)}`,
      says: /long\.keys: 1: more than 1000000 bytes\.$/ },
  ];
  test('a link or a file that cannot be played says why in one line, and the program runs on',
    async () => {
      for (const row of rows) {
        if (row.made) row.link = '#keys=' + (await madeLink(row.made)).slice(0, row.cut);
        const what = row.link ? row.link.slice(0, 40) : row.file;
        const page = await opened(row.link || '');
        await page.evaluate(() => { window.before = true; });
        if (row.file) {
          const path = join(work(), row.file);
          await writeFile(path, await row.bytes());
          await open(page, path);
          await until(page, 'the line', () => /cannot play/.test(document.getElementById('status').textContent));
        }
        const line = await page.$eval('#status', (e) => e.textContent);
        assert.match(line, /^stickwalk cannot play /, what);
        assert.match(line, row.says, what);
        assert.doesNotMatch(line, /\n/, what);
        // The same page, not started again, and it takes keys.
        await pressAndSettle(tab(page), ['t']);
        assert.equal(await page.evaluate(() => window.before), true, what);
        await assertScreen(tab(page), await replayText(`${header}\nt\n`), what);
        assert.deepEqual(page.errors, [], what);
        await page.close();
      }
    });
});
