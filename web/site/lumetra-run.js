// Owns the run's life: loading what the disk needs to start with music, the prompt for the gesture browsers
// require before sound, starting a fresh run of the program on it (or on one remembered from the loading),
// the run's end, and the notices and messages the page shows around it -- in plain words for every way the
// disk can fail to start, to be heard or to be kept. Each run is a new instance of the program compiled once,
// made ahead of the gesture.
import {
  feedFrom, letAudioPlay, moduleArrived, moduleName, onAwaiting, onSoundFailure, prepareAudio, soundOutputFailure,
  useSoundProgram, warmUpSoundOn,
} from './lumetra-feed.js';
import { watchProgram } from './lumetra-jukebox.js';
import {
  fetchModules, fetchProgram, fetchSoundProgram, keepOffline, missingFeature, notePlaying, onProgress,
} from './lumetra-load.js';
import { hideScreen, releaseKeys, touchScreen } from './lumetra-screen.js';
import { useRun } from './lumetra-session.js';

const notice = document.getElementById('notice');
const noticeText = document.getElementById('notice-text');
const noticeHelp = document.getElementById('notice-help');
const messageBox = document.getElementById('message');
const progressBox = document.getElementById('progress');
const progressBar = document.getElementById('progress-bar');
const status = document.getElementById('status');

let phase = 'loading'; // loading, ready, starting, running, ended; unable (missing a feature, or not loaded)
let startWanted = false; // a gesture came while loading
let gestureAt = null;  // and when (performance.now() milliseconds)
let backend = null;    // what the program calls in the page (Module.page), handed to every run
let compiled = null;   // the program's WebAssembly.Module, compiled once for every run
const mods = [];       // [name, bytes] from mods/index.txt, as they arrive
let onItsWay = new Set(); // names in mods/index.txt not yet here, nor known missing
const programs = new Set(); // the programs made and not yet ended, which get each module as it arrives
let running = null;     // the program of the run, while there is one
let nextProgram = null; // a promise of the next run's module object, made ahead
let lastMessage = null; // the run's last message, which stays up after its end
const missingModules = []; // names in mods/index.txt that could not be fetched
let offlineNote = '';   // why the site could not be kept for offline visits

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

// What the page has to say under the prompt: modules that could not be fetched (they play as silence), and
// a site that could not be kept for offline visits.
function notes() {
  const many = missingModules.length > 1;
  const missing = missingModules.length ? `${missingModules.map((name) => `mods/${name}`).join(', ')
  } could not be fetched: ${many ? 'those titles play' : 'that title plays'} silence. Reloading may bring ${
    many ? 'them' : 'it'}.` : '';
  return [missing, offlineNote].filter(Boolean).join(' ');
}

export function hideNotice() {
  notice.classList.add('off');
}

// Sound the device takes away during a run asks for a tap to bring it back (lumetra-session.js).
useRun({ isRunning, ask: () => showNotice(prompt('resume')), answered: hideNotice });

// A message box of the program's, in the page and the console.
export function showMessage(caption, text) {
  lastMessage = { caption, text };
  console.error(`${caption} ${text}`);
  document.getElementById('message-caption').textContent = caption;
  document.getElementById('message-text').textContent = text;
  messageBox.classList.add('on');
}

// The page cannot run the disk: `caption` and `why` in the message, what to do under it.
function unable(caption, why, help) {
  phase = 'unable';
  startWanted = false;
  progressBox.classList.add('off');
  showMessage(caption, why);
  showNotice(help);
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
  status.textContent = '';
  notePlaying(false);
  if (!lastMessage) messageBox.classList.remove('on');
  // A run that could not open its sound ends with the program's own message; the page says what it means, and
  // another try may find it.
  const noOutput = soundOutputFailure();
  if (noOutput && code) {
    showNotice(`lumetra could not open a sound output. ${prompt('try again')}`,
               `Check that the device has a sound output that is on and not taken by another program (${noOutput}).`);
  } else {
    showNotice(`lumetra has ended. ${prompt('start again')}`, notes());
  }
  nextProgram = makeProgramLater();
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
// only JavaScript's, and the program is not in the middle of reading it: it never waits inside a read);
// and to the sound program, for a module the run waits for.
function addModule(name, bytes) {
  if (!mods.length) warmUpSoundOn(bytes);
  mods.push([name, bytes]);
  onItsWay.delete(name);
  for (const program of programs) program.FS.writeFile(`/mods/${name}`, bytes);
  moduleArrived(name, bytes);
}

function moduleMissing(name) {
  missingModules.push(name);
  onItsWay.delete(name);
}

// Whether the program's path of a module file names one still on its way (web_audio.cpp asks, for a file it
// did not find).
export function moduleOnItsWay(path) {
  const name = moduleName(path);
  return [...onItsWay].some((file) => file.toLowerCase() === name);
}

// A key or a click at `gestureTime` (performance.now() milliseconds) while no run has the page.
export async function start(gestureTime) {
  // Within the gesture, before anything waits, as browsers require (Safari does not count a wait of seconds as
  // part of it): a context that could not be made while the page loaded is tried again, and the context may
  // play from now on. The program opens its sound only after its two seconds of black, and waits for it then.
  prepareAudio();
  letAudioPlay();
  if (phase === 'loading') {
    startWanted = true;
    gestureAt = gestureTime;
    noticeText.textContent = 'Loading… the disk starts when it is ready.';
    return;
  }
  if (phase !== 'ready' && phase !== 'ended') return;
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
    notePlaying(true);
    program.callMain([]);
  } catch (error) {
    fail(error && error.message ? error.message : error);
  }
}

