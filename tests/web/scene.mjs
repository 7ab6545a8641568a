// Owns what the browser tests share: running checks and reporting them, lumetra-capture's reference runs of
// the same program, and what they measure on the page's screen (its frame, the still parts of the scene, the
// scroller's speed, the switched module's samples).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { serve } from '../../scripts/web/serve.mjs';
import { Browser, poll } from './browser.mjs';
import { decodePng } from './png.mjs';

export const W = 320;
export const H = 240;
export const RATE = 44100;
export const LOGO_ROWS = 60;
export const PANEL_TOP = 57;
export const TITLE_STEP = 15;
export const SCROLL_ROW = 206;
export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// ---- checks ----

const tally = { passed: 0, failed: 0 };

// Runs one check; its note (what it measured) is printed beside "ok".
export async function check(name, body) {
  try {
    const note = await body();
    tally.passed += 1;
    console.log(`ok   ${name}${note ? ` (${note})` : ''}`);
  } catch (error) {
    tally.failed += 1;
    console.log(`FAIL ${name}: ${error.message}`);
  }
}

export function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// A browser test's run: its arguments (`node TEST SITE_DIR LUMETRA_CAPTURE`), a scratch folder, the site
// served on localhost and a headless Chromium for `body({ site, capture, work, url, browser })`, all put
// away after; then the tally, and the process ends with its status. `engine` (engines.mjs) runs another
// browser, on the site as it serves it.
export async function runChecks(test, body, engine = { launch: () => Browser.launch(), site: (dir) => dir }) {
  const { site: built, capture } = testArguments(test);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), `lumetra-${path.basename(test, '.mjs')}-`));
  const site = engine.site(built, work);
  const served = await serve(site);
  const browser = await engine.launch();
  try {
    await body({ site, capture, work, url: served.url, browser });
  } catch (error) {
    tally.failed += 1;
    console.log(`FAIL the run: ${error.stack || error.message}`);
  } finally {
    await browser.close();
    await served.stop();
    if (!process.env.KEEP) fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(`${tally.passed} passed, ${tally.failed} failed`);
  process.exit(tally.failed ? 1 : 0);
}

// ---- the site ----

// A copy of `site` in `work`, changed by `change(dir)`, without the pre-compressed copies (which would be
// stale) unless `packed`.
export function siteCopy(site, work, name, change = () => {}, { packed = false } = {}) {
  const dir = path.join(work, name);
  fs.cpSync(site, dir, { recursive: true, filter: (file) => packed || !/\.(br|gz)$/.test(file) });
  change(dir);
  return dir;
}

// The site's list of its files written anew, as the build does after any change (web/site_files.cmake).
export function relist(dir) {
  const sizes = fs.readFileSync(path.join(dir, 'lumetra-files.js'), 'utf8');
  const listed = sizes.slice(sizes.indexOf('SIZES'), sizes.indexOf('};'));
  const files = [...listed.matchAll(/^ {2}'([^']+)':/gm)].map((m) => m[1]);
  execFileSync('cmake', [`-DSITE=${dir}`, `-DFILES=${files.join(',')}`,
    `-DTEMPLATE=${path.join(root, 'web/site/sw.js.in')}`, '-P', path.join(root, 'web/site_files.cmake')]);
}

// ---- the reference: the same program on the headless backend ----

// lumetra-capture run for `seconds` with `keys` (its key script; frame-clock times, the clock starting
// after the two seconds of black), in `work`: its samples, and with `withFrames` every sixth frame as
// frames(t0, t1), the RGB frames between those frame-clock times.
export function runCapture(capture, work, name, keys, withFrames, seconds = 7) {
  const dir = path.join(work, name);
  const args = ['--seconds', String(seconds), '--keys', keys, '--wav', `${dir}.wav`, '--log', `${dir}.tsv`, '--dir', root];
  if (withFrames) args.push('--png', dir, '--every', '6');
  execFileSync(capture, args, { stdio: 'inherit' });
  const log = fs.readFileSync(`${dir}.tsv`, 'utf8').trim().split('\n').slice(1).map((l) => l.split('\t').map(Number));
  const frames = withFrames ? (t0, t1) => log.filter(([n, t]) => n % 6 === 0 && n > 1 && t >= t0 && t <= t1)
    .map(([n]) => decodePng(fs.readFileSync(path.join(dir, `${String(n).padStart(6, '0')}.png`))).rgb) : null;
  const wav = fs.readFileSync(`${dir}.wav`);
  const data = wav.indexOf('data');
  const samples = new Int16Array(wav.buffer.slice(wav.byteOffset + data + 8, wav.byteOffset + wav.length));
  return { frames, samples };
}

// 4096 frames of the module one run switched to and the other did not, from `offset` frames after the
// switch (past its ramp): what to look for in what the page played.
export function switchedSamples(switched, unswitched, offset = RATE / 10) {
  const at = switchFrame(switched, unswitched);
  return switched.subarray(2 * (at + offset), 2 * (at + offset + 4096));
}

