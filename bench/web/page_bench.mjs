// The page in the system's headless Chromium: what the page costs to load, first and
// again, and how soon it shows and takes a key on a slow network; key to changed canvas,
// pose holds while walking, the CPU of the page's renderer process idle and walking; the
// GIF of a walk, made during it.
//   node bench/web/page_bench.mjs WEB_DIR [--quick] [--rows]
// --rows prints tab-separated rows (label, measured, target, verdict) for bench/run;
// without it, a readable list.
import { readdir, readFile } from 'node:fs/promises';
import { setTimeout as sleep } from 'node:timers/promises';

import { networks, openPage, start, until } from '../../tests/web/browser.mjs';

const args = process.argv.slice(2);
const webDir = args.find((a) => !a.startsWith('--'));
const quick = args.includes('--quick');
const rowsOnly = args.includes('--rows');
if (!webDir) {
  console.error('usage: node page_bench.mjs WEB_DIR [--quick] [--rows]');
  process.exit(2);
}

const rows = [];
const row = (label, measured, target = '-', verdict = 'info') =>
  rows.push([`page: ${label}`, measured, target, verdict]);
const ms = (v, digits = 1) => `${v.toFixed(digits)} ms`;
const pct = (v) => `${v.toFixed(2)} %`;

function quantile(values, q) {
  const s = [...values].sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  const i = Math.min(s.length - 1, Math.max(0, Math.ceil(q * s.length) - 1));
  return s[i];
}
const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};

// CPU time in ns (the scheduler's run time of every thread, /proc/PID/task/*/schedstat)
// of the browser's processes, by kind: "renderer", "gpu-process", "utility", ... and
// "browser" for the main one. The launched command may be a wrapper script that starts
// the browser as its child; only processes of the browser's own binary count. Every
// renderer counts (the page's, and the idle ones of the browser's own blank pages).
async function threadTime(pid) {
  let total = 0;
  for (const t of await readdir(`/proc/${pid}/task`)) {
    const line = await readFile(`/proc/${pid}/task/${t}/schedstat`, 'utf8');
    total += Number(line.split(' ')[0]);
  }
  return total;
}

