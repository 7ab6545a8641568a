// Owns driving Debian's Chromium for the browser tests: a headless browser with a fresh profile, spoken to
// over the DevTools protocol on a pipe, with pages that evaluate script, take real key and mouse input and
// collect their console errors.
//
// The protocol is used directly rather than through an automation library: those keep every page
// "focused" (a capture that also keeps it visible), so a page behind another tab would never be hidden,
// and the music's life in a background tab could not be tested.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { decodePng } from './png.mjs';

const CHROMIUM = process.env.LUMETRA_CHROMIUM || '/usr/bin/chromium';

// Virtual key codes and key names for the keys the tests press, by KeyboardEvent.code.
const KEYS = {
  ArrowDown: [40, 'ArrowDown'], ArrowUp: [38, 'ArrowUp'], ArrowLeft: [37, 'ArrowLeft'],
  ArrowRight: [39, 'ArrowRight'], Space: [32, ' '], Escape: [27, 'Escape'], Enter: [13, 'Enter'],
  KeyF: [70, 'f'], KeyA: [65, 'a'], Tab: [9, 'Tab'],
  KeyP: [80, 'p'], MediaTrackNext: [176, 'MediaTrackNext'], MediaTrackPrevious: [177, 'MediaTrackPrevious'],
  MediaPlayPause: [179, 'MediaPlayPause'],
};

// DevTools' network profiles (the latency and throughputs Chrome's own presets give the protocol), and for
// each the longest a first visit may take before a check says it does not load at all.
export const NETWORKS = {
  'Slow 3G': { latency: 2000, downloadThroughput: 50000, uploadThroughput: 50000, bound: 60000 },
  'Fast 3G': { latency: 562.5, downloadThroughput: 180000, uploadThroughput: 84375, bound: 20000 },
};

export class Browser {
  static async launch({ extraArgs = [] } = {}) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetra-chromium-'));
    const args = [
      '--headless', '--remote-debugging-pipe', '--no-sandbox', '--disable-gpu',
      '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
      '--disable-quic', '--no-default-browser-check', '--disable-extensions',
      `--user-data-dir=${profile}`, ...extraArgs, 'about:blank',
    ];
    const child = spawn(CHROMIUM, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    let log = '';
    child.stderr.on('data', (d) => { log = (log + d).slice(-4000); });
    const browser = new Browser(child, profile, () => log);
    await browser.send('Target.setDiscoverTargets', { discover: true });
    return browser;
  }

  constructor(child, profile, log) {
    this.child = child;
    this.profile = profile;
    this.log = log;
    this.nextId = 1;
    this.pending = new Map();
    this.sessions = new Map();
    this.closed = false;
    let buffer = '';
    child.stdio[4].on('data', (chunk) => {
      buffer += chunk.toString('utf8');
      let end;
      while ((end = buffer.indexOf('\0')) >= 0) {
        const message = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        this.receive(message);
      }
    });
    child.on('exit', () => {
      this.closed = true;
      for (const { reject } of this.pending.values()) reject(new Error(`chromium ended: ${this.log()}`));
      this.pending.clear();
    });
  }

  receive(message) {
    if (message.id !== undefined) {
      const waiting = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (!waiting) return;
      if (message.error) waiting.reject(new Error(`${waiting.method}: ${message.error.message}`));
      else waiting.resolve(message.result);
      return;
    }
    const page = message.sessionId && this.sessions.get(message.sessionId);
    if (page) page.event(message.method, message.params);
  }