// The first frame at which one run's samples differ from the other's: where it switched modules.
export function switchFrame(switched, unswitched) {
  let at = 0;
  while (at < Math.min(switched.length, unswitched.length) && switched[at] === unswitched[at]) ++at;
  return at >> 1;
}

// Pixels (index into a W*H picture) that hold the same colour in every one of `frames`, and are not black:
// the still parts of the scene (the logo where it is opaque, the titles' letters).
export function stillPixels(frames) {
  const mask = [];
  for (let i = 0; i < W * H; ++i) {
    const [r, g, b] = [frames[0][3 * i], frames[0][3 * i + 1], frames[0][3 * i + 2]];
    if (r + g + b === 0) continue;
    if (frames.every((f) => f[3 * i] === r && f[3 * i + 1] === g && f[3 * i + 2] === b)) mask.push(i);
  }
  return mask;
}

export const inRows = (mask, top, bottom) => mask.filter((i) => Math.floor(i / W) >= top && Math.floor(i / W) < bottom);

export function mismatches(mask, expected, actual) {
  return mask.filter((i) => [0, 1, 2].some((c) => expected[3 * i + c] !== actual[3 * i + c]));
}

export const isRed = (rgb, i) => rgb[3 * i] > 2 * rgb[3 * i + 1] + 40 && rgb[3 * i] > 2 * rgb[3 * i + 2] + 40;
export const share = (mask, test) => mask.filter(test).length / Math.max(1, mask.length);

// ---- the page ----

// The frame on screen, through canvas.toDataURL() as any outside check would take it.
export async function screen(page) {
  const url = await page.evaluate(() => document.getElementById('screen').toDataURL('image/png'));
  const image = decodePng(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
  expect(image.width === W && image.height === H, `canvas is ${image.width}x${image.height}`);
  return image.rgb;
}

// How far the scroller's row moves left over `presents` presented frames, in pixels.
export async function scrollShift(page, presents) {
  const [a, b] = await page.evaluate(async (n, top, h) => {
    const canvas = document.getElementById('screen');
    const context = canvas.getContext('2d');
    const nextPresent = async () => {
      const k = lumetraProbe.draws;
      while (lumetraProbe.draws === k) await new Promise((r) => requestAnimationFrame(r));
    };
    await nextPresent();
    const first = Array.from(context.getImageData(0, top, 320, h).data);
    for (let i = 0; i < n; ++i) await nextPresent();
    return [first, Array.from(context.getImageData(0, top, 320, h).data)];
  }, presents, SCROLL_ROW, H - SCROLL_ROW);
  let best = { shift: -1, wrong: Infinity };
  for (let shift = 0; shift <= 160; ++shift) {
    let wrong = 0;
    for (let y = 0; y < H - SCROLL_ROW; ++y) {
      for (let x = 0; x + shift < W; ++x) {
        const p = 4 * (y * W + x);
        const q = 4 * (y * W + x + shift);
        if (a[q] !== b[p] || a[q + 1] !== b[p + 1] || a[q + 2] !== b[p + 2]) wrong += 1;
      }
    }
    wrong /= W - shift;
    if (wrong < best.wrong) best = { shift, wrong };
  }
  return best.shift;
}

// The scroller's speed from its pixels: it moves its speed in pixels every second frame.
export async function scrollSpeed(page) {
  return Math.round((await scrollShift(page, 20)) / 10);
}

// ---- waiting on the program ----

// Until `n` more frames have been drawn.
export async function frames(page, n, timeout = 10000) {
  const from = await page.evaluate(() => lumetraProbe.draws);
  await page.waitFor((k) => lumetraProbe.draws >= k, { timeout, what: `${n} frames drawn` }, from + n);
}

// Until the program takes keys again after one it acted on: it waits 200 ms of its clock, and more than 300 ms
// have passed once 18 frames have been drawn (never more than 60 a second).
export const keyWaitOver = (page) => frames(page, 18);

// Until the sound output has played `seconds` more on the audio clock.
export async function audioPlayed(page, seconds) {
  const from = await page.evaluate(() => lumetra.audioContext.currentTime);
  await page.waitFor((until) => lumetra.audioContext.currentTime >= until,
                     { timeout: 10000 + 3000 * seconds, what: `${seconds} s of sound played` }, from + seconds);
}

// The screen once `shows(rgb)` holds for it (or as it is after `timeout` ms, for the check to say why).
export async function screenWhen(page, shows, timeout = 8000) {
  let rgb = null;
  await poll(async () => shows((rgb = await screen(page))), { timeout });
  return rgb;
}

// The site and lumetra-capture a browser test was given, checked.
function testArguments(test) {
  const [siteArg, captureArg] = process.argv.slice(2);
  if (!siteArg || !captureArg) {
    console.error(`usage: ${test} SITE_DIR LUMETRA_CAPTURE`);
    process.exit(2);
  }
  const site = path.resolve(siteArg);
  if (!fs.existsSync(path.join(site, 'lumetra.wasm'))) {
    console.error(`no site in ${site}: build it with \`make web\``);
    process.exit(1);
  }
  return { site, capture: path.resolve(captureArg) };
}
