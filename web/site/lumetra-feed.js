// Owns the sound's feed: the AudioContext, made in the start gesture as browsers require, the worklet it
// plays through (lumetra-audio.js), which makes the music itself with the sound program the page compiled
// (lumetra-sound.wasm), and the messages on the worklet's port. The page opens and closes the program's
// mix there ('open' with the rate, 'close') and forwards each change the program makes to it ('change':
// the kind, a handle, a value, a module file's bytes); the worklet speaks only when its sound program fails.
import { SAMPLE_RATE } from './lumetra-constants.js';
import { askForPlayback, watchSound } from './lumetra-session.js';

// One context and one worklet node for the page, kept for every run; `open` while a run's sound is.
const audio = { context: null, node: null, ready: null, open: false, waiting: [] };
// The sound program, compiled once for the page, and a module to warm its decoder up on (useSoundProgram).
let soundProgram = null;
let warmUpFile = null;
let soundProgramGiven = null;
const soundProgramReady = new Promise((resolve) => { soundProgramGiven = resolve; });

export const audioContext = () => audio.context;
// The node whose output is what the page plays.
export const audioOutput = () => audio.node;

// A module file's bytes for the worklet to warm its decoder up on.
export function warmUpSoundOn(bytes) {
  warmUpFile = bytes;
}

// The compiled lumetra-sound.wasm, which every worklet made afterwards runs; null when it could not be had.
export function useSoundProgram(compiled) {
  soundProgram = compiled;
  soundProgramGiven(compiled);
}

function post(message, transfer = []) {
  if (audio.node) audio.node.port.postMessage(message, transfer);
  else audio.waiting.push([message, transfer]);
}

// Made during the gesture, as browsers require; the worklet is loaded once and kept for every run.
export function prepareAudio() {
  if (!audio.context) {
    try {
      audio.context = new AudioContext({ sampleRate: SAMPLE_RATE, latencyHint: 'interactive' });
    } catch (error) {
      console.warn(`lumetra: no sound: ${error.message}`);
      audio.ready = Promise.resolve(false);
      return audio.ready;
    }
    watchSound(audio.context);
    // Ready well before the program opens its sound, two seconds after the gesture.
    audio.ready = Promise.all([audio.context.audioWorklet.addModule('lumetra-audio.js'), soundProgramReady]).then(() => {
      if (!soundProgram) throw new Error('the sound program could not be fetched');
      audio.node = new AudioWorkletNode(audio.context, 'lumetra-output', {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [2],
        processorOptions: { program: soundProgram, warmUp: warmUpFile },
      });
      audio.node.connect(audio.context.destination);
      audio.node.port.onmessage = (event) => fromWorklet(event.data);
      for (const [message, transfer] of audio.waiting) audio.node.port.postMessage(message, transfer);
      audio.waiting = [];
      return true;
    }).catch((error) => {
      console.warn(`lumetra: no sound: ${error.message}`);
      return false;
    });
  }
  askForPlayback();
  audio.context.resume();
  return audio.ready;
}

// The run whose sound is played from now on, or null: the run has ended, and a mix it left open (a run
// that failed) is closed.
export function feedFrom(run) {
  if (!run && audio.open) closeAudio();
}

// The program opens its sound at `rate`: the latency in milliseconds from the mix to the ear, or -1 for none.
export function openAudio(rate) {
  if (!audio.context || audio.context.state === 'closed') return -1;
  audio.open = true;
  post({ type: 'open', rate });
  // A change is made at the next render quantum, half of one on average, then the browser's own output.
  const quantumMs = 64 * 1000 / audio.context.sampleRate;
  const outputMs = ((audio.context.baseLatency || 0) + (audio.context.outputLatency || 0)) * 1000;
  return Math.round(quantumMs + outputMs);
}

export function closeAudio() {
  audio.open = false;
  post({ type: 'close' });
}

// A change the program made to its mix (MixChange), to be made to the worklet's; `file`: a copy of a
// module's bytes for a load, handed over.
export function changeAudio(kind, handle, value, file) {
  if (!audio.open) return;
  post({ type: 'change', kind, handle, value, file }, file ? [file.buffer] : []);
}

function fromWorklet(message) {
  if (message.type === 'failed') console.error(`lumetra: the sound program failed: ${message.message}`);
}
