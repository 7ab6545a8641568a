// Owns the run's life: loading the program and the modules, the prompt for the gesture browsers require
// before sound, starting a fresh run of the program on it, the run's end, and the notices and messages the
// page shows around it. Each run is a new instance of the program compiled once, made ahead of the gesture.
import { feedFrom, prepareAudio, useSoundProgram, warmUpSoundOn } from './lumetra-feed.js';
import { watchProgram } from './lumetra-jukebox.js';
import { fetchModules, fetchProgram, fetchSoundProgram, keepOffline, missingFeature, onProgress } from './lumetra-load.js';
import { hideScreen, releaseKeys, touchScreen } from './lumetra-screen.js';

const notice = document.getElementById('notice');
const noticeText = document.getElementById('notice-text');
const noticeHelp = document.getElementById('notice-help');
const messageBox = document.getElementById('message');
const progressBox = document.getElementById('progress');
const progressBar = document.getElementById('progress-bar');

let phase = 'loading'; // loading, ready, starting, running, ended; unable (missing a feature, or not loaded)
let startWanted = false; // a gesture came while loading
let gestureAt = null;  // and when (performance.now() milliseconds)
let backend = null;    // what the program calls in the page (Module.page), handed to every run
let compiled = null;   // the program's WebAssembly.Module, compiled once for every run
let mods = [];         // [name, bytes] from mods/index.txt, as they arrive
const programs = new Set(); // the programs made and not yet ended, which get each module as it arrives
let running = null;     // the program of the run, while there is one
let nextProgram = null; // a promise of the next run's module object, made ahead
let lastMessage = null; // the run's last message, which stays up after its end
let soundReady = null;  // whether the run's sound could start (a promise of true or false)
let missingModules = []; // names in mods/index.txt that could not be fetched

export const currentPhase = () => phase;
export const waitsForGesture = () => phase === 'ready' || phase === 'ended' || phase === 'loading';
// A page that cannot run the disk ('unable') takes no gesture.
export const isRunning = () => phase === 'running';

// `help`: a second line, what to do.
export function showNotice(text, help = '') {
  noticeText.textContent = text;
  noticeHelp.textContent = help;
  notice.classList.remove('off');
  // Shown during a run, it asks for a tap to bring the sound back.
  notice.classList.toggle('taps', waitsForGesture() || isRunning());
}

// The prompt, in the words of the device: a key or a click, or a tap.
export const prompt = (what) => `${touchScreen() ? 'Tap' : 'Press any key or click'} to ${what}.`;

// A note under the prompt for modules that could not be fetched; they play as silence.
function missingNote() {
  const many = missingModules.length > 1;
  return missingModules.length ? `${missingModules.map((name) => `mods/${name}`).join(', ')} could not be fetched: ${
    many ? 'those titles play' : 'that title plays'} silence. Reloading may bring ${many ? 'them' : 'it'}.` : '';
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
  feedFrom(null);
  watchProgram(null);
  programs.delete(running);
  running = null;
  releaseKeys();
  hideScreen();
  if (!lastMessage) messageBox.classList.remove('on');
  showNotice(`lumetra has ended. ${prompt('start again')}`, missingNote());
  nextProgram = makeProgramLater();
  // A run that ended because the sound would not start says so in plain words; another try may find it.
  if (soundReady) {
    soundReady.then((ready) => {
      if (!ready && phase === 'ended') {
        showNotice(`lumetra could not open a sound output. ${prompt('try again')}`,
                   'Check that the device has a sound output that is on and not taken by another program.');
      }
    });
  }
}

// The next program, made from a task of its own: made here, within the ended run's call (its exit), the
// new run's first errors (its file system makes some at start) would keep that call's stack, and through it
// the ended run and all its memory, for as long as the new one lives; and so on from run to run.
function makeProgramLater() {
  return new Promise((resolve) => { setTimeout(resolve, 0); }).then(makeProgram);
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
  programs.add(program);
  return program;
}

// A module fetched: in every program's file system from now on, a running one's too (its file system is
// only JavaScript's, and the program is not in the middle of reading it: it never waits inside a read).
function addModule(name, bytes) {
  if (!mods.length) warmUpSoundOn(bytes);
  mods.push([name, bytes]);
  for (const program of programs) program.FS.writeFile(`/mods/${name}`, bytes);
}

// A key or a click at `gestureTime` (performance.now() milliseconds) while no run has the page.
export async function start(gestureTime) {
  if (phase === 'loading') {
    startWanted = true;
    gestureAt = gestureTime;
    noticeText.textContent = 'Loading… the disk starts when it is ready.';
    prepareAudio();
    return;
  }
  if (phase !== 'ready' && phase !== 'ended') return;
  // Within the gesture, before anything waits, as browsers require (Safari does not count a wait of seconds
  // as part of it); the program opens its sound only after its two seconds of black, when the worklet is long
  // ready.
  soundReady = prepareAudio();
  phase = 'starting';
  lastMessage = null;
  messageBox.classList.remove('on');
  showNotice('Starting…');
  try {
    const program = await nextProgram;
    nextProgram = null;
    feedFrom(program);
    watchProgram(program);
    running = program;
    phase = 'running';
    program.callMain([]);
  } catch (error) {
    fail(error && error.message ? error.message : error);
  }
}

// Loads the program and the modules, all at once, then asks for the gesture; `page` is what each run's
// program calls. A browser without what the disk needs is told so, and nothing is fetched.
export async function load(page) {
  backend = page;
  const missing = missingFeature();
  if (missing) {
    phase = 'unable';
    showNotice(missing.what, missing.help);
    return;
  }
  onProgress((received, expected) => {
    const share = Math.round((100 * received) / expected);
    progressBar.style.width = `${share}%`;
    progressBox.setAttribute('aria-valuenow', String(share));
    if (phase === 'loading') {
      noticeText.textContent = `Loading… ${(received / 1e6).toFixed(1)} of ${(expected / 1e6).toFixed(1)} MB${
        startWanted ? ': the disk starts when it is ready.' : ''}`;
    }
  });
  progressBox.classList.remove('off');
  const program = fetchProgram();
  // The sound program is needed only when a run opens its sound, two seconds after its start: it is fetched
  // after the program, so as not to share the line with it, and the disk is ready without it.
  program.then(fetchSoundProgram).then(useSoundProgram, (error) => {
    console.warn(`lumetra: no sound program: ${error.message}`);
    useSoundProgram(null);
  });
  const modules = fetchModules(addModule, missingModules, program.then(() => true, () => false));
  modules.all.catch(() => {}); // an index that could not be fetched is told below, through `first`
  try {
    [compiled] = await Promise.all([program, modules.first]);
  } catch (error) {
    phase = 'unable';
    progressBox.classList.add('off');
    showMessage('lumetra could not load:', error.message);
    showNotice('Check the connection, then reload the page to try again.');
    return;
  }
  progressBox.classList.add('off');
  nextProgram = makeProgram();
  phase = 'ready';
  showNotice(prompt('start'), missingNote());
  if (startWanted) start(gestureAt);
  // With every module here, the site is kept for offline visits (the service worker then takes the files the
  // browser has just loaded, rather than fetching them again beside the page).
  await modules.all;
  if (phase === 'ready') noticeHelp.textContent = missingNote();
  keepOffline(() => phase !== 'starting' && phase !== 'running');
}
