// The page in real browsers: in each engine (Chromium, Firefox, WebKitGTK), its canvas
// against the replay tool's frames, keys, a tap on a button, the end of the program and
// starting it again; in Chromium also full screen, a flood of keys, a browser without a
// 2D canvas, a frozen tab and the page's scaling.
//   node --test page_test.mjs      with STICKWALK_WEB (the built page's directory),
//                                  STICKWALK_REPLAY (the stickwalk-replay binary) and
//                                  STICKWALK_BIN (the window's stickwalk) set;
//                                  STICKWALK_ENGINES=chromium,firefox narrows the engines
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openPage, start, until } from './browser.mjs';
import { startEngine } from './engines.mjs';
import {
  assertScreen, differences, pressAndSettle, replayFrame, settings, state, workFolder,
} from './screens.mjs';

const { webDir, replayBin, engines } = settings();

const work = workFolder('web');

// The replay tool's last frame for a key script, and its --state.
const replay = (keys) => replayFrame(replayBin, work(), keys);

// Presses a key and returns whether the page kept it from the browser (its keydown's
// default prevented), as a listener after the page's own sees it.
async function pressSeen(tab, key) {
  await tab.eval(() => {
    window.seenKey = null;
    window.addEventListener('keydown', (e) => { window.seenKey = e.defaultPrevented; },
      { once: true });
  });
  await tab.press(key);
  await tab.until(`the page to see ${key}`, () => window.seenKey !== null);
  return tab.eval(() => window.seenKey);
}

// Starts a walk, lets it take a few steps (still in the first walk, in view) and stops it.
async function walkAndStop(tab, between = []) {
  let { waits, frames } = await state(tab);
  await tab.press('w');
  await tab.until('the walk to show', (f) => window.stickwalk.frames >= f + 2, frames);
  for (const k of between) {
    ({ frames } = await state(tab));
    await tab.press(k);
    await tab.until(`the walk to go on after '${k}'`, (f) => window.stickwalk.frames >= f + 2,
      frames);
  }
  await tab.press('s');
  await tab.until('the stop', (w) => window.stickwalk.waits > w &&
    window.stickwalk.state === 'waiting', waits);
}

// Every standing screen a walk (with `between` keys early in it) can stop on, from the
// replay stopped before each kbhit in turn.
async function stopScreens(between = []) {
  const seen = new Map();
  const keys = ['w', ...between.map((k, i) => `${k}@${2 + i}`)];
  for (let t = keys.length + 1; t <= 40; ++t) {
    const r = await replay([...keys, `s@${t}`, 'q@1000']);
    seen.set(`${r.x}${r.dir}`, r);
  }
  return [...seen.values()];
}

const noErrors = async (tab) => {
  assert.deepEqual(await tab.eval(() => window.stickwalk.errors), []);
  if (tab.raw) assert.deepEqual(tab.raw.errors, []);
};

