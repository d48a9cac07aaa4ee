// The system's Chromium, headless, driven through puppeteer-core, with a page of
// stickwalk served from a directory on a loopback port. Shared by the browser tests
// and the page benchmark.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium } from './engines.mjs';
import { serve } from './serve.mjs';

// DevTools' network profiles ('Slow 3G', 'Fast 3G', ...), for page.emulateNetworkConditions.
export { PredefinedNetworkConditions as networks } from 'puppeteer-core';

// Starts the server and the browser. Returns { browser, server, close() }.
export async function start(webDir) {
  const server = await serve(webDir);
  const profile = await mkdtemp(join(tmpdir(), 'stickwalk-chromium-'));
  let browser;
  try {
    browser = await launchChromium(profile);
  } catch (e) {
    await server.close();
    await rm(profile, { recursive: true, force: true });
    throw e;
  }
  return {
    browser,
    server,
    close: async () => {
      await browser.close().catch(() => {});
      await server.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// Waits for a condition (a function run in the page), tested every 10 ms; throws with
// `what` and the page's state after the time. (Testing at each animation frame would
// stop for good once the page has been frozen.)
export async function until(page, what, fn, arg, timeout = 15000) {
  try {
    await page.waitForFunction(fn, { timeout, polling: 10 }, arg);
  } catch (e) {
    const state = await page.evaluate(() => JSON.stringify(window.stickwalk)).catch(() => '?');
    throw new Error(`timed out waiting for ${what}; page state ${state}`);
  }
}

// Opens the page and waits until the program waits for its first key (the menu and
// the standing figure are on the screen).
export async function openPage(env, { touch = false, before } = {}) {
  const page = await env.browser.newPage();
  if (touch) await page.setViewport({ width: 800, height: 700, hasTouch: true, isMobile: true });
  else await page.setViewport({ width: 1024, height: 768 });
  if (before) await before(page);
  await page.goto(env.server.url);
  return page;
}

// Opens the page at `path` in a new tab and waits for its first key wait, or for
// `ready`; the errors its scripts did not catch are kept in page.errors.
export async function openedAt(env, path = '', ready = () => window.stickwalk.waits >= 1) {
  const page = await env.browser.newPage();
  await page.setViewport({ width: 1024, height: 768 });
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(env.server.url + path);
  await until(page, 'the program', ready);
  return page;
}

// A tab of puppeteer's as the engines' tabs are used (engines.mjs).
export const tabOf = (page) => ({
  eval: (fn, ...args) => page.evaluate(fn, ...args),
  press: (key) => page.keyboard.press(key),
  click: (selector) => page.click(selector),
  until: (what, fn, arg, ms) => until(page, what, fn, arg, ms),
});
