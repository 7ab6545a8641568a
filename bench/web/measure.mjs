// Owns the browser build's figures for docs/PERFORMANCE.md: the site from `make web` in Debian's headless
// Chromium, measured as the browser tests watch it, over minutes rather than seconds. Nothing here passes or
// fails; it prints a table.
//   node bench/web/measure.mjs SITE_DIR LUMETRA_CAPTURE [SECONDS]     (make bench-web; SECONDS default 60)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

import { serve } from '../../scripts/web/serve.mjs';
import { Browser, sleep } from '../../tests/web/browser.mjs';
import { PROBE, heardAt, startRecording, stopRecording } from '../../tests/web/probe.mjs';

const [siteArg, captureArg, secondsArg] = process.argv.slice(2);
if (!siteArg || !captureArg) {
  console.error('usage: measure.mjs SITE_DIR LUMETRA_CAPTURE [SECONDS]');
  process.exit(2);
}
const site = path.resolve(siteArg);
const capture = path.resolve(captureArg);
const seconds = Number(secondsArg) || 60;
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetra-web-bench-'));
const RATE = 44100;

const rows = [];
const row = (what, figure, goal = '') => {
  rows.push([what, figure, goal]);
  console.error(`${what}: ${figure}`);
};
const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};

// The samples of track `track` 100 ms after lumetra-capture switched to it with Down x track, Space.
function switchReference(track) {
  const keys = Array.from({ length: track }, (_, i) => `${4000 + 300 * i}+80:down`);
  const run = (name, script) => {
    execFileSync(capture, ['--seconds', '8', '--keys', script, '--wav', path.join(work, `${name}.wav`), '--dir', root]);
    const wav = fs.readFileSync(path.join(work, `${name}.wav`));
    const data = wav.indexOf('data');
    return new Int16Array(wav.buffer.slice(wav.byteOffset + data + 8, wav.byteOffset + wav.length));
  };
  const a = run(`space${track}`, [...keys, `${4000 + 300 * track}+80:space`].join(','));
  const b = run(`nospace${track}`, keys.join(','));
  let at = 0;
  while (at < Math.min(a.length, b.length) && a[at] === b[at]) ++at;
  const start = (at >> 1) + RATE / 10;
  return a.subarray(2 * start, 2 * (start + 4096));
}

