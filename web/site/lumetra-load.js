// Owns getting the site to the visitor: what the browser must have for the disk; fetching what the disk needs
// to start with music -- the sound program and the program, each compiled as it arrives, and the first
// module -- before anything else, with the bytes on the wire counted for the progress bar; then the other
// modules; each module's bytes handed to whoever asked for them; and the service worker that keeps the site
// for offline visits and brings in a new version once no tab plays.
import { PACKED, SIZES } from './lumetra-files.js';

// What this browser lacks for the disk, in plain words, with what to do; null when it has everything.
export function missingFeature() {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    return { what: 'This browser cannot run lumetra: it has no WebAssembly, or it is turned off.',
             help: 'Turn WebAssembly on in the browser\'s settings, or open the page in a current browser.' };
  }
  if (!window.isSecureContext) {
    return { what: 'lumetra cannot play sound on a page served like this.',
             help: 'Browsers give sound only to pages from https:// addresses, or from this computer itself ' +
                   '(http://localhost). Open lumetra from an https:// address.' };
  }
  if (typeof AudioContext !== 'function') {
    return { what: 'This browser cannot play lumetra\'s sound: it has no Web Audio.',
             help: 'Open the page in a current browser.' };
  }
  if (typeof AudioWorkletNode !== 'function') {
    return { what: 'This browser cannot play lumetra\'s sound: it has no AudioWorklet.',
             help: 'Open the page in a current browser.' };
  }
  return null;
}

// A fetch that failed, in plain words: a network error gives the browser's own (often "Failed to fetch").
// `answered`: the server answered, without the file (a site without it).
class NotFetched extends Error {
  constructor(message, answered = false) {
    super(message);
    this.answered = answered;
  }
}

async function get(path, options = {}) {
  let response;
  try {
    response = await fetch(path, options);
  } catch {
    throw new NotFetched(`${path} could not be fetched: the connection failed, or something in the browser ` +
                         'blocked it');
  }
  if (!response.ok) throw new NotFetched(`${path}: ${response.status} ${response.statusText}`, true);
  return response;
}

// ---- progress: the bytes on the wire of what the disk needs to start ----

// For each file counted: its size on the wire (the copy the server sends: brotli, gzip or the file itself,
// known from the response, guessed before it) and the share of it arrived.
const progress = { files: new Map(), listeners: [] };

export function onProgress(listener) {
  progress.listeners.push(listener);
}

function report() {
  let received = 0;
  let expected = 0;
  for (const file of progress.files.values()) {
    received += file.wire * Math.min(1, file.got / file.size);
    expected += file.wire;
  }
  for (const listener of progress.listeners) listener(received, expected);
}

// The size of `path` as sent with `encoding` ('br', 'gzip', or none: the file itself).
const wireSize = (path, encoding) => (PACKED[path] && PACKED[path][encoding]) || SIZES[path] || 0;

function expect(path) {
  // Before its response says, the smallest copy the site has: what a browser of today is sent.
  const packed = PACKED[path] ? Math.min(...Object.values(PACKED[path])) : 0;
  progress.files.set(path, { size: SIZES[path] || 1, wire: packed || SIZES[path] || 0, got: 0 });
  report();
}

function sent(path, response) {
  const file = progress.files.get(path);
  if (!file) return;
  const length = Number(response.headers.get('Content-Length'));
  const encoding = response.headers.get('Content-Encoding');
  file.wire = encoding && length ? length : wireSize(path, encoding);
  report();
}

function counted(path, bytes) {
  const file = progress.files.get(path);
  if (!file) return;
  file.got += bytes;
  report();
}

// A response whose body counts its bytes as they come (a body gives the file's own bytes however it was
// sent; each is weighed by how the file was sent).
function counting(path, response) {
  sent(path, response);
  const reader = response.body.getReader();
  const body = new ReadableStream({
    async pull(controller) {
      const { done, value } = await reader.read();
      if (done) {
        controller.close();
      } else {
        counted(path, value.byteLength);
        controller.enqueue(value);
      }
    },
    cancel: (reason) => reader.cancel(reason),
  });
  return new Response(body, { status: response.status, headers: response.headers });
}

// ---- the programs ----

// The program, compiled as its bytes arrive (fetched since index.html asked for it), once its JavaScript
// half is in too.
export async function fetchProgram() {
  expect('lumetra.js');
  const glue = loadGlue();
  const compiled = await fetchWasm('lumetra.wasm');
  await glue;
  return compiled;
}

// The sound program the worklet runs (its glue the worklet imports itself), compiled as its bytes arrive.
// A file that is there but is no program (empty, damaged) is told in the same plain words as a missing one.
export async function fetchSoundProgram() {
  try {
    return await fetchWasm('lumetra-sound.wasm');
  } catch (error) {
    if (error instanceof NotFetched) throw error;
    throw new Error(`lumetra-sound.wasm is not a program this browser can run (${error.message})`);
  }
}

async function fetchWasm(file) {
  expect(file);
  const response = await get(file);
  if (WebAssembly.compileStreaming && response.headers.get('Content-Type') === 'application/wasm') {
    return WebAssembly.compileStreaming(counting(file, response));
  }
  // A host that sends it under another type: compiled once it is all here.
  return WebAssembly.compile(await counting(file, response).arrayBuffer());
}

