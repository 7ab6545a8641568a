// Owns the look behind the web bench's cost rows: where the main thread's time per frame goes, for the disk
// and the peer page (bench/web/peer/, built beside the site) run side by side as measure.mjs runs them. A trace of both renderers
// gives each main thread's time by what the browser did (self time by trace event, per frame drawn); the
// sampling profiler gives each page's JavaScript and wasm by function. Nothing passes or fails.
//   node bench/web/profile.mjs SITE_DIR [SECONDS]     (SECONDS of trace and of profile, default 10; the trace
// is kept in the file LUMETRA_TRACE_OUT names, if set)
import fs from 'node:fs';
import path from 'node:path';

import { serve } from '../../scripts/web/serve.mjs';
import { Browser } from '../../tests/web/browser.mjs';
import { PROBE } from '../../tests/web/probe.mjs';
import { audioPlayed, frames as drawn } from '../../tests/web/scene.mjs';

const [siteArg, secondsArg] = process.argv.slice(2);
if (!siteArg) {
  console.error('usage: profile.mjs SITE_DIR [SECONDS]');
  process.exit(2);
}
const site = path.resolve(siteArg);
const seconds = Number(secondsArg) || 10;
const TOP = 25;

const table = (title, entries, frames) => {
  console.log(`\n${title}`);
  for (const [name, us] of entries.slice(0, TOP))
    console.log(`  ${(us / 1000 / frames).toFixed(3).padStart(7)} ms/frame  ${name}`);
};

// Self time by event name on each renderer's main thread, from a trace's complete and begin/end events.
function mainThreadSelfTimes(events) {
  const names = new Map(); // pid:tid -> thread name
  for (const e of events) {
    if (e.ph === 'M' && e.name === 'thread_name') names.set(`${e.pid}:${e.tid}`, e.args.name);
  }
  const byThread = new Map();
  for (const e of events) {
    if (names.get(`${e.pid}:${e.tid}`) !== 'CrRendererMain') continue;
    if (!byThread.has(e.pid)) byThread.set(e.pid, []);
    byThread.get(e.pid).push(e);
  }
  const result = new Map();
  for (const [pid, list] of byThread) {
    // Spans in the thread's own CPU time (the machine is shared: wall time would count its waits): X events,
    // and B/E pairs matched on a stack.
    const spans = [];
    const open = [];
    for (const e of list.sort((a, b) => (a.tts ?? 0) - (b.tts ?? 0))) {
      if (e.tts === undefined) continue;
      if (e.ph === 'X' && e.tdur !== undefined) spans.push({ name: e.name, start: e.tts, end: e.tts + e.tdur });
      else if (e.ph === 'B') open.push(e);
      else if (e.ph === 'E' && open.length) {
        const b = open.pop();
        spans.push({ name: b.name, start: b.tts, end: e.tts });
      }
    }
    spans.sort((a, b) => a.start - b.start || b.end - a.end);
    const self = new Map();
    const stack = [];
    let busy = 0;
    const close = (span) => {
      const own = span.end - span.start - span.children;
      self.set(span.name, (self.get(span.name) || 0) + Math.max(0, own));
    };
    for (const span of spans) {
      while (stack.length && stack[stack.length - 1].end <= span.start) close(stack.pop());
      span.children = 0;
      if (stack.length) stack[stack.length - 1].children += Math.min(span.end, stack[stack.length - 1].end) - span.start;
      else busy += span.end - span.start;
      stack.push(span);
    }
    while (stack.length) close(stack.pop());
    const frames = list.filter((e) => e.name === 'FireAnimationFrame' && (e.ph === 'X' || e.ph === 'B')).length;
    result.set(pid, { busy, frames, self: [...self].sort((a, b) => b[1] - a[1]) });
  }
  return result;
}

// Self time by function in a CPU profile (Profiler.stop's), in microseconds.
function profileSelfTimes(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  for (let i = 0; i < profile.samples.length; ++i) {
    const node = byId.get(profile.samples[i]);
    const f = node.callFrame;
    const name = `${f.functionName || '(anonymous)'} ${f.url ? path.basename(f.url) : ''}`.trim();
    self.set(name, (self.get(name) || 0) + profile.timeDeltas[i]);
  }
  return [...self].sort((a, b) => b[1] - a[1]);
}

const { server, url } = await serve(site);
const peerServer = await serve(path.join(site, '..', 'bench-peer'));
const browser = await Browser.launch();
try {
  const disk = await browser.newPage(url, { init: PROBE, newWindow: true });
  const peer = await browser.newPage(peerServer.url.replace('localhost', '127.0.0.1'), { newWindow: true });
  await disk.waitFor(() => window.lumetra && lumetra.phase === 'ready', { what: 'the page' });
  await disk.press('KeyA', 30);
  await disk.waitFor(async () => ((await lumetraProbe.worklet()) || {}).firstSoundFrame > 0,
                     { timeout: 15000, what: 'the first sound' });
  await peer.press('KeyA', 30);
  await drawn(disk, 300); // five seconds of frames, past the start
  const frames = [() => disk.evaluate(() => lumetraProbe.draws), () => peer.evaluate(() => window.peer.frames)];

  // ---- the trace ----
  const events = [];
  let done = null;
  const receive = browser.receive.bind(browser);
  browser.receive = (message) => {
    if (message.method === 'Tracing.dataCollected') events.push(...message.params.value);
    else if (message.method === 'Tracing.tracingComplete') done();
    else receive(message);
  };
  await browser.send('Tracing.start', {
    traceConfig: { includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute',
                                        'blink', 'cc', 'toplevel', 'v8', '__metadata'] },
    transferMode: 'ReportEvents',
  });
  await audioPlayed(disk, seconds); // the window: the disk's sound clock
  const complete = new Promise((resolve) => { done = resolve; });
  await browser.send('Tracing.end');
  await complete;
  if (process.env.LUMETRA_TRACE_OUT) fs.writeFileSync(process.env.LUMETRA_TRACE_OUT, JSON.stringify(events));
  // Each renderer's page, by the address its events name.
  const urls = new Map();
  for (const e of events) {
    const address = e.args && e.args.frame && e.args.frame.document && e.args.frame.document.url;
    if (address) urls.set(e.pid, address);
  }
  // Per animation frame the renderer ran (both pages draw on every one).
  for (const [pid, { busy, frames: n, self }] of mainThreadSelfTimes(events)) {
    if (n < 10) continue; // a renderer of neither page
    const page = urls.get(pid) || pid;
    table(`trace, ${page}: ${(busy / 1000 / n).toFixed(3)} ms/frame of main-thread CPU over ${n} frames`,
          self, n);
  }

  // ---- the sampling profiles, one page at a time (the other runs on) ----
  for (const [i, [name, page]] of [['disk', disk], ['peer page', peer]].entries()) {
    await page.send('Profiler.enable');
    await page.send('Profiler.setSamplingInterval', { interval: 100 });
    const p0 = await frames[i]();
    await page.send('Profiler.start');
    await audioPlayed(disk, seconds); // the window: the disk's sound clock
    const { profile } = await page.send('Profiler.stop');
    const n = (await frames[i]()) - p0;
    const self = profileSelfTimes(profile);
    const total = self.filter(([f]) => f !== '(idle)').reduce((sum, [, us]) => sum + us, 0);
    table(`profile, ${name}: ${(total / 1000 / n).toFixed(3)} ms/frame not idle over ${n} frames`, self, n);
  }
} finally {
  await browser.close();
  server.close();
  peerServer.server.close();
}
