// Owns the sound's feed: the AudioContext, made in the start gesture as browsers require, the worklet it
// plays through (lumetra-audio.js), and the messages on the worklet's port. The worklet asks for blocks
// ('want', frames) and reports what it played ('report'); the page answers every ask with that many frames
// rendered from the running program's mix, or with none while nothing plays ('samples'), may push blocks
// unasked (a 'samples' marked pushed), opens and closes the flow ('open', 'close') and sets the queue's
// length ('queue', target and max frames).
import { CHUNK_FRAMES, HIDDEN_QUEUE_FRAMES, SAMPLE_RATE, SEEN_QUEUE_FRAMES, SEEN_QUEUE_LIMIT } from './lumetra-constants.js';
import { figures, keep } from './lumetra-figures.js';

// One context and one worklet node for the page, kept for every run; `open` while the program's sound is.
const audio = { context: null, node: null, ready: null, open: false };
let program = null; // the running program's module object, whose mix is rendered

export const audioContext = () => audio.context;
// The node whose output is what the page plays.
export const audioOutput = () => audio.node;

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
    // Ready well before the program opens its sound, two seconds after the gesture.
    audio.ready = audio.context.audioWorklet.addModule('lumetra-audio.js').then(() => {
      audio.node = new AudioWorkletNode(audio.context, 'lumetra-output', {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [2],
        processorOptions: { chunkFrames: CHUNK_FRAMES, targetFrames: SEEN_QUEUE_FRAMES, maxFrames: SEEN_QUEUE_LIMIT },
      });
      audio.node.connect(audio.context.destination);
      audio.node.port.onmessage = (event) => fromWorklet(event.data);
      if (audio.open) audio.node.port.postMessage({ type: 'open' });
      return true;
    }).catch((error) => {
      console.warn(`lumetra: no sound: ${error.message}`);
      return false;
    });
  }
  audio.context.resume();
  return audio.ready;
}

// The program whose mix is fed from now on, or null: nothing is rendered, and what is asked for is refused.
export function feedFrom(run) {
  program = run;
  if (!run) audio.open = false;
}

// The program opens its sound: the latency in milliseconds from a rendered block to the ear, or -1 for none.
export function openAudio() {
  if (!audio.context || audio.context.state === 'closed') return -1;
  audio.open = true;
  if (audio.node) audio.node.port.postMessage({ type: 'open' });
  // From a block's rendering to the ear: the worklet's queue, then the browser's own output.
  const queueMs = (SEEN_QUEUE_FRAMES - CHUNK_FRAMES / 2) * 1000 / audio.context.sampleRate;
  const outputMs = ((audio.context.baseLatency || 0) + (audio.context.outputLatency || 0)) * 1000;
  return Math.round(queueMs + outputMs);
}

export function closeAudio() {
  audio.open = false;
  if (audio.node) audio.node.port.postMessage({ type: 'close' });
}

// Renders `frames` from the program's mix and sends them to the worklet; `pushed` when it did not ask.
function sendSamples(frames, pushed) {
  let data = null;
  if (audio.open && program) {
    const began = performance.now();
    const pointer = program._lumetra_audio_render(frames);
    if (pointer) {
      const pcm = new Int16Array(program.HEAP16.buffer, pointer, frames * 2);
      data = new Float32Array(pcm.length);
      for (let i = 0; i < pcm.length; ++i) data[i] = pcm[i] / 32768;
    }
    keep(figures.audioMs, performance.now() - began);
  }
  if (data || !pushed) audio.node.port.postMessage({ type: 'samples', frames, data, pushed }, data ? [data.buffer] : []);
}

function fromWorklet(message) {
  if (message.type === 'want') sendSamples(message.frames, false);
  else if (message.type === 'report') figures.worklet = message;
}

// Hidden, the page's thread may be held up at once (browsers lower its priority), so the longer queue is
// filled here and now rather than on the worklet's next requests.
document.addEventListener('visibilitychange', () => {
  if (!audio.node) return;
  if (document.hidden) {
    audio.node.port.postMessage({ type: 'queue', target: HIDDEN_QUEUE_FRAMES, max: HIDDEN_QUEUE_FRAMES });
    const short = HIDDEN_QUEUE_FRAMES - (figures.worklet.queuedFrames || 0) - SEEN_QUEUE_LIMIT;
    for (let frames = 0; frames < short; frames += CHUNK_FRAMES) sendSamples(CHUNK_FRAMES, true);
  } else {
    audio.node.port.postMessage({ type: 'queue', target: SEEN_QUEUE_FRAMES, max: SEEN_QUEUE_LIMIT });
  }
});
