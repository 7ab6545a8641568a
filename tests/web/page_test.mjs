// Owns the browser build's end-to-end checks: the site from `make web`, served on localhost, run in Debian's
// headless Chromium and watched as a person would, by its pixels and its sound, against what lumetra-capture
// renders from the same program on the headless backend.
//   node tests/web/page_test.mjs SITE_DIR LUMETRA_CAPTURE
// Prints one line per check and its figures, then "N passed, N failed"; exits non-zero on any failure.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { serve } from '../../scripts/web/serve.mjs';
import { Browser, sleep } from './browser.mjs';
import { decodePng } from './png.mjs';
import { PROBE, heardAt, level, startRecording, stopRecording } from './probe.mjs';

const [siteArg, captureArg] = process.argv.slice(2);
if (!siteArg || !captureArg) {
  console.error('usage: page_test.mjs SITE_DIR LUMETRA_CAPTURE');
  process.exit(2);
}
const site = path.resolve(siteArg);
const capture = path.resolve(captureArg);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
if (!fs.existsSync(path.join(site, 'lumetra.wasm'))) {
  console.error(`no site in ${site}: build it with \`make web\``);
  process.exit(1);
}

const W = 320;
const H = 240;
const RATE = 44100;
const LOGO_ROWS = 60;
const PANEL_TOP = 57;
const TITLE_STEP = 15;
const SCROLL_ROW = 206;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetra-web-test-'));

// ---- checks ----

let passed = 0;
let failed = 0;
async function check(name, body) {
  try {
    const note = await body();
    passed += 1;
    console.log(`ok   ${name}${note ? ` (${note})` : ''}`);
  } catch (error) {
    failed += 1;
    console.log(`FAIL ${name}: ${error.message}`);
  }
}
function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// ---- the reference: the same program on the headless backend ----

// Frame-clock times of the keys, as lumetra-capture's key script takes them (the clock starts after the two
// seconds of black). The page gets the same keys at about the same times; only the states are compared.
const KEYS_DOWN_DOWN = '4000+80:down,4400+80:down';
const KEYS_WITH_SPACE = `${KEYS_DOWN_DOWN},4800+80:space`;

