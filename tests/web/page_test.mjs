// Owns the browser build's end-to-end checks: the site from `make web`, served on localhost, run in Debian's
// headless Chromium and watched as a person would, by its pixels and its sound, against what lumetra-capture
// renders from the same program on the headless backend.
//   node tests/web/page_test.mjs SITE_DIR LUMETRA_CAPTURE
// Prints one line per check and its figures, then "N passed, N failed"; exits non-zero on any failure.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { serve } from '../../scripts/web/serve.mjs';
import { poll } from './browser.mjs';
import {
  PROBE, findSamples, heardAt, level, liveMemories, quanta, startRecording, stopRecording, stopRecordingSamples, worklet,
} from './probe.mjs';
import {
  H, LOGO_ROWS, PANEL_TOP, RATE, SCROLL_ROW, TITLE_STEP, W, audioPlayed, check, expect, inRows, isRed,
  keyWaitOver, mismatches, runCapture as captureRun, runChecks, screen, screenWhen, scrollShift, share,
  stillPixels, switchFrame, switchedSamples,
} from './scene.mjs';


// Frame-clock times of the keys, as lumetra-capture's key script takes them (the clock starts after the two
// seconds of black). The page gets the same keys at about the same times; only the states are compared.
const KEYS_DOWN_DOWN = '4000+80:down,4400+80:down';
const KEYS_WITH_SPACE = `${KEYS_DOWN_DOWN},4800+80:space`;

