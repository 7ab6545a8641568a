// Owns the peer page's worklet: the module played by libopenmpt (peer-sound.js and .wasm, given compiled by
// the page) on the audio thread, every render quantum straight from the decoder.
import createPeerSound from './peer-sound.js';

// libopenmpt seeds its random numbers from the clock and the system's entropy, which a worklet lacks.
if (typeof globalThis.performance === 'undefined') globalThis.performance = { now: () => Date.now() };
if (typeof globalThis.crypto === 'undefined') {
  globalThis.crypto = {
    getRandomValues(array) {
      for (let i = 0; i < array.length; ++i) array[i] = Math.floor(Math.random() * 256);
      return array;
    },
  };
}

class PeerOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.sound = null;
    const { program, file } = options.processorOptions;
    createPeerSound({
      locateFile: (name) => name,
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(program, imports).then((instance) => done(instance, program));
        return {};
      },
    }).then((sound) => {
      const at = sound._peer_file(file.length);
      sound.HEAPU8.set(file, at);
      if (sound._peer_load()) this.sound = sound;
    });
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    const at = this.sound ? this.sound._peer_render(sampleRate, left.length) >> 2 : 0;
    if (at) {
      left.set(this.sound.HEAPF32.subarray(at, at + left.length));
      if (right) right.set(this.sound.HEAPF32.subarray(at + left.length, at + 2 * left.length));
    }
    return true;
  }
}
registerProcessor('peer-output', PeerOutput);
