// Owns driving WebKit for the browser tests: Debian's WebKitGTK MiniBrowser through its WebDriver
// (WebKitWebDriver, plain WebDriver over HTTP on localhost), with pages that evaluate script, take real key
// and pointer input and report their console errors -- the same calls as browser.mjs's Chromium pages, so a
// check runs unchanged in either engine. It needs a display (the tests' own Xvfb) and plays its sound
// through GStreamer into PulseAudio (the tests' own null sink); engines.mjs starts both.
//
// WebDriver has no way to run a script in a document before the document's own, so a page's `init` script
// comes with the site instead: withInit() copies a site with the script first in its page (and the service
// worker's digest of the page made to match), and the tests serve that copy.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import { decodePng } from './png.mjs';
import { poll, sleep } from './browser.mjs';

const DRIVER = process.env.LUMETRA_WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver';
const MINIBROWSER = process.env.LUMETRA_MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

// WebDriver's key values for the keys the tests press, by KeyboardEvent.code.
const KEYS = {
  ArrowDown: '\uE015', ArrowUp: '\uE013', ArrowLeft: '\uE012', ArrowRight: '\uE014', Space: ' ', Escape: '\uE00C',
  Enter: '\uE007', KeyF: 'f', KeyA: 'a', Tab: '\uE004',
};

// The page's console errors and uncaught failures, kept where the tests can read them (WebKitGTK's driver
// hands out no console log).
const CONSOLE = `(() => {
  const errors = [];
  window.lumetraConsoleErrors = errors;
  const error = console.error.bind(console);
  console.error = (...args) => { errors.push(args.map(String).join(' ')); error(...args); };
  window.addEventListener('error', (event) => errors.push(event.message || String(event.error)));
  window.addEventListener('unhandledrejection', (event) => errors.push(String(event.reason)));
})();`;

// A copy of the site in `work` whose page runs `init` before anything of its own.
export function withInit(site, work, init) {
  const copy = path.join(work, 'site-webkit');
  fs.cpSync(site, copy, { recursive: true });
  const page = path.join(copy, 'index.html');
  const original = fs.readFileSync(page, 'utf8');
  const script = `<script>${CONSOLE}\n${init || ''}</script>`.replace(/<\/script>(?=.)/gs, '<\\/script>');
  const html = original.replace('<meta charset="utf-8">', (meta) => `${meta}\n${script}`);
  if (html === original) throw new Error('the page has no <meta charset="utf-8"> to put the init script after');
  fs.writeFileSync(page, html);
  for (const [suffix, compress] of [['.gz', zlib.gzipSync], ['.br', zlib.brotliCompressSync]])
    if (fs.existsSync(page + suffix)) fs.writeFileSync(page + suffix, compress(html));
  const digest = (text) => createHash('sha256').update(text).digest('hex');
  const sw = path.join(copy, 'sw.js');
  if (fs.existsSync(sw)) {
    const worker = fs.readFileSync(sw, 'utf8').replace(`'index.html', '${digest(original)}'`,
                                                        `'index.html', '${digest(html)}'`);
    fs.writeFileSync(sw, worker);
    for (const suffix of ['.gz', '.br']) fs.rmSync(sw + suffix, { force: true });
  }
  return copy;
}