// Two shell loops, one for each core, until the function returned is called.
function busyCores() {
  const loops = [0, 1].map(() => spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
  return () => { for (const loop of loops) loop.kill('SIGKILL'); };
}

// The output's level once what played before a pause has left the analyser's window.
async function quietLevel(page) {
  await audioPlayed(page, 0.1);
  return level(page);
}

// The music around one pause, against the reference (`reference`: interleaved stereo samples, frame 0 where
// the module starts; `startsAt`: the frame of `played` that is the reference's frame 0): frame for frame
// the reference's before the pause and after it, ramped out and in (`ramp` frames) with nothing louder than
// the music, and between the two nothing of the music left out but what the ramps made silent. The figures,
// or why not.
function heldPlace(played, reference, startsAt, ramp) {
  const frames = played.length / 2;
  const silent = (k) => played[2 * k] === 0 && played[2 * k + 1] === 0;
  const peak = (samples, k) => Math.max(Math.abs(samples[2 * k]), Math.abs(samples[2 * k + 1]));
  const same = (k, r) => Math.abs(played[2 * k] - reference[2 * r]) <= 1 &&
                         Math.abs(played[2 * k + 1] - reference[2 * r + 1]) <= 1;
  // The pause: the longest silent stretch.
  let [z0, z1] = [0, 0];
  for (let k = startsAt; k < frames;) {
    let end = k;
    while (end < frames && silent(end)) ++end;
    if (end - k > z1 - z0) [z0, z1] = [k, end];
    k = end + 1;
  }
  if (z1 - z0 < RATE / 5) return { why: `no pause: the longest silence is ${z1 - z0} frames` };
  const before = startsAt; // played frame k is reference frame k - before, up to the pause
  for (let k = startsAt + ramp; k < z0 - ramp; ++k) {
    if (!same(k, k - before)) return { why: `before the pause, frame ${k - before} of the music differs` };
  }
  // After it, the music goes on from the frame the pause held: some of the frames the ramps played may have
  // come out silent, so the place is looked for within their reach.
  const check = Math.min(frames, z1 + ramp + RATE / 5);
  let after = -1;
  for (let shift = before + (z1 - z0); shift >= before + (z1 - z0) - 2 * ramp - 2 && after < 0; --shift) {
    let k = z1 + ramp;
    while (k < check && same(k, k - shift)) ++k;
    if (k === check) after = shift;
  }
  if (after < 0) return { why: 'after the pause, the music is not the reference going on from where it stopped' };
  if (check - z1 - ramp < RATE / 10) return { why: `only ${check - z1 - ramp} frames after the pause` };
  // Left out: the reference's frames that no played frame carries; each must have been quiet enough for its
  // ramp to make it silent (the smallest gain a ramp gives is 1 / (ramp + 1)).
  const lost = z1 - z0 - (after - before);
  for (let r = z0 - before; r < z0 - before + lost; ++r) {
    if (peak(reference, r) > ramp + 1) return { why: `frame ${r} of the music, loud, was never played` };
  }
  // Ramped: at the pause's edges nothing louder than the music at the gain the ramp has there.
  for (let i = 0; i < ramp; ++i) {
    const gain = (i + 1 + lost) / (ramp + 1);
    if (peak(played, z0 - 1 - i) > peak(reference, z0 - 1 - i - before) * gain + 1) return { why: `no ramp into the pause (${i})` };
    if (peak(played, z1 + i) > peak(reference, z1 + i - after) * gain + 1) return { why: `no ramp out of it (${i})` };
  }
  return { held: z1 - z0, lost, at: z0 - before };
}

// ---- the run ----

await runChecks('page_test.mjs', async ({ site, capture, work, url, browser }) => {
  const runCapture = (name, keys, withFrames) => captureRun(capture, work, name, keys, withFrames);
  const withSpace = runCapture('space', KEYS_WITH_SPACE, true);
  const withoutSpace = runCapture('nospace', KEYS_DOWN_DOWN, false);
  const nextTrack = runCapture('next', `${KEYS_DOWN_DOWN},4800+80:down,5200+80:space`, false);
  const withoutNext = runCapture('nonext', `${KEYS_DOWN_DOWN},4800+80:down`, false);
  // The third title from its start, for longer than the others: what a pause must hold and go on with.
  const thirdFrom = switchFrame(withSpace.samples, withoutSpace.samples);
  const third = runCapture('third', KEYS_WITH_SPACE, false, 10).samples.subarray(2 * thirdFrom);
  const { MIX_RAMP_MS } = await import(pathToFileURL(path.join(site, 'lumetra-numbers.js')).href);
  const ramp = Math.round((RATE * MIX_RAMP_MS) / 1000);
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
      audio: lumetra.audioContext && lumetra.audioContext.state,
    }));
    expect(/press any key or click to start/i.test(state.notice), `the page says "${state.notice}"`);
    expect(state.background === 'rgb(0, 0, 0)', `background ${state.background}`);
    // (The context and its worklet are made while the page loads, and let play only at the gesture.)
    expect(state.audio !== 'running', 'sound was started before any gesture');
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
      while (performance.now() - lumetraProbe.gestureAt < 1900) {
        const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
        seen.push(data.some((v, i) => (i & 3) !== 3 && v !== 0));
        await new Promise((r) => setTimeout(r, 100));
      }
      return seen;
    });
    // (A loaded machine may leave no time to look; every frame drawn is judged below all the same.)
    expect(!looks.includes(true), `the screen was lit within two seconds: ${looks}`);
    const lit = await page.waitFor(() => lumetraProbe.firstLitAt && lumetraProbe.firstLitAt - lumetraProbe.gestureAt,
                                   { timeout: 10000, what: 'the first lit frame' });
    expect(lit >= 2000, `the first lit frame came ${lit.toFixed(0)} ms after the gesture`);
    return `${looks.length} looks; first lit frame ${lit.toFixed(0)} ms after the gesture`;
  });

  await check('after the curtain the logo and titles equal lumetra-capture\'s, pixel for pixel', async () => {
    const logo = inRows(stillBefore, 0, LOGO_ROWS);
    const titles = inRows(stillBefore, PANEL_TOP, PANEL_TOP + 10 * TITLE_STEP);
    expect(logo.length > 3000, `the reference logo has only ${logo.length} still pixels`);
    // The curtain opens over about a second and a half; until it has, its black hides part of the logo.
    const rgb = await screenWhen(page, (shot) => !mismatches([...logo, ...titles], beforeKeys[0], shot).length);
    const wrong = mismatches([...logo, ...titles], beforeKeys[0], rgb);
    expect(wrong.length === 0, `${wrong.length} of ${logo.length + titles.length} pixels differ, first at ${
      wrong.slice(0, 5).map((i) => `${i % W},${Math.floor(i / W)}`).join(' ')}`);
    return `${logo.length} logo and ${titles.length} title pixels`;
  });

  await check('the music plays', async () => {
    const report = await worklet(page);
    const heard = await level(page);
    expect(report.firstSoundFrame > 0 && report.peak > 0.05, `worklet peak ${report.peak}`);
    expect(heard > 0.02, `output level ${heard.toFixed(4)}`);
    const first = await heardAt(page, report.firstSoundFrame) - await page.evaluate(() => lumetraProbe.gestureAt);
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
    await page.waitFor(() => lumetra.jukebox.selected === 1, { what: 'the choice on the second title' });
    await keyWaitOver(page);
    await page.press('ArrowDown');
    await page.waitFor(() => lumetra.jukebox.selected === 2, { what: 'the choice on the third title' });
    await keyWaitOver(page);
    await page.press('Space');
    await page.waitFor(() => lumetra.jukebox.playing === 2, { what: 'the third title to play' });
    const rgb = await screenWhen(page, (shot) => !mismatches([...title0, ...title2], afterKeys[0], shot).length);
    await audioPlayed(page, 0.5); // past the new module's ramp and the samples compared
    const wrong = mismatches([...title0, ...title2], afterKeys[0], rgb);
    expect(wrong.length === 0, `${wrong.length} of ${title0.length + title2.length} title pixels differ`);
    expect(share(title2, (i) => isRed(rgb, i)) > 0.5, 'the third title is not red');

    // The new module's samples, 100 ms after the switch (past its ramp), as the reference renders them.
    const offset = RATE / 10;
    const reference = switchedSamples(withSpace.samples, withoutSpace.samples, offset);
    expect(reference.length === 8192, 'the reference run never switched modules');
    const heardFrame = await stopRecording(page, reference);
    expect(heardFrame >= 0, 'the selected module\'s samples were not played');
    // When the switch reached the ear: where the worklet played it, then the browser's output delay.
    const latency = await heardAt(page, heardFrame - offset) - await page.evaluate(() => lumetraProbe.keyDownAt.Space);
    return `Space to the new module heard: ${latency.toFixed(0)} ms`;
  });

  await check('the playing title in the tab\'s title, the line announced and the media controls', async () => {
    const shown = await page.evaluate(async () => {
      const metadata = navigator.mediaSession.metadata;
      const artwork = await Promise.all(metadata.artwork.map(async ({ src, sizes }) => {
        const response = await fetch(src);
        const bitmap = await createImageBitmap(await response.blob());
        return `${sizes} ${response.headers.get('Content-Type')} ${bitmap.width}x${bitmap.height}`;
      }));
      const canvas = document.getElementById('screen');
      return {
        title: document.title, announced: document.getElementById('announce').textContent,
        live: document.getElementById('announce').getAttribute('aria-live'), media: [metadata.title, metadata.artist],
        artwork, state: navigator.mediaSession.playbackState, role: canvas.getAttribute('role'),
        name: canvas.getAttribute('aria-label'), focused: document.activeElement === canvas,
      };
    });
    expect(shown.title === 'cloudhall – lumetra', `the tab's title is "${shown.title}"`);
    expect(shown.announced === 'Playing cloudhall' && shown.live === 'polite',
           `the ${shown.live} live region says "${shown.announced}"`);
    expect(shown.media.join() === 'cloudhall,lumetra' && shown.state === 'playing',
           `the media controls show ${shown.media} (${shown.state})`);
    expect(shown.artwork.join() === '192x192 image/png 192x192,512x512 image/png 512x512',
           `the artwork is ${shown.artwork.join(', ')}`);
    expect(shown.role === 'application' && shown.name === 'lumetra, playing cloudhall' && shown.focused,
           `the screen is "${shown.name}" (${shown.role}), ${shown.focused ? '' : 'not '}focused`);
    // The choice is announced once it rests.
    await page.press('ArrowDown');
    await page.waitFor(() => document.getElementById('announce').textContent === 'silver harbour, 4 of 10',
                       { timeout: 3000, what: 'the choice announced' });
    await page.press('ArrowUp');
    await page.waitFor(() => lumetra.jukebox.selected === 2, { what: 'the choice back on the third title' });
    await keyWaitOver(page);
  });

  await check('the media controls\' next track and the previous-track key choose and play through the keys', async () => {
    const title2 = inRows(stillAfter, PANEL_TOP + 2 * TITLE_STEP, PANEL_TOP + 3 * TITLE_STEP);
    const title3 = inRows(stillAfter, PANEL_TOP + 3 * TITLE_STEP, PANEL_TOP + 4 * TITLE_STEP);
    await startRecording(page);
    await page.evaluate(() => lumetraProbe.mediaActions.nexttrack({ action: 'nexttrack' }));
    await page.waitFor(() => document.title === 'silver harbour – lumetra', { timeout: 3000, what: 'the fourth title to play' });
    const next = await screenWhen(page, (shot) => share(title3, (i) => isRed(shot, i)) > 0.5);
    await audioPlayed(page, 0.5);
    expect(share(title3, (i) => isRed(next, i)) > 0.5 && share(title2, (i) => isRed(next, i)) < 0.1,
           'the fourth title is not the red one');
    expect(await stopRecording(page, switchedSamples(nextTrack.samples, withoutNext.samples)) >= 0,
           'the fourth module\'s samples were not played');
    await page.press('MediaTrackPrevious');
    await page.waitFor(() => document.title === 'cloudhall – lumetra', { timeout: 3000, what: 'the third title to play' });
    const previous = await screenWhen(page, (shot) => share(title2, (i) => isRed(shot, i)) > 0.5);
    await keyWaitOver(page);
    expect(share(title2, (i) => isRed(previous, i)) > 0.5 && share(title3, (i) => isRed(previous, i)) < 0.1,
           'the third title is not the red one again');
  });

  await check('P pauses: the music ramps out and holds its place while the scene runs on; P again goes on from there',
              async () => {
    await startRecording(page);
    // Space on the playing title starts it again: the reference's module from its start.
    await page.press('Space');
    await audioPlayed(page, 0.6);
    await page.press('KeyP', 30);
    const paused = await page.waitFor(() => lumetra.jukebox.paused && navigator.mediaSession.playbackState,
                                      { what: 'the pause' });
    const moving = await scrollShift(page, 20);
    const quiet = await quietLevel(page);
    await audioPlayed(page, 0.4);
    await page.press('KeyP', 30);
    const playing = await page.waitFor(() => !lumetra.jukebox.paused && navigator.mediaSession.playbackState,
                                       { what: 'the music to resume' });
    await audioPlayed(page, 0.6);
    const { played } = await stopRecordingSamples(page);
    const startsAt = findSamples(played, third.subarray(2 * (RATE / 10), 2 * (RATE / 10 + 4096))) - RATE / 10;
    expect(startsAt >= 0, 'the third title was not started again by Space');
    expect(paused === 'paused' && playing === 'playing', `the media controls said ${paused}, then ${playing}`);
    expect(quiet < 0.001, `level ${quiet.toFixed(4)} while paused`);
    expect(moving >= 36 && moving <= 44, `the scroller moved ${moving} px in 20 frames while paused`);
    const place = heldPlace(played, third, startsAt, ramp);
    expect(!place.why, place.why);
    return `held ${(place.held / RATE).toFixed(2)} s at ${(place.at / RATE).toFixed(3)} s into the title, ${
      place.lost} frames ramped to silence; the scroller moved ${moving} px in 20 frames`;
  });

  await check('the media controls\' pause, play and stop, the play/pause key; Space while paused plays and resumes',
              async () => {
    const state = () => page.evaluate(() => [lumetra.jukebox.paused, navigator.mediaSession.playbackState].join());
    // Music, and not the silence of a pause (this title has quiet stretches).
    const sounding = async () => await level(page, 1000) > 0.005;
    const actions = await page.evaluate(() => Object.keys(lumetraProbe.mediaActions).sort().join());
    expect(actions === 'nexttrack,pause,play,previoustrack,stop', `the media controls offer ${actions}`);
    await page.evaluate(() => lumetraProbe.mediaActions.pause({ action: 'pause' }));
    await page.waitFor(() => lumetra.jukebox.paused, { what: 'the pause' });
    expect(await quietLevel(page) < 0.001, 'music while paused');
    await page.evaluate(() => lumetraProbe.mediaActions.play({ action: 'play' }));
    await page.waitFor(() => !lumetra.jukebox.paused, { what: 'the music to resume' });
    expect(await sounding(), 'no music after play');
    await page.press('MediaPlayPause', 30);
    await page.waitFor(() => lumetra.jukebox.paused, { what: 'the pause by the play/pause key' });
    expect(await state() === 'true,paused', `paused by the key: ${await state()}`);
    await keyWaitOver(page);
    await page.press('Space');
    await page.waitFor(() => !lumetra.jukebox.paused, { what: 'Space to resume' });
    expect(await sounding() && await state() === 'false,playing', `after Space: ${await state()}`);
    // Stop: silent, and play starts the playing title from its beginning.
    await keyWaitOver(page);
    await audioPlayed(page, 0.3);
    await startRecording(page);
    await page.evaluate(() => lumetraProbe.mediaActions.stop({ action: 'stop' }));
    await page.waitFor(() => lumetra.jukebox.paused, { what: 'the stop' });
    expect(await quietLevel(page) < 0.001 && await state() === 'true,paused', `stopped: ${await state()}`);
    await page.evaluate(() => lumetraProbe.mediaActions.play({ action: 'play' }));
    await page.waitFor(() => !lumetra.jukebox.paused, { what: 'play after the stop' });
    await audioPlayed(page, 0.5);
    expect(await stopRecording(page, switchedSamples(withSpace.samples, withoutSpace.samples)) >= 0,
           'play after stop did not start the title from its beginning');
    await keyWaitOver(page);
  });

  await check('Tab leaves the keys with the screen; Left makes the scroller faster and Right, tapped shorter than a frame, slower', async () => {
    await page.press('Tab', 30);
    const focused = await page.evaluate(() => document.activeElement === document.getElementById('screen') &&
                                        document.hasFocus());
    expect(focused, 'Tab took the focus away from the screen');
    const before = await scrollShift(page, 20);
    for (let i = 1; i <= 3; ++i) {
      await page.press('ArrowLeft');
      await page.waitFor((speed) => lumetra.jukebox.speed === speed, { what: `speed ${4 + i}` }, 4 + i);
      await keyWaitOver(page);
    }
    const faster = await scrollShift(page, 20);
    // Down and up again between two of the program's reads: the page keeps it for the next. (Well after the
    // program's wait for the last: a key seen by the read that ends the wait is not acted on.)
    for (let i = 1; i <= 5; ++i) {
      await page.press('ArrowRight', 0);
      await page.waitFor((speed) => lumetra.jukebox.speed === speed, { what: `speed ${7 - i}` }, 7 - i);
      await keyWaitOver(page);
    }
    const slower = await scrollShift(page, 20);
    // Speed 4, then 7, then 2 pixels a step, a step every second frame: 40, 70 and 20 pixels in 20 frames.
    expect(before >= 36 && before <= 44, `moved ${before} px in 20 frames at the start`);
    expect(faster >= 63 && faster <= 77, `moved ${faster} px in 20 frames after Left x3`);
    expect(slower >= 18 && slower <= 22, `moved ${slower} px in 20 frames after Right x5, each down for no time`);
    return `${before}, ${faster}, ${slower} px per 20 frames`;
  });

  // The sound is made on the browser's audio thread, so neither a busy machine nor a hidden tab is heard:
  // every render quantum that reaches the output has music in it, as a tap after the page's node counts.
  await check('both cores busy: not one silent quantum, in front or hidden; hidden, nothing is drawn', async () => {
    const stopBusy = busyCores();
    try {
      await audioPlayed(page, 0.5); // the loops under way
      const q0 = await quanta(page);
      const w0 = await worklet(page);
      await audioPlayed(page, 10);
      const q1 = await quanta(page);
      const other = await browser.newPage('about:blank');
      await page.waitFor(() => document.hidden, { what: 'the page to be hidden' });
      const draws = await page.evaluate(() => lumetraProbe.draws);
      await audioPlayed(page, 5);
      const hidden = await page.evaluate(() => document.visibilityState);
      const q2 = await quanta(page);
      const w2 = await worklet(page);
      const heard = await level(page);
      const drawsNow = await page.evaluate(() => lumetraProbe.draws);
      const drawsHidden = drawsNow - draws;
      const shot = await screen(page);
      await other.close();
      await page.bringToFront();
      // Seen again, the picture the program has now is drawn (its scroller has moved on meanwhile).
      await page.waitFor((n) => lumetraProbe.draws > n, { what: 'a frame drawn once seen again' }, drawsNow);
      const after = await screen(page);
      expect(hidden === 'hidden', `the page was ${hidden} behind the other tab`);
      expect(q1.blocks - q0.blocks > 3000, `only ${q1.blocks - q0.blocks} quanta played in 10 s in front`);
      expect(q1.silent === q0.silent, `${q1.silent - q0.silent} silent quanta in front`);
      expect(q2.silent === q1.silent, `${q2.silent - q1.silent} silent quanta while hidden`);
      expect(w2.gaps === w0.gaps, `the worklet counted ${w2.gaps - w0.gaps} gaps`);
      expect(heard > 0.02, `output level ${heard.toFixed(4)} while hidden`);
      expect(drawsHidden === 0, `${drawsHidden} frames drawn while hidden`);
      const scroller = (rgb) => rgb.subarray(3 * W * SCROLL_ROW);
      expect(!scroller(after).every((v, i) => v === scroller(shot)[i]), 'the scroller stood still while hidden');
      return `${q2.blocks - q0.blocks} quanta, load ${os.loadavg()[0].toFixed(1)}`;
    } finally {
      stopBusy();
    }
  });

  // Nothing of the sound wakes a hidden tab: while nothing loads or switches, the worklet says nothing to
  // the page at all.
  await check('hidden and playing, the page gets not one message from its worklet', async () => {
    const other = await browser.newPage('about:blank');
    try {
      await page.waitFor(() => document.hidden, { what: 'the page to be hidden' });
      const before = await page.evaluate(() => [lumetraProbe.workletMessages, lumetra.audioContext.currentTime]);
      const q0 = await quanta(page);
      // Five seconds of the audio clock, hidden.
      await page.waitFor((until) => lumetra.audioContext.currentTime > until, { timeout: 20000, what: '5 s played' },
                         before[1] + 5);
      const messages = (await page.evaluate(() => lumetraProbe.workletMessages)) - before[0];
      const q1 = await quanta(page);
      const heard = await level(page);
      expect(q1.blocks - q0.blocks > 1500 && q1.silent === q0.silent,
             `${q1.blocks - q0.blocks} quanta played hidden, ${q1.silent - q0.silent} of them silent`);
      expect(heard > 0.02, `output level ${heard.toFixed(4)} while hidden`);
      expect(messages === 0, `${messages} messages from the worklet in 5 s hidden`);
      return `${q1.blocks - q0.blocks} quanta, ${messages} messages`;
    } finally {
      await other.close();
      await page.bringToFront();
      await page.waitFor(() => !document.hidden, { what: 'the page seen again' });
    }
  });

  await check('the screen is scaled by whole numbers, centred, and follows the window', async () => {
    const box = () => page.evaluate(() => {
      const r = document.getElementById('screen').getBoundingClientRect();
      return [r.left, r.top, r.width, r.height, getComputedStyle(document.getElementById('screen')).imageRendering];
    });
    const wide = await box();
    await page.send('Emulation.setDeviceMetricsOverride', { width: 1000, height: 700, deviceScaleFactor: 1, mobile: false });
    await page.waitFor(() => document.getElementById('screen').getBoundingClientRect().width !== 960,
                       { what: 'the screen placed anew' });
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
    // 60 steps of 2 rows, one every second frame: after a second each band is about 60 rows deep.
    const rgb = await screenWhen(page, (shot) => shot.subarray(3 * W * (H - 40)).every((v) => v === 0));
    const fading = await level(page, 300);
    const bottom = rgb.subarray(3 * W * (H - 40)).every((v) => v === 0);
    const middle = rgb.subarray(3 * W * 100, 3 * W * 140).some((v) => v !== 0);
    expect(bottom && middle, 'no closing band at the bottom of the screen');
    const end = await page.waitFor(() => lumetra.phase === 'ended' && {
      code: lumetraProbe.exitCode, notice: document.getElementById('notice-text').textContent,
      message: document.getElementById('message').classList.contains('on'),
    }, { timeout: 8000, what: 'the end' });
    const report = await worklet(page);
    expect(fading < loud * 0.7, `level ${loud.toFixed(3)} before, ${fading.toFixed(3)} while closing`);
    expect(end.code === 0, `exit code ${end.code}`);
    expect(/ended/.test(end.notice) && /start again/.test(end.notice), `the page says "${end.notice}"`);
    expect(!end.message, 'a message is shown after a normal end');
    const silent = await poll(async () => { const heard = await level(page); return heard < 0.001 ? heard : 0; }, {
      timeout: 3000 }) || await level(page);
    expect(silent < 0.001, `level ${silent} after the end`);
    return `level ${loud.toFixed(3)} -> ${fading.toFixed(3)} -> ${silent.toFixed(4)}; ${report.gaps} gaps in the run`;
  });

  await check('no console error in the whole run', async () => {
    expect(page.errors.length === 0, page.errors.join(' | '));
  });

  await check('a key starts the program again, from the beginning', async () => {
    await page.press('KeyA', 30);
    await page.waitFor(() => lumetra.phase === 'running' && performance.now() - lumetraProbe.gestureAt > 4200,
                       { timeout: 8000, what: 'the second run' });
    // (On a busy machine the curtain may still be opening.)
    const still = inRows(stillBefore, 0, PANEL_TOP + 10 * TITLE_STEP);
    const rgb = await screenWhen(page, (shot) => !mismatches(still, beforeKeys[0], shot).length);
    const wrong = mismatches(still, beforeKeys[0], rgb);
    expect(wrong.length === 0, `${wrong.length} logo and title pixels differ from a fresh start`);
    expect(await level(page) > 0.02, 'no music in the second run');
    expect(page.errors.length === 0, page.errors.join(' | '));
  });

  // Each run is a fresh instance of the program with its own memory; an ended one must not be kept alive.
  await check('ten Escapes and restarts leave one run\'s memory alive', async () => {
    const first = await liveMemories(page);
    for (let run = 0; run < 10; ++run) {
      await page.press('Escape');
      await page.waitFor(() => lumetra.phase === 'ended', { timeout: 15000, what: `the end of run ${run + 2}` });
      await page.press('KeyA', 30);
      await page.waitFor(() => lumetra.phase === 'running' && performance.now() - lumetraProbe.gestureAt > 2500,
                         { timeout: 15000, what: `run ${run + 3}` });
    }
    const after = await liveMemories(page);
    expect(first === 1, `${first} wasm memories alive in the second run`);
    expect(after === 1, `${after} wasm memories alive after ten restarts`);
    expect(await level(page) > 0.02, 'no music in the last run');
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
      const other = await browser.newPage(brokenServer.url, { init: PROBE });
      await other.waitFor(() => window.lumetra && lumetra.phase === 'ready', { what: 'the page to be ready' });
      await other.click(200, 200);
      const end = await other.waitFor(() => lumetra.phase === 'ended' && {
        code: lumetraProbe.exitCode,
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
});