// While the run plays a title whose module is still on its way, the page says so.
onAwaiting((name) => {
  status.textContent = name && phase === 'running'
    ? `The music of this title (mods/${name}) is still on its way: it plays as soon as it is here.` : '';
});

// The sound program cannot play: before a run, no start is offered (the program would find no sound);
// during one, the page says so over it.
onSoundFailure((why) => {
  if (phase === 'running' || phase === 'starting') {
    status.textContent = `The sound stopped: ${why}. Reload the page to hear it again.`;
  } else if (phase !== 'unable') {
    unable('lumetra cannot play sound:', `${why}.`, 'Reload the page to try again.');
  }
});

// Loads what the disk needs to start with music -- the sound program, the program, the first module, the
// worklet -- all at once and before anything else, then asks for the gesture; the other modules come after.
// `page` is what each run's program calls. A browser without what the disk needs is told so, and nothing is
// fetched.
export async function load(page) {
  backend = page;
  const missing = missingFeature();
  if (missing) {
    phase = 'unable';
    showNotice(missing.what, missing.help);
    return;
  }
  onProgress((received, expected) => {
    const share = Math.round((100 * received) / Math.max(1, expected));
    progressBar.style.width = `${share}%`;
    progressBox.setAttribute('aria-valuenow', String(share));
    if (phase === 'loading') {
      noticeText.textContent = `Loading… ${(received / 1e6).toFixed(1)} of ${(expected / 1e6).toFixed(1)} MB${
        startWanted ? ': the disk starts when it is ready.' : ''}`;
    }
  });
  progressBox.classList.remove('off');
  const sound = fetchSoundProgram();
  useSoundProgram(sound);
  const withSound = prepareAudio();
  const program = fetchProgram();
  let needed = null;
  const modules = fetchModules(addModule, moduleMissing, new Promise((resolve) => { needed = resolve; }));
  modules.names.then((names) => { onItsWay = new Set(names); }, () => {});
  modules.all.catch(() => {}); // an index that could not be fetched is told below
  // (Told below, unless the sound program's failure is told first.)
  program.catch(() => {});
  modules.first.catch(() => {});
  try {
    await sound;
  } catch (error) {
    needed(false);
    if (phase !== 'unable') unable('lumetra cannot play sound:', `${error.message}.`, 'Reload the page to try again.');
    return;
  }
  try {
    [compiled] = await Promise.all([program, modules.first]);
  } catch (error) {
    needed(false);
    unable('lumetra could not load:', error.message, 'Check the connection, then reload the page to try again.');
    return;
  }
  // A context the browser would not make now is tried again at the gesture; a worklet that failed is said.
  await withSound;
  needed(true);
  if (phase === 'unable') return;
  progressBox.classList.add('off');
  nextProgram = makeProgram();
  phase = 'ready';
  showNotice(prompt('start'), notes());
  if (startWanted) start(gestureAt);
  // With every module here, the site is kept for offline visits (the service worker then takes the files the
  // browser has just loaded, rather than fetching them again beside the page).
  await modules.all;
  if (phase === 'ready') noticeHelp.textContent = notes();
  keepOffline(() => phase !== 'starting' && phase !== 'running', (why) => {
    offlineNote = `This visit could not be kept for offline use: ${why}.`;
    console.warn(`lumetra: ${offlineNote}`);
    if (phase === 'ready' || phase === 'ended') noticeHelp.textContent = notes();
  });
}
