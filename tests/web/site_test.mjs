// Owns the browser build's checks as a site: what `make serve` sends (the pre-compressed copies and their
// headers), the size of what the browser runs, the first visit over DevTools' Slow 3G and Fast 3G (what
// shows when, what comes first, the progress bar's bytes, a tap before the disk is ready kept, the music
// after the start, the bytes sent), the visit after the first without a network, a new version taking over
// (at the next visit, and only once no tab plays), and keeping the site whole or not at all, in Debian's
// headless Chromium.
//   node tests/web/site_test.mjs SITE_DIR LUMETRA_CAPTURE
// Prints one line per check and its figures, then "N passed, N failed"; exits non-zero on any failure.
// The load times are printed as figures; the bounds here only catch a load that does not work at all.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { serve } from '../../scripts/web/serve.mjs';
import { Browser, NETWORKS, poll } from './browser.mjs';
import { PROBE, TIMELINE, heardAt, level } from './probe.mjs';
import { audioPlayed, check, expect, relist, root, runChecks, siteCopy } from './scene.mjs';


// The site's files, all told, and its modules.
const siteSize = (site) => [...fs.readFileSync(path.join(site, 'lumetra-files.js'), 'utf8').matchAll(/: (\d+),$/gm)]
  .reduce((sum, m) => sum + Number(m[1]), 0);
const moduleNames = (site) => fs.readFileSync(path.join(site, 'mods/index.txt'), 'utf8').split('\n').filter(Boolean);

