// Owns the browser build's checks that the page never fails silently, in Debian's headless Chromium: the
// notice for each thing a browser or a site may lack (a feature, the sound program, the program, the page's
// own scripts, the modules, a sound output), in plain words with what to do; a title chosen before its
// module has come, said to be on its way and played, sample for sample, once it comes (if it is still the
// one chosen); a sound program that stops during a run, said, with nothing kept for it meanwhile; and a
// first module larger than the sound program's memory.
//   node tests/web/notice_test.mjs SITE_DIR LUMETRA_CAPTURE
// Prints one line per check and its figures, then "N passed, N failed"; exits non-zero on any failure.
import fs from 'node:fs';
import path from 'node:path';

import { serve } from '../../scripts/web/serve.mjs';
import { Browser } from './browser.mjs';
import { PROBE, level, startRecording, stopRecording } from './probe.mjs';
import {
  audioPlayed, check, expect, frames, keyWaitOver, relist, runCapture, runChecks, siteCopy, switchedSamples,
} from './scene.mjs';

// What the page shows: its phase, the message, the notice and its second line, the line over the disk.
const shown = (page) => page.evaluate(() => ({
  phase: window.lumetra && lumetra.phase,
  message: document.getElementById('message').classList.contains('on') ? `${
    document.getElementById('message-caption').textContent} ${document.getElementById('message-text').textContent}` : '',
  notice: document.getElementById('notice-text').textContent,
  help: document.getElementById('notice-help').textContent,
  status: document.getElementById('status').checkVisibility() ? document.getElementById('status').textContent : '',
}));

// The disk started with a key, and past its two seconds of black, with the program taking keys.
async function startDisk(page) {
  await page.waitFor(() => window.lumetra && lumetra.phase === 'ready', { timeout: 20000, what: 'the page to be ready' });
  await page.press('KeyA', 30);
  await page.waitFor(() => lumetra.phase === 'running' && performance.now() - lumetraProbe.gestureAt > 4000,
                     { timeout: 15000, what: 'the disk to run' });
}

// Title `track` chosen from the one chosen now and played.
async function play(page, track) {
  for (;;) {
    const selected = await page.evaluate(() => lumetra.jukebox.selected);
    if (selected === track) break;
    await page.press(selected < track ? 'ArrowDown' : 'ArrowUp');
    await page.waitFor((n) => lumetra.jukebox.selected !== n, { what: `the choice to move from ${selected}` }, selected);
    await keyWaitOver(page);
  }
  await page.press('Space');
  await page.waitFor((n) => lumetra.jukebox.playing === n, { what: `title ${track + 1} to play` }, track);
  await keyWaitOver(page);
}

