// Owns the sound's last step in the browser: an AudioWorklet processor that makes the music itself, on the
// browser's audio thread. It runs the sound program (lumetra-sound.js and .wasm: the desktop's mix and the
// site's one decoder), given to it compiled by the page, and renders every block the browser asks for
// straight from the mix. The program's sound calls come as messages on the port ('open', 'change', 'close'),
// the listener's pause and resume as 'hold', and take effect at the next block, so nothing the page's thread
// does, or fails to do in time, is ever heard: not the program's loop, a hidden tab, a busy machine or a
// restart. It answers the page's questions ('decode': whether a module file loads; 'arrive': a module that
// was on its way, loaded) and otherwise says nothing unless the sound program fails: a hidden tab that plays
// is never woken by it.
import { MIX_RAMP_MS, MODULE_LOAD_FLAGS } from './lumetra-numbers.js';
import createLumetraSound from './lumetra-sound.js';

// The decoder seeds its random numbers (which our settings never use: no dither) from the clock and the
// system's entropy, and a worklet has neither performance.now() nor crypto.
if (typeof globalThis.performance === 'undefined') globalThis.performance = { now: () => Date.now() };
if (typeof globalThis.crypto === 'undefined') {
  globalThis.crypto = {
    getRandomValues(array) {
      for (let i = 0; i < array.length; ++i) array[i] = Math.floor(Math.random() * 256);
      return array;
    },
  };
}

// MixChange::Kind's order (platform/seam/platform/backend.h).
const CHANGES = ['load', 'start', 'play', 'free', 'freeAll', 'volume', 'await'];
// After 'close', the mix plays on this long, so the ramps it holds are heard out.
const CLOSE_FRAMES = 512;
// A pause and a resume ramp the music out and in over as long as the mix's own ramps.
const HOLD_RAMP_FRAMES = Math.max(1, Math.round((sampleRate * MIX_RAMP_MS) / 1000));

// A module file's bytes into the sound program's memory, for the call that reads them. (The memory may grow
// to make room, so the heap is looked at only after.)
function write(sound, file) {
  const at = sound._lumetra_sound_file(file.length);
  sound.HEAPU8.set(file, at);
}

// A fresh instance's first module costs the engine's compilers and the decoder's tables the better part of
// a second, which here would stall the audio thread just as the music starts. The page hands over the first
// module as soon as it has it, long before the program opens its sound, and a quarter of a second of it is
// rendered and thrown away.
function warmUp(sound, file) {
  sound._lumetra_sound_open(sampleRate);
  write(sound, file);
  if (sound._lumetra_sound_decode(MODULE_LOAD_FLAGS)) {
    sound._lumetra_sound_load(1);
    sound._lumetra_sound_start();
    sound._lumetra_sound_play(1);
    for (let frames = 0; frames < sampleRate / 4; frames += 128) sound._lumetra_sound_render(128);
  }
  sound._lumetra_sound_close();
}

class LumetraOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.sound = null;    // the sound program's module object, once instantiated
    this.waiting = [];    // messages that came before it
    this.open = false;    // the program's sound is open
    this.started = false; // and its mix started: music is wanted
    this.closeAt = -1;    // the context frame at which a closed mix goes
    // The listener's pause ('hold'): the music ramps out and the mix is then not rendered at all, so it
    // stays exactly where it was, and ramps in from there on resuming. `level`: where the ramp is, from 0
    // (silent) to HOLD_RAMP_FRAMES (full). A run that ends paused stays silent to its end: what its mix
    // still holds (the notes its fade never rendered) is not heard after; the next run starts unpaused.
    this.paused = false;
    this.level = HOLD_RAMP_FRAMES;
    this.port.onmessage = (event) => this.receive(event.data);
    const compiled = options.processorOptions.program;
    const failed = (error) => {
      this.waiting = [];
      this.port.postMessage({ type: 'failed', message: String(error) });
    };
    createLumetraSound({
      locateFile: (file) => file, // (a worklet has no URL; nothing is fetched)
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(compiled, imports).then((instance) => done(instance, compiled), failed);
        return {};
      },
    }).then((sound) => {
      this.sound = sound;
      for (const message of this.waiting) this.act(message);
      this.waiting = [];
    }).catch(failed);
  }

  receive(message) {
    if (message.type === 'open') {
      this.open = true;
      this.started = false;
      this.paused = false;
      this.level = HOLD_RAMP_FRAMES;
    } else if (message.type === 'close') {
      this.open = false;
    } else if (message.type === 'hold') {
      if (this.open) this.paused = message.held;
      return;
    } else if (message.type === 'change' && CHANGES[message.kind] === 'start') {
      this.started = true;
    }
    if (this.sound) this.act(message);
    else this.waiting.push(message);
  }

  act(message) {
    const sound = this.sound;
    switch (message.type) {
      case 'warm up':
        if (!this.open) warmUp(sound, message.file);
        break;
      case 'open':
        sound._lumetra_sound_open(message.rate);
        this.closeAt = -1;
        break;
      case 'close':
        this.closeAt = currentFrame + CLOSE_FRAMES;
        break;
      case 'decode':
        write(sound, message.file);
        this.port.postMessage({ type: 'decoded', id: message.id, loads: sound._lumetra_sound_decode(message.flags) === 1 });
        break;
      case 'arrive':
        write(sound, message.file);
        this.port.postMessage({ type: 'arrived', handle: message.handle, result: sound._lumetra_sound_arrive(message.handle) });
        break;
      case 'change':
        this.change(message);
        break;
      default:
        break;
    }
  }

  change({ kind, handle, value }) {
    const sound = this.sound;
    switch (CHANGES[kind]) {
      case 'load': sound._lumetra_sound_load(handle); break;
      case 'start': sound._lumetra_sound_start(); break;
      case 'play': sound._lumetra_sound_play(handle); break;
      case 'free': sound._lumetra_sound_free(handle); break;
      case 'freeAll': sound._lumetra_sound_free_all(); break;
      case 'volume': sound._lumetra_sound_volume(value); break;
      case 'await': sound._lumetra_sound_await(handle, value); break;
      default: break;
    }
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    const frames = left.length;
    const sound = this.sound;
    // Paused, only the frames the ramp down still needs are taken from the mix: not one more is played
    // unheard, so a resume takes up the music where it was left.
    const wanted = this.paused ? Math.min(frames, this.level) : frames;
    const at = sound && wanted > 0 ? sound._lumetra_sound_render(wanted) >> 2 : 0;
    if (!at) {
      left.fill(0);
      right.fill(0);
    } else {
      const heap = sound.HEAPF32;
      left.set(heap.subarray(at, at + wanted));
      right.set(heap.subarray(at + wanted, at + 2 * wanted));
      left.fill(0, wanted);
      right.fill(0, wanted);
      if (this.paused || this.level < HOLD_RAMP_FRAMES) this.ramp(left, right, wanted);
    }
    if (sound && this.closeAt >= 0 && currentFrame + frames >= this.closeAt) {
      sound._lumetra_sound_close();
      this.closeAt = -1;
    }
    return true;
  }

  // The first `frames` ramped, frame by frame, down while paused and up after, as the mix ramps a module
  // in: neither is a click.
  ramp(left, right, frames) {
    for (let i = 0; i < frames; ++i) {
      if (this.paused) --this.level;
      else if (this.level < HOLD_RAMP_FRAMES) ++this.level;
      else break;
      const gain = (this.paused ? this.level + 1 : this.level) / (HOLD_RAMP_FRAMES + 1);
      left[i] *= gain;
      if (right !== left) right[i] *= gain;
    }
  }
}

registerProcessor('lumetra-output', LumetraOutput);
