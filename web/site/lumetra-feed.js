// Owns the sound's feed: the AudioContext, made while the page loads and let play at the first gesture, as
// browsers require; the worklet it plays through (lumetra-audio.js), which makes the music itself with the
// sound program the page compiled (lumetra-sound.wasm) and holds the site's one decoder; and the messages on
// the worklet's port. The page opens and closes the program's mix there ('open' with the rate, 'close'),
// forwards each change the program makes to it ('change': the kind, a handle, a value), holds it for the
// listener's pause ('hold'), asks it whether a module file loads ('decode', for the program, which waits for
// the answer) and hands it a module that was still on its way when the program loaded it ('arrive'). Nothing
// is queued for a worklet that is not there: without one the program has no sound to open.
import { SAMPLE_RATE, SOUND_ANSWER_MS, SOUND_START_MS } from './lumetra-constants.js';
import { askForPlayback, soundTakenAway, watchSound } from './lumetra-session.js';

// One context and one worklet node for the page, kept for every run. `ready`: a promise of true once the node
// is made, false when it cannot be; `broken`: why the sound program cannot play, for good; `noOutput`: why
// the last run could not open its sound (no context, or one that does not play); `open` while a run's
// sound is.
const audio = { context: null, node: null, ready: null, broken: null, noOutput: null, open: false };
const failureListeners = [];
let soundProgram = null; // a promise of the compiled lumetra-sound.wasm
let warmUpFile = null;
const questions = new Map(); // id -> resolve, for 'decode'
let nextQuestion = 1;
// The program's modules whose files were on their way when it loaded them: handle -> { name, played }.
const awaited = new Map();
const awaitListeners = [];

export const audioContext = () => audio.context;
// The node whose output is what the page plays.
export const audioOutput = () => audio.node;
// Why the last run could not open its sound, in plain words, or null.
export const soundOutputFailure = () => audio.noOutput;

// Called once, with why in plain words, when the sound program cannot play: it could not be fetched or
// compiled, the worklet could not be made, or it stopped.
export function onSoundFailure(listener) {
  failureListeners.push(listener);
}

// Called with the name of the module the playing title waits for, or null once none does.
export function onAwaiting(listener) {
  awaitListeners.push(listener);
}

function awaiting() {
  const played = [...awaited.values()].find((module) => module.played);
  for (const listener of awaitListeners) listener(played ? played.name : null);
}

function fail(why) {
  audio.node = null;
  for (const resolve of questions.values()) resolve(false);
  questions.clear();
  if (!audio.broken) {
    audio.broken = why;
    console.error(`lumetra: no sound: ${why}`);
    for (const listener of failureListeners) listener(why);
  }
  return false;
}

// The sound program, compiled (a promise, which fails with the reason in plain words).
export function useSoundProgram(compiled) {
  soundProgram = compiled;
}

// The context and the worklet, made as soon as the page knows the browser has what they need (the context
// waits for a gesture to play); again at a gesture, when the first try could not make a context. A promise of
// whether the page has sound.
export function prepareAudio() {
  if (audio.context) return audio.ready;
  try {
    audio.context = new AudioContext({ sampleRate: SAMPLE_RATE, latencyHint: 'interactive' });
  } catch (error) {
    audio.noOutput = `the browser has none: ${error.message}`;
    console.warn(`lumetra: no sound output: ${error.message}`);
    return Promise.resolve(false);
  }
  watchSound(audio.context);
  audio.ready = Promise.all([audio.context.audioWorklet.addModule('lumetra-audio.js'), soundProgram]).then(([, program]) => {
    const node = new AudioWorkletNode(audio.context, 'lumetra-output', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      processorOptions: { program },
    });
    node.connect(audio.context.destination);
    node.port.onmessage = (event) => fromWorklet(event.data);
    node.onprocessorerror = () => fail('the sound program stopped');
    audio.node = node;
    if (warmUpFile) warmUpSoundOn(warmUpFile);
    return true;
  }).catch((error) => fail(error.message));
  return audio.ready;
}

// At a gesture, before anything waits (Safari counts nothing after a wait as the gesture): the context may
// play from now on, as music the device's silent switch leaves on.
export function letAudioPlay() {
  if (!audio.context || audio.context.state === 'closed') return;
  askForPlayback();
  audio.context.resume().catch(() => {});
}

// A module file's bytes for the worklet to warm its decoder up on, once it is there.
export function warmUpSoundOn(bytes) {
  warmUpFile = bytes;
  if (!audio.node) return;
  const copy = bytes.slice();
  audio.node.port.postMessage({ type: 'warm up', file: copy }, [copy.buffer]);
  warmUpFile = null;
}

