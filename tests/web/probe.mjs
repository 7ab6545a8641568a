// Owns what the browser tests and the web bench watch in the page from outside it, none of which a visitor
// downloads: a script put in the page before its own (the time of each key press, the first frame drawn
// with any colour in it, the actions the page gives the browser's media controls), and taps on the node whose output the page plays (an analyser for the level, a
// worklet that records the samples with the audio-clock frame each was played at).
const RATE = 44100;

// Runs in the page before anything of the page's own: its figures, on window.lumetraProbe.
function probe() {
  const seen = { keyDownAt: {}, firstLitAt: null, mediaActions: {} };
  window.lumetraProbe = seen;
  // The media controls' actions, to be run as the browser would when its controls or a media key are used.
  if (navigator.mediaSession) {
    const set = navigator.mediaSession.setActionHandler.bind(navigator.mediaSession);
    navigator.mediaSession.setActionHandler = (action, handler) => {
      seen.mediaActions[action] = handler;
      set(action, handler);
    };
  }
  window.addEventListener('keydown', (event) => { if (!event.repeat) seen.keyDownAt[event.code] = event.timeStamp; },
                          true);
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function putImageData(image, ...rest) {
    put.call(this, image, ...rest);
    if (seen.firstLitAt === null && image.data.some((v, i) => (i & 3) !== 3 && v !== 0))
      seen.firstLitAt = performance.now();
  };
}

// For Browser.newPage's `init`.
export const PROBE = `(${probe})();`;

// The recorder, an AudioWorklet processor: while on, every render quantum of its input, interleaved, with
// the audio-clock frame of its first sample.
const RECORDER = `
class LumetraRecorder extends AudioWorkletProcessor {
  constructor() {
    super();
    this.on = false;
    this.port.onmessage = (event) => { this.on = event.data; if (!this.on) this.port.postMessage(null); };
  }
  process(inputs) {
    const [left, right] = inputs[0];
    if (this.on && left) {
      const samples = new Int16Array(2 * left.length);
      for (let i = 0; i < left.length; ++i) {
        samples[2 * i] = Math.round(left[i] * 32768);
        samples[2 * i + 1] = Math.round((right || left)[i] * 32768);
      }
      this.port.postMessage({ frame: currentFrame, samples }, [samples.buffer]);
    }
    return true;
  }
}
registerProcessor('lumetra-recorder', LumetraRecorder);
`;

// The taps on window.lumetra.output, made once the page plays; in the page, window.lumetraTaps.
async function tap(page) {
  await page.evaluate(async (source) => {
    if (window.lumetraTaps) return;
    const context = lumetra.audioContext;
    const output = lumetra.output;
    if (!output) throw new Error('the page plays no sound');
    const analyser = context.createAnalyser();
    analyser.fftSize = 2048;
    output.connect(analyser);
    await context.audioWorklet.addModule(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    const recorder = new AudioWorkletNode(context, 'lumetra-recorder', { numberOfInputs: 1, numberOfOutputs: 0 });
    output.connect(recorder);
    const taps = { analyser, recorder, blocks: [], stopped: null };
    recorder.port.onmessage = (event) => {
      if (event.data) taps.blocks.push(event.data);
      else if (taps.stopped) taps.stopped();
    };
    window.lumetraTaps = taps;
    // The analyser's window full of what plays now.
    await new Promise((resolve) => setTimeout(resolve, 100));
  }, RECORDER);
}

// The loudest the output was over `ms` (RMS over the analyser's 46 ms, looked at every 50 ms): music has
// quiet moments, so one look could find one.
export async function level(page, ms = 300) {
  await tap(page);
  return page.evaluate(async (span) => {
    const { analyser } = lumetraTaps;
    const samples = new Float32Array(analyser.fftSize);
    let loudest = 0;
    for (const end = performance.now() + span; performance.now() < end;) {
      analyser.getFloatTimeDomainData(samples);
      loudest = Math.max(loudest, Math.sqrt(samples.reduce((sum, s) => sum + s * s, 0) / samples.length));
      await new Promise((r) => setTimeout(r, 50));
    }
    return loudest;
  }, ms);
}

// The page's time (performance.now() milliseconds) at which the sample at `frame` of the audio clock
// reaches the speakers.
export function heardAt(page, frame) {
  return page.evaluate((at) => {
    const stamp = lumetra.audioContext.getOutputTimestamp();
    return stamp.performanceTime + (at / lumetra.audioContext.sampleRate - stamp.contextTime) * 1000;
  }, frame);
}

export async function startRecording(page) {
  await tap(page);
  await page.evaluate(() => {
    lumetraTaps.blocks = [];
    lumetraTaps.recorder.port.postMessage(true);
  });
}

// Stops recording; where `reference` (interleaved stereo 16-bit samples) was played since it started, to
// within one step of each sample: the audio-clock frame its first sample was played at, or -1.
export async function stopRecording(page, reference) {
  const { starts, base64 } = await page.evaluate(async () => {
    const taps = lumetraTaps;
    await new Promise((resolve) => {
      taps.stopped = resolve;
      taps.recorder.port.postMessage(false);
    });
    const played = new Int16Array(taps.blocks.reduce((n, block) => n + block.samples.length, 0));
    const starts = []; // [index of a block's first frame in played, its audio-clock frame]
    let filled = 0;
    for (const { frame, samples } of taps.blocks) {
      starts.push([filled / 2, frame]);
      played.set(samples, filled);
      filled += samples.length;
    }
    taps.blocks = [];
    const bytes = new Uint8Array(played.buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { starts, base64: btoa(text) };
  });
  const played = new Int16Array(Uint8Array.from(Buffer.from(base64, 'base64')).buffer);
  search: for (let at = 0; at + reference.length <= played.length; at += 2) {
    for (let i = 0; i < reference.length; ++i) if (Math.abs(played[at + i] - reference[i]) > 1) continue search;
    const [first, frame] = starts.filter(([start]) => start <= at / 2).pop();
    return frame + at / 2 - first;
  }
  return -1;
}
