// The page in each browser engine the system has, behind one small interface, so that a
// test is written once and run in all of them:
// - chromium: /usr/bin/chromium, headless, through puppeteer-core (DevTools protocol);
// - firefox: /usr/bin/firefox-esr, headless, through puppeteer-core (WebDriver BiDi);
// - webkit: WebKitGTK's MiniBrowser driven by WebKitWebDriver (classic WebDriver over
//   HTTP), on an Xvfb display of its own.
// An engine that cannot be started throws: a test run never passes without it.
//
// `startEngine(name, webDir)` serves webDir on a loopback port and starts the browser;
// it resolves with { name, server, open(options), close() }. `open({ touch, path })`
// loads the page in a new tab and resolves with a Tab:
//   tab.eval(fn, ...args)           runs fn (may be async) in the page; JSON results
//   tab.until(what, fn, arg)        waits until fn(arg) is true in the page (polled every
//                                   10 ms there), or throws with what and the page state
//   tab.press(key)                  a key down and up: a character or a name such as
//                                   'ArrowDown', 'Escape', 'Enter'
//   tab.tap(selector)               a touch on the middle of the element (WebKitGTK's
//                                   driver makes it a mouse press: tab.touches is false)
//   tab.click(selector)             a mouse click on it (a link is followed)
//   tab.close()
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

import { serve } from './serve.mjs';

export const engineNames = ['chromium', 'firefox', 'webkit'];

export const binaries = {
  chromium: process.env.CHROMIUM || '/usr/bin/chromium',
  firefox: process.env.FIREFOX || '/usr/bin/firefox-esr',
  webkitDriver: process.env.WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver',
  webkitBrowser: process.env.WEBKIT_BROWSER ||
    '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
};

const timeout = 15000;
const pageState = 'JSON.stringify(window.stickwalk === undefined ? null : window.stickwalk)';

// The page-side wait: fn(arg) tested every 10 ms until true or the deadline.
function pollInPage(source, arg, ms) {
  // eslint-disable-next-line no-new-func
  const fn = new Function(`return (${source});`)();
  return new Promise((resolve) => {
    const deadline = performance.now() + ms;
    (function test() {
      let ok = false;
      try {
        ok = Boolean(fn(arg));
      } catch {
        // not yet: the page may still be loading
      }
      if (ok || performance.now() > deadline) resolve(ok);
      else setTimeout(test, 10);
    })();
  });
}

function failedWait(what, state) {
  return new Error(`timed out waiting for ${what}; page state ${state}`);
}

// A tab of a puppeteer browser (Chromium or Firefox).
function puppeteerTab(page, close) {
  return {
    raw: page,
    touches: true,
    eval: (fn, ...args) => page.evaluate(fn, ...args),
    async until(what, fn, arg, ms = timeout) {
      try {
        await page.waitForFunction(fn, { timeout: ms, polling: 10 }, arg);
      } catch {
        throw failedWait(what, await page.evaluate(pageState).catch(() => '?'));
      }
    },
    press: (key) => page.keyboard.press(key),
    tap: (selector) => page.tap(selector),
    click: (selector) => page.click(selector),
    close,
  };
}

