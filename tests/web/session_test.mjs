// The page's demos: the session's keys kept as it goes, in each engine; in Chromium also
// Save. What the page kept is checked against the replay tool run on the same keys.
//   node --test session_test.mjs    with STICKWALK_WEB and STICKWALK_REPLAY set, as for
//                                   page_test.mjs (STICKWALK_ENGINES narrows the engines)
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { start, until } from './browser.mjs';
import { startEngine } from './engines.mjs';
import { assertScreen, pressAndSettle, replayFrame, settings, state } from './screens.mjs';

const { webDir, replayBin, engines } = settings();

const header = '# stickwalk keys 1';

let work;
before(async () => { work = await mkdtemp(join(tmpdir(), 'stickwalk-session-test-')); });
after(async () => { if (work) await rm(work, { recursive: true, force: true }); });

// The replay tool's last frame for a keys file's text of a session that waits for a key
// at its end: the replay's ends with one more, a quit key that comes once the program
// waits (pressed with the last key, it would find it waiting and take it at once, and
// the replay would show no frame for the wait).
let files = 0;
async function replayText(text) {
  const path = join(work, `session-${++files}.keys`);
  await writeFile(path, text + 'q@100000\n');
  return replayFrame(replayBin, work, ['--keys', path]);
}

// A keys file's keys, each with its moment as written, after its header line.
function tokens(text) {
  const [head, ...lines] = text.trimEnd().split('\n');
  assert.equal(head, header);
  return lines.join(' ').split(' ');
}

// The session's keys as the page gives them to Save.
const sessionKeys = (tab) => tab.eval(() => {
  window.Module._stickwalk_keys();
  return window.stickwalk.keys;
});

// The program waits for a key.
const waiting = () => window.stickwalk.state === 'waiting';

// Waits until the program has shown `n` more frames than it had.
async function framesOn(tab, n, what) {
  const { frames } = await state(tab);
  await tab.until(what, (f) => window.stickwalk.frames >= f, frames + n);
}

// Keys at key waits, and keys during a walk's holds, at moments of its own; stopped.
async function session(tab) {
  await pressAndSettle(tab, ['n', 't', 'j']);
  await tab.press('w');
  await framesOn(tab, 4, 'the walk');
  await tab.press('a');
  await framesOn(tab, 4, 'the walk, further away');
  await tab.press('s');
  await tab.until('the stop', waiting);
}

for (const engine of engines) {
  describe(`in ${engine}`, () => {
    let env;
    before(async () => { env = await startEngine(engine, webDir); });
    after(async () => { await env?.close(); });

    test("the keys kept as the session goes replay to the canvas, to the end", async () => {
      const tab = await env.open();
      await tab.until('the first key wait', () => window.stickwalk.waits >= 1);
      await session(tab);
      const text = await sessionKeys(tab);
      assert.deepEqual(tokens(text).map((k) => k.split('@')[0]), ['n', 't', 'j', 'w', 'a', 's'],
        text);
      await assertScreen(tab, await replayText(text), 'the session');
      // Ended by a quit key, the page has the whole session, the quit in it.
      await tab.press('q');
      await tab.until('the end', () => window.stickwalk.state === 'ended');
      const last = tokens(await tab.eval(() => window.stickwalk.keys));
      assert.deepEqual(last.slice(0, -1), tokens(text));
      assert.match(last.at(-1), /^q(@\d+(\+\d+)?)?$/);
      assert.deepEqual(await tab.eval(() => window.stickwalk.errors), []);
      await tab.close();
    });
  });
}

describe('in chromium: Save', () => {
  let env;
  let downloads;
  let cdp;
  before(async () => {
    env = await start(webDir);
    downloads = join(work, 'downloads');
    cdp = await env.browser.target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {
      behavior: 'allow', downloadPath: downloads, eventsEnabled: true,
    });
  });
  after(async () => { await env?.close(); });

  test('Save downloads the keys kept, as a keys file that the replay tool plays', async () => {
    const page = await env.browser.newPage();
    await page.setViewport({ width: 1024, height: 768 });
    await page.goto(env.server.url);
    await until(page, 'the first key wait', () => window.stickwalk.waits >= 1);
    const tab = {
      eval: (fn, ...args) => page.evaluate(fn, ...args),
      until: (what, fn, arg) => until(page, what, fn, arg),
      press: (key) => page.keyboard.press(key),
    };
    await session(tab);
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
    const text = await readFile(join(downloads, suggestedFilename), 'latin1');
    assert.equal(text, await page.evaluate(() => window.stickwalk.keys));
    await assertScreen(tab, await replayText(text), 'the session saved');
    assert.match(await page.$eval('#status', (e) => e.textContent),
      new RegExp(`saved as ${suggestedFilename}\\.$`));
    await page.close();
  });
});
