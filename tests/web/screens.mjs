// The page's canvas against the replay tool's frames, and keys pressed until the
// program has taken them, for the browser tests.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { promisify } from 'node:util';

import { engineNames } from './engines.mjs';

// What a test file of the page in every engine is given: STICKWALK_WEB (the built
// page's directory), STICKWALK_REPLAY (the stickwalk-replay binary), STICKWALK_BIN (the
// window's stickwalk, for the tests that play the page's keys there) and, to narrow the
// engines, STICKWALK_ENGINES=chromium,firefox.
export function settings() {
  const webDir = process.env.STICKWALK_WEB;
  const replayBin = process.env.STICKWALK_REPLAY;
  const windowBin = process.env.STICKWALK_BIN;
  if (!webDir || !replayBin || !windowBin) {
    console.error('set STICKWALK_WEB, STICKWALK_REPLAY and STICKWALK_BIN');
    process.exit(2);
  }
  const engines = process.env.STICKWALK_ENGINES ? process.env.STICKWALK_ENGINES.split(',') : engineNames;
  return { webDir, replayBin, windowBin, engines };
}

// A folder of a test file's own, made before its tests and removed after them, for the
// files they write: the function returned gives its path.
export function workFolder(name) {
  let path;
  before(async () => { path = await mkdtemp(join(tmpdir(), `stickwalk-${name}-test-`)); });
  after(async () => { if (path) await rm(path, { recursive: true, force: true }); });
  return () => path;
}

// The replay tool's last frame for its arguments (keys, or --keys FILE), as a PNG in
// base64, and its --state; the PNG is written in `dir`.
let runs = 0;
export async function replayFrame(replayBin, dir, args) {
  const png = join(dir, `replay-${++runs}.png`);
  const { stdout } = await promisify(execFile)(replayBin, ['--state', '--png', png, ...args], {
    maxBuffer: 64 << 20,
  });
  const m = /state\(xpos=(-?\d+),dir=(.),walk=(.),size=(\d+)/.exec(stdout);
  return { png: (await readFile(png)).toString('base64'), x: Number(m[1]), dir: m[2], size: Number(m[4]) };
}

// How many pixels of the canvas differ from each of the PNGs; decoded in the page.
export function differences(tab, pngs) {
  return tab.eval(async (list) => {
    const canvas = document.getElementById('screen');
    const shown = canvas.getContext('2d').getImageData(0, 0, 640, 480).data;
    const out = [];
    for (const b64 of list) {
      const img = new Image();
      img.src = 'data:image/png;base64,' + b64;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = 640;
      c.height = 480;
      const ctx = c.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const want = ctx.getImageData(0, 0, 640, 480).data;
      let n = 0;
      for (let i = 0; i < want.length; i += 4) {
        if (want[i] !== shown[i] || want[i + 1] !== shown[i + 1] || want[i + 2] !== shown[i + 2]) n++;
      }
      out.push(n);
    }
    return out;
  }, pngs);
}

export async function assertScreen(tab, expected, what) {
  const [n] = await differences(tab, [expected.png]);
  assert.equal(n, 0, `${what}: ${n} pixels of the canvas differ from the replay's frame`);
}

export const state = (tab) => tab.eval(() => ({ ...window.stickwalk, log: null }));

// Presses keys and waits until the program has read them and waits for a key again.
export async function pressAndSettle(tab, keys) {
  for (const k of keys) {
    const { waits } = await state(tab);
    await tab.press(k);
    await tab.until(`the program to take '${k}'`, (w) => window.stickwalk.waits > w &&
      window.stickwalk.state === 'waiting', waits);
  }
}
