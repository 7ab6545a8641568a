// Owns the browser build's figures for docs/PERFORMANCE.md: the site from `make web` in Debian's headless
// Chromium, measured over minutes, each figure printed beside its goal: its size, its first visit over
// DevTools' Slow 3G and Fast 3G (the prompt, and the music after a tap), and the cost figures side by side
// with a peer page (bench/web/peer/: a 320x240 canvas put every animation frame, the disk's first module
// played by libopenmpt alone in an AudioWorklet) in the same run. Nothing here passes or fails; it prints a
// table.
//   node bench/web/measure.mjs SITE_DIR LUMETRA_CAPTURE [SECONDS] [--cost] [--load] [--before OTHER_SITE_DIR]
// (make bench-web; SECONDS default 60). --cost: only the cost rows and the hidden tab's CPU (each page alone
// in a browser). --load: only the size and the first visits. --before: the cost rows for another build of the site too (an earlier one), in
// the same run, its disk beside the others. The peer page is the one the browser build made beside the site
// (SITE_DIR/../bench-peer).
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

import { serve } from '../../scripts/web/serve.mjs';
import { Browser, NETWORKS } from '../../tests/web/browser.mjs';
import {
  PROBE, TIMELINE, heardAt, liveMemories, quanta, startRecording, stopRecording, worklet,
} from '../../tests/web/probe.mjs';
import { audioPlayed, frames, keyWaitOver } from '../../tests/web/scene.mjs';

const args = process.argv.slice(2);
const flag = (name) => {
  const at = args.indexOf(name);
  if (at < 0) return null;
  const [, value] = args.splice(at, name === '--before' ? 2 : 1);
  return value ?? true;
};
const costOnly = flag('--cost') !== null;
const loadOnly = flag('--load') !== null;
const beforeArg = flag('--before');
const [siteArg, captureArg, secondsArg] = args;
if (!siteArg || !captureArg || beforeArg === true) {
  console.error('usage: measure.mjs SITE_DIR LUMETRA_CAPTURE [SECONDS] [--cost] [--load] [--before OTHER_SITE_DIR]');
  process.exit(2);
}
const site = path.resolve(siteArg);
const capture = path.resolve(captureArg);
const seconds = Number(secondsArg) || 60;
const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetra-web-bench-'));
const RATE = 44100;

const rows = [];
const row = (what, figure, goal = '') => {
  rows.push([what, figure, goal]);
  console.error(`${what}: ${figure}${goal ? `   (goal ${goal})` : ''}`);
};
const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const load = () => os.loadavg()[0].toFixed(1);

// ---- what the browser tells ----

const metrics = async (page) =>
  Object.fromEntries((await page.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));

// The renderer processes of `browser`, and the CPU seconds each has used.
function renderers(browser) {
  const table = execFileSync('ps', ['-eo', 'pid=,ppid=,args='], { encoding: 'utf8' }).trim().split('\n')
    .map((line) => line.trim().match(/^(\d+)\s+(\d+)\s+(.*)$/)).filter(Boolean)
    .map(([, pid, ppid, args]) => ({ pid: Number(pid), ppid: Number(ppid), args }));
  const ours = new Set([browser.child.pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of table) if (!ours.has(p.pid) && ours.has(p.ppid)) { ours.add(p.pid); grew = true; }
  }
  const tick = 100; // USER_HZ
  return table.filter((p) => ours.has(p.pid) && p.args.includes('--type=renderer')).map(({ pid }) => {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return { pid, cpu: (Number(stat[11]) + Number(stat[12])) / tick };
  });
}

// The page's renderer's resident memory in MB: the renderer whose CPU time is the page's own.
async function rendererRss(browser, page) {
  const { ProcessTime } = await metrics(page);
  const [best] = renderers(browser).sort((a, b) => Math.abs(a.cpu - ProcessTime) - Math.abs(b.cpu - ProcessTime));
  const status = fs.readFileSync(`/proc/${best.pid}/status`, 'utf8');
  return Number(status.match(/VmRSS:\s+(\d+)/)[1]) / 1024;
}