async function processTimes(rootPid) {
  const procs = [];
  for (const name of await readdir('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = await readFile(`/proc/${name}/stat`, 'utf8');
      // Chromium's child processes rewrite their arguments into one string.
      const cmd = (await readFile(`/proc/${name}/cmdline`, 'utf8')).replaceAll('\0', ' ');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      procs.push({ pid: Number(name), ppid, cmd });
    } catch {
      // gone meanwhile
    }
  }
  // The launched process and everything it started (the zygote's children among them).
  const ours = new Set([rootPid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of procs) {
      if (!ours.has(p.pid) && ours.has(p.ppid)) {
        ours.add(p.pid);
        grew = true;
      }
    }
  }
  const out = {};
  for (const p of procs) {
    if (!ours.has(p.pid) || !/^\S*\/lib\/chromium\/chromium\b/.test(p.cmd)) continue;
    const flag = /--type=(\S+)/.exec(p.cmd);
    const type = flag ? flag[1].replace(/-process$/, '') : 'browser';
    try {
      out[type] = (out[type] || 0) + await threadTime(p.pid);
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

// CPU share (% of one core) of each kind of process over `seconds`.
async function cpuShare(rootPid, seconds) {
  const before = await processTimes(rootPid);
  const t0 = performance.now();
  await sleep(seconds * 1000);
  const after = await processTimes(rootPid);
  const elapsed = performance.now() - t0;
  const share = {};
  for (const k of Object.keys(after)) share[k] = (100 * (after[k] - (before[k] || 0))) / (elapsed * 1e6);
  return share;
}

// Opens the page in a tab of the context and waits for the first key wait; resolves with
// the tab and the times (ms from the start of the navigation) of the first paint and the
// first key wait. The key wait is seen by a test every 10 ms in the page.
async function visit(context, conditions) {
  const page = await context.newPage();
  if (conditions) await page.emulateNetworkConditions(conditions);
  await page.goto(env.server.url, { timeout: 120000 });
  await until(page, 'the first key wait', () => window.stickwalk.waits >= 1 &&
    (window.firstWait ??= performance.now()), undefined, 120000);
  const times = await page.evaluate(() => ({
    paint: performance.getEntriesByName('first-paint')[0]?.startTime,
    key: window.firstWait,
  }));
  return { page, times };
}

// What a first and a second visit cost, and how soon the page shows and takes a key
// over DevTools' Slow 3G (400 kbit/s down, 2 s of latency a request).
async function loading() {
  const kb = (n) => `${(n / 1024).toFixed(1)} KiB (${n} bytes)`;
  const context = await env.browser.createBrowserContext();
  let sent = env.server.sent.bytes;
  const { page } = await visit(context);
  await page.evaluate(() => navigator.serviceWorker.ready);
  await until(page, 'the service worker', () => navigator.serviceWorker.controller !== null);
  const first = env.server.sent.bytes - sent;
  row('first visit, sent over the wire (compressed)', kb(first), '≤ 90 KB',
    first <= 90 * 1000 ? 'met' : 'missed');
  sent = env.server.sent.bytes;
  await visit(context);
  const second = env.server.sent.bytes - sent;
  row('second visit, sent over the wire', `${second} bytes`, '0 bytes', second === 0 ? 'met' : 'missed');
  await context.close();

  const runs = [];
  for (let i = 0; i < (quick ? 1 : 3); ++i) {
    const c = await env.browser.createBrowserContext();
    runs.push((await visit(c, networks['Slow 3G'])).times);
    await c.close();
  }
  const s = (v) => `${(v / 1000).toFixed(2)} s`;
  const paint = median(runs.map((r) => r.paint));
  const key = median(runs.map((r) => r.key));
  row(`Slow 3G: first paint, median of ${runs.length}`, s(paint), '≤ 1.5 s', paint <= 1500 ? 'met' : 'missed');
  row(`Slow 3G: first key wait, median of ${runs.length}`, s(key), '≤ 5 s', key <= 5000 ? 'met' : 'missed');
}

// The GIF button during a walk of a minute (10 s in a quick run): how long the GIF of
// the session so far takes to make, from the press to the file, and how large it is,
// made again and again while the walk goes on; and the pose holds meanwhile.
async function gifOfAWalk() {
  const seconds = quick ? 10 : 60;
  const page = await openPage(env);
  await until(page, 'the first key wait', () => window.stickwalk.waits >= 1);
  await page.evaluate(() => { window.stickwalk.log = []; });
  await page.keyboard.press('w');
  await until(page, `a walk of ${seconds} s`, (n) => window.stickwalk.log.length >= n,
    seconds * 10, (seconds + 30) * 1000);
  const logAt = await page.evaluate(() => window.stickwalk.log.length);
  const made = [];
  const until_ = performance.now() + (quick ? 3000 : 10000);
  while (performance.now() < until_ || made.length < 3) {
    made.push(await page.evaluate(() => new Promise((resolve) => {
      const was = window.stickwalk.gif;
      const t0 = performance.now();
      document.getElementById('gif').click();
      const check = () => {
        const g = window.stickwalk.gif;
        if (g !== was && g && (g.name || g.error)) resolve({ ms: performance.now() - t0, size: g.size, error: g.error });
        else setTimeout(check, 1);
      };
      check();
    })));
  }
  await until(page, 'a pose after it', (n) => window.stickwalk.log.length > n + 1, logAt);
  const log = await page.evaluate((at) => window.stickwalk.log.slice(at), logAt);
  await page.keyboard.press('s');
  if (made.some((m) => m.error)) throw new Error(`the GIF failed: ${made.find((m) => m.error).error}`);
  // The first includes loading the GIF maker (gif.js); the rest, the maker kept.
  const first = made[0].ms;
  const again = median(made.slice(1).map((m) => m.ms));
  // The first is of the walk alone; the later ones, of the walk gone on meanwhile.
  const size = made[0].size;
  row(`GIF of a ${seconds}-second walk: made, first press (loading gif.js)`, ms(first),
    seconds === 60 ? '≤ 1 s' : '-', seconds === 60 ? (first <= 1000 ? 'met' : 'missed') : 'info');
  row(`GIF of a ${seconds}-second walk: made again, median of ${made.length - 1}`, ms(again));
  row(`GIF of a ${seconds}-second walk: size`, `${(size / 1000).toFixed(1)} KB`,
    seconds === 60 ? '≤ 100 KB' : '-', seconds === 60 ? (size <= 100000 ? 'met' : 'missed') : 'info');
  const holds = [];
  for (let i = 1; i < log.length; ++i) holds.push(log[i] - log[i - 1]);
  const p99 = quantile(holds.map((h) => Math.abs(h - 100)), 0.99);
  row(`pose hold while GIFs are made, 99th percentile off 100 ms (${holds.length} holds)`, ms(p99, 2),
    '≤ 4 ms', p99 <= 4 ? 'met' : 'missed');
  await page.close();
}

const env = await start(webDir);
let status = 0;
try {
  await loading();
  const page = await openPage(env);
  await until(page, 'the first key wait', () => window.stickwalk.waits >= 1);

  // Every frame's time, and each key's time as the page sees its keydown (the event's
  // own time stamp, taken when the browser made it).
  await page.evaluate(() => {
    window.stickwalk.log = [];
    window.keyTimes = [];
    window.addEventListener('keydown', (e) => window.keyTimes.push(e.timeStamp), { capture: true });
    // The frame after each present: when the compositor can show it.
    window.paints = [];
    window.watching = true;
    const watch = () => {
      if (!window.watching) return;
      const n = window.stickwalk.frames;
      if (n !== window.lastFrames) {
        window.lastFrames = n;
        window.paints.push(performance.now());
      }
      requestAnimationFrame(watch);
    };
    window.lastFrames = window.stickwalk.frames;
    requestAnimationFrame(watch);
  });

  // 't' while standing, each press once the program waits again.
  const presses = quick ? 5 : 15;
  const toCanvas = [];
  const toPaint = [];
  for (let i = 0; i < presses; ++i) {
    const { waits, frames } = await page.evaluate(() => ({ ...window.stickwalk, log: null }));
    const logAt = await page.evaluate(() => window.stickwalk.log.length);
    await page.keyboard.press('t');
    await until(page, "the turn", (w) => window.stickwalk.waits > w &&
      window.stickwalk.state === 'waiting', waits);
    await until(page, 'the frame after it', (f) => window.paints.length > 0 &&
      window.lastFrames > f, frames);
    const r = await page.evaluate((at) => ({
      key: window.keyTimes[window.keyTimes.length - 1],
      present: window.stickwalk.log[at],
      paint: window.paints[window.paints.length - 1],
    }), logAt);
    toCanvas.push(r.present - r.key);
    toPaint.push(r.paint - r.key);
    await sleep(50 + 20 * (i % 5)); // spread over the display's frames
  }
  const m = median(toCanvas);
  row(`'t' standing: key to changed canvas (putImageData), median of ${presses}`, ms(m), '≤ 17 ms',
    m <= 17 ? 'met' : 'missed');
  row("'t' standing: key to changed canvas, worst", ms(Math.max(...toCanvas)));
  row("'t' standing: key to the next animation frame after it, median", ms(median(toPaint)));

  // Idle in getch, with nothing of the benchmark's own running in the page.
  await page.evaluate(() => { window.watching = false; });
  const seconds = quick ? 3 : 10;
  const pid = env.browser.process().pid;
  const idle = await cpuShare(pid, seconds);
  const idleR = idle.renderer || 0;
  row(`CPU of the renderer process idle in getch (${seconds} s)`, pct(idleR), '≤ 1 % of a core',
    idleR <= 1 ? 'met' : 'missed');
  for (const [k, v] of Object.entries(idle)) {
    if (k !== 'renderer') row(`CPU of the ${k} process idle`, pct(v));
  }

  // Walking: holds from present to present, and the CPU meanwhile.
  const logAt = await page.evaluate(() => window.stickwalk.log.length);
  await page.keyboard.press('w');
  await until(page, 'the walk', (n) => window.stickwalk.log.length > n + 2, logAt);
  const walking = await cpuShare(pid, seconds);
  const log = await page.evaluate((at) => window.stickwalk.log.slice(at + 2), logAt);
  await page.keyboard.press('s');
  const holds = [];
  for (let i = 1; i < log.length; ++i) holds.push(log[i] - log[i - 1]);
  const hm = median(holds);
  const off = holds.map((h) => Math.abs(h - 100));
  const p99 = quantile(off, 0.99);
  row(`pose hold while walking, median (${holds.length} holds)`, ms(hm, 2), '100 ± 1 ms',
    Math.abs(hm - 100) <= 1 ? 'met' : 'missed');
  row('pose hold, 99th percentile off 100 ms', ms(p99, 2), '≤ 4 ms', p99 <= 4 ? 'met' : 'missed');
  // The same kind of wait without the program: a timer chain to 100 ms deadlines in the
  // page, which shows how late this browser on this machine wakes a page anyway.
  await until(page, 'the stop', () => window.stickwalk.state === 'waiting');
  const plain = await page.evaluate((n) => new Promise((resolve) => {
    const out = [];
    let deadline = performance.now() + 100;
    let last = null;
    const step = () => {
      const t = performance.now();
      if (t < deadline) {
        setTimeout(step, Math.ceil(deadline - t));
        return;
      }
      if (last !== null) out.push(t - last);
      last = t;
      deadline += 100;
      if (out.length >= n) resolve(out);
      else setTimeout(step, Math.ceil(deadline - performance.now()));
    };
    setTimeout(step, 100);
  }), holds.length);
  row('machine: a plain timer chain to 100 ms deadlines in the page, 99th percentile off',
    ms(quantile(plain.map((h) => Math.abs(h - 100)), 0.99), 2));
  const walkR = walking.renderer || 0;
  row(`CPU of the renderer process walking (${seconds} s)`, pct(walkR), '≤ 5 % of a core',
    walkR <= 5 ? 'met' : 'missed');
  for (const [k, v] of Object.entries(walking)) {
    if (k !== 'renderer') row(`CPU of the ${k} process walking`, pct(v));
  }
  await page.close();
  await gifOfAWalk();
} catch (e) {
  console.error(e.stack || String(e));
  status = 1;
} finally {
  await env.close();
}

for (const r of rows) {
  if (rowsOnly) console.log(r.join('\t'));
  else console.log(`${r[0]}: ${r[1]}${r[2] !== '-' ? ` (target ${r[2]}: ${r[3]})` : ''}`);
}
process.exit(status);