for (const engine of engines) {
  describe(`in ${engine}`, () => {
    let env;
    before(async () => { env = await startEngine(engine, webDir); });
    after(async () => { await env?.close(); });

    // Opens the page and waits for the program's first key wait (menu and figure shown).
    async function opened(options) {
      const tab = await env.open(options);
      await tab.until('the first key wait', () => window.stickwalk.waits >= 1);
      return tab;
    }

    test('the canvas is the replay\'s at start-up, after t, and after t j', async () => {
      const tab = await opened();
      await assertScreen(tab, await replay(['q@1']), 'start-up');
      await pressAndSettle(tab, ['t']);
      await assertScreen(tab, await replay(['t', 'q@1']), "after 't'");
      await pressAndSettle(tab, ['j']);
      await assertScreen(tab, await replay(['t', 'j@1', 'q@2']), "after 't' 'j'");
      await noErrors(tab);
      await tab.close();
    });

    for (const between of [[], ['a']]) {
      const name = ['w', ...between].join(' ');
      test(`after ${name} and a stop, the canvas is a stop the replay's walk reaches`, async () => {
        const screens = await stopScreens(between);
        const tab = await opened();
        await walkAndStop(tab, between);
        const diffs = await differences(tab, screens.map((s) => s.png));
        const at = diffs.indexOf(0);
        assert.notEqual(at, -1, `the canvas is none of the ${screens.length} stops; ` +
          `closest differs in ${Math.min(...diffs)} pixels`);
        // Stopped in the first walk: the figure is on the screen, at the scale asked for.
        const s = screens[at];
        assert.ok(s.x > 320 && s.x < 640 && s.dir === 'r', `stopped at ${s.x} ${s.dir}`);
        assert.equal(s.size, between.length ? 32 : 35);
        await tab.close();
      });
    }

    test('a quit key ends the program, the last frame stays, and the link starts it again',
      async () => {
        const tab = await opened();
        await pressAndSettle(tab, ['t']);
        // An arrow key is no command: it quits, and the browser does not also scroll.
        assert.equal(await pressSeen(tab, 'ArrowDown'), true);
        await tab.until('the end', () => window.stickwalk.state === 'ended');
        const s = await state(tab);
        assert.equal(s.exitStatus, 0);
        const line = await tab.eval(() => document.getElementById('status').textContent);
        assert.match(line, /has ended/);
        assert.match(line, /Start it again/);
        await assertScreen(tab, await replay(['t', 'q@1']), 'the last frame');
        // The keys are the browser's again.
        assert.equal(await pressSeen(tab, 'ArrowDown'), false);
        await noErrors(tab);
        // Started again: a new page, at the start-up screen, taking keys.
        await tab.eval(() => { window.before = true; });
        await tab.click('#status a');
        await tab.until('the program again', () => !window.before && window.stickwalk &&
          window.stickwalk.waits >= 1);
        await assertScreen(tab, await replay(['q@1']), 'started again');
        await pressAndSettle(tab, ['t']);
        await assertScreen(tab, await replay(['t', 'q@1']), "started again, after 't'");
        await tab.close();
      });

    test('a touch shows the buttons, and a tap on one acts as its key', async () => {
      const tab = await opened({ touch: true });
      // A first touch anywhere brings the buttons where the browser did not say it has a
      // touch screen. A driver without touches gets them as a touch would.
      await tab.tap('#screen');
      if (!tab.touches) await tab.eval(() => document.body.classList.add('touch'));
      await tab.until('the buttons', () =>
        getComputedStyle(document.getElementById('keys')).display !== 'none');
      const { waits } = await state(tab);
      assert.equal((await state(tab)).state, 'waiting', 'a touch on the picture is no key');
      await tab.tap('#keys button[data-key="116"]');
      await tab.until("the program to take the 'T' button", (w) => window.stickwalk.waits > w &&
        window.stickwalk.state === 'waiting', waits);
      await assertScreen(tab, await replay(['t', 'q@1']), "after the 'T' button");
      await tab.tap('#keys button[data-key="27"]');
      await tab.until('the end', () => window.stickwalk.state === 'ended');
      await noErrors(tab);
      await tab.close();
    });
  });
}

// The tests below drive Chromium alone, through its DevTools protocol.
let env;
// Opens the page and waits for the program's first key wait (menu and figure shown).
async function started(options) {
  const page = await openPage(env, options);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await until(page, 'the first key wait', () => window.stickwalk.waits >= 1);
  return page;
}
const chromiumTab = (page) => ({ eval: (fn, ...args) => page.evaluate(fn, ...args) });