// The run whose sound is played from now on, or null: the run has ended, and a mix it left open (a run
// that failed) is closed.
export function feedFrom(run) {
  if (!run && audio.open) closeAudio();
}

// Until `condition()` holds or `ms` have passed; whether it holds.
async function within(ms, condition) {
  for (const end = performance.now() + ms; !condition() && performance.now() < end;) {
    await new Promise((resolve) => { setTimeout(resolve, 20); });
  }
  return condition();
}

// The program opens its sound at `rate`, two seconds after its start: once the worklet is made and the
// context plays (a browser with no sound device keeps it suspended), the latency in milliseconds from the
// mix to the ear; -1 when there is no sound to open. A context that played and that the device has taken away
// since (a lock, a call) is opened all the same: the page asks for a tap to bring it back.
export async function openAudio(rate) {
  if (!audio.context || !(await audio.ready) || !audio.node) return -1;
  if (!(await within(SOUND_START_MS, () => audio.context.state === 'running' || soundTakenAway()))) {
    audio.noOutput = `the browser's sound output stays ${audio.context.state}`;
    console.warn(`lumetra: no sound output: ${audio.noOutput}`);
    return -1;
  }
  audio.noOutput = null;
  audio.open = true;
  awaited.clear();
  audio.node.port.postMessage({ type: 'open', rate });
  // A change is made at the next render quantum, half of one on average, then the browser's own output.
  const quantumMs = 64 * 1000 / audio.context.sampleRate;
  const outputMs = ((audio.context.baseLatency || 0) + (audio.context.outputLatency || 0)) * 1000;
  return Math.round(quantumMs + outputMs);
}

// The listener's pause (`held`) or resume: the worklet ramps the music out and holds the mix exactly where it
// is, or ramps it back in from there.
export function holdAudio(held) {
  if (audio.node) audio.node.port.postMessage({ type: 'hold', held });
}

export function closeAudio() {
  audio.open = false;
  awaited.clear();
  awaiting();
  if (audio.node) audio.node.port.postMessage({ type: 'close' });
}

// MixChange::Kind's order (platform/seam/platform/backend.h).
const CHANGES = ['load', 'start', 'play', 'free', 'freeAll', 'volume', 'await'];

// A change the program made to its mix (MixChange), to be made to the worklet's; `path`: the program's path
// of a module file on its way.
export function changeAudio(kind, handle, value, path) {
  if (!audio.open || !audio.node) return;
  audio.node.port.postMessage({ type: 'change', kind, handle, value });
  const change = CHANGES[kind];
  if (change === 'await') {
    awaited.set(handle, { name: moduleName(path), played: false });
  } else if (change === 'play' && awaited.has(handle)) {
    awaited.get(handle).played = true;
    awaiting();
  } else if (change === 'free' && awaited.delete(handle)) {
    awaiting();
  } else if (change === 'freeAll' && awaited.size) {
    awaited.clear();
    awaiting();
  }
}

// The file name a program's path ("mods\River.mod") names, as mods/index.txt spells names: without regard to
// case, as the program looks files up.
export const moduleName = (path) => path.replace(/\\/g, '/').replace(/^(\.?\/)+/, '').replace(/^mods\//i, '').toLowerCase();

// The program asks whether a module file's bytes load: the worklet's decoder answers, and keeps what it
// decoded for the load that follows. False without a worklet, or when it does not answer in time.
export function moduleLoads(bytes, flags) {
  if (!audio.open || !audio.node) return Promise.resolve(false);
  const id = nextQuestion++;
  audio.node.port.postMessage({ type: 'decode', id, file: bytes, flags }, [bytes.buffer]);
  return new Promise((resolve) => {
    questions.set(id, resolve);
    setTimeout(() => {
      if (!questions.delete(id)) return;
      console.warn('lumetra: the sound program did not answer: the module plays as silence');
      resolve(false);
    }, SOUND_ANSWER_MS);
  });
}

// A module file has come (`name` as mods/index.txt has it): the program's modules that waited for it are
// loaded there, and play if the program plays them.
export function moduleArrived(name, bytes) {
  for (const [handle, module] of awaited) {
    if (module.name !== name.toLowerCase() || !audio.node) continue;
    const copy = bytes.slice();
    audio.node.port.postMessage({ type: 'arrive', handle, file: copy }, [copy.buffer]);
    awaited.delete(handle);
  }
  awaiting();
}

function fromWorklet(message) {
  if (message.type === 'decoded') {
    const resolve = questions.get(message.id);
    questions.delete(message.id);
    if (resolve) resolve(message.loads);
  } else if (message.type === 'arrived' && message.result === 0) {
    console.warn('lumetra: a module that came late is not one that can be played: its title plays silence');
  } else if (message.type === 'failed') {
    fail(`the sound program failed (${message.message})`);
  }
}
