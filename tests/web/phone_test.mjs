// Owns the browser build's checks on emulated phones (touch, no keyboard, the mobile viewport): a finger can
// do all the keys do -- choose and play a title, change the scroller's speed, close -- watched by the screen's
// pixels and the sound against lumetra-capture; and turning the phone keeps the page at scale 1 with the
// largest whole scale that fits, on whole device pixels, every block of the picture one colour.
//   node tests/web/phone_test.mjs SITE_DIR LUMETRA_CAPTURE
// Prints one line per check and its figures, then "N passed, N failed"; exits non-zero on any failure.
import { poll } from './browser.mjs';
import { PROBE, level, startRecording, stopRecording, stopRecordingSamples } from './probe.mjs';
import {
  H, LOGO_ROWS, PANEL_TOP, SCROLL_ROW, TITLE_STEP, W, audioPlayed, check, expect, frames, inRows, isRed, keyWaitOver,
  mismatches, runCapture, runChecks, screen, screenWhen, scrollShift, share, stillPixels, switchedSamples,
} from './scene.mjs';

const PHONE = { width: 390, height: 844, deviceScaleFactor: 3, mobile: true };

// Where screen pixel (x, y) of the program's screen is on the page, in CSS pixels.
async function onScreen(page, x, y) {
  const [left, top, scale] = await page.evaluate(() => {
    const box = document.getElementById('screen').getBoundingClientRect();
    return [box.left, box.top, box.width / 320];
  });
  return [left + (x + 0.5) * scale, top + (y + 0.5) * scale];
}

// A finger on touch key `name` for `ms` milliseconds.
async function touchKey(page, name, ms = 80) {
  const [x, y] = await page.evaluate((n) => {
    const box = document.querySelector(`#controls [data-name="${n}"]`).getBoundingClientRect();
    return [box.left + box.width / 2, box.top + box.height / 2];
  }, name);
  await page.touch(x, y, x, y, ms);
}

const tapTitle = async (page, track) => page.touch(...await onScreen(page, 160, PANEL_TOP + TITLE_STEP * track + 5));

// The page started with a tap, past the curtain.
async function startWithTap(page) {
  await page.waitFor(() => window.lumetra && lumetra.phase === 'ready', { what: 'the page to be ready' });
  await page.touch(100, 100);
  await page.waitFor(() => lumetra.phase === 'running' && performance.now() - lumetraProbe.gestureAt > 4000,
                     { timeout: 10000, what: 'the curtain to open' });
}

// The picture on the page's screenshot, block by block: the share of the screen's s x s blocks of device
// pixels that are not one colour, and the still pixels in `mask` whose block is not the colour `expected`
// has there. `box` is the screen's place in device pixels.
function blocks(shot, box, scale, mask, expected) {
  const colour = (x, y) => {
    const p = 3 * (y * shot.width + x);
    return (shot.rgb[p] << 16) | (shot.rgb[p + 1] << 8) | shot.rgb[p + 2];
  };
  let uneven = 0;
  for (let by = 0; by < H; ++by) {
    for (let bx = 0; bx < W; ++bx) {
      const first = colour(box.left + bx * scale, box.top + by * scale);
      search: for (let y = 0; y < scale; ++y) {
        for (let x = 0; x < scale; ++x) {
          if (colour(box.left + bx * scale + x, box.top + by * scale + y) !== first) {
            uneven += 1;
            break search;
          }
        }
      }
    }
  }
  const wrong = mask.filter((i) => {
    const want = (expected[3 * i] << 16) | (expected[3 * i + 1] << 8) | expected[3 * i + 2];
    return colour(box.left + (i % W) * scale, box.top + Math.floor(i / W) * scale) !== want;
  });
  return { uneven: uneven / (W * H), wrong: wrong.length };
}