describe('in chromium: keys', () => {
  before(async () => { env = await start(webDir); });
  after(async () => { await env?.close(); });

  test('Alt+Enter toggles full screen and the program never sees it', async () => {
    const page = await started();
    const before = await state(chromiumTab(page));
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await until(page, 'full screen', () => document.fullscreenElement !== null);
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await until(page, 'the window again', () => document.fullscreenElement === null);
    // Still waiting for its first key, and still the start-up screen.
    const after = await state(chromiumTab(page));
    assert.equal(after.waits, before.waits);
    assert.equal(after.state, 'waiting');
    await assertScreen(chromiumTab(page), await replay(['q@1']), 'after Alt+Enter twice');
    await page.close();
  });

  test('a flood of 1,000 keys leaves a valid screen and the page still answers', async () => {
    const page = await started();
    const menu = await replay(['q@1']);
    // Command keys only, all at once in one task: the buffer keeps the first 15.
    await page.evaluate(() => {
      const keys = 'wtsjanWTSJAN';
      let seed = 12345;
      for (let i = 0; i < 1000; ++i) {
        seed = (seed * 1103515245 + 12345) & 0x7fffffff;
        const k = keys[seed % keys.length];
        window.dispatchEvent(new KeyboardEvent('keydown', {
          key: k, code: 'Key' + k.toUpperCase(), shiftKey: k !== k.toLowerCase(), bubbles: true,
        }));
      }
    });
    // Whatever the keys left it doing, a stop brings the program back to its key wait.
    const { waits } = await state(chromiumTab(page));
    await page.keyboard.press('s');
    await until(page, 'the program to answer after the flood', (w) => window.stickwalk.waits > w &&
      window.stickwalk.state === 'waiting', waits);
    // Valid: the menu as at start-up, and nothing but the figure's white below it.
    const check = await page.evaluate((b64) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => {
        const c = new OffscreenCanvas(640, 480);
        const ctx = c.getContext('2d');
        ctx.drawImage(img, 0, 0);
        const want = ctx.getImageData(0, 0, 640, 16).data;
        const shown = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 480).data;
        let menuDiff = 0, other = 0, white = 0;
        for (let i = 0; i < want.length; i += 4) if (want[i] !== shown[i]) menuDiff++;
        for (let i = 640 * 16 * 4; i < shown.length; i += 4) {
          const v = shown[i] | shown[i + 1] << 8 | shown[i + 2] << 16;
          if (v === 0xffffff) white++;
          else if (v !== 0) other++;
        }
        resolve({ menuDiff, other, white });
      };
      img.src = 'data:image/png;base64,' + b64;
    }), menu.png);
    assert.equal(check.menuDiff, 0, 'the menu line is intact');
    assert.equal(check.other, 0, 'no colour but black and white below the menu');
    // And it still answers: a quit key ends it.
    await page.keyboard.press('q');
    await until(page, 'the end', () => window.stickwalk.state === 'ended');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('in chromium: the page', () => {
  before(async () => { env = await start(webDir); });
  after(async () => { await env?.close(); });

  test('without a 2D context it says so, and the program stops as without a display', async () => {
    const page = await openPage(env, {
      before: (p) => p.evaluateOnNewDocument(() => {
        HTMLCanvasElement.prototype.getContext = () => null;
      }),
    });
    await until(page, 'the failure', () => window.stickwalk.exitStatus !== null);
    const s = await state(chromiumTab(page));
    assert.equal(s.state, 'failed');
    assert.equal(s.exitStatus, 255);
    assert.match(s.stdout, /BGI Error: Graphics not initialized \(use 'initgraph'\)/);
    assert.match(await page.$eval('#status', (e) => e.textContent), /no 2D drawing context/);
    await page.close();
  });

  test('a walk in a tab that was frozen goes on at its pace, without catching up', async () => {
    const page = await started();
    await page.evaluate(() => { window.stickwalk.log = []; });
    await page.keyboard.press('w');
    await until(page, 'the walk', () => window.stickwalk.log.length >= 3);
    // The browser stops a hidden or frozen page's timers; here for a second, ten poses.
    const cdp = await page.createCDPSession();
    await cdp.send('Page.setWebLifecycleState', { state: 'frozen' });
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await cdp.send('Page.setWebLifecycleState', { state: 'active' });
    const resumed = await page.evaluate(() => window.stickwalk.log.length);
    await until(page, 'five frames after it', (n) => window.stickwalk.log.length >= n + 5, resumed);
    const log = await page.evaluate(() => window.stickwalk.log);
    const gaps = log.slice(resumed - 1).map((t, i, a) => (i ? t - a[i - 1] : null)).slice(1);
    assert.ok(gaps.every((g) => g > 50), `frames after the pause came ${gaps.map((g) => g.toFixed(1))} ms apart`);
    await page.keyboard.press('q');
    await until(page, 'the end', () => window.stickwalk.state === 'ended');
    await page.close();
  });

  test('shows the screen at the largest whole scale that fits, and rescales', async () => {
    const page = await started();
    const size = () => page.$eval('#screen', (e) => [e.offsetWidth, e.offsetHeight]);
    assert.deepEqual(await size(), [640, 480]);
    await page.setViewport({ width: 1400, height: 1100 });
    await until(page, 'the rescale', () => document.getElementById('screen').offsetWidth === 1280);
    assert.deepEqual(await size(), [1280, 960]);
    assert.equal(await page.$eval('#screen', (e) => getComputedStyle(e).imageRendering), 'pixelated');
    await page.setViewport({ width: 500, height: 500 });
    await until(page, 'the shrink', () => document.getElementById('screen').offsetWidth <= 500);
    await page.close();
  });
});
