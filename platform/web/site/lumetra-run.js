// Owns the run's life: loading the program and the modules, the prompt for the gesture browsers require
// before sound, starting a fresh run of the program on it, the run's end, and the notices and messages the
// page shows around it. Each run is a new instance of the program compiled once, made ahead of the gesture.
import { feedFrom, prepareAudio } from './lumetra-feed.js';
import { figures } from './lumetra-figures.js';
import { hideScreen, releaseKeys } from './lumetra-screen.js';

const notice = document.getElementById('notice');
const noticeText = document.getElementById('notice-text');
const messageBox = document.getElementById('message');

let phase = 'loading'; // loading, ready, starting, running, ended
let startWanted = false; // a gesture came while loading
let backend = null;    // what the program calls in the page (Module.page), handed to every run
let compiled = null;   // the program's WebAssembly.Module, compiled once for every run
let mods = [];         // [name, bytes] from mods/index.txt
let nextProgram = null; // a promise of the next run's module object, made ahead
let lastMessage = null; // the run's last message, which stays up after its end

export const currentPhase = () => phase;
export const waitsForGesture = () => phase === 'ready' || phase === 'ended' || phase === 'loading';
export const isRunning = () => phase === 'running';

function showNotice(text) {
  noticeText.textContent = text;
  notice.classList.remove('off');
}

export function hideNotice() {
  notice.classList.add('off');
}

// A message box of the program's, in the page and the console.
export function showMessage(caption, text) {
  lastMessage = { caption, text };
  console.error(`${caption} ${text}`);
  document.getElementById('message-caption').textContent = caption;
  document.getElementById('message-text').textContent = text;
  messageBox.classList.add('on');
}

// The run has ended with `code` (its own exit, or a failure): the page offers another.
export function finish(code) {
  if (phase !== 'running' && phase !== 'starting') return;
  phase = 'ended';
  figures.exitCode = code;
  feedFrom(null);
  releaseKeys();
  hideScreen();
  if (!lastMessage) messageBox.classList.remove('on');
  showNotice('lumetra has ended. Press any key or click to start again.');
  nextProgram = makeProgram();
}

function fail(what) {
  console.error(`lumetra: ${what}`);
  if (!lastMessage) showMessage('lumetra stopped:', String(what));
  finish(1);
}

// A fresh program, its modules in its file system, made ahead so that a gesture starts it at once.
async function makeProgram() {
  const program = await createLumetra({
    page: backend,
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    onAbort: (what) => fail(what),
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(compiled, imports).then((instance) => done(instance, compiled));
      return {};
    },
  });
  program.FS.mkdir('/mods');
  for (const [name, bytes] of mods) program.FS.writeFile(`/mods/${name}`, bytes);
  // The decoder is warmed up on one of them while the program sleeps through its first two seconds.
  if (mods.length) program.ccall('lumetra_audio_warm_up_later', null, ['string'], [`/mods/${mods[0][0]}`]);
  return program;
}

// A key or a click at `gestureTime` (performance.now() milliseconds) while no run has the page.
export async function start(gestureTime) {
  if (phase === 'loading') {
    startWanted = true;
    figures.gestureAt = gestureTime;
    prepareAudio();
    return;
  }
  if (phase !== 'ready' && phase !== 'ended') return;
  phase = 'starting';
  figures.gestureAt = gestureTime;
  figures.frames = 0;
  lastMessage = null;
  messageBox.classList.remove('on');
  showNotice('Starting…');
  try {
    const program = await nextProgram;
    nextProgram = null;
    feedFrom(program);
    phase = 'running';
    program.callMain([]);
  } catch (error) {
    fail(error && error.message ? error.message : error);
  }
  // Still within the gesture, as browsers require; the program opens its sound only after its two seconds
  // of black, when the worklet is long ready. (A browser's first AudioContext can take a good part of a
  // second to make; the program has already started meanwhile.)
  prepareAudio();
}

// Loads the program and the modules, then asks for the gesture; `page` is what each run's program calls.
export async function load(page) {
  backend = page;
  try {
    const wasm = fetch('lumetra.wasm');
    compiled = await WebAssembly.compileStreaming(wasm).catch(async () =>
      WebAssembly.compile(await (await fetch('lumetra.wasm')).arrayBuffer()));
    const index = await fetch('mods/index.txt');
    const names = index.ok ? (await index.text()).split('\n').map((n) => n.trim()).filter(Boolean) : [];
    mods = (await Promise.all(names.map(async (name) => {
      const response = await fetch(`mods/${encodeURIComponent(name)}`);
      if (!response.ok) {
        console.warn(`lumetra: mods/${name} is missing from the site`);
        return null;
      }
      return [name, new Uint8Array(await response.arrayBuffer())];
    }))).filter(Boolean);
  } catch (error) {
    phase = 'ended';
    showMessage('lumetra could not load:', error.message);
    showNotice('Reload the page to try again.');
    return;
  }
  nextProgram = makeProgram();
  phase = 'ready';
  showNotice('Press any key or click to start.');
  if (startWanted) start(figures.gestureAt);
}