// The picture at a scale of no whole number (`scale` device pixels per screen pixel, from `box`): the device
// pixels whose every neighbouring screen pixel is in `mask`, and those of them whose colour is none of those
// neighbours' in `expected`: a blend of two, where the pixels are not kept crisp.
function blends(shot, box, scale, mask, expected) {
  const still = new Set(mask);
  const colourOf = (rgb, i) => (rgb[3 * i] << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i + 2];
  let checked = 0;
  let blended = 0;
  for (let y = box.top; y < box.top + H * scale; ++y) {
    for (let x = box.left; x < box.left + W * scale; ++x) {
      const sx = Math.floor((x - box.left) / scale);
      const sy = Math.floor((y - box.top) / scale);
      const near = [];
      for (let dy = -1; dy <= 1; ++dy) for (let dx = -1; dx <= 1; ++dx) near.push((sy + dy) * W + sx + dx);
      if (!near.every((i) => still.has(i))) continue;
      checked += 1;
      if (!near.some((i) => colourOf(expected, i) === colourOf(shot.rgb, y * shot.width + x))) blended += 1;
    }
  }
  return { checked, blended };
}

await runChecks('phone_test.mjs', async ({ capture, work, url, browser }) => {
  const withSpace = runCapture(capture, work, 'space', '4000+80:down,4400+80:down,4800+80:space', true);
  const withoutSpace = runCapture(capture, work, 'nospace', '4000+80:down,4400+80:down', false);
  const beforeKeys = withSpace.frames(1600, 3900);
  const afterKeys = withSpace.frames(5400, 6600);
  const stillBefore = stillPixels(beforeKeys);
  const stillAfter = stillPixels(afterKeys);
  const logo = inRows(stillBefore, 0, LOGO_ROWS);

  const page = await browser.newPage(url, { init: PROBE, device: PHONE });

  await check('on a phone the page says "Tap to start", and a tap starts the disk', async () => {
    await page.waitFor(() => window.lumetra && lumetra.phase === 'ready', { what: 'the page to be ready' });
    const notice = await page.evaluate(() => document.getElementById('notice-text').textContent);
    expect(notice === 'Tap to start.', `the page says "${notice}"`);
    await startWithTap(page);
    // The curtain opens over about a second and a half; until it has, its black hides part of the logo.
    const still = inRows(stillBefore, 0, PANEL_TOP + 10 * TITLE_STEP);
    const wrong = mismatches(still, beforeKeys[0],
                             await screenWhen(page, (shot) => !mismatches(still, beforeKeys[0], shot).length));
    expect(wrong.length === 0, `${wrong.length} logo and title pixels differ from lumetra-capture's`);
    expect(await level(page) > 0.02, 'no music');
  });

  await check('a tap on the third title plays it: it turns red and its module is heard', async () => {
    const title0 = inRows(stillAfter, PANEL_TOP, PANEL_TOP + TITLE_STEP);
    const title2 = inRows(stillAfter, PANEL_TOP + 2 * TITLE_STEP, PANEL_TOP + 3 * TITLE_STEP);
    await startRecording(page);
    await tapTitle(page, 2);
    await page.waitFor(() => lumetra.jukebox.playing === 2, { timeout: 3000, what: 'the third title to play' });
    const rgb = await screenWhen(page, (shot) => !mismatches([...title0, ...title2], afterKeys[0], shot).length);
    await audioPlayed(page, 0.5); // past the new module's ramp and the samples compared
    const wrong = mismatches([...title0, ...title2], afterKeys[0], rgb);
    expect(wrong.length === 0, `${wrong.length} of ${title0.length + title2.length} title pixels differ`);
    expect(share(title2, (i) => isRed(rgb, i)) > 0.5, 'the third title is not red');
    const heard = await stopRecording(page, switchedSamples(withSpace.samples, withoutSpace.samples));
    expect(heard >= 0, 'the third module\'s samples were not played');
    await keyWaitOver(page);
  });

  await check('swipes along the scroller: leftwards faster, rightwards slower', async () => {
    const [left, y] = await onScreen(page, 60, SCROLL_ROW + 15);
    const [right] = await onScreen(page, 260, SCROLL_ROW + 15);
    const before = await scrollShift(page, 20);
    await page.touch(right, y, right - 100, y, 120); // two stretches: two speeds faster
    await page.waitFor(() => lumetra.jukebox.speed === 6, { timeout: 3000, what: 'speed 6' });
    const faster = await scrollShift(page, 20);
    await keyWaitOver(page);
    await page.touch(left, y, left + 150, y, 120); // three stretches slower
    await page.waitFor(() => lumetra.jukebox.speed === 3, { timeout: 3000, what: 'speed 3' });
    const slower = await scrollShift(page, 20);
    // 4, then 6, then 3 pixels a step, a step every second frame.
    expect(before >= 36 && before <= 44, `moved ${before} px in 20 frames at the start`);
    expect(faster >= 54 && faster <= 66, `moved ${faster} px in 20 frames after a swipe to the left`);
    expect(slower >= 27 && slower <= 33, `moved ${slower} px in 20 frames after a swipe to the right`);
    return `${before}, ${faster}, ${slower} px per 20 frames`;
  });

  await check('a swipe down moves the choice, the touch keys move it back, play it and change the speed',
              async () => {
    const [x, y] = await onScreen(page, 160, 120);
    const [, y2] = await onScreen(page, 160, 120 + 3 * TITLE_STEP);
    await page.touch(x, y, x, y2, 150);
    await page.waitFor(() => lumetra.jukebox.selected === 5, { timeout: 3000, what: 'the choice on the sixth title' });
    // The program takes no key for 200 ms after one it acted on, a finger's as a keyboard's.
    await keyWaitOver(page);
    await touchKey(page, 'up');
    await page.waitFor(() => lumetra.jukebox.selected === 4, { timeout: 3000, what: 'the choice on the fifth title' });
    await keyWaitOver(page);
    await touchKey(page, 'play');
    await page.waitFor(() => lumetra.jukebox.playing === 4, { timeout: 3000, what: 'the fifth title to play' });
    const title4 = inRows(stillAfter, PANEL_TOP + 4 * TITLE_STEP, PANEL_TOP + 5 * TITLE_STEP);
    const title2 = inRows(stillAfter, PANEL_TOP + 2 * TITLE_STEP, PANEL_TOP + 3 * TITLE_STEP);
    const rgb = await screenWhen(page, (shot) => share(title4, (i) => isRed(shot, i)) > 0.5);
    expect(share(title4, (i) => isRed(rgb, i)) > 0.5, 'the fifth title is not red');
    expect(share(title2, (i) => isRed(rgb, i)) < 0.1, 'the third title is still red');
    const before = await scrollShift(page, 20);
    const speed = await page.evaluate(() => lumetra.jukebox.speed);
    await keyWaitOver(page);
    await touchKey(page, 'faster');
    await page.waitFor((n) => lumetra.jukebox.speed === n, { timeout: 3000, what: 'the scroller faster' }, speed + 1);
    const faster = await scrollShift(page, 20);
    expect(faster - before >= 8 && faster - before <= 12, `moved ${before}, then ${faster} px in 20 frames`);
    return `${before} -> ${faster} px per 20 frames`;
  });

  await check('upright: a line under the screen says a tap plays a title; the titles listed, every one and every key ' +
              'at least 44 CSS px; the speed keys say slower and faster; a listed title tapped plays', async () => {
    const seen = await page.evaluate(() => {
      const box = (element) => {
        const r = element.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
      };
      const shown = (element) => element.getClientRects().length > 0;
      const list = document.getElementById('titles');
      return {
        screen: box(document.getElementById('screen')), list: box(list),
        hint: { ...box(document.getElementById('touch-hint')), text: document.getElementById('touch-hint').textContent },
        titles: [...list.querySelectorAll('button')].map((b) => ({ ...box(b), text: b.textContent,
                                                                  playing: b.classList.contains('playing') })),
        keys: [...document.querySelectorAll('#keys button')].filter(shown).map((b) => ({ ...box(b), name: b.dataset.name,
                                                                                       text: b.textContent.trim() })),
        page: [innerWidth, innerHeight],
      };
    });
    expect(/^Tap a title to play it/.test(seen.hint.text), `the line under the screen says "${seen.hint.text}"`);
    expect(seen.hint.top >= seen.screen.bottom && seen.hint.bottom <= seen.page[1] && seen.hint.height > 0,
           `the line is at ${seen.hint.top}..${seen.hint.bottom}, the screen ends at ${seen.screen.bottom}`);
    expect(seen.titles.length === 10 && seen.titles[2].text === 'cloudhall' && seen.titles[4].playing,
           `the list has ${seen.titles.map((t) => t.text + (t.playing ? ' (playing)' : '')).join(', ')}`);
    const small = [...seen.titles, ...seen.keys].filter((t) => t.width < 44 || t.height < 44);
    expect(small.length === 0, `smaller than 44 CSS px: ${small.map((t) => `${t.text} ${t.width}x${t.height}`).join(', ')}`);
    const inSight = seen.titles.filter((t) => t.top >= seen.list.top && t.bottom <= seen.list.bottom + 1);
    expect(inSight.length >= 6 && seen.list.top >= seen.screen.bottom,
           `${inSight.length} titles in sight, the list from ${seen.list.top}`);
    const overlapping = seen.keys.filter((k) => k.top < seen.list.bottom && k.bottom > seen.list.top);
    expect(overlapping.length === 0, `${overlapping.map((k) => k.name).join(', ')} cover the list`);
    const speed = seen.keys.filter((k) => k.name === 'slower' || k.name === 'faster');
    expect(speed.map((k) => k.text).join() === 'slower,faster' && speed[0].left < speed[1].left,
           `the speed keys read ${speed.map((k) => k.text).join(', ')}`);
    const title6 = inRows(stillAfter, PANEL_TOP + 6 * TITLE_STEP, PANEL_TOP + 7 * TITLE_STEP);
    const { left, top, right, bottom } = seen.titles[6];
    await page.touch((left + right) / 2, (top + bottom) / 2);
    await page.waitFor(() => lumetra.jukebox.playing === 6 && lumetra.jukebox.selected === 6 &&
                       document.querySelectorAll('#titles button')[6].classList.contains('playing'),
                       { timeout: 3000, what: 'the seventh title to play' });
    const rgb = await screenWhen(page, (shot) => share(title6, (i) => isRed(shot, i)) > 0.5);
    expect(share(title6, (i) => isRed(rgb, i)) > 0.5, 'the seventh title is not red');
    expect(await level(page) > 0.02, 'no music');
    await keyWaitOver(page);
    // The last title, out of the list's sight, played from the screen: the list scrolls to show it.
    await tapTitle(page, 9);
    await page.waitFor(() => {
      const list = document.getElementById('titles').getBoundingClientRect();
      const last = document.querySelectorAll('#titles button')[9].getBoundingClientRect();
      return lumetra.jukebox.playing === 9 && last.top >= list.top - 1 && last.bottom <= list.bottom + 1;
    }, { timeout: 5000, what: 'the last title to play and the list to show it' });
    await keyWaitOver(page);
    return `titles ${seen.titles[0].width}x${seen.titles[0].height}, ${inSight.length} in sight; keys from ${
      Math.min(...seen.keys.map((k) => k.width))}x${Math.min(...seen.keys.map((k) => k.height))} CSS px`;
  });

  await check('the pause key: the music stops and the picture moves on; the key then says resume, and resumes',
              async () => {
    await touchKey(page, 'pause');
    await page.waitFor(() => lumetra.jukebox.paused, { timeout: 3000, what: 'the pause' });
    const label = await page.evaluate(() => document.querySelector('#keys [data-name="pause"]').textContent.trim());
    const moving = await scrollShift(page, 20);
    await audioPlayed(page, 0.1);
    const quiet = await level(page);
    await touchKey(page, 'pause');
    await page.waitFor(() => !lumetra.jukebox.paused, { timeout: 3000, what: 'the music to resume' });
    const loud = await level(page, 1000);
    expect(label === 'resume', `the paused key says "${label}"`);
    expect(quiet < 0.001 && loud > 0.005, `level ${quiet.toFixed(4)} paused, ${loud.toFixed(3)} resumed`);
    expect(moving >= 36 && moving <= 44, `the scroller moved ${moving} px in 20 frames while paused`);
  });

  await check('the close key: the bands close, the music fades, and the page says "Tap to start again"', async () => {
    const loud = await level(page, 300);
    await touchKey(page, 'close');
    const rgb = await screenWhen(page, (shot) => shot.subarray(3 * W * (H - 40)).every((v) => v === 0));
    const fading = await level(page, 300);
    expect(rgb.subarray(3 * W * (H - 40)).every((v) => v === 0), 'no closing band at the bottom of the screen');
    const end = await page.waitFor(() => lumetra.phase === 'ended' && {
      code: lumetraProbe.exitCode, notice: document.getElementById('notice-text').textContent,
      keys: getComputedStyle(document.getElementById('controls')).display,
    }, { timeout: 8000, what: 'the end' });
    expect(fading < loud * 0.7, `level ${loud.toFixed(3)} before, ${fading.toFixed(3)} while closing`);
    expect(end.code === 0, `exit code ${end.code}`);
    expect(end.notice === 'lumetra has ended. Tap to start again.', `the page says "${end.notice}"`);
    expect(end.keys === 'none', 'the touch keys stay after the end');
    expect(page.errors.length === 0, page.errors.join(' | '));
  });

  await check('paused, the close key: not one sample heard to the end of the run; the next run plays unpaused',
              async () => {
    const again = async () => {
      await page.touch(100, 100);
      await page.waitFor(() => lumetra.phase === 'running' && lumetra.jukebox.playing >= 0 &&
                         performance.now() - lumetraProbe.gestureAt > 4500, { timeout: 15000, what: 'the next run' });
      return level(page, 1000);
    };
    await again();
    await touchKey(page, 'pause');
    await page.waitFor(() => lumetra.jukebox.paused, { timeout: 5000, what: 'the pause' });
    await audioPlayed(page, 0.1);
    await startRecording(page);
    await touchKey(page, 'close');
    await page.waitFor(() => lumetra.phase === 'ended', { timeout: 15000, what: 'the end' });
    await audioPlayed(page, 0.2);
    const { played } = await stopRecordingSamples(page);
    const peak = played.reduce((most, v) => Math.max(most, Math.abs(v)), 0);
    const loud = await again();
    expect(peak === 0, `a sample of ${peak} heard from a run that ended paused`);
    expect(loud > 0.02, `level ${loud.toFixed(3)} in the next run`);
    expect(page.errors.length === 0, page.errors.join(' | '));
    return `${played.length / 2} frames silent to the end, then level ${loud.toFixed(3)}`;
  });
  await page.close();

  // Phones at each device pixel ratio, and the screen's scale upright and turned (the largest whole number of
  // device pixels per screen pixel that fits beside the touch keys); `turnedHeight`, where the browser's bars
  // leave a turned phone less than its width.
  const phones = [
    { width: 360, height: 640, ratio: 1, upright: 1, turned: 1 },
    { width: 412, height: 732, ratio: 1.25, upright: 1, turned: 2 },
    { width: 360, height: 780, ratio: 1.5, upright: 1, turned: 2 },
    { width: 393, height: 851, ratio: 2, upright: 2, turned: 3 },
    { width: 412, height: 915, ratio: 2.625, upright: 3, turned: 4 },
    { width: 390, height: 844, ratio: 3, upright: 3, turned: 4 },
    { width: 412, height: 780, ratio: 2.625, upright: 3, turned: 3, turnedHeight: 300 },
  ];
  for (const phone of phones) {
    await check(`${phone.width}x${phone.height} at ${phone.ratio} turned${phone.turnedHeight ? ` (${
      phone.turnedHeight} tall)` : ''} and back: scale 1, x${phone.upright} upright and x${phone.turned
    } turned, on whole device pixels, every block one colour; every key and title in sight at least 44 CSS px, on the page`,
                async () => {
      const device = { width: phone.width, height: phone.height, deviceScaleFactor: phone.ratio, mobile: true };
      const tab = await browser.newPage(url, { init: PROBE, device });
      try {
        await startWithTap(tab);
        // The curtain open: the logo on the canvas as lumetra-capture draws it.
        await screenWhen(tab, (shot) => !mismatches(logo, beforeKeys[0], shot).length);
        const figures = [];
        for (const [name, angle, scale] of [['upright', 0, phone.upright], ['turned', 90, phone.turned],
                                            ['upright again', 0, phone.upright]]) {
          const [width, height] = angle ? [phone.height, phone.turnedHeight || phone.width] : [phone.width, phone.height];
          await tab.emulate({ ...device, width, height, angle });
          // Laid out anew for the size and scale, and drawn so.
          await poll(() => tab.evaluate((w, h, wide) => innerWidth === w && innerHeight === h &&
                                          Math.abs(document.getElementById('screen').getBoundingClientRect().width - wide) < 1e-3,
                                        width, height, (W * scale) / phone.ratio), { timeout: 5000 });
          await frames(tab, 2);
          const box = await tab.evaluate(() => {
            const r = document.getElementById('screen').getBoundingClientRect();
            const keys = [...document.querySelectorAll('#keys button, #titles, #touch-hint')]
              .map((b) => b.getBoundingClientRect())
              .map((k) => [k.left, k.top, k.right, k.bottom]);
            const targets = [...document.querySelectorAll('#keys button, #titles button')]
              .filter((b) => b.getClientRects().length > 0).map((b) => {
                const k = b.getBoundingClientRect();
                return { name: b.dataset.name || b.textContent, key: !!b.dataset.name, box: [k.left, k.top, k.right, k.bottom] };
              });
            return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, zoom: visualViewport.scale,
                     width: innerWidth, height: innerHeight, keys, targets };
          });
          const pixels = { left: box.left * phone.ratio, top: box.top * phone.ratio,
                           width: (box.right - box.left) * phone.ratio };
          expect(box.zoom === 1 && box.width === width && box.height === height,
                 `${name}: zoomed to ${box.zoom}, ${box.width}x${box.height} CSS pixels`);
          expect(Math.abs(pixels.width - W * scale) < 1e-3, `${name}: the screen is ${pixels.width} device pixels wide`);
          expect([pixels.left, pixels.top].every((v) => Math.abs(v - Math.round(v)) < 1e-3),
                 `${name}: the screen is at ${pixels.left}, ${pixels.top} device pixels`);
          expect(box.left >= 0 && box.top >= 0 && box.right <= width + 1e-3 && box.bottom <= height + 1e-3,
                 `${name}: the screen reaches past the page`);
          const overlap = box.keys.filter(([l, t, r, b]) => l < box.right && r > box.left && t < box.bottom && b > box.top);
          expect(overlap.length === 0, `${name}: ${overlap.length} touch keys cover the screen`);
          // (A title scrolled out of the list's sight may be past the page.)
          const unfit = box.targets.filter(({ key, box: [l, t, r, b] }) => r - l < 44 || b - t < 44 ||
                                                                        (key && (l < 0 || t < 0 || r > width || b > height + 1e-3)));
          expect(box.targets.length >= 5 && unfit.length === 0, `${name}: ${unfit.map((k) => `${k.name} at ${
            k.box.map((v) => v.toFixed(1))}`).join(', ')} smaller than 44 CSS px or off the page`);
          const shot = await tab.screenshot();
          const seen = blocks(shot, { left: Math.round(pixels.left), top: Math.round(pixels.top) }, scale, logo, beforeKeys[0]);
          expect(seen.uneven === 0, `${name}: ${(100 * seen.uneven).toFixed(1)} % of the blocks are not one colour`);
          expect(seen.wrong === 0, `${name}: ${seen.wrong} of ${logo.length} logo pixels differ from lumetra-capture's`);
          figures.push(`${name} x${scale} at ${pixels.left.toFixed(2)},${pixels.top.toFixed(2)}`);
        }
        return figures.join('; ');
      } finally {
        await tab.close();
      }
    });
  }

  // The listener's choice: the picture as wide as the page upright (and as tall as it turned), kept over a
  // reload, and back to whole pixels.
  await check('390x844 at 3, the fill key: the picture as wide as the page upright and as tall turned, every device ' +
              'pixel one of the picture\'s; the choice kept over a reload', async () => {
    const tab = await browser.newPage(url, { init: PROBE, device: PHONE });
    const place = () => tab.evaluate(() => {
      const r = document.getElementById('screen').getBoundingClientRect();
      const device = (v) => Math.round(v * devicePixelRatio * 1000) / 1000;
      return { left: device(r.left), top: device(r.top), width: device(r.width), height: device(r.height), list: document.getElementById('titles').getClientRects().length > 0,
               pressed: document.querySelector('#keys [data-name="fill"]').getAttribute('aria-pressed') };
    });
    const placed = (width) => poll(async () => {
      const now = await place();
      return Math.abs(now.width - width) < 1e-3 && now;
    }, { timeout: 5000 }) || place();
    const crisp = async (box, name) => {
      await frames(tab, 2);
      const seen = blends(await tab.screenshot(), { left: Math.round(box.left), top: Math.round(box.top) },
                          box.width / W, logo, beforeKeys[0]);
      expect(seen.checked > 20000 && seen.blended === 0,
             `${name}: ${seen.blended} of ${seen.checked} device pixels of the logo are blends`);
    };
    try {
      await startWithTap(tab);
      await screenWhen(tab, (shot) => !mismatches(logo, beforeKeys[0], shot).length);
      const whole = await place();
      await touchKey(tab, 'fill');
      const upright = await placed(1168);
      expect(whole.width === 960 && upright.width === 1168 && upright.pressed === 'true',
             `upright: ${whole.width} device pixels wide, then ${upright.width} (pressed ${upright.pressed})`);
      expect([upright.left, upright.top].every((v) => Math.abs(v - Math.round(v)) < 1e-3),
             `upright: at ${upright.left}, ${upright.top} device pixels`);
      await crisp(upright, 'upright');
      await tab.emulate({ ...PHONE, width: PHONE.height, height: PHONE.width, angle: 90 });
      const turned = await placed(1560);
      expect(turned.width === 1560 && turned.height === 1170 && turned.list,
             `turned: ${turned.width}x${turned.height} device pixels, ${turned.list ? 'with' : 'without'} the titles`);
      await crisp(turned, 'turned');
      await tab.emulate(PHONE);
      await tab.goto(url);
      await startWithTap(tab);
      const reloaded = await placed(1168);
      expect(reloaded.width === 1168 && reloaded.pressed === 'true',
             `after a reload ${reloaded.width} device pixels wide (pressed ${reloaded.pressed})`);
      await touchKey(tab, 'fill');
      const back = await placed(960);
      const kept = await tab.evaluate(() => localStorage.getItem('lumetra-picture'));
      expect(back.width === 960 && kept === 'whole', `whole pixels again: ${back.width} wide, kept as ${kept}`);
      return `upright ${upright.width}x${upright.height}, turned ${turned.width}x${turned.height} device pixels`;
    } finally {
      await tab.close();
    }
  });
});