function runCapture(name, keys, withFrames) {
  const dir = path.join(work, name);
  const args = ['--seconds', '7', '--keys', keys, '--wav', `${dir}.wav`, '--log', `${dir}.tsv`, '--dir', root];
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

// Pixels (index into a W*H picture) that hold the same colour in every one of `frames`, and are not black:
// the still parts of the scene (the logo where it is opaque, the titles' letters).
function stillPixels(frames) {
  const mask = [];
  for (let i = 0; i < W * H; ++i) {
    const [r, g, b] = [frames[0][3 * i], frames[0][3 * i + 1], frames[0][3 * i + 2]];
    if (r + g + b === 0) continue;
    if (frames.every((f) => f[3 * i] === r && f[3 * i + 1] === g && f[3 * i + 2] === b)) mask.push(i);
  }
  return mask;
}

const inRows = (mask, top, bottom) => mask.filter((i) => Math.floor(i / W) >= top && Math.floor(i / W) < bottom);

function mismatches(mask, expected, actual) {
  return mask.filter((i) => [0, 1, 2].some((c) => expected[3 * i + c] !== actual[3 * i + c]));
}

const isRed = (rgb, i) => rgb[3 * i] > 2 * rgb[3 * i + 1] + 40 && rgb[3 * i] > 2 * rgb[3 * i + 2] + 40;
const share = (mask, test) => mask.filter(test).length / Math.max(1, mask.length);

// ---- the page ----

// The frame on screen, through canvas.toDataURL() as any outside check would take it.
async function screen(page) {
  const url = await page.evaluate(() => document.getElementById('screen').toDataURL('image/png'));
  const image = decodePng(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
  expect(image.width === W && image.height === H, `canvas is ${image.width}x${image.height}`);
  return image.rgb;
}

// How far the scroller's row moves left over `presents` presented frames, in pixels.
async function scrollShift(page, presents) {
  const [a, b] = await page.evaluate(async (n, top, h) => {
    const canvas = document.getElementById('screen');
    const context = canvas.getContext('2d');
    const nextPresent = async () => {
      const k = lumetra.stats.frames;
      while (lumetra.stats.frames === k) await new Promise((r) => requestAnimationFrame(r));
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

const worklet = (page) => page.evaluate(() => lumetra.stats.worklet);

// ---- the run ----

const { server, url } = await serve(site);
const browser = await Browser.launch();
try {
  const withSpace = runCapture('space', KEYS_WITH_SPACE, true);
  const withoutSpace = runCapture('nospace', KEYS_DOWN_DOWN, false);
  const beforeKeys = withSpace.frames(1600, 3900);
  const afterKeys = withSpace.frames(5400, 6600);
  const stillBefore = stillPixels(beforeKeys);
  const stillAfter = stillPixels(afterKeys);

  const page = await browser.newPage(url, { init: PROBE });

  await check('the page loads, black, and asks for a gesture', async () => {
    await page.waitFor(() => window.lumetra && lumetra.phase === 'ready', { what: 'the page to be ready' });
    const state = await page.evaluate(() => ({
      notice: document.getElementById('notice-text').textContent,
      background: getComputedStyle(document.body).backgroundColor,
      audio: lumetra.audioContext,
    }));
    expect(/press any key or click to start/i.test(state.notice), `the page says "${state.notice}"`);
    expect(state.background === 'rgb(0, 0, 0)', `background ${state.background}`);
    expect(state.audio === null, 'sound was started before any gesture');
    const rgb = await screen(page);
    expect(rgb.every((v) => v === 0), 'the screen is not black before the gesture');
  });

  await check('black for the first two seconds after the gesture', async () => {
    await page.press('KeyA', 30);
    // Looks at the screen now and then, and the probe notes the first frame drawn with any colour in it.
    const looks = await page.evaluate(async () => {
      const canvas = document.getElementById('screen');
      const context = canvas.getContext('2d');
      const seen = [];
      while (performance.now() - lumetra.stats.gestureAt < 1900) {
        const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
        seen.push(data.some((v, i) => (i & 3) !== 3 && v !== 0));
        await new Promise((r) => setTimeout(r, 100));
      }
      return seen;
    });
    // (A loaded machine may leave no time to look; every frame drawn is judged below all the same.)
    expect(!looks.includes(true), `the screen was lit within two seconds: ${looks}`);
    const lit = await page.waitFor(() => lumetraProbe.firstLitAt && lumetraProbe.firstLitAt - lumetra.stats.gestureAt,
                                   { timeout: 10000, what: 'the first lit frame' });
    expect(lit >= 2000, `the first lit frame came ${lit.toFixed(0)} ms after the gesture`);
    return `${looks.length} looks; first lit frame ${lit.toFixed(0)} ms after the gesture`;
  });

  await check('after the curtain the logo and titles equal lumetra-capture\'s, pixel for pixel', async () => {
    const logo = inRows(stillBefore, 0, LOGO_ROWS);
    const titles = inRows(stillBefore, PANEL_TOP, PANEL_TOP + 10 * TITLE_STEP);
    expect(logo.length > 3000, `the reference logo has only ${logo.length} still pixels`);
    // The curtain opens over about a second and a half; until it has, its black hides part of the logo.
    const end = Date.now() + 8000;
    let wrong = [];
    do {
      await sleep(200);
      const rgb = await screen(page);
      wrong = mismatches([...logo, ...titles], beforeKeys[0], rgb);
    } while (wrong.length && Date.now() < end);
    expect(wrong.length === 0, `${wrong.length} of ${logo.length + titles.length} pixels differ, first at ${
      wrong.slice(0, 5).map((i) => `${i % W},${Math.floor(i / W)}`).join(' ')}`);
    return `${logo.length} logo and ${titles.length} title pixels`;
  });

  await check('the music plays', async () => {
    const report = await worklet(page);
    const heard = await level(page);
    expect(report.firstSoundFrame > 0 && report.peak > 0.05, `worklet peak ${report.peak}`);
    expect(heard > 0.02, `output level ${heard.toFixed(4)}`);
    const first = await heardAt(page, report.firstSoundFrame) - await page.evaluate(() => lumetra.stats.gestureAt);
    return `level ${heard.toFixed(3)} RMS; first sound ${first.toFixed(0)} ms after the gesture`;
  });

  await check('Down, Down, Space: the third title turns red and its module is heard', async () => {
    const title0 = inRows(stillAfter, PANEL_TOP, PANEL_TOP + TITLE_STEP);
    const title2 = inRows(stillAfter, PANEL_TOP + 2 * TITLE_STEP, PANEL_TOP + 3 * TITLE_STEP);
    // The reference itself shows the change: the third title red after the keys, the first one not.
    expect(share(title2, (i) => isRed(afterKeys[0], i)) > 0.5 && share(title2, (i) => isRed(beforeKeys[0], i)) < 0.1,
           'lumetra-capture does not show the third title turning red');
    expect(share(title0, (i) => isRed(afterKeys[0], i)) < 0.1, 'lumetra-capture keeps the first title red');
    await startRecording(page);
    await page.press('ArrowDown');
    await sleep(300);
    await page.press('ArrowDown');
    await sleep(300);
    await page.press('Space');
    await sleep(1500);
    const rgb = await screen(page);
    const wrong = mismatches([...title0, ...title2], afterKeys[0], rgb);
    expect(wrong.length === 0, `${wrong.length} of ${title0.length + title2.length} title pixels differ`);
    expect(share(title2, (i) => isRed(rgb, i)) > 0.5, 'the third title is not red');

    // The new module's samples, 100 ms after the switch (past its ramp), as the reference renders them.
    const a = withSpace.samples;
    const b = withoutSpace.samples;
    let switchAt = 0;
    while (switchAt < Math.min(a.length, b.length) && a[switchAt] === b[switchAt]) ++switchAt;
    switchAt >>= 1;
    const offset = RATE / 10;
    const reference = a.subarray(2 * (switchAt + offset), 2 * (switchAt + offset + 4096));
    expect(reference.length === 8192, 'the reference run never switched modules');
    const heardFrame = await stopRecording(page, reference);
    expect(heardFrame >= 0, 'the selected module\'s samples were not played');
    // When the switch reached the ear: where the worklet played it, then the browser's output delay.
    const latency = await heardAt(page, heardFrame - offset) - await page.evaluate(() => lumetraProbe.keyDownAt.Space);
    return `Space to the new module heard: ${latency.toFixed(0)} ms`;
  });

  await check('Left makes the scroller faster and Right slower', async () => {
    const before = await scrollShift(page, 20);
    for (let i = 0; i < 3; ++i) {
      await page.press('ArrowLeft');
      await sleep(300);
    }
    const faster = await scrollShift(page, 20);
    for (let i = 0; i < 5; ++i) {
      await page.press('ArrowRight');
      await sleep(300);
    }
    const slower = await scrollShift(page, 20);
    // Speed 4, then 7, then 2 pixels a step, a step every second frame: 40, 70 and 20 pixels in 20 frames.
    expect(before >= 36 && before <= 44, `moved ${before} px in 20 frames at the start`);
    expect(faster >= 63 && faster <= 77, `moved ${faster} px in 20 frames after Left x3`);
    expect(slower >= 18 && slower <= 22, `moved ${slower} px in 20 frames after Right x5`);
    return `${before}, ${faster}, ${slower} px per 20 frames`;
  });

  await check('the music goes on without a gap while another tab is in front', async () => {
    const framesBefore = await page.evaluate(() => lumetra.stats.frames);
    const atSwitch = await worklet(page);
    const other = await browser.newPage('about:blank');
    // From half a second after the switch, when the page is settled behind the other tab, for three seconds.
    await sleep(500);
    const before = await worklet(page);
    await sleep(3000);
    const hidden = await page.evaluate(() => document.visibilityState);
    const after = await worklet(page);
    const heard = await level(page);
    const frames = await page.evaluate(() => lumetra.stats.frames) - framesBefore;
    await other.close();
    await page.bringToFront();
    expect(hidden === 'hidden', `the page was ${hidden} behind the other tab`);
    const played = (after.playedFrames - before.playedFrames) / RATE;
    expect(after.gaps === before.gaps, `${after.gaps - before.gaps} gaps (${after.gapFrames - before.gapFrames} frames)`);
    expect(played > 2.7, `only ${played.toFixed(2)} s played in 3 s`);
    expect(heard > 0.02, `output level ${heard.toFixed(4)} while hidden`);
    return `${played.toFixed(2)} s played, ${frames} frames drawn meanwhile, ${
      before.gaps - atSwitch.gaps} gaps while switching`;
  });

  await check('the screen is scaled by whole numbers, centred, and follows the window', async () => {
    const box = () => page.evaluate(() => {
      const r = document.getElementById('screen').getBoundingClientRect();
      return [r.left, r.top, r.width, r.height, getComputedStyle(document.getElementById('screen')).imageRendering];
    });
    const wide = await box();
    await page.send('Emulation.setDeviceMetricsOverride', { width: 1000, height: 700, deviceScaleFactor: 1, mobile: false });
    await sleep(200);
    const resized = await box();
    await page.send('Emulation.setDeviceMetricsOverride', { width: 960, height: 720, deviceScaleFactor: 1, mobile: false });
    expect(wide.slice(0, 4).join() === '0,0,960,720', `at 960x720 the screen is at ${wide}`);
    // 700 / 240 = 2.9: twice, centred, black around it.
    expect(resized.slice(0, 4).join() === '180,110,640,480', `at 1000x700 the screen is at ${resized}`);
    expect(wide[4] === 'pixelated', `image-rendering ${wide[4]}`);
  });

  await check('F toggles the browser\'s full screen', async () => {
    await page.press('KeyF', 30);
    const on = await page.waitFor(() => document.fullscreenElement !== null, { timeout: 3000, what: 'full screen' });
    await page.press('KeyF', 30);
    await page.waitFor(() => document.fullscreenElement === null, { timeout: 3000, what: 'leaving full screen' });
    return on ? '' : undefined;
  });

  await check('Escape: the bands close, the music fades, the page shows the end', async () => {
    const loud = await level(page, 500);
    await page.press('Escape');
    await sleep(1000);
    const rgb = await screen(page);
    const fading = await level(page, 300);
    // 60 steps of 2 rows, one every second frame: after a second each band is about 60 rows deep.
    const bottom = rgb.subarray(3 * W * (H - 40)).every((v) => v === 0);
    const middle = rgb.subarray(3 * W * 100, 3 * W * 140).some((v) => v !== 0);
    expect(bottom && middle, 'no closing band at the bottom of the screen');
    const end = await page.waitFor(() => lumetra.phase === 'ended' && {
      code: lumetra.stats.exitCode, notice: document.getElementById('notice-text').textContent,
      message: document.getElementById('message').classList.contains('on'), report: lumetra.stats.worklet,
    }, { timeout: 8000, what: 'the end' });
    expect(fading < loud * 0.7, `level ${loud.toFixed(3)} before, ${fading.toFixed(3)} while closing`);
    expect(end.code === 0, `exit code ${end.code}`);
    expect(/ended/.test(end.notice) && /start again/.test(end.notice), `the page says "${end.notice}"`);
    expect(!end.message, 'a message is shown after a normal end');
    await sleep(300);
    const silent = await level(page);
    expect(silent < 0.001, `level ${silent} after the end`);
    return `level ${loud.toFixed(3)} -> ${fading.toFixed(3)} -> ${silent.toFixed(4)}; ${end.report.gaps} gaps in the run`;
  });

  await check('no console error in the whole run', async () => {
    expect(page.errors.length === 0, page.errors.join(' | '));
  });

  await check('a key starts the program again, from the beginning', async () => {
    await page.press('KeyA', 30);
    await page.waitFor(() => lumetra.phase === 'running' && performance.now() - lumetra.stats.gestureAt > 4200,
                       { timeout: 8000, what: 'the second run' });
    const rgb = await screen(page);
    const wrong = mismatches(inRows(stillBefore, 0, PANEL_TOP + 10 * TITLE_STEP), beforeKeys[0], rgb);
    expect(wrong.length === 0, `${wrong.length} logo and title pixels differ from a fresh start`);
    expect(await level(page) > 0.02, 'no music in the second run');
    expect(page.errors.length === 0, page.errors.join(' | '));
  });

  await check('a site without river.mod shows "I say:" and the sound library\'s text', async () => {
    const broken = path.join(work, 'site');
    fs.cpSync(site, broken, { recursive: true });
    fs.rmSync(path.join(broken, 'mods', 'river.mod'));
    const index = path.join(broken, 'mods', 'index.txt');
    fs.writeFileSync(index, fs.readFileSync(index, 'utf8').split('\n').filter((n) => n !== 'river.mod').join('\n'));
    const brokenServer = await serve(broken);
    try {
      const other = await browser.newPage(brokenServer.url);
      await other.waitFor(() => window.lumetra && lumetra.phase === 'ready', { what: 'the page to be ready' });
      await other.click(200, 200);
      const end = await other.waitFor(() => lumetra.phase === 'ended' && {
        code: lumetra.stats.exitCode,
        caption: document.getElementById('message-caption').textContent,
        text: document.getElementById('message-text').textContent,
        shown: getComputedStyle(document.getElementById('message')).display !== 'none',
      }, { timeout: 8000, what: 'the end' });
      expect(end.shown && end.caption === 'I say:' && end.text === 'Could not load music',
             `the page shows "${end.caption} ${end.text}"`);
      expect(end.code === 1, `exit code ${end.code}`);
      expect(other.errors.some((e) => e.includes('I say: Could not load music')),
             `console: ${other.errors.join(' | ')}`);
      await other.close();
    } finally {
      brokenServer.server.close();
    }
  });
} catch (error) {
  failed += 1;
  console.log(`FAIL the run: ${error.stack || error.message}`);
} finally {
  await browser.close();
  server.close();
  if (!process.env.KEEP) fs.rmSync(work, { recursive: true, force: true });
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