// Two shell loops, one for each core, until stopped.
function busyCores() {
  const loops = [0, 1].map(() => spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
  return () => { for (const loop of loops) loop.kill('SIGKILL'); };
}

// Over `ms`: render quanta heard and silent, the quanta that had no music (gaps), frames drawn (the probe's).
async function soundOver(page, ms) {
  const drawn = () => page.evaluate(() => lumetraProbe.draws);
  const [q0, w0, f0] = [await quanta(page), await worklet(page), await drawn()];
  await audioPlayed(page, ms / 1000);
  const [q1, w1, f1] = [await quanta(page), await worklet(page), await drawn()];
  const silent = q1.silent - q0.silent;
  return { silent, silentMs: (silent * 128 * 1000) / RATE, blocks: q1.blocks - q0.blocks, gaps: w1.gaps - w0.gaps,
           fps: ((f1 - f0) * 1000) / ms };
}

// The samples of track `track` 100 ms after lumetra-capture switched to it with Down x track, Space.
const references = new Map();
function switchReference(track) {
  if (references.has(track)) return references.get(track);
  const keys = Array.from({ length: track }, (_, i) => `${4000 + 300 * i}+80:down`);
  const run = (name, script) => {
    execFileSync(capture, ['--seconds', String(6 + track * 0.3), '--keys', script, '--wav', path.join(work, `${name}.wav`),
                           '--dir', root]);
    const wav = fs.readFileSync(path.join(work, `${name}.wav`));
    const data = wav.indexOf('data');
    return new Int16Array(wav.buffer.slice(wav.byteOffset + data + 8, wav.byteOffset + wav.length));
  };
  const a = run(`space${track}`, [...keys, `${4000 + 300 * track}+80:space`].join(','));
  const b = run(`nospace${track}`, keys.join(','));
  let at = 0;
  while (at < Math.min(a.length, b.length) && a[at] === b[at]) ++at;
  const start = (at >> 1) + RATE / 10;
  const reference = a.subarray(2 * start, 2 * (start + 4096));
  references.set(track, reference);
  return reference;
}

async function startDisk(page) {
  await page.waitFor(() => window.lumetra && lumetra.phase === 'ready', { what: 'the page' });
  await page.press('KeyA', 30);
  await page.waitFor(async () => ((await lumetraProbe.worklet()) || {}).firstSoundFrame > 0,
                     { timeout: 15000, what: 'the first sound' });
}

// ---- size ----

let total = 0;
const siteFiles = fs.readdirSync(site).filter((file) => /\.(js|wasm|html)$/.test(file)).sort();
for (const file of siteFiles) {
  const bytes = fs.readFileSync(path.join(site, file));
  const gz = zlib.gzipSync(bytes, { level: 9 }).length;
  total += gz;
  console.error(`${file}: ${bytes.length} bytes, ${gz} gzipped`);
}
row('wasm + JavaScript + page, gzipped (modules excluded)', `${total} bytes = ${(total / 1024).toFixed(0)} KiB`,
    '≤ 1 MiB (1,048,576 bytes)');

// ---- the first visit, over DevTools' slow networks: each in a browser and on an origin of its own ----

// From the navigation: when the prompt showed (the page ready for the gesture), and when the music was
// heard after a tap -- made at the prompt, or, with `early`, as soon as "Loading…" is painted (the disk
// then starts once it is ready).
async function firstVisit(network, early) {
  const browser = await Browser.launch();
  const own = await serve(site);
  try {
    const page = await browser.newPage(null, { init: TIMELINE + PROBE });
    await page.send('Network.enable');
    await page.send('Network.emulateNetworkConditions', { offline: false, ...network });
    await page.send('Page.navigate', { url: own.url });
    if (early) {
      await page.waitFor(() => performance.getEntriesByName('first-contentful-paint').length, {
        timeout: network.bound, interval: 20, what: 'the first paint' });
      await page.click(200, 200);
    } else {
      await page.waitFor(() => window.lumetra && lumetra.phase === 'ready', { timeout: network.bound, interval: 50,
                                                                               what: 'the prompt' });
      await page.press('KeyA', 30);
    }
    const frame = await page.waitFor(async () => ((await lumetraProbe.worklet()) || {}).firstSoundFrame > 0 &&
      (await lumetraProbe.worklet()).firstSoundFrame, { timeout: network.bound, interval: 50, what: 'the music' });
    const heard = await heardAt(page, frame);
    const t = await page.evaluate(() => ({ gesture: lumetraProbe.gestureAt,
      ready: lumetraTimeline.phases.find(([phase]) => phase !== 'loading')[1] }));
    return { prompt: t.ready, music: heard - (early ? t.ready : t.gesture), gesture: t.gesture };
  } finally {
    await browser.close();
    await own.stop();
  }
}

const s1 = (ms) => `${(ms / 1000).toFixed(1)} s`;
if (!costOnly) {
  for (const [name, goal] of [['Slow 3G', 4000], ['Fast 3G', 3000]]) {
    const v = await firstVisit(NETWORKS[name], false);
    row(`${name}, first visit: the prompt shown (load ${load()})`, s1(v.prompt), name === 'Slow 3G' ? '≤ 25 s' : '');
    row(`${name}, first visit: a tap at the prompt to the music heard`, s1(v.music), `≤ ${s1(goal)}`);
  }
  const v = await firstVisit(NETWORKS['Slow 3G'], true);
  row('Slow 3G, first visit: a tap as "Loading…" is painted: the disk ready, then the music heard after that',
      `tap at ${s1(v.gesture)}, ready at ${s1(v.prompt)}, music ${s1(v.music)} later`, 'starts when ready');
}
if (loadOnly) {
  console.log('| what | figure | goal |\n|---|---|---|');
  for (const [what, figure, goal] of rows) console.log(`| ${what} | ${figure} | ${goal} |`);
  fs.rmSync(work, { recursive: true, force: true });
  process.exit(0);
}

const { server, url } = await serve(site);
const peerServer = await serve(path.join(site, '..', 'bench-peer'));
const beforeServer = beforeArg ? await serve(path.resolve(beforeArg)) : null;
let stopBusy = null;
try {
  // ---- cost, side by side: each page in a window of its own (all seen) and a renderer of its own ----
  {
    const browser = await Browser.launch();
    try {
      // The disks first (the earlier build's too, with --before), then the peer page; each on an origin of
      // its own, so each has a renderer of its own.
      const disks = [['disk', url]];
      if (beforeServer) disks.unshift(['disk before', beforeServer.url.replace('localhost', 'before.localhost')]);
      const pages = [];
      for (const [name, address] of disks) {
        const page = await browser.newPage(address, { init: PROBE, newWindow: true });
        pages.push({ name, page, frames: () => page.evaluate(() => lumetraProbe.draws) });
      }
      const peer = await browser.newPage(peerServer.url.replace('localhost', '127.0.0.1'), { newWindow: true });
      for (const { page } of pages) await startDisk(page);
      await peer.press('KeyA', 30);
      await peer.waitFor(() => window.peer.output, { timeout: 15000, what: 'the peer page\'s sound' });
      pages.push({ name: 'peer page', page: peer, frames: () => peer.evaluate(() => window.peer.frames) });
      // Five seconds of frames drawn by each page, past their start.
      for (const { page: p, frames: drawnBy } of pages) {
        const from = await drawnBy();
        await p.waitFor((n) => (window.lumetraProbe ? lumetraProbe.draws : window.peer.frames) >= n,
                       { timeout: 30000, what: 'five seconds of frames' }, from + 300);
      }
      for (const { page } of pages) await page.send('Performance.enable');
      const before = [];
      for (const { page, frames } of pages) before.push([await metrics(page), await frames()]);
      await audioPlayed(pages[0].page, seconds); // the window: the first disk's sound clock
      const figures = [];
      for (const [i, { page, frames }] of pages.entries()) {
        const [m0, f0] = before[i];
        const m1 = await metrics(page);
        const wall = m1.Timestamp - m0.Timestamp;
        const n = (await frames()) - f0;
        figures.push({ cpu: (100 * (m1.ProcessTime - m0.ProcessTime)) / wall,
                       main: (100 * (m1.ThreadTime - m0.ThreadTime)) / wall,
                       perFrame: (1000 * (m1.ThreadTime - m0.ThreadTime)) / n, fps: n / wall });
      }
      const b = figures[figures.length - 1];
      for (const [i, d] of figures.slice(0, -1).entries()) {
        const { name, page } = pages[i];
        const busy = await page.evaluate((n) => lumetraProbe.busyMs.slice(-n), Math.round(seconds * 60));
        row(`renderer CPU, ${name} / peer page (${seconds} s, all in front, load ${load()})`,
            `${d.cpu.toFixed(1)} % / ${b.cpu.toFixed(1)} % = ×${(d.cpu / b.cpu).toFixed(2)}`, '≤ ×1.1');
        row(`renderer main thread, ${name} / peer page`, `${d.main.toFixed(1)} % / ${b.main.toFixed(1)} %`, '');
        row(`main-thread time per frame, ${name} / peer page`, `${d.perFrame.toFixed(2)} / ${b.perFrame.toFixed(2)} ms = ×${
          (d.perFrame / b.perFrame).toFixed(2)}`, '≤ ×1.2');
        row(`frames per second, ${name} / peer page`, `${d.fps.toFixed(2)} / ${b.fps.toFixed(2)}`, '60');
        row(`main-thread time of the animation frame that draws (the program, conversion, putImageData), ${name}, median / 95th / max`,
            `${quantile(busy, 0.5).toFixed(2)} / ${quantile(busy, 0.95).toFixed(2)} / ${Math.max(...busy).toFixed(2)} ms`, '');
      }
    } finally {
      await browser.close();
    }
  }
  {
    // Each disk alone in a browser, hidden behind another tab: its renderer's CPU; and the peer page's, as
    // the same browser spends it on a module played hidden. Without the probe, whose tap on every quantum
    // would be counted as the disk's.
    const pages = [...(beforeServer ? [['disk before', beforeServer.url]] : []), ['disk', url],
                   ['peer page', peerServer.url]];
    for (const [name, address] of pages) {
      const browser = await Browser.launch();
      try {
        const page = await browser.newPage(address);
        await page.press('KeyA', 30);
        await page.waitFor(() => (window.peer ? window.peer.output : window.lumetra && lumetra.phase === 'running') &&
                           (window.peer || window.lumetra).audioContext.currentTime > 3,
                           { timeout: 20000, what: `${name}'s music` });
        const other = await browser.newPage('about:blank');
        await page.waitFor(() => document.hidden, { what: 'the page hidden' });
        // Hidden a while: the browser's own throttling in force.
        await page.waitFor((t) => (window.peer || window.lumetra).audioContext.currentTime > t, { timeout: 10000,
          what: 'two seconds hidden' }, await page.evaluate(() => (window.peer || window.lumetra).audioContext.currentTime + 2));
        await page.send('Performance.enable');
        const h0 = await metrics(page);
        await page.waitFor((t) => (window.peer || window.lumetra).audioContext.currentTime > t, { timeout: seconds * 2000,
          what: 'the window' }, await page.evaluate((s) => (window.peer || window.lumetra).audioContext.currentTime + s, seconds / 2));
        const h1 = await metrics(page);
        const wall = h1.Timestamp - h0.Timestamp;
        const state = await page.evaluate(() => document.visibilityState);
        row(`${state}: renderer CPU, ${name}, over ${seconds / 2} s (load ${load()})`, `${
          ((100 * (h1.ProcessTime - h0.ProcessTime)) / wall).toFixed(1)} % (main thread ${
          ((100 * (h1.ThreadTime - h0.ThreadTime)) / wall).toFixed(1)} %)`, name === 'peer page' ? '' : '≤ 5 %');
        await other.close();
      } finally {
        await browser.close();
      }
    }
  }
  if (costOnly) throw Object.assign(new Error('cost only'), { costOnly: true });

  const browser = await Browser.launch();
  try {
    const page = await browser.newPage(url, { init: PROBE });
    await page.waitFor(() => window.lumetra && lumetra.phase === 'ready', { what: 'the page' });
    await page.press('KeyA', 30);
    const firstSound = await page.waitFor(async () => {
      const figures = await lumetraProbe.worklet();
      return figures && figures.firstSoundFrame > 0 && figures.firstSoundFrame;
    }, { timeout: 15000, what: 'the first sound' });
    const first = await heardAt(page, firstSound) - await page.evaluate(() => lumetraProbe.gestureAt);
    row('gesture to first sound heard (the program\'s own 2 s of black included)', `${first.toFixed(0)} ms`, '');
    await frames(page, 180);

    // ---- the switch: Space to the new module heard, on the audio clock ----
    const latencies = [];
    let at = 0;
    for (const track of [1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 7, 6, 5, 4, 3]) {
      const reference = switchReference(track);
      await startRecording(page);
      await page.press(track > at ? 'ArrowDown' : 'ArrowUp');
      at = track;
      await page.waitFor((n) => lumetra.jukebox.selected === n, { what: `the choice on title ${track + 1}` }, track);
      await keyWaitOver(page);
      await page.press('Space');
      await page.waitFor((n) => lumetra.jukebox.playing === n, { what: `title ${track + 1} to play` }, track);
      await audioPlayed(page, 0.5); // past the new module's ramp and the samples compared
      const frame = await stopRecording(page, reference);
      if (frame < 0) throw new Error(`track ${track}'s samples were not heard`);
      latencies.push(await heardAt(page, frame - RATE / 10) - await page.evaluate(() => lumetraProbe.keyDownAt.Space));
      await keyWaitOver(page);
    }
    const { loadMs: loads } = await worklet(page);
    row('Space to the new module heard, median (min–max) of 15', `${quantile(latencies, 0.5).toFixed(0)} ms (${
      Math.min(...latencies).toFixed(0)}–${Math.max(...latencies).toFixed(0)})`, '≤ 100 ms');
    row('a module\'s load on the audio thread, median / max of the last 15', `${quantile(loads, 0.5)} / ${Math.max(...loads)} ms`, '');

    // ---- drop-outs ----
    const describe = (r) => `${r.silent} silent blocks (${r.silentMs.toFixed(0)} ms) of ${r.blocks}, ${r.gaps} gaps`;
    const plain = await soundOver(page, seconds * 1000);
    row(`sound over ${seconds} s, page in front (load ${load()})`, describe(plain), '0');
    stopBusy = busyCores();
    await audioPlayed(page, 2); // the loops under way
    for (let run = 1; run <= 3; ++run) {
      const busy = await soundOver(page, seconds * 1000);
      row(`sound over ${seconds} s, page in front, both cores busy, run ${run} (load ${load()})`,
          `${describe(busy)}; ${busy.fps.toFixed(1)} frames/s`, '0');
    }
    const other = await browser.newPage('about:blank');
    await page.waitFor(() => document.hidden, { what: 'the page hidden' });
    const draws0 = await page.evaluate(() => lumetraProbe.draws);
    await page.send('Performance.enable');
    const m0 = await metrics(page);
    const hidden = await soundOver(page, seconds * 1000);
    const m1 = await metrics(page);
    const draws = await page.evaluate(() => lumetraProbe.draws) - draws0;
    const state = await page.evaluate(() => document.visibilityState);
    row(`sound over ${seconds} s, page ${state} behind another tab, both cores busy (load ${load()})`, describe(hidden), '0');
    stopBusy();
    stopBusy = null;
    await audioPlayed(page, 2); // the loops gone
    const h0 = await metrics(page);
    await audioPlayed(page, seconds / 2);
    const h1 = await metrics(page);
    row(`hidden: renderer CPU over ${seconds / 2} s, the probe's tap included (load ${load()})`, `${
      ((100 * (h1.ProcessTime - h0.ProcessTime)) / (h1.Timestamp - h0.Timestamp)).toFixed(1)} % (busy cores: ${
      ((100 * (m1.ProcessTime - m0.ProcessTime)) / (m1.Timestamp - m0.Timestamp)).toFixed(1)} %); ${draws} frames drawn`,
        '');
    await other.close();
    await page.bringToFront();
    await page.waitFor(() => !document.hidden, { what: 'the page seen again' });
    await frames(page, 60);

    // ---- a slow machine: DevTools' CPU throttling at 4x ----
    await page.send('Emulation.setCPUThrottlingRate', { rate: 4 });
    await frames(page, 60, 30000);
    const slow = await soundOver(page, seconds * 1000);
    await page.send('Emulation.setCPUThrottlingRate', { rate: 1 });
    row(`CPU throttled 4x, ${seconds} s: frames per second, sound`, `${slow.fps.toFixed(2)}; ${describe(slow)}`,
        '60; 0 silent');

    // ---- restarts ----
    const runMemory = async () => [await liveMemories(page), await rendererRss(browser, page)];
    const [memoriesOne, rssOne] = await runMemory();
    for (let run = 0; run < 10; ++run) {
      await page.press('Escape');
      await page.waitFor(() => lumetra.phase === 'ended', { timeout: 15000, what: 'the end' });
      await page.press('KeyA', 30);
      await page.waitFor(() => lumetra.phase === 'running' && performance.now() - lumetraProbe.gestureAt > 3000,
                         { timeout: 15000, what: 'the next run' });
    }
    const [memoriesTen, rssTen] = await runMemory();
    row('ten Escapes and restarts: wasm memories alive after a forced GC, one run → after ten',
        `${memoriesOne} → ${memoriesTen}`, 'the same');
    row('ten Escapes and restarts: renderer RSS, one run → after ten', `${rssOne.toFixed(0)} → ${rssTen.toFixed(0)} MB (${
      ((100 * (rssTen - rssOne)) / rssOne).toFixed(1)} %)`, 'within 5 %');
  } finally {
    await browser.close();
  }
  // ---- a display faster than 60 Hz: animation frames as fast as the browser can make them ----
  const fast = await Browser.launch({ extraArgs: ['--disable-frame-rate-limit', '--disable-gpu-vsync'] });
  try {
    const page = await fast.newPage(url, { init: PROBE });
    await startDisk(page);
    await frames(page, 120);
    const r = await page.evaluate(async () => {
      let display = 0;
      const from = lumetraProbe.draws;
      const t0 = performance.now();
      await new Promise((resolve) => {
        const tick = () => {
          display += 1;
          if (performance.now() - t0 < 5000) requestAnimationFrame(tick);
          else resolve();
        };
        requestAnimationFrame(tick);
      });
      const s = (performance.now() - t0) / 1000;
      return { display: display / s, presents: (lumetraProbe.draws - from) / s };
    });
    row('unthrottled display: animation frames / presents per second', `${r.display.toFixed(0)} / ${r.presents.toFixed(2)}`,
        '60 presents');
  } finally {
    await fast.close();
  }
} catch (error) {
  if (!error.costOnly) throw error;
} finally {
  if (stopBusy) stopBusy();
  server.close();
  peerServer.server.close();
  if (beforeServer) beforeServer.server.close();
  fs.rmSync(work, { recursive: true, force: true });
}

console.log('| what | figure | goal |\n|---|---|---|');
for (const [what, figure, goal] of rows) console.log(`| ${what} | ${figure} | ${goal} |`);