// A free port on localhost, for the driver.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export class WebKit {
  static async launch() {
    const port = await freePort();
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'lumetra-webkit-'));
    const child = spawn(DRIVER, [`--port=${port}`, '--host=127.0.0.1'], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, XDG_DATA_HOME: path.join(profile, 'data'), XDG_CACHE_HOME: path.join(profile, 'cache'),
             XDG_CONFIG_HOME: path.join(profile, 'config') },
    });
    let log = '';
    const keep = (d) => { log = (log + d).slice(-4000); };
    child.stdout.on('data', keep);
    child.stderr.on('data', keep);
    const base = `http://127.0.0.1:${port}`;
    const ready = await poll(async () => {
      if (child.exitCode !== null) return 'ended';
      const answer = await fetch(`${base}/status`).then((r) => r.json(), () => null);
      return answer && answer.value && answer.value.ready;
    }, { timeout: 20000, interval: 100 });
    if (ready !== true) {
      child.kill('SIGKILL');
      throw new Error(`WebKitWebDriver did not start: ${log}`);
    }
    const browser = new WebKit(child, profile, base, () => log);
    const { sessionId } = await browser.command('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] },
          timeouts: { script: 120000, pageLoad: 120000 },
        },
      },
    });
    browser.session = `/session/${sessionId}`;
    return browser;
  }

  constructor(child, profile, base, log) {
    this.child = child;
    this.profile = profile;
    this.base = base;
    this.log = log;
    this.session = null;
    this.current = null;
  }

  // One WebDriver command; its value, or an error with the driver's message.
  async command(method, route, body = undefined) {
    const response = await fetch(`${this.base}${route}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json().catch(() => ({ value: null }));
    if (!response.ok) {
      const { error, message } = answer.value || {};
      throw new Error(`${method} ${route}: ${error || response.status}: ${message || ''}`);
    }
    return answer.value;
  }

  // The session's window, showing `url`: the same page object every time (the tests use the one window
  // the session has). Its init script is the one the site was copied with (withInit).
  async newPage(url) {
    if (!this.current) this.current = new WebKitPage(this);
    if (url) await this.current.goto(url);
    return this.current;
  }

  async close() {
    if (this.session) await this.command('DELETE', this.session).catch(() => {});
    this.child.kill('SIGTERM');
    await new Promise((resolve) => {
      const timer = setTimeout(() => { this.child.kill('SIGKILL'); resolve(); }, 5000);
      if (this.child.exitCode !== null) resolve();
      this.child.once('exit', () => { clearTimeout(timer); resolve(); });
    });
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

export class WebKitPage {
  constructor(browser) {
    this.browser = browser;
  }

  command(method, route, body) {
    return this.browser.command(method, `${this.browser.session}${route}`, body);
  }

  async goto(url) {
    await this.command('POST', '/url', { url });
  }

  // As browser.mjs's Page.evaluate: `fn` run in the page with `args`, a promise it gives awaited.
  async evaluate(fn, ...args) {
    const body = typeof fn === 'function' ? `(${fn})(...arguments[0])` : fn;
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => ${body}).then((value) => done({ value }),
        (error) => done({ error: String(error) + (error && error.stack ? \` at \${error.stack}\` : '') }));`;
    const result = await this.command('POST', '/execute/async', { script, args: [args] });
    if (result && result.error) throw new Error(`in the page: ${result.error}`);
    return result ? result.value : undefined;
  }

  async waitFor(fn, { timeout = 10000, interval = 50, what = 'a condition' } = {}, ...args) {
    const value = await poll(() => this.evaluate(fn, ...args), { timeout, interval });
    if (!value) throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
    return value;
  }

  // Console errors and uncaught failures of the document now shown.
  async consoleErrors() {
    return (await this.evaluate(() => window.lumetraConsoleErrors || [])) || [];
  }

  actions(sources) {
    return this.command('POST', '/actions', { actions: sources });
  }

  async keyDown(code) {
    await this.actions([{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: KEYS[code] }] }]);
  }

  async keyUp(code) {
    await this.actions([{ type: 'key', id: 'keyboard', actions: [{ type: 'keyUp', value: KEYS[code] }] }]);
  }

  async press(code, ms = 80) {
    await this.keyDown(code);
    await sleep(ms);
    await this.keyUp(code);
  }

  // A pointer of `kind` ('mouse', 'touch') pressed and let go at (x, y), CSS pixels of the viewport.
  async pointerTap(x, y, kind = 'mouse', ms = 60) {
    await this.actions([{
      type: 'pointer', id: kind, parameters: { pointerType: kind },
      actions: [
        { type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport', duration: 0 },
        { type: 'pointerDown', button: 0 }, { type: 'pause', duration: ms }, { type: 'pointerUp', button: 0 },
      ],
    }]);
  }

  click(x, y) {
    return this.pointerTap(x, y, 'mouse');
  }

  // What the window shows, as device pixels: { width, height, rgb }.
  async screenshot() {
    return decodePng(Buffer.from(await this.command('GET', '/screenshot'), 'base64'));
  }

  // The window out of sight (minimised: the page becomes hidden) and back.
  async minimize() {
    await this.command('POST', '/window/minimize', {});
  }

  async restore() {
    await this.command('POST', '/window/rect', { width: 960, height: 720 });
  }

  async close() {}
}
