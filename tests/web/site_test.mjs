// Owns the browser build's checks as a site: what `make serve` sends (the pre-compressed copies and their
// headers), loading over DevTools' Slow 3G and Fast 3G (what shows when, a tap before the disk is ready
// remembered, the bytes sent), the visit after the first without a network, a new version taking over, and
// the notice for each thing a browser or a site may lack, in Debian's headless Chromium.
//   node tests/web/site_test.mjs SITE_DIR LUMETRA_CAPTURE
// Prints one line per check and its figures, then "N passed, N failed"; exits non-zero on any failure.
// The load times are printed as figures; the bounds here only catch a load that does not work at all.
import fs from 'node:fs';
import path from 'node:path';

import { serve } from '../../scripts/web/serve.mjs';
import { Browser, NETWORKS, poll } from './browser.mjs';
import { PROBE, TIMELINE, level } from './probe.mjs';
import { audioPlayed, check, expect, keyWaitOver, relist, runChecks, siteCopy } from './scene.mjs';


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

  for (const [name, network] of Object.entries(NETWORKS)) {
    await check(`${name}: the notice at once, a progress bar, a tap at 3 s remembered, the disk starts when ready`,
                async () => {
      const siteBytes = siteSize(site);
      const moduleCount = moduleNames(site).length;
      // A server of its own: another origin, which no service worker of an earlier visit answers for.
      const own = await serve(site);
      const page = await browser.newPage(null, { init: TIMELINE + PROBE });
      try {
        let transferred = 0;
        let start = null;
        const modules = new Set();
        let modulesIn = 0;
        let modulesInAt = 0;
        const seen = page.event.bind(page);
        page.event = (method, params) => {
          if (method === 'Network.requestWillBeSent') {
            if (start === null) start = params.timestamp;
            if (/\/mods\/.*\.mod$/.test(params.request.url)) modules.add(params.requestId);
          }
          if (method === 'Network.loadingFinished') {
            transferred += params.encodedDataLength;
            if (modules.has(params.requestId)) {
              modulesIn += 1;
              modulesInAt = (params.timestamp - start) * 1000;
            }
          }
          seen(method, params);
        };
        await page.send('Network.enable');
        await page.send('Network.emulateNetworkConditions', { offline: false, ...network });
        await page.send('Page.navigate', { url: own.url });
        // A tap three seconds into the loading.
        await page.waitFor(() => performance.now() >= 3000, { timeout: network.bound, interval: 100, what: '3 s of loading' });
        await page.click(200, 200);
        await page.waitFor(() => window.lumetra && lumetra.phase === 'running', { timeout: network.bound, interval: 100,
                                                                                   what: 'the disk to start' });
        const t = await page.evaluate(() => ({
          notice: performance.getEntriesByName('first-contentful-paint')[0].startTime,
          progress: lumetraTimeline.progressAt, phases: lumetraTimeline.phases, gesture: lumetraProbe.gestureAt,
        }));
        const ready = t.phases.find(([phase]) => phase !== 'loading')[1];
        // The other modules come while the disk runs, over the same network.
        await poll(() => modulesIn === moduleCount, { timeout: 60000, interval: 200 });
        await page.waitFor(() => lumetraProbe.firstLitAt, { timeout: 10000, what: 'the first lit frame' });
        const heard = await level(page, 1500);
        expect(t.gesture >= 2900 && t.gesture < ready, `the tap at ${t.gesture.toFixed(0)} ms was not the one that started it`);
        expect(t.progress !== null && t.progress < ready, 'no progress bar before the disk was ready');
        // (Counted to the end: the service worker keeps what the browser has just loaded, without fetching it again.)
        expect(modulesIn === moduleCount, `${modulesIn} of ${moduleCount} modules came`);
        expect(transferred < 0.6 * siteBytes, `${transferred} bytes sent of ${siteBytes}`);
        expect(heard > 0.02, `output level ${heard.toFixed(4)} after a start remembered from loading`);
        expect(page.errors.length === 0, page.errors.join(' | '));
        return `"Loading…" painted at ${(t.notice / 1000).toFixed(1)} s, progress bar at ${(t.progress / 1000).toFixed(1)
        } s, ready and started at ${(ready / 1000).toFixed(1)} s, every module in at ${(modulesInAt / 1000).toFixed(1)
        } s; ${(transferred / 1024).toFixed(0)} KiB sent`;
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

});
