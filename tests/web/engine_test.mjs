// Owns the checks that run alike in every browser engine the disk must play in (engines.mjs: Chromium, and
// WebKit, the engine of every iPhone browser): the start on a gesture, the picture against lumetra-capture's,
// the sound without a gap, the keys, the end, a visit offline, and the sound's return after the browser
// suspends it. The finer checks of one engine's ways stay in page_test, phone_test and site_test.
//   node tests/web/engine_test.mjs SITE_DIR LUMETRA_CAPTURE [chromium|webkit]
// Prints one line per check and its figures, then "N passed, N failed"; exits non-zero on any failure.
import { serve } from '../../scripts/web/serve.mjs';
import { engineFromArguments } from './engines.mjs';
import { level, startRecording, stopRecording, worklet } from './probe.mjs';
import {
  H, PANEL_TOP, TITLE_STEP, W, audioPlayed, check, expect, inRows, isRed, keyWaitOver, mismatches, runCapture,
  runChecks, screen, screenWhen, share, stillPixels, switchedSamples,
} from './scene.mjs';

const engine = engineFromArguments();
const dBFS = (rms) => (20 * Math.log10(Math.max(rms, 1e-9))).toFixed(1);

// Put in the page before the start: the event each AudioContext was made and first resumed in (none:
// outside any), and whether the start had begun then (the page's phase), or waited for anything first; and
// whether the page had made its context already, while it loaded.
function watchSoundCalls() {
  const calls = { made: lumetra.audioContext ? 'loading' : null, resumed: null };
  window.soundCalls = calls;
  const when = () => `${window.event ? window.event.type : 'none'} ${lumetra.phase}`;
  const Made = window.AudioContext;
  window.AudioContext = class extends Made {
    constructor(...args) {
      super(...args);
      calls.made = when();
    }
  };
  const resume = Made.prototype.resume;
  Made.prototype.resume = function resumeSeen() {
    if (!calls.resumed) calls.resumed = when();
    return resume.call(this);
  };
}

// The page ready, with its prompt.
const ready = (page) => page.waitFor(() => window.lumetra && lumetra.phase === 'ready',
                                     { timeout: 60000, what: 'the page to be ready' });
// Notes in the page when the run ends (the page's end notice is written then), hidden or not: polling a
// hidden page answers late. The page's time now.
const watchEnd = (page) => page.evaluate(() => {
  window.endedAt = null;
  new MutationObserver((changes, observer) => {
    if (lumetra.phase !== 'ended') return;
    window.endedAt = performance.now();
    observer.disconnect();
  }).observe(document.getElementById('notice-text'), { childList: true, characterData: true, subtree: true });
  return performance.now();
});
const ended = (page, since, timeout) => page.waitFor((from) => window.endedAt && window.endedAt - from,
                                                     { timeout, what: 'the end' }, since);

// A gesture by `input(page)`, then the run's curtain open, `ms` after it. The time of the gesture, by the
// page's clock (WebKitGTK's event times are not on that clock).
async function startBy(page, input, ms = 4200) {
  const at = await page.evaluate(() => performance.now());
  await input(page);
  await page.waitFor((since, wait) => lumetra.phase === 'running' && performance.now() - since > wait,
                     { timeout: 30000, what: 'the curtain to open' }, at, ms);
  return at;
}
const keyA = (page) => page.press('KeyA', 30);