// The JavaScript half of the program, which index.html loads without waiting for it; index.html's first
// script notes its load or its failure, which may well come before this module runs.
function loadGlue() {
  const early = window.lumetraEarly;
  return new Promise((resolve, reject) => {
    const arrived = () => {
      counted('lumetra.js', SIZES['lumetra.js'] || 0);
      resolve();
    };
    const failed = () => reject(new NotFetched('lumetra.js could not be fetched'));
    if (typeof createLumetra === 'function') arrived();
    else if (early && early.program === 'failed') failed();
    else {
      const script = document.getElementById('lumetra-program');
      script.addEventListener('load', arrived);
      script.addEventListener('error', failed);
    }
  });
}

// ---- the modules ----

// The modules named in mods/index.txt, each handed to `arrived(name, bytes)` as it comes, and `missing(name)`
// for those that could not be fetched (each also named in the console), which the program will find
// missing as it would a file missing from its folder. `names` is settled with the index's names. The first,
// which plays first, is fetched at once, beside the programs, and counted in the progress bar: `first` is
// settled once it is here, or the server has said it has no such file (the program then finds it missing,
// and says so as it would on the desktop); a module that could not be fetched at all (the connection, or
// something in the browser blocking it) fails the promise. The rest wait
// for `after` (what the disk needs to start: they would only share the line with it), then come a few at a
// time in the index's order, the jukebox's, while the disk may already run: `all` is settled once every one
// is here or known missing.
export function fetchModules(arrived, missing, after) {
  const names = get('mods/index.txt').then(async (response) =>
    (await response.text()).split('\n').map((name) => name.trim()).filter(Boolean));
  const fetchOne = async (name, first) => {
    const path = `mods/${name}`;
    try {
      const response = await get(`mods/${encodeURIComponent(name)}`, first ? { priority: 'high' } : {});
      arrived(name, new Uint8Array(await (first ? counting(path, response) : response).arrayBuffer()));
      return true;
    } catch (error) {
      const why = error instanceof NotFetched ? error.message : `${path}: ${error.message}`;
      console.warn(`lumetra: ${why}; it plays as silence`);
      missing(name);
      if (first && !error.answered) throw new NotFetched(why);
      return false;
    }
  };
  const first = names.then(async (list) => {
    if (!list.length) return;
    expect(`mods/${list[0]}`);
    await fetchOne(list[0], true);
  });
  const all = Promise.all([names, first.catch(() => {}), after]).then(async ([list, , go]) => {
    if (!go) return;
    const rest = list.slice(1);
    const next = async () => {
      while (rest.length) await fetchOne(rest.shift(), false);
    };
    await Promise.all([next(), next(), next()]);
  });
  return { names, first, all };
}

// ---- offline ----

// The lock each tab holds while one of its runs plays, so that the others can tell; and how a tab tells the
// others that its run has ended (a new version may be waiting for it).
const PLAYING = 'lumetra-playing';
const channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel('lumetra') : null;
const offline = { waiting: null, hadController: false, idle: () => false, releasePlaying: null };

// Whether a run plays in any tab of the site; true where the browser cannot tell (then no new version is
// asked to take over early: it takes over by itself once every tab of the old one has gone).
async function anyTabPlays() {
  if (!navigator.locks || !navigator.locks.query) return true;
  const { held } = await navigator.locks.query();
  return held.some((lock) => lock.name === PLAYING);
}

// A new version waiting takes over if this tab has no run and no tab's run plays.
async function takeOver() {
  if (offline.waiting && offline.hadController && offline.idle() && !(await anyTabPlays())) {
    offline.waiting.postMessage('take over');
  }
}

// This tab's run plays (true) or has ended (false): held as a lock the other tabs see, and said to them once
// it is let go.
export function notePlaying(playing) {
  if (!navigator.locks) return;
  if (playing && !offline.releasePlaying) {
    const held = new Promise((resolve) => { offline.releasePlaying = resolve; });
    navigator.locks.request(PLAYING, { mode: 'shared' }, () => held).then(() => {
      if (channel) channel.postMessage('a run ended');
      takeOver();
    }, () => {});
  } else if (!playing && offline.releasePlaying) {
    offline.releasePlaying();
    offline.releasePlaying = null;
  }
}

// Keeps the site for offline visits (sw.js, written by the build with every file's digest). A new version
// takes over once no run plays in any tab of the site, and each tab without a run reloads into it; a tab
// whose run plays keeps it (it has all it needs), and has the new version at its next visit. `idle()`: no
// run plays in this tab. `failed(why)`: the site could not be kept for offline visits, in plain words.
export function keepOffline(idle, failed) {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  const workers = navigator.serviceWorker;
  offline.idle = idle;
  offline.hadController = Boolean(workers.controller);
  workers.addEventListener('controllerchange', () => {
    if (offline.hadController && idle()) location.reload();
  });
  workers.addEventListener('message', (event) => {
    if (event.data && event.data.type === 'not kept') failed(event.data.why);
  });
  workers.startMessages();
  if (channel) channel.addEventListener('message', takeOver);
  workers.register('sw.js').then((registration) => {
    const installed = (worker) => {
      offline.waiting = worker;
      takeOver();
    };
    if (registration.waiting) installed(registration.waiting);
    registration.addEventListener('updatefound', () => {
      const worker = registration.installing;
      worker.addEventListener('statechange', () => {
        if (worker.state === 'installed') installed(worker);
      });
    });
  }).catch((error) => failed(`the browser would not keep it (${error.message})`));
}