  send(method, params = {}, sessionId = undefined) {
    if (this.closed) return Promise.reject(new Error('chromium has ended'));
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.child.stdio[3].write(`${JSON.stringify(message)}\0`);
    });
  }

  // A new tab showing `url`, in front; `init`, a script's text, runs in every document it loads before the
  // document's own scripts. `device`: a phone to emulate instead of a 960x720 desktop window (Page.emulate).
  // `newWindow`: in a window of its own, so that it is seen beside the others.
  async newPage(url, { width = 960, height = 720, init = null, device = null, newWindow = false } = {}) {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank', newWindow });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, targetId, sessionId);
    this.sessions.set(sessionId, page);
    await page.send('Runtime.enable');
    await page.send('Log.enable');
    await page.send('Page.enable');
    await page.emulate(device || { width, height });
    if (init) await page.send('Page.addScriptToEvaluateOnNewDocument', { source: init });
    await page.bringToFront();
    if (url) await page.goto(url);
    return page;
  }

  async close() {
    if (!this.closed) {
      await this.send('Browser.close').catch(() => {});
      await new Promise((resolve) => {
        const timer = setTimeout(() => { this.child.kill('SIGKILL'); resolve(); }, 5000);
        this.child.once('exit', () => { clearTimeout(timer); resolve(); });
      });
    }
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

export class Page {
  constructor(browser, targetId, sessionId) {
    this.browser = browser;
    this.targetId = targetId;
    this.sessionId = sessionId;
    this.errors = [];   // console errors, uncaught exceptions, failed loads
    this.console = [];  // every console line, for a failure's report
    this.loaded = null;
  }

  send(method, params = {}) {
    return this.browser.send(method, params, this.sessionId);
  }

  event(method, params) {
    if (method === 'Runtime.consoleAPICalled') {
      const text = params.args.map((a) => (a.value !== undefined ? String(a.value) : a.description || '')).join(' ');
      this.console.push(`${params.type}: ${text}`);
      if (params.type === 'error' || params.type === 'assert') this.errors.push(text);
    } else if (method === 'Runtime.exceptionThrown') {
      const d = params.exceptionDetails;
      const text = (d.exception && d.exception.description) || d.text;
      this.console.push(`exception: ${text}`);
      this.errors.push(text);
    } else if (method === 'Log.entryAdded') {
      this.console.push(`${params.entry.level}: ${params.entry.text} ${params.entry.url || ''}`);
      if (params.entry.level === 'error') this.errors.push(`${params.entry.text} ${params.entry.url || ''}`);
    } else if (method === 'Page.loadEventFired' && this.loaded) {
      this.loaded();
    }
  }

  async goto(url) {
    const loaded = new Promise((resolve) => { this.loaded = resolve; });
    await this.send('Page.navigate', { url });
    await loaded;
  }

  // The value of `fn` (a function, or an expression's text) run in the page with `args`; promises awaited.
  async evaluate(fn, ...args) {
    const expression = typeof fn === 'function' ? `(${fn})(...${JSON.stringify(args)})` : fn;
    const result = await this.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (result.exceptionDetails) {
      const d = result.exceptionDetails;
      throw new Error(`in the page: ${(d.exception && d.exception.description) || d.text}`);
    }
    return result.result.value;
  }

  // Waits until `fn` in the page gives a truthy value; that value.
  async waitFor(fn, { timeout = 10000, interval = 50, what = 'a condition' } = {}, ...args) {
    const value = await poll(() => this.evaluate(fn, ...args), { timeout, interval });
    if (!value) throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
    return value;
  }

  async keyDown(code, modifiers = 0) {
    const [keyCode, key] = KEYS[code];
    await this.send('Input.dispatchKeyEvent', {
      type: 'rawKeyDown', code, key, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode, modifiers,
    });
  }

  async keyUp(code, modifiers = 0) {
    const [keyCode, key] = KEYS[code];
    await this.send('Input.dispatchKeyEvent', {
      type: 'keyUp', code, key, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode, modifiers,
    });
  }

  // A key held for `ms` milliseconds: long enough for the program, which reads the keyboard once a frame.
  async press(code, ms = 80) {
    await this.keyDown(code);
    await sleep(ms);
    await this.keyUp(code);
  }

  // The screen the page is shown on: CSS pixels, device pixels per CSS pixel, a phone's (touch, no mouse,
  // the mobile viewport) or a desktop's, and, for a phone, the way it is held (0 upright, 90 turned).
  async emulate({ width, height, deviceScaleFactor = 1, mobile = false, angle = 0 }) {
    await this.send('Emulation.setDeviceMetricsOverride', {
      width, height, deviceScaleFactor, mobile,
      screenOrientation: { type: angle ? 'landscapePrimary' : 'portraitPrimary', angle },
    });
    await this.send('Emulation.setTouchEmulationEnabled', { enabled: mobile, maxTouchPoints: mobile ? 5 : 1 });
  }

  // A finger from (x0, y0) to (x1, y1) over `ms` milliseconds (CSS pixels); a tap where both are the same.
  async touch(x0, y0, x1 = x0, y1 = y0, ms = 60) {
    const steps = x0 === x1 && y0 === y1 ? 0 : 6;
    await this.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: x0, y: y0 }] });
    for (let i = 1; i <= steps; ++i) {
      await sleep(ms / steps);
      await this.send('Input.dispatchTouchEvent', {
        type: 'touchMove', touchPoints: [{ x: x0 + ((x1 - x0) * i) / steps, y: y0 + ((y1 - y0) * i) / steps }],
      });
    }
    if (!steps) await sleep(ms);
    await this.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  }

  // What the screen shows, as device pixels: { width, height, rgb }.
  async screenshot() {
    const { data } = await this.send('Page.captureScreenshot', { format: 'png' });
    return decodePng(Buffer.from(data, 'base64'));
  }

  async click(x, y, clickCount = 1) {
    for (const type of ['mousePressed', 'mouseReleased'])
      await this.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount });
  }

  async bringToFront() {
    await this.browser.send('Target.activateTarget', { targetId: this.targetId });
  }

  async close() {
    await this.browser.send('Target.closeTarget', { targetId: this.targetId }).catch(() => {});
  }
}

// Asks `fn` (here, not in the page) until it gives a truthy value or `timeout` ms have passed; the last value
// it gave. For what a check looks at itself, such as the screen against lumetra-capture's: it says why on
// its own when the time runs out.
export async function poll(fn, { timeout = 10000, interval = 50 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await fn();
    if (value || Date.now() > end) return value;
    await sleep(interval);
  }
}

// A key held, a finger moving: how long input lasts. Nothing waits on this for what a page does.
export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
