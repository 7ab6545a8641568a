// Owns what an iPhone asks of the page beyond its engine (engine_test runs the engine itself), emulated in
// Chromium: the iPhone's words for the browser (its user agent), its touch screen, an audio session where
// Safari 16.4 and later have one, and no full screen for a page. The tap asks for playback through the audio
// session, or, before 16.4, with a looping silent <audio>; the full-screen key says how to add the disk to
// the Home Screen, and is not there where a browser has no full screen and no such way.
//   node tests/web/iphone_test.mjs SITE_DIR LUMETRA_CAPTURE
// Prints one line per check and its figures, then "N passed, N failed"; exits non-zero on any failure.
import { PROBE } from './probe.mjs';
import { check, expect, runChecks } from './scene.mjs';

const PHONE = { width: 390, height: 844, deviceScaleFactor: 3, mobile: true };
const SAFARI = (os) => `Mozilla/5.0 (iPhone; CPU iPhone OS ${os} like Mac OS X) AppleWebKit/605.1.15 ` +
  `(KHTML, like Gecko) Version/${os.split('_')[0]}.0 Mobile/15E148 Safari/604.1`;
const ANDROID = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
  'Chrome/124.0.0.0 Mobile Safari/537.36';

// Run in the page before its own scripts: what the emulated browser has and lacks.
const AUDIO_SESSION = `Object.defineProperty(Navigator.prototype, 'audioSession',
  { configurable: true, value: { type: 'auto' } });`;
const NO_FULL_SCREEN = `delete Element.prototype.requestFullscreen;
  Object.defineProperty(Document.prototype, 'fullscreenEnabled', { configurable: true, get: () => false });`;

// A phone's page with `agent` as its browser's words and `init` before its own scripts, ready.
async function phonePage(browser, url, agent, init) {
  const page = await browser.newPage(null, { init: `${PROBE}\n${init}`, device: PHONE });
  await page.send('Emulation.setUserAgentOverride', { userAgent: agent, platform: 'iPhone' });
  await page.goto(url);
  await page.waitFor(() => window.lumetra && lumetra.phase === 'ready', { timeout: 60000, what: 'the page to be ready' });
  return page;
}

async function tapToStart(page) {
  await page.touch(195, 300);
  await page.waitFor(() => lumetra.phase === 'running' && !document.getElementById('screen').classList.contains('off'),
                     { timeout: 30000, what: 'the screen shown' });
}

// The middle of touch key `name`, in CSS pixels.
const keyAt = (page, name) => page.evaluate((n) => {
  const box = document.querySelector(`#controls [data-name="${n}"]`).getBoundingClientRect();
  return [box.left + box.width / 2, box.top + box.height / 2];
}, name);

await runChecks('iphone_test.mjs', async ({ url, browser }) => {
  await check('iOS 17: the tap asks the audio session for playback, and no silent <audio> is added', async () => {
    const page = await phonePage(browser, url, SAFARI('17_4'), `${AUDIO_SESSION}\n${NO_FULL_SCREEN}`);
    try {
      await tapToStart(page);
      const seen = await page.evaluate(() => [navigator.audioSession.type, document.querySelectorAll('audio').length]);
      expect(seen[0] === 'playback', `the audio session's type is "${seen[0]}"`);
      expect(seen[1] === 0, `${seen[1]} <audio> elements`);

      // No full screen for a page: the key tells how to have one, F does nothing, and nothing fails.
      const [x, y] = await keyAt(page, 'full');
      await page.touch(x, y);
      const hint = await page.waitFor(() => !document.getElementById('notice').classList.contains('off') &&
        document.getElementById('notice-text').textContent, { timeout: 5000, what: 'the Home Screen hint' });
      expect(/Add to Home Screen/.test(hint), `the full-screen key says "${hint}"`);
      await page.touch(195, 200);
      await page.waitFor(() => document.getElementById('notice').classList.contains('off'),
                         { timeout: 5000, what: 'the hint gone after a tap' });
      await page.press('KeyF', 30);
      const running = await page.evaluate(() => lumetra.phase === 'running' && document.fullscreenElement === null);
      expect(running, 'F did something where there is no full screen');
      expect(page.errors.length === 0, page.errors.join(' | '));
      return `"${hint}"`;
    } finally {
      await page.close();
    }
  });

  await check('iOS 15: the tap starts a looping silent <audio>, which plays', async () => {
    const page = await phonePage(browser, url, SAFARI('15_7'), NO_FULL_SCREEN);
    try {
      await tapToStart(page);
      const loop = await page.waitFor(() => {
        const audio = document.querySelector('audio');
        return audio && !audio.paused && { loop: audio.loop, count: document.querySelectorAll('audio').length };
      }, { timeout: 5000, what: 'the silent <audio> playing' });
      expect(loop.loop && loop.count === 1, `${loop.count} <audio>, loop ${loop.loop}`);
      expect(page.errors.length === 0, page.errors.join(' | '));
    } finally {
      await page.close();
    }
  });

  await check('a phone that is no iPhone and has no full screen shows no full-screen key, and leaves no gap for it',
              async () => {
    const page = await phonePage(browser, url, ANDROID, NO_FULL_SCREEN);
    try {
      await tapToStart(page);
      const key = await page.evaluate(() => {
        const button = document.querySelector('#controls [data-name="full"]');
        const right = (name) => document.querySelector(`#controls [data-name="${name}"]`).getBoundingClientRect().right;
        return [button.hidden, getComputedStyle(button).display, document.querySelectorAll('audio').length,
                right('fill'), right('close')];
      });
      expect(key[0] && key[1] === 'none', `the full-screen key is ${key[1]}`);
      expect(key[2] === 0, `${key[2]} <audio> elements`);
      // Upright, the full key ends the second row of keys; the row's others take its room, to the first row's end.
      expect(Math.abs(key[3] - key[4]) < 1, `the row ends at ${key[3].toFixed(1)} px, the one above at ${
        key[4].toFixed(1)} px`);
    } finally {
      await page.close();
    }
  });
});
