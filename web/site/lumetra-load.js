// Owns getting the site to the visitor: what the browser must have for the disk, fetching the program
// (compiled while it arrives) and beside it the first module, the bytes counted for the progress bar, then
// the other modules, each module's bytes handed to whoever asked for them; and the service worker that
// keeps the site for offline visits and brings in a new version.
import { SIZES } from './lumetra-files.js';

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

// Bytes arrived of all there is to fetch, for the progress bar.
const progress = { received: 0, expected: 0, listeners: [] };

export function onProgress(listener) {
  progress.listeners.push(listener);
}

function counted(bytes) {
  progress.received += bytes;
  for (const listener of progress.listeners) listener(progress.received, Math.max(progress.expected, progress.received));
}

// A response whose body counts its bytes as they come (the sizes the build wrote down are the unpacked ones,
// which is what a body gives however it was sent).
function counting(response) {
  const reader = response.body.getReader();
  const body = new ReadableStream({
    async pull(controller) {
      const { done, value } = await reader.read();
      if (done) {
        controller.close();
      } else {
        counted(value.byteLength);
        controller.enqueue(value);
      }
    },
    cancel: (reason) => reader.cancel(reason),
  });
  return new Response(body, { status: response.status, headers: response.headers });
}

function expect(path) {
  progress.expected += SIZES[path] || 0;
}

// The program, compiled as its bytes arrive (fetched since index.html asked for it).
export async function fetchProgram() {
  expect('lumetra.js');
  const glue = loadGlue();
  const compiled = await fetchWasm('lumetra.wasm');
  await glue;
  return compiled;
}

// The sound program the worklet runs (its glue the worklet imports itself), compiled as its bytes arrive.
export function fetchSoundProgram() {
  return fetchWasm('lumetra-sound.wasm');
}

async function fetchWasm(file) {
  expect(file);
  const response = await fetch(file);
  if (!response.ok) throw new Error(`${file}: ${response.status} ${response.statusText}`);
  if (WebAssembly.compileStreaming && response.headers.get('Content-Type') === 'application/wasm') {
    return WebAssembly.compileStreaming(counting(response));
  }
  // A host that sends it under another type: compiled once it is all here.
  return WebAssembly.compile(await counting(response).arrayBuffer());
}

// The JavaScript half of the program (index.html loads it without waiting for it).
function loadGlue() {
  return new Promise((resolve, reject) => {
    const script = document.getElementById('lumetra-program');
    const arrived = () => {
      counted(SIZES['lumetra.js'] || 0);
      resolve();
    };
    if (typeof createLumetra === 'function') arrived();
    script.addEventListener('load', arrived);
    script.addEventListener('error', () => reject(new Error('lumetra.js could not be fetched')));
  });
}

// The modules named in mods/index.txt, each handed to `arrived(name, bytes)` as it comes; `missing` gets the
// names of those that could not be fetched (each also named in the console), which the program will find
// missing as it would a file missing from its folder. The first, which plays first, is fetched beside the
// program and counted in the progress bar: `first` is settled once it is here (or known missing). The rest
// wait for `after` (the program here, so as not to share the line with it), then come a few at a time in
// the index's order, the jukebox's, while the disk may already run: `all` is settled once every one is here
// or known missing.
export function fetchModules(arrived, missing, after) {
  const index = fetch('mods/index.txt').then(async (response) => {
    if (!response.ok) throw new Error(`mods/index.txt: ${response.status} ${response.statusText}`);
    return (await response.text()).split('\n').map((name) => name.trim()).filter(Boolean);
  });
  const fetchOne = async (name, first) => {
    try {
      const response = await fetch(`mods/${encodeURIComponent(name)}`, first ? { priority: 'high' } : {});
      if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
      arrived(name, new Uint8Array(await (first ? counting(response) : response).arrayBuffer()));
    } catch (error) {
      console.warn(`lumetra: mods/${name} could not be fetched (${error.message}); it plays as silence`);
      missing.push(name);
    }
  };
  const first = index.then(async (names) => {
    if (!names.length) return;
    expect(`mods/${names[0]}`);
    await fetchOne(names[0], true);
  });
  const all = Promise.all([index, first, after]).then(async ([names, , go]) => {
    if (!go) return;
    const rest = names.slice(1);
    const next = async () => {
      while (rest.length) await fetchOne(rest.shift(), false);
    };
    await Promise.all([next(), next(), next()]);
  });
  return { first, all };
}

// ---- offline ----

// Keeps the site for offline visits (sw.js, written by the build with every file's digest). A newer version
// found while no run plays takes over at once and the page reloads into it; during a run it waits for the
// next visit. `idle()`: no run plays.
export function keepOffline(idle) {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  const hadController = Boolean(navigator.serviceWorker.controller);
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    if (hadController) location.reload();
  });
  const takeOver = (worker) => {
    if (hadController && idle()) worker.postMessage('take over');
  };
  navigator.serviceWorker.register('sw.js').then((registration) => {
    if (registration.waiting) takeOver(registration.waiting);
    registration.addEventListener('updatefound', () => {
      const worker = registration.installing;
      worker.addEventListener('statechange', () => {
        if (worker.state === 'installed') takeOver(worker);
      });
    });
  }).catch((error) => console.warn(`lumetra: no offline copy: ${error.message}`));
}