await runChecks('engine_test.mjs', async ({ site, capture, work, url, browser }) => {
  const withSpace = runCapture(capture, work, 'space', '4000+80:down,4400+80:down,4800+80:space', true);
  const withoutSpace = runCapture(capture, work, 'nospace', '4000+80:down,4400+80:down', false);
  const beforeKeys = withSpace.frames(1600, 3900);
  const afterKeys = withSpace.frames(5400, 6600);
  const stillBefore = stillPixels(beforeKeys);
  const stillAfter = stillPixels(afterKeys);
  const page = await engine.open(browser, url);
  let keyAt = 0; // when the first run's key was pressed, by the page's clock

  await check(`${engine.name}: a key starts the disk, its sound made while loading and resumed within the key ` +
              'press; after two seconds of black the scene is lumetra-capture\'s', async () => {
    await ready(page);
    const notice = await page.evaluate(() => document.getElementById('notice-text').textContent);
    await page.evaluate(watchSoundCalls);
    keyAt = await startBy(page, keyA);
    const calls = await page.evaluate(() => ({ ...window.soundCalls, audio: document.querySelectorAll('audio').length }));
    const lit = await page.waitFor((since) => lumetraProbe.firstLitAt !== null && lumetraProbe.firstLitAt - since,
                                   { timeout: 30000, what: 'a lit frame' }, keyAt);
    const still = inRows(stillBefore, 0, PANEL_TOP + 10 * TITLE_STEP);
    const wrong = mismatches(still, beforeKeys[0],
                             await screenWhen(page, (shot) => !mismatches(still, beforeKeys[0], shot).length));
    expect(/to start/.test(notice), `the page says "${notice}"`);
    // (Safari counts a start that waited for seconds, a program being made, as no gesture.)
    // (Made while the page loaded, a context waits for a gesture to play: the key's own resume lets it.)
    expect((calls.made === 'loading' || calls.made === 'keydown ready') && calls.resumed === 'keydown ready',
           `the AudioContext was made in "${calls.made}", resumed in "${calls.resumed}" (event, phase)`);
    expect(calls.audio === 0, `${calls.audio} <audio> elements where there is no silent switch to get round`);
    expect(lit >= 1900, `the first lit frame ${lit.toFixed(0)} ms after the key`);
    expect(wrong.length === 0, `${wrong.length} of ${still.length} logo and title pixels differ`);
    return `first frame ${lit.toFixed(0)} ms after the key`;
  });

  await check(`${engine.name}: the music plays, not one quantum missing`, async () => {
    const before = await worklet(page);
    await audioPlayed(page, 3);
    const after = await worklet(page);
    const heard = await level(page, 1000);
    // (From the audio clock as the page reads it: WebKitGTK's output timestamps are not on the page's clock.)
    const first = await page.evaluate((frame, since) => {
      const sound = lumetra.audioContext;
      return performance.now() - (sound.currentTime - frame / sound.sampleRate) * 1000 - since;
    }, after.firstSoundFrame, keyAt);
    expect(after.blocks - before.blocks > 900, `${after.blocks - before.blocks} quanta in 3 s`);
    expect(after.gaps === 0, `${after.gaps} quanta without music`);
    expect(heard > 0.02, `output level ${heard.toFixed(4)}`);
    return `${dBFS(heard)} dBFS, first sound ${(first / 1000).toFixed(1)} s after the key, ${after.gaps} gaps`;
  });

  await check(`${engine.name}: Down, Down, Space: the third title turns red and its module is heard`, async () => {
    const titles = inRows(stillAfter, PANEL_TOP, PANEL_TOP + 3 * TITLE_STEP);
    const title2 = inRows(stillAfter, PANEL_TOP + 2 * TITLE_STEP, PANEL_TOP + 3 * TITLE_STEP);
    await startRecording(page);
    for (const [key, selected] of [['ArrowDown', 1], ['ArrowDown', 2]]) {
      await page.press(key);
      await page.waitFor((n) => lumetra.jukebox.selected === n, { timeout: 5000, what: `title ${selected + 1} chosen` },
                         selected);
      await keyWaitOver(page);
    }
    await page.press('Space');
    await page.waitFor(() => lumetra.jukebox.playing === 2, { timeout: 5000, what: 'the third title to play' });
    const rgb = await screenWhen(page, (shot) => !mismatches(titles, afterKeys[0], shot).length);
    await audioPlayed(page, 0.5);
    const heard = await stopRecording(page, switchedSamples(withSpace.samples, withoutSpace.samples));
    expect(mismatches(titles, afterKeys[0], rgb).length === 0, 'the titles differ from lumetra-capture\'s');
    expect(share(title2, (i) => isRed(rgb, i)) > 0.5, 'the third title is not red');
    expect(heard >= 0, 'the third module\'s samples were not played');
    await keyWaitOver(page);
  });

  // As a screen lock, a call or another app's sound would: the browser suspends the page's sound.
  await check(`${engine.name}: the sound suspended: the page asks for a tap, and the tap brings the music back`,
              async () => {
    await page.evaluate(() => lumetra.audioContext.suspend());
    let back;
    let asked;
    try {
      asked = await page.waitFor(() => {
        const notice = document.getElementById('notice');
        return !notice.classList.contains('off') && document.getElementById('notice-text').textContent;
      }, { timeout: 10000, what: 'the page to ask for a tap' });
      const tappedAt = await page.evaluate(() => performance.now());
      await page.click(480, 360);
      back = await page.waitFor((since) => lumetra.audioContext.state === 'running' &&
        document.getElementById('notice').classList.contains('off') && performance.now() - since,
      { timeout: 10000, what: 'the sound back and the notice gone' }, tappedAt);
    } finally {
      await page.evaluate(() => lumetra.audioContext.resume()); // for the checks after, whatever happened
    }
    const before = await worklet(page);
    await audioPlayed(page, 1);
    const after = await worklet(page);
    const heard = await level(page, 1000);
    expect(/to resume/.test(asked), `the page says "${asked}"`);
    expect(after.blocks - before.blocks > 300 && after.gaps === before.gaps,
           `${after.blocks - before.blocks} quanta in a second after the tap, ${after.gaps - before.gaps} without music`);
    expect(heard > 0.005, `output level ${heard.toFixed(4)} after the tap`);
    return `"${asked}"; back ${back.toFixed(0)} ms after the tap`;
  });

  await check(`${engine.name}: the sound suspended while hidden comes back when the page is seen, with no tap`,
              async () => {
    await engine.hide(page);
    await page.waitFor(() => document.hidden, { timeout: 10000, what: 'the page to be hidden' });
    await page.evaluate(() => lumetra.audioContext.suspend());
    await engine.show(page);
    const back = await page.waitFor(() => !document.hidden && lumetra.audioContext.state === 'running' &&
      document.getElementById('notice').classList.contains('off'),
    { timeout: 10000, what: 'the sound back' }).catch((error) => error);
    const state = await page.evaluate(() => [lumetra.audioContext.state,
                                             document.getElementById('notice-text').textContent]);
    if (back instanceof Error) {
      // Where the browser wants a gesture for it, the page must at least ask for one.
      expect(/to resume/.test(state[1]), `the sound ${state[0]}, the page says "${state[1]}"`);
      await page.click(480, 360);
      await page.waitFor(() => lumetra.audioContext.state === 'running', { timeout: 10000, what: 'the sound back' });
      throw new Error(`the sound stayed ${state[0]} when seen again; the page asked "${state[1]}"`);
    }
    // (Over two seconds, and at the level the tap's check asks: the title has quiet bars.)
    const heard = await level(page, 2000);
    expect(heard > 0.005, `no music once seen again (output level ${heard.toFixed(4)})`);
  });

  await check(`${engine.name}: Escape with the page hidden ends the run within 5 s`, async () => {
    await keyWaitOver(page);
    await engine.hide(page);
    try {
      await page.waitFor(() => document.hidden, { timeout: 10000, what: 'the page to be hidden' });
      const pressed = await watchEnd(page);
      // (Sent to the page itself: a hidden window takes no keys from the driver.)
      await page.evaluate(() => {
        const key = (type) => window.dispatchEvent(new KeyboardEvent(type, { code: 'Escape', key: 'Escape' }));
        key('keydown');
        setTimeout(() => key('keyup'), 80);
      });
      const took = await ended(page, pressed, 90000);
      const code = await page.evaluate(() => lumetraProbe.exitCode);
      expect(code === 0, `exit code ${code}`);
      expect(took < 5000, `ended ${(took / 1000).toFixed(1)} s after Escape`);
      return `ended ${(took / 1000).toFixed(1)} s after Escape`;
    } finally {
      await engine.show(page);
    }
  });

  await check(`${engine.name}: a tap on the page starts it again with no click (as an iPhone sends none)`, async () => {
    await page.waitFor(() => !document.hidden && lumetra.phase === 'ended', { timeout: 10000, what: 'the end, seen' });
    const cursor = await page.evaluate(() => getComputedStyle(document.getElementById('notice')).cursor);
    await page.evaluate(() => window.addEventListener('click', (event) => event.stopImmediatePropagation(), true));
    await startBy(page, (p) => p.click(480, 360), 2500);
    await audioPlayed(page, 1);
    const heard = await level(page, 1000);
    expect(cursor === 'pointer', `the cursor over the prompt is "${cursor}"`);
    expect(heard > 0.02, `output level ${heard.toFixed(4)} in the second run`);
  });

  await check(`${engine.name}: Escape: the bands close, the music fades, the page shows the end`, async () => {
    const loud = await level(page, 500);
    const pressed = await watchEnd(page);
    await page.press('Escape');
    const rgb = await screenWhen(page, (shot) => shot.subarray(3 * W * (H - 40)).every((v) => v === 0), 15000);
    const fading = await level(page, 300);
    expect(rgb.subarray(3 * W * 100, 3 * W * 140).some((v) => v !== 0), 'no closing band on the screen');
    const took = await ended(page, pressed, 20000);
    const end = await page.evaluate(() => ({
      code: lumetraProbe.exitCode, notice: document.getElementById('notice-text').textContent,
    }));
    const silent = await level(page, 1000);
    expect(fading < loud * 0.7, `level ${loud.toFixed(3)} before, ${fading.toFixed(3)} while closing`);
    expect(end.code === 0 && /ended/.test(end.notice), `exit code ${end.code}, the page says "${end.notice}"`);
    expect(silent < 0.001, `level ${silent} after the end`);
    return `level ${loud.toFixed(3)} -> ${fading.toFixed(3)} -> ${silent.toFixed(4)}, ended ${
      (took / 1000).toFixed(1)} s after Escape`;
  });

  await check(`${engine.name}: no console error in the whole run`, async () => {
    const errors = await engine.consoleErrors(page);
    expect(errors.length === 0, errors.join(' | '));
  });

  await check(`${engine.name}: after one visit the site loads and plays with the server gone`, async () => {
    const own = await serve(site);
    const visit = await engine.open(browser, own.url);
    try {
      await ready(visit);
      const kept = await visit.waitFor(async () => navigator.serviceWorker.controller &&
        (await caches.keys()).length === 1 && (await (await caches.open((await caches.keys())[0])).keys()).length,
      { timeout: 60000, what: 'the service worker to keep the site' });
      await own.stop();
      await visit.goto(own.url);
      await ready(visit);
      await startBy(visit, keyA, 2500);
      const heard = await level(visit, 1500);
      const errors = await engine.consoleErrors(visit);
      expect(heard > 0.02, `output level ${heard.toFixed(4)} offline`);
      expect(errors.length === 0, errors.join(' | '));
      return `${kept} files kept`;
    } finally {
      await visit.close();
      await own.stop();
    }
  });
}, engine);