// The system's Chromium, headless, with its profile in the folder given.
export function launchChromium(profile) {
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`,
  ];
  // Chromium refuses to run as root inside its sandbox.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  // The headless flag is ours, in args, as the system browser takes it.
  return puppeteer.launch({ executablePath: binaries.chromium, headless: false, args });
}

async function startPuppeteer(name, server) {
  const profile = await mkdtemp(join(tmpdir(), `stickwalk-${name}-`));
  let browser;
  if (name === 'chromium') {
    browser = await launchChromium(profile);
  } else {
    browser = await puppeteer.launch({
      browser: 'firefox', executablePath: binaries.firefox, headless: true, userDataDir: profile,
    });
  }
  return {
    browser,
    async open({ touch = false, path = '' } = {}) {
      // A context of its own: no service worker nor cache from another tab.
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({ width: 1024, height: 768, hasTouch: touch, isMobile: touch });
      page.errors = [];
      page.on('pageerror', (e) => page.errors.push(e.message));
      await page.goto(server.url + path);
      return puppeteerTab(page, () => context.close());
    },
    async close() {
      await browser.close().catch(() => {});
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// A free loopback port, for a driver that must be told one.
function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// A child process that must not outlive the tests; rejects if it cannot be started.
export function child(command, args, options) {
  const p = spawn(command, args, options);
  const exited = new Promise((resolve) => p.once('exit', (code, signal) => resolve(signal || code)));
  const started = new Promise((resolve, reject) => {
    p.once('spawn', resolve);
    p.once('error', (e) => reject(new Error(`${command} cannot be started: ${e.message}`)));
  });
  return { p, exited, started };
}

// The WebDriver key values of the key names the tests use.
const webdriverKeys = {
  ArrowDown: '\uE015', ArrowUp: '\uE013', ArrowLeft: '\uE012', ArrowRight: '\uE014',
  Enter: '\uE007', Escape: '\uE00C', Alt: '\uE00A', Space: ' ',
};

// An X server of its own (Xvfb), once it is ready: { x (the child), display (":N") }.
export async function xServer() {
  // The X server says its display number on a descriptor of ours once it is ready.
  const x = child('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  await x.started;
  const number = await new Promise((resolve, reject) => {
    let text = '';
    x.p.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(text.trim());
    });
    x.exited.then((how) => reject(new Error(`Xvfb ended (${how}) before it gave a display`)));
  });
  return { x, display: `:${number}` };
}

async function startWebKit(server) {
  const { x, display } = await xServer();
  const port = await freePort();
  const driver = child(binaries.webkitDriver, [`--port=${port}`], {
    env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'ignore', 'inherit'],
  });
  const stop = async () => {
    for (const c of [driver, x]) {
      if (c.p.exitCode === null && c.p.signalCode === null) {
        c.p.kill('SIGTERM');
        await c.exited;
      }
    }
  };
  try {
    await driver.started;
  } catch (e) {
    await stop();
    throw e;
  }
  const base = `http://127.0.0.1:${port}`;
  let driverGone = false;
  driver.exited.then(() => { driverGone = true; });

  async function call(method, path, body) {
    const r = await fetch(base + path, {
      method, headers: { 'content-type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await r.json();
    if (!r.ok) {
      const v = answer.value || {};
      throw new Error(`WebDriver ${method} ${path}: ${v.error} ${v.message}`);
    }
    return answer.value;
  }

  // The driver listens a moment after it starts: its first answer, by a deadline.
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      await call('GET', '/status');
      break;
    } catch (e) {
      if (driverGone || Date.now() > deadline) {
        await stop();
        throw new Error(`WebKitWebDriver did not answer: ${e.message}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  let session;
  try {
    session = await call('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: binaries.webkitBrowser, args: ['--automation'] },
        },
      },
    });
  } catch (e) {
    await stop();
    throw e;
  }
  const s = `/session/${session.sessionId}`;
  await call('POST', `${s}/timeouts`, { script: 60000, pageLoad: 60000 });
  await call('POST', `${s}/window/rect`, { width: 1024, height: 768 });

  // Runs fn(...args) in the page; resolves with its (awaited) value.
  async function evaluate(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn}).apply(null, ${JSON.stringify(args)}))
        .then((v) => done({ value: v === undefined ? null : v }), (e) => done({ error: String(e) }));`;
    const r = await call('POST', `${s}/execute/async`, { script, args: [] });
    if (r && r.error) throw new Error(r.error);
    return r && r.value;
  }

  const keyActions = (key) => {
    const value = webdriverKeys[key] || key;
    return [{ type: 'keyDown', value }, { type: 'keyUp', value }];
  };

  return {
    async open({ path = '' } = {}) {
      await call('POST', `${s}/url`, { url: server.url + path });
      return {
        touches: false,
        eval: evaluate,
        async until(what, fn, arg, ms = timeout) {
          if (!(await evaluate(pollInPage, String(fn), arg === undefined ? null : arg, ms))) {
            throw failedWait(what, await evaluate(() => JSON.stringify(window.stickwalk ?? null))
              .catch(() => '?'));
          }
        },
        press: (key) => call('POST', `${s}/actions`, {
          actions: [{ type: 'key', id: 'keyboard', actions: keyActions(key) }],
        }),
        async tap(selector) {
          const [x, y] = await evaluate((sel) => {
            const r = document.querySelector(sel).getBoundingClientRect();
            return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
          }, selector);
          await call('POST', `${s}/actions`, {
            actions: [{
              type: 'pointer', id: 'finger', parameters: { pointerType: 'touch' },
              actions: [{ type: 'pointerMove', x, y, origin: 'viewport' },
                { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
            }],
          });
          await call('DELETE', `${s}/actions`);
        },
        async click(selector) {
          const e = await call('POST', `${s}/element`, { using: 'css selector', value: selector });
          await call('POST', `${s}/element/${Object.values(e)[0]}/click`, {});
        },
        close: () => call('POST', `${s}/url`, { url: 'about:blank' }),
      };
    },
    async close() {
      await call('DELETE', s).catch(() => {});
      await stop();
    },
  };
}

export async function startEngine(name, webDir) {
  const server = await serve(webDir);
  try {
    const engine = name === 'webkit' ? await startWebKit(server) : await startPuppeteer(name, server);
    return {
      name,
      server,
      open: engine.open,
      close: async () => {
        await engine.close();
        await server.close();
      },
    };
  } catch (e) {
    await server.close();
    throw new Error(`${name} cannot be started: ${e.message}`);
  }
}