await runChecks('site_test.mjs', async ({ site, work, url, browser }) => {
  await check('make serve sends each file\'s brotli or gzip copy to a browser that takes it, with Vary', async () => {
    const sizes = {};
    for (const [file, type] of [['index.html', 'text/html'], ['lumetra.wasm', 'application/wasm'],
                                ['mods/river.mod', 'application/octet-stream'], ['icon-512.png', 'image/png'],
                                ['lumetra.webmanifest', 'application/manifest+json']]) {
      const bytes = fs.readFileSync(path.join(site, file));
      for (const encoding of ['br', 'gzip', 'identity']) {
        const response = await fetch(url + file, { headers: { 'Accept-Encoding': encoding } });
        const body = Buffer.from(await response.arrayBuffer()); // unpacked by fetch
        const sent = response.headers.get('Content-Encoding') || 'identity';
        expect(response.ok && sent === encoding, `${file} for ${encoding}: ${response.status}, sent as ${sent}`);
        expect(body.equals(bytes), `${file} for ${encoding}: the bytes differ from the file's`);
        expect(response.headers.get('Vary') === 'Accept-Encoding' && response.headers.get('Content-Type').startsWith(type),
               `${file}: Vary ${response.headers.get('Vary')}, Content-Type ${response.headers.get('Content-Type')}`);
        if (file === 'lumetra.wasm') sizes[encoding] = Number(response.headers.get('Content-Length'));
        const again = await fetch(url + file, { headers: { 'Accept-Encoding': encoding,
                                                           'If-None-Match': response.headers.get('ETag') } });
        expect(again.status === 304, `${file} for ${encoding}: ${again.status} for its own ETag`);
      }
    }
    return `lumetra.wasm ${sizes.identity} bytes, ${sizes.gzip} gzip, ${sizes.br} brotli`;
  });

  // The decoder is shipped once, in the sound program: the program asks it whether a module loads.
  await check('wasm, JavaScript and page within 1 MiB gzipped, the decoder in the sound program alone', async () => {
    const files = fs.readdirSync(site).filter((file) => /\.(js|wasm|html)$/.test(file));
    const gzipped = files.reduce((sum, file) => sum + zlib.gzipSync(fs.readFileSync(path.join(site, file)), { level: 9 }).length, 0);
    const decoderIn = files.filter((file) => file.endsWith('.wasm') && fs.readFileSync(path.join(site, file)).includes('libopenmpt'));
    expect(gzipped <= 1 << 20, `${gzipped} bytes gzipped`);
    expect(decoderIn.join() === 'lumetra-sound.wasm', `the decoder is in ${decoderIn.join(', ') || 'nothing'}`);
    return `${gzipped} bytes gzipped in ${files.length} files`;
  });

  // The first visit over each network: on Slow 3G a tap as soon as "Loading…" is painted, kept until the disk
  // is ready; on Fast 3G a tap at the prompt. What the disk needs to start with music -- the sound program, the
  // program and the first module -- comes before any other module is asked for; the progress bar counts the
  // bytes as they come over the wire; at the prompt the worklet is made; music follows the start.
  const counted = (file) => /^(lumetra\.(js|wasm)|lumetra-sound\.wasm|mods\/river\.mod)$/.test(file);
  for (const [name, network, early] of [['Slow 3G', NETWORKS['Slow 3G'], true], ['Fast 3G', NETWORKS['Fast 3G'], false]]) {
    await check(`${name}: the notice at once, what starts the disk first, a progress bar of the bytes on the wire, ${
      early ? 'a tap as "Loading…" shows kept' : 'a tap at the prompt'}, music after the start`, async () => {
      const siteBytes = siteSize(site);
      const moduleCount = moduleNames(site).length;
      // A server of its own: another origin, which no service worker of an earlier visit answers for.
      const own = await serve(site);
      const page = await browser.newPage(null, { init: TIMELINE + PROBE });
      try {
        let transferred = 0;
        let start = null;
        const requests = new Map(); // requestId -> { file, asked, done, bytes }
        const seen = page.event.bind(page);
        page.event = (method, params) => {
          if (method === 'Network.requestWillBeSent') {
            if (start === null) start = params.timestamp;
            const file = new URL(params.request.url).pathname.slice(1);
            requests.set(params.requestId, { file, asked: params.timestamp - start, done: null, bytes: 0 });
          }
          if (method === 'Network.loadingFinished' && requests.has(params.requestId)) {
            transferred += params.encodedDataLength;
            Object.assign(requests.get(params.requestId), { done: params.timestamp - start, bytes: params.encodedDataLength });
          }
          seen(method, params);
        };
        await page.send('Network.enable');
        await page.send('Network.emulateNetworkConditions', { offline: false, ...network });
        await page.send('Page.navigate', { url: own.url });
        if (early) {
          await page.waitFor(() => performance.getEntriesByName('first-contentful-paint').length,
                             { timeout: network.bound, interval: 20, what: 'the first paint' });
          await page.click(200, 200);
        } else {
          await page.waitFor(() => window.lumetra && lumetra.phase === 'ready', { timeout: network.bound, interval: 50,
                                                                                   what: 'the prompt' });
          expect(await page.evaluate(() => Boolean(lumetra.output)), 'no worklet at the prompt');
          await page.click(200, 200);
        }
        await page.waitFor(() => window.lumetra && lumetra.phase === 'running', { timeout: network.bound, interval: 50,
                                                                                   what: 'the disk to start' });
        const t = await page.evaluate(() => ({
          notice: performance.getEntriesByName('first-contentful-paint')[0].startTime, said: lumetraTimeline.progressText,
          progress: lumetraTimeline.progressAt, phases: lumetraTimeline.phases, gesture: lumetraProbe.gestureAt,
        }));
        const ready = t.phases.find(([phase]) => phase !== 'loading')[1];
        const frame = await page.waitFor(async () => ((await lumetraProbe.worklet()) || {}).firstSoundFrame > 0 &&
          (await lumetraProbe.worklet()).firstSoundFrame, { timeout: 15000, what: 'the music' });
        const music = await heardAt(page, frame) - Math.max(ready, t.gesture);
        const heard = await level(page, 1500);
        // The other modules come while the disk runs, over the same network.
        const modules = () => [...requests.values()].filter((r) => /^mods\/.*\.mod$/.test(r.file));
        await poll(() => modules().filter((r) => r.done !== null).length === moduleCount, { timeout: 60000, interval: 200 });
        const list = [...requests.values()];
        const first = list.filter((r) => counted(r.file));
        const neededIn = Math.max(...first.map((r) => r.done));
        const tooSoon = modules().filter((r) => !counted(r.file) && r.asked < neededIn);
        const wire = first.reduce((sum, r) => sum + r.bytes, 0);
        const [, said] = (t.said || '').match(/of ([\d.]+) MB/) || [];
        expect(first.length === 4 && first.every((r) => r.done !== null), `of what starts the disk, ${
          first.map((r) => r.file).join(', ')} came`);
        expect(tooSoon.length === 0, `${tooSoon.map((r) => r.file).join(', ')} asked for before what starts the disk was in`);
        expect(!early || (t.gesture < ready && t.gesture >= t.notice - 1), `the tap at ${t.gesture.toFixed(0)} ms, ready at ${ready.toFixed(0)} ms`);
        expect(t.progress !== null && t.progress < ready, 'no progress bar before the disk was ready');
        expect(said && Math.abs(Number(said) * 1e6 - wire) < 0.08e6, `the progress bar counted ${said} MB, ${wire} bytes came on the wire`);
        // (Counted to the end: the service worker keeps what the browser has just loaded, without fetching it again.)
        expect(transferred < 0.6 * siteBytes, `${transferred} bytes sent of ${siteBytes}`);
        expect(heard > 0.02, `output level ${heard.toFixed(4)} after the start`);
        expect(page.errors.length === 0, page.errors.join(' | '));
        return `"Loading…" painted at ${(t.notice / 1000).toFixed(1)} s, progress bar at ${(t.progress / 1000).toFixed(1)
        } s, ${early ? `tapped at ${(t.gesture / 1000).toFixed(1)} s, ` : ''}ready at ${(ready / 1000).toFixed(1)} s, music ${
          (music / 1000).toFixed(1)} s after ${early ? 'that' : 'the tap'}, every module in at ${
          Math.max(...modules().map((r) => r.done)).toFixed(1)} s; ${(wire / 1024).toFixed(0)} KiB to start, ${
          (transferred / 1024).toFixed(0)} KiB sent`;
      } finally {
        await page.close();
        await own.stop();
      }
    });
  }

  await check('after one visit the site loads and plays with the server gone', async () => {
    const own = await serve(site);
    const page = await browser.newPage(own.url, { init: PROBE });
    try {
      await page.waitFor(() => window.lumetra && lumetra.phase === 'ready', { what: 'the page to be ready' });
      const kept = await page.waitFor(async () => navigator.serviceWorker.controller &&
        (await caches.keys()).length === 1 && (await (await caches.open((await caches.keys())[0])).keys()).length,
      { timeout: 20000, what: 'the service worker to keep the site' });
      await own.stop();
      expect((await fetch(own.url).catch(() => null)) === null, 'the server still answers');
      await page.goto(own.url);
      await page.waitFor(() => window.lumetra && lumetra.phase === 'ready', { what: 'the page to be ready offline' });
      await page.press('KeyA', 30);
      await page.waitFor(() => lumetraProbe.firstLitAt, { timeout: 10000, what: 'the first lit frame' });
      const heard = await level(page, 1500);
      expect(heard > 0.02, `output level ${heard.toFixed(4)} offline`);
      expect(page.errors.length === 0, page.errors.join(' | '));
      return `${kept} files kept`;
    } finally {
      await page.close();
      await own.stop();
    }
  });

  await check('the manifest names the disk, its icons from artgen, its colour and full screen: it can be installed',
              async () => {
    const page = await browser.newPage(url);
    try {
      await page.waitFor(() => window.lumetra && lumetra.phase === 'ready', { what: 'the page to be ready' });
      await page.waitFor(() => navigator.serviceWorker.controller, { timeout: 20000, what: 'the service worker' });
      const { errors, data } = await page.send('Page.getAppManifest');
      const manifest = JSON.parse(data);
      expect(errors.length === 0, JSON.stringify(errors));
      expect(manifest.name === 'lumetra' && manifest.display === 'fullscreen' && manifest.theme_color === '#000000',
             `${manifest.name}, ${manifest.display}, ${manifest.theme_color}`);
      const icons = manifest.icons.map((icon) => {
        const bytes = fs.readFileSync(path.join(site, icon.src));
        expect(bytes.equals(fs.readFileSync(path.join(root, 'data', icon.src))), `${icon.src} is not artgen's`);
        return `${icon.sizes} ${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`;
      });
      expect(icons.join() === '192x192 192x192,512x512 512x512', `icons ${icons}`);
      const { installabilityErrors } = await page.send('Page.getInstallabilityErrors');
      expect(installabilityErrors.length === 0, JSON.stringify(installabilityErrors));
    } finally {
      await page.close();
    }
  });

  await check('a new version of the site takes over at the next visit, and the old one is dropped', async () => {
    const dir = siteCopy(site, work, 'update');
    const own = await serve(dir);
    const page = await browser.newPage(own.url);
    try {
      await page.waitFor(() => window.lumetra && lumetra.phase === 'ready', { what: 'the page to be ready' });
      await page.waitFor(() => navigator.serviceWorker.controller, { timeout: 20000, what: 'the service worker' });
      const first = await page.evaluate(async () => caches.keys());
      const index = path.join(dir, 'index.html');
      fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('<head>', '<head>\n<meta name="lumetra-test" content="2">'));
      relist(dir);
      await page.goto(own.url);
      await page.waitFor(() => document.querySelector('meta[name="lumetra-test"]') && window.lumetra &&
                         lumetra.phase === 'ready', { timeout: 20000, what: 'the new version' });
      const after = await page.waitFor(async () => (await caches.keys()).length === 1 && caches.keys(),
                                       { timeout: 5000, what: 'the old version to be dropped' });
      expect(after[0] !== first[0], `still ${after}`);
      return `${first[0]} -> ${after[0]}`;
    } finally {
      await page.close();
      await own.stop();
    }
  });

  // Two tabs of the site, the first playing, when the site changes and the second is opened: the new version
  // waits, and the first tab's run goes on, the same document; once it ends, the version takes over.
  await check('a new version waits while another tab plays, and takes over once its run ends', async () => {
    const dir = siteCopy(site, work, 'update-playing');
    const own = await serve(dir);
    const first = await browser.newPage(own.url, { init: PROBE, newWindow: true });
    let second = null;
    try {
      await first.waitFor(() => window.lumetra && lumetra.phase === 'ready', { what: 'the page to be ready' });
      await first.waitFor(() => navigator.serviceWorker.controller, { timeout: 20000, what: 'the service worker' });
      await first.press('KeyA', 30);
      await first.waitFor(() => lumetra.phase === 'running' && performance.now() - lumetraProbe.gestureAt > 3000,
                          { timeout: 15000, what: 'the run' });
      await first.evaluate(() => { window.lumetraSameDocument = true; });
      const index = path.join(dir, 'index.html');
      fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('<head>', '<head>\n<meta name="lumetra-test" content="2">'));
      relist(dir);
      second = await browser.newPage(own.url, { newWindow: true });
      await second.waitFor(async () => window.lumetra && lumetra.phase === 'ready' &&
                           (await navigator.serviceWorker.getRegistration()).waiting, { timeout: 20000,
                                                                                        what: 'the new version waiting' });
      await audioPlayed(first, 3);
      const during = await first.evaluate(() => window.lumetraSameDocument === true && lumetra.phase === 'running');
      const old = await second.evaluate(() => !document.querySelector('meta[name="lumetra-test"]'));
      await first.bringToFront();
      await first.press('Escape');
      await first.waitFor(() => !window.lumetraSameDocument || lumetra.phase === 'ended', { timeout: 15000, what: 'the end' });
      await second.waitFor(() => document.querySelector('meta[name="lumetra-test"]') && window.lumetra &&
                           lumetra.phase === 'ready', { timeout: 20000, what: 'the new version in the second tab' });
      expect(during, 'the playing tab reloaded, or its run stopped, while the new version waited');
      expect(old, 'the second tab had the new version while the first played');
      expect(first.errors.length === 0 && second.errors.length === 0, [...first.errors, ...second.errors].join(' | '));
    } finally {
      await first.close();
      if (second) await second.close();
      await own.stop();
    }
  });

  // A host whose compressed copy of a file is stale (from an earlier build): the service worker takes the
  // file itself, and keeps the site whole.
  await check('a stale compressed copy on the server: the site is kept, from the file itself', async () => {
    const dir = siteCopy(site, work, 'stale', (d) => {
      for (const packed of ['br', 'gz']) fs.copyFileSync(path.join(d, `mods/orchardo.mod.${packed}`), path.join(d, `mods/paper.mod.${packed}`));
    }, { packed: true });
    const own = await serve(dir);
    const page = await browser.newPage(own.url);
    try {
      await page.waitFor(() => window.lumetra && lumetra.phase === 'ready', { what: 'the page to be ready' });
      const kept = await page.waitFor(async () => navigator.serviceWorker.controller && (await caches.keys()).length === 1 &&
        (await (await caches.open((await caches.keys())[0])).keys()).length, { timeout: 20000, what: 'the site kept' });
      const paper = await page.evaluate(async () => {
        const bytes = new Uint8Array(await (await caches.match('mods/paper.mod')).arrayBuffer());
        return Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)), (b) => b.toString(16).padStart(2, '0')).join('');
      });
      const digest = (await import('node:crypto')).createHash('sha256').update(fs.readFileSync(path.join(dir, 'mods/paper.mod'))).digest('hex');
      const help = await page.evaluate(() => document.getElementById('notice-help').textContent);
      expect(paper === digest, 'the kept mods/paper.mod is not the file itself');
      expect(!/offline/.test(help), `the page says "${help}"`);
      return `${kept} files kept`;
    } finally {
      await page.close();
      await own.stop();
    }
  });

  // A file the server sends as no version of the site's (changed after the build): nothing is kept, not a
  // part of the site, and the page says why under the prompt.
  await check('a file that is not this version\'s: nothing kept, and the page says why', async () => {
    const dir = siteCopy(site, work, 'damaged', (d) => {
      const file = path.join(d, 'mods/paper.mod');
      const bytes = fs.readFileSync(file);
      bytes[bytes.length - 1] ^= 0xff;
      fs.writeFileSync(file, bytes);
    });
    const own = await serve(dir);
    const page = await browser.newPage(own.url);
    try {
      await page.waitFor(() => window.lumetra && lumetra.phase === 'ready', { what: 'the page to be ready' });
      const help = await page.waitFor(() => /offline/.test(document.getElementById('notice-help').textContent) &&
                                      document.getElementById('notice-help').textContent, { timeout: 20000, what: 'the page to say it' });
      const left = await page.evaluate(async () => [(await caches.keys()).length, Boolean(navigator.serviceWorker.controller)]);
      expect(/could not be kept for offline use: mods\/paper\.mod: the server sent a copy that is not this version's/.test(help),
             `the page says "${help}"`);
      expect(left[0] === 0 && !left[1], `${left[0]} caches left, ${left[1] ? 'a' : 'no'} service worker`);
      return help;
    } finally {
      await page.close();
      await own.stop();
    }
  });
});