await runChecks('notice_test.mjs', async ({ site, capture, work, browser }) => {
  // What a browser or a site may lack: the page says what, and what to do; it offers a start only where one
  // can work, and throws nothing. (An address other than localhost over plain http is not a secure context.)
  const insecure = await Browser.launch({ extraArgs: ['--host-resolver-rules=MAP lumetra.test 127.0.0.1'] });
  const noSound = 'window.AudioContext = class { constructor() { throw new DOMException("no audio device", "NotFoundError"); } };';
  // A browser with no sound device, as Firefox has it: the context is made, but never plays.
  const suspended = 'AudioContext.prototype.resume = function resume() { return new Promise(() => {}); };';
  const junk = (size) => Buffer.from(Array.from({ length: size }, (_, i) => (i * 7919 + 13) & 255));
  // `at`: when the notice is read -- after a click on the page ('click'), on the page ready to start ('ready'),
  // after the run that a click started has ended ('end'), or once the page has said it cannot run its own
  // scripts ('page'). `expected`: console errors that belong to the case. A case changes the site (`remove`
  // a file, `replace` one with other bytes) or the browser (`init`, a script before the page's; `block`, URLs
  // the browser refuses to fetch).
  const cases = [
    { name: 'no WebAssembly', init: 'delete window.WebAssembly;', at: 'click',
      notice: /no WebAssembly/, help: /current browser/ },
    { name: 'a page over plain http on another address', insecure: true, at: 'click',
      notice: /cannot play sound on a page served like this/, help: /Open lumetra from an https:\/\/ address/ },
    { name: 'no Web Audio', init: 'delete window.AudioContext; delete window.webkitAudioContext;', at: 'click',
      notice: /no Web Audio/, help: /current browser/ },
    { name: 'no AudioWorklet', init: 'delete window.AudioWorkletNode;', at: 'click',
      notice: /no AudioWorklet/, help: /current browser/ },
    { name: 'no sound output', init: noSound, at: 'end', message: 'I say: Bassmod: Can\'t initialize device',
      expected: /initialize device/, notice: /could not open a sound output\. Press any key or click to try again/,
      help: /sound output.*no audio device/ },
    { name: 'a sound output that never starts (a browser with no sound device)', init: suspended, at: 'end',
      message: 'I say: Bassmod: Can\'t initialize device', expected: /initialize device/,
      notice: /could not open a sound output\. Press any key or click to try again/, help: /stays suspended/ },
    { name: 'a module missing from the site', remove: 'mods/starhome.mod', at: 'ready', expected: /starhome\.mod/,
      notice: /Press any key or click to start/, help: /mods\/starhome\.mod could not be fetched: that title plays silence/ },
    { name: 'a module that is no module', replace: ['mods/starhome.mod', junk(4000)], at: 'ready',
      expected: /cannot play mods\/starhome\.mod: not a module that can be played/,
      notice: /Press any key or click to start/, help: /^$/ },
    { name: 'the program missing from the site', remove: 'lumetra.wasm', at: 'click', expected: /lumetra\.wasm/,
      message: 'lumetra could not load: lumetra.wasm: 404 Not Found', notice: /reload the page/, help: /^$/ },
    { name: 'the program\'s script missing (an immediate 404)', remove: 'lumetra.js', at: 'click', expected: /lumetra\.js/,
      message: 'lumetra could not load: lumetra.js could not be fetched', notice: /reload the page/, help: /^$/ },
    { name: 'the sound program missing', remove: 'lumetra-sound.wasm', at: 'click', expected: /lumetra-sound\.wasm/,
      message: 'lumetra cannot play sound: lumetra-sound.wasm: 404 Not Found.', notice: /^Reload the page/, help: /^$/ },
    { name: 'the sound program damaged', replace: ['lumetra-sound.wasm', junk(300000)], at: 'click',
      expected: /lumetra-sound\.wasm/, message: /^lumetra cannot play sound: lumetra-sound\.wasm is not a program this browser can run/,
      notice: /^Reload the page/, help: /^$/ },
    { name: 'the sound program empty', replace: ['lumetra-sound.wasm', Buffer.alloc(0)], at: 'click',
      expected: /lumetra-sound\.wasm/, message: /^lumetra cannot play sound: lumetra-sound\.wasm is not a program this browser can run/,
      notice: /^Reload the page/, help: /^$/ },
    { name: 'the modules blocked', block: ['*.mod'], at: 'click', expected: /river\.mod/,
      message: 'lumetra could not load: mods/river.mod could not be fetched: the connection failed, or something in the browser blocked it',
      notice: /reload the page/, help: /^$/ },
    { name: 'the page\'s own scripts blocked', block: ['*/lumetra-page.js'], at: 'page', expected: /lumetra-page\.js/,
      notice: /did not run its page's scripts/, help: /JavaScript modules/ },
    { name: 'one of the page\'s own scripts missing', remove: 'lumetra-run.js', at: 'page', expected: /lumetra-run\.js/,
      notice: /did not run its page's scripts/, help: /JavaScript modules/ },
  ];
  try {
    for (const c of cases) {
      const match = (pattern, text) => (typeof pattern === 'string' ? text === pattern : pattern.test(text));
      await check(`${c.name}: "${c.notice.source.replace(/\\/g, '')}"`, async () => {
        const dir = c.remove || c.replace ? siteCopy(site, work, c.name.replace(/\W+/g, '-'), (d) => {
          if (c.remove) fs.rmSync(path.join(d, c.remove));
          if (c.replace) fs.writeFileSync(path.join(d, c.replace[0]), c.replace[1]);
        }) : site;
        const own = await serve(dir);
        const address = c.insecure ? own.url.replace('localhost', 'lumetra.test') : own.url;
        const page = await (c.insecure ? insecure : browser).newPage(null, { init: `${c.init || ''}${PROBE}` });
        try {
          if (c.block) {
            await page.send('Network.enable');
            await page.send('Network.setBlockedURLs', { urls: c.block });
          }
          await page.goto(address);
          if (c.at === 'page') {
            await page.waitFor(() => document.getElementById('notice-text').textContent.includes('could not start'),
                               { timeout: 10000, what: 'the page to say it could not start' });
          } else {
            await page.waitFor(() => window.lumetra && lumetra.phase !== 'loading', { timeout: 10000, what: 'the page' });
          }
          // (The modules after the first come once the disk is ready: one missing is known a little later.)
          if (c.at === 'ready' && c.remove) await page.waitFor(() => document.getElementById('notice-help').textContent, { what: 'the note' });
          let seen = await shown(page);
          await page.click(200, 200);
          if (c.at === 'click') {
            await page.waitFor(() => lumetraProbe.clicks > 0, { what: 'the click to reach the page' });
            seen = await shown(page);
            expect(seen.phase === 'unable', `the page is ${seen.phase} after a click`);
          } else if (c.at === 'end') {
            seen = await page.waitFor(async () => lumetra.phase === 'ended' && document.getElementById('notice-text').textContent
              .includes('try again'), { timeout: 15000, what: 'the end' }).then(() => shown(page));
            // Another try is offered, and made.
            await page.click(200, 200);
            await page.waitFor(() => lumetra.phase === 'starting' || lumetra.phase === 'running', { timeout: 3000,
                                                                                                    what: 'another try' });
          } else if (c.at === 'ready') {
            // The title is chosen and played: silence, and the disk goes on.
            await page.waitFor(() => lumetra.phase === 'running' && performance.now() - lumetraProbe.gestureAt > 4000,
                               { timeout: 10000, what: 'the disk to run' });
            await play(page, 1);
            await audioPlayed(page, 0.3); // past the last module's ramp down
            const heard = await level(page, 500);
            expect(heard < 0.001 && (await shown(page)).phase === 'running', `level ${heard} playing the title`);
            expect(page.console.some((line) => c.expected.test(line)), 'no line in the console names the module');
          } else {
            expect((await page.evaluate(() => !window.lumetra)), 'the page runs after all');
            seen = await shown(page);
          }
          expect(c.notice.test(seen.notice), `the page says "${seen.notice}"`);
          expect(c.help.test(seen.help), `then "${seen.help}"`);
          expect(match(c.message || '', seen.message), `the message is "${seen.message}"`);
          const unexpected = page.errors.filter((e) => !(c.expected && c.expected.test(e)) &&
                                                      !(c.message && match(c.message, e.replace(/^lumetra: /, ''))));
          expect(unexpected.length === 0, unexpected.join(' | '));
        } finally {
          await page.close();
          await own.stop();
        }
      });
    }
  } finally {
    await insecure.close();
  }

  await check('without JavaScript the page says so, and nothing else', async () => {
    const own = await serve(site);
    const page = await browser.newPage(null);
    try {
      await page.send('Emulation.setScriptExecutionDisabled', { value: true });
      await page.goto(own.url);
      const seen = await page.evaluate(() => [...document.body.querySelectorAll('*')]
        .filter((e) => e.checkVisibility() && e.children.length === 0 && e.textContent.trim())
        .map((e) => e.textContent.trim()));
      expect(seen.join() === 'lumetra needs JavaScript and WebAssembly.', `the page shows ${JSON.stringify(seen)}`);
    } finally {
      await page.close();
      await own.stop();
    }
  });

  // Two titles' modules held back on their way: the second title chosen plays once its module comes, from
  // its start as lumetra-capture's switch plays it, and the page says meanwhile that it is on its way; the
  // third, chosen and then left for another, stays unheard when its module comes.
  await check('a title chosen before its module has come is said to be on its way, and plays once it comes', async () => {
    const reference = (track) => {
      const keys = Array.from({ length: track }, (_, i) => `${1000 + 300 * i}+80:down`);
      const a = runCapture(capture, work, `space${track}`, [...keys, `${1000 + 300 * track}+80:space`].join(','));
      const b = runCapture(capture, work, `nospace${track}`, keys.join(','));
      return switchedSamples(a.samples, b.samples);
    };
    const second = reference(1);
    const third = reference(2);
    const own = await serve(site);
    const page = await browser.newPage(null, { init: PROBE });
    const held = new Map(); // file name -> the request held
    const heldAll = new Promise((resolve) => {
      const seen = page.event.bind(page);
      page.event = (method, params) => {
        if (method === 'Fetch.requestPaused') {
          held.set(path.basename(new URL(params.request.url).pathname), params.requestId);
          if (held.size === 2) resolve();
        }
        seen(method, params);
      };
    });
    try {
      await page.send('Fetch.enable', { patterns: [{ urlPattern: '*/mods/starhome.mod' }, { urlPattern: '*/mods/clouds.mod' }] });
      await page.goto(own.url);
      await startDisk(page);
      await heldAll;
      await play(page, 1);
      const waiting = await shown(page);
      await audioPlayed(page, 0.3);
      const silent = await level(page, 500);
      await startRecording(page);
      await page.send('Fetch.continueRequest', { requestId: held.get('starhome.mod') });
      await page.waitFor(() => !document.getElementById('status').textContent, { what: 'the line to go' });
      await audioPlayed(page, 0.5);
      const heardAt = await stopRecording(page, second);
      // The third title, chosen and left for the second before its module comes.
      await play(page, 2);
      const waitingThird = (await shown(page)).status;
      await play(page, 1);
      const after = (await shown(page)).status;
      await startRecording(page);
      await page.send('Fetch.continueRequest', { requestId: held.get('clouds.mod') });
      await page.waitFor(() => lumetra.jukebox.playing === 1, { what: 'the second title still playing' });
      await frames(page, 60);
      await audioPlayed(page, 0.5);
      const thirdHeard = await stopRecording(page, third);
      const playing = await page.evaluate(() => lumetra.jukebox.playing);
      expect(/still on its way: it plays as soon as it is here/.test(waiting.status) && /starhome\.mod/.test(waiting.status),
             `while it waited the page said "${waiting.status}"`);
      expect(silent < 0.001, `level ${silent} while the module was on its way`);
      expect(heardAt >= 0, 'the second title\'s music, as lumetra-capture plays it, was not heard once its module came');
      expect(/clouds\.mod/.test(waitingThird) && after === '', `the line said "${waitingThird}", then "${after}"`);
      expect(thirdHeard < 0 && playing === 1, `the third title was heard (${thirdHeard}), or plays (${playing})`);
      expect(page.errors.length === 0, page.errors.join(' | '));
      return `silence ${silent.toFixed(4)} while it waited`;
    } finally {
      await page.close();
      await own.stop();
    }
  });

  // The sound program stops in a run (its processor throws): the page says so over the disk, which runs on
  // without sound; forty track changes later, nothing has been kept for the sound program that is gone.
  await check('a sound program that stops during a run is said, and nothing is kept for it', async () => {
    const own = await serve(site);
    const page = await browser.newPage(null, { init: PROBE });
    try {
      await page.goto(own.url);
      await startDisk(page);
      await page.evaluate(() => lumetraProbe.breakWorklet());
      await page.waitFor(() => document.getElementById('status').textContent, { what: 'the page to say it' });
      const said = (await shown(page)).status;
      const posted = await page.evaluate(() => lumetraProbe.postedToWorklet);
      for (let change = 0; change < 40; ++change) {
        await page.press('Space');
        await keyWaitOver(page);
      }
      const postedAfter = await page.evaluate(() => lumetraProbe.postedToWorklet);
      const drawn = await page.evaluate(() => lumetraProbe.draws);
      await frames(page, 30);
      expect(/^The sound stopped: .*Reload the page to hear it again\.$/.test(said), `the page said "${said}"`);
      expect(postedAfter.messages === posted.messages && postedAfter.bytes === posted.bytes,
             `${postedAfter.messages - posted.messages} messages (${postedAfter.bytes - posted.bytes} bytes) posted to a worklet that has stopped`);
      expect((await shown(page)).phase === 'running', 'the disk stopped');
      const unexpected = page.errors.filter((e) => !/sound program|cannot play mods\//.test(e));
      expect(unexpected.length === 0, unexpected.join(' | '));
      return `${drawn} frames drawn`;
    } finally {
      await page.close();
      await own.stop();
    }
  });

  // The sound program's memory grows to take a first module of 16 MB: the worklet warms up on it, and it
  // plays.
  await check('a first module of 16 MB warms the sound program up and plays', async () => {
    const dir = siteCopy(site, work, 'large', (d) => {
      const file = path.join(d, 'mods/river.mod');
      fs.writeFileSync(file, Buffer.concat([fs.readFileSync(file), Buffer.alloc(16 << 20)]));
      relist(d);
    });
    const own = await serve(dir);
    const page = await browser.newPage(null, { init: PROBE });
    try {
      await page.goto(own.url);
      await startDisk(page);
      await page.waitFor(() => lumetraProbe.firstLitAt, { timeout: 10000, what: 'the first lit frame' });
      const heard = await level(page, 1500);
      expect(heard > 0.02, `output level ${heard.toFixed(4)}`);
      expect(page.errors.length === 0, page.errors.join(' | '));
      return `level ${heard.toFixed(3)}`;
    } finally {
      await page.close();
      await own.stop();
    }
  });
});