async function gapsOver(page, ms) {
  const before = await page.evaluate(() => lumetra.stats.worklet);
  await sleep(ms);
  const after = await page.evaluate(() => lumetra.stats.worklet);
  return { gaps: after.gaps - before.gaps, ms: ((after.gapFrames - before.gapFrames) * 1000) / RATE,
           played: (after.playedFrames - before.playedFrames) / RATE };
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
row('wasm + JavaScript + page, gzipped (modules excluded)', `${(total / 1024).toFixed(0)} KiB`, '≤ 1 MiB');

const { server, url } = await serve(site);
const browser = await Browser.launch();
try {
  const page = await browser.newPage(url, { init: PROBE });
  await page.waitFor(() => window.lumetra && lumetra.phase === 'ready', { what: 'the page' });
  await page.press('KeyA', 30);
  const firstSound = await page.waitFor(() => lumetra.stats.worklet.firstSoundFrame > 0 && lumetra.stats.worklet.firstSoundFrame,
                                        { what: 'the first sound' });
  const first = await heardAt(page, firstSound) - await page.evaluate(() => lumetra.stats.gestureAt);
  row('gesture to first sound heard (the program\'s own 2 s of black included)', `${first.toFixed(0)} ms`, '');

  // ---- frames ----
  await sleep(5000);
  const frameStats = await page.evaluate(async () => {
    const from = lumetra.stats.frames;
    const t0 = performance.now();
    await new Promise((r) => setTimeout(r, 10000));
    const n = lumetra.stats.frames - from;
    const presents = lumetra.stats.presents.slice(-n);
    return {
      rate: (n * 1000) / (performance.now() - t0),
      busy: lumetra.stats.busyMs.slice(-n),
      spacing: presents.slice(1).map((t, i) => t - presents[i]),
      audio: lumetra.stats.audioMs.slice(-Math.round(10 * 44100 / 512)),
    };
  });
  row('frames presented per second (headless Chromium, 60 Hz animation frames)', frameStats.rate.toFixed(2), '60');
  row('frame spacing, median / 1st–99th percentile', `${quantile(frameStats.spacing, 0.5).toFixed(1)} ms / ${
    quantile(frameStats.spacing, 0.01).toFixed(1)}–${quantile(frameStats.spacing, 0.99).toFixed(1)} ms`, '16.7 ms');
  row('main-thread time per frame: the program (compose, convert, putImageData), median / 95th / max',
      `${quantile(frameStats.busy, 0.5).toFixed(2)} / ${quantile(frameStats.busy, 0.95).toFixed(2)} / ${
        Math.max(...frameStats.busy).toFixed(2)} ms`, '≤ 2 ms');
  const audioPerFrame = frameStats.audio.reduce((a, b) => a + b, 0) / 600;
  row('main-thread time per frame: rendering sound for the worklet, mean', `${audioPerFrame.toFixed(2)} ms`, '');

  // ---- switches ----
  const latencies = [];
  for (let track = 1; track <= 3; ++track) {
    const reference = switchReference(track);
    await startRecording(page);
    await page.press('ArrowDown');
    await sleep(300);
    await page.press('Space');
    await sleep(1200);
    const frame = await stopRecording(page, reference);
    if (frame < 0) throw new Error(`track ${track}'s samples were not heard`);
    latencies.push(await heardAt(page, frame - RATE / 10) - await page.evaluate(() => lumetraProbe.keyDownAt.Space));
    await sleep(500);
  }
  row('Space to the new module heard (3 switches), each', `${latencies.map((l) => l.toFixed(0)).join(', ')} ms`,
      '≤ 100 ms');

  // ---- gaps ----
  const plain = await gapsOver(page, seconds * 1000);
  row(`sound gaps over ${seconds} s, page in front`, `${plain.gaps} (${plain.ms.toFixed(0)} ms)`, '0');
  await page.evaluate(() => {
    window.busyTimer = setInterval(() => {
      const t = performance.now();
      while (performance.now() - t < 20);
    }, 100);
  });
  const busy = await gapsOver(page, seconds * 1000);
  await page.evaluate(() => clearInterval(window.busyTimer));
  row(`sound gaps over ${seconds} s, page in front and busy (20 ms of script every 100 ms)`,
      `${busy.gaps} (${busy.ms.toFixed(0)} ms)`, '0');
  const other = await browser.newPage('about:blank');
  const hidden = await gapsOver(page, seconds * 1000);
  const hiddenFrames = await page.evaluate(() => document.visibilityState);
  await other.close();
  row(`sound gaps over ${seconds} s, page hidden behind another tab (${hiddenFrames}), switch included`,
      `${hidden.gaps} (${hidden.ms.toFixed(0)} ms), ${hidden.played.toFixed(1)} s played`, '0');
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}

// ---- a display faster than 60 Hz: animation frames as fast as the browser can make them ----
{
  const { server: fastServer, url: fastUrl } = await serve(site);
  const fast = await Browser.launch({ extraArgs: ['--disable-frame-rate-limit', '--disable-gpu-vsync'] });
  try {
    const page = await fast.newPage(fastUrl);
    await page.waitFor(() => window.lumetra && lumetra.phase === 'ready', { what: 'the page' });
    await page.press('KeyA', 30);
    await sleep(5000);
    const r = await page.evaluate(async () => {
      let display = 0;
      const from = lumetra.stats.frames;
      const t0 = performance.now();
      await new Promise((resolve) => {
        const tick = () => {
          display += 1;
          if (performance.now() - t0 < 5000) requestAnimationFrame(tick);
          else resolve();
        };
        requestAnimationFrame(tick);
      });
      const seconds = (performance.now() - t0) / 1000;
      return { display: display / seconds, presents: (lumetra.stats.frames - from) / seconds };
    });
    row('unthrottled display: animation frames / presents per second', `${r.display.toFixed(0)} / ${r.presents.toFixed(2)}`,
        '60 presents');
  } finally {
    await fast.close();
    fastServer.close();
  }
}

console.log('| what | figure | goal |\n|---|---|---|');
for (const [what, figure, goal] of rows) console.log(`| ${what} | ${figure} | ${goal} |`);
