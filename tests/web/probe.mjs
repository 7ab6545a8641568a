// Owns what the browser tests and the web bench watch in the page from outside it, none of which a visitor
// downloads: a script put in the page before its own, and a module put in its audio worklet before the
// page's. In the page: the time of each key press and of the gesture that started the run, the run's exit
// code, the frames drawn (the first with any colour in it, and each one's main-thread time), the wasm
// memories alive, the actions the page gives the browser's media controls, and the messages the page's
// worklet sends it. In the worklet, around the page's own processor: every render quantum it plays (silent
// ones, quanta that should have had music and had none, the level, the first sound) and each module's load
// there. And taps on the node whose output the page plays: an analyser for the level and a recorder of the
// samples with the audio-clock frame each was played at.
const RATE = 44100;

// The worklet's side, added to the page's AudioWorklet just before the page's own module. It wraps the
// processor the page registers, and answers the page-side probe only when asked: it never posts by itself.
const WORKLET = `
const figures = {
  blocks: 0, silent: 0, gaps: 0, gapFrames: 0, firstSoundFrame: -1, peak: 0, sumSquares: 0, levelFrames: 0,
  loadMs: [],
};
// Set by the page-side probe's breakWorklet(): the page's processor throws from then on, as a sound program
// that fails would.
let broken = false;
const register = registerProcessor;
globalThis.registerProcessor = (name, Processor) => {
  if (name !== 'lumetra-output') {
    register(name, Processor);
    return;
  }
  register(name, class extends Processor {
    constructor(options) {
      super(options);
      const receive = this.port.onmessage;
      this.port.onmessage = (event) => {
        const loads = (event.data.type === 'decode' || event.data.type === 'arrive') && this.sound !== null;
        const began = Date.now();
        receive(event);
        if (loads) {
          figures.loadMs.push(Date.now() - began);
          if (figures.loadMs.length > 20) figures.loadMs.shift();
        }
      };
    }
    process(inputs, outputs) {
      if (broken) throw new Error('the probe broke the sound program');
      // Whether the sound program gave this quantum a mix at all.
      if (this.sound && !this.probeWatches) {
        const render = this.sound._lumetra_sound_render;
        this.sound._lumetra_sound_render = (frames) => {
          const at = render(frames);
          this.probeMixed = at !== 0;
          return at;
        };
        this.probeWatches = true;
      }
      this.probeMixed = false;
      const going = super.process(inputs, outputs);
      const left = outputs[0][0];
      const right = outputs[0][1] || left;
      let peak = 0;
      let first = -1;
      for (let i = 0; i < left.length; ++i) {
        const loudest = Math.max(Math.abs(left[i]), Math.abs(right[i]));
        if (loudest > peak) peak = loudest;
        if (first < 0 && loudest > 0) first = i;
        figures.sumSquares += left[i] * left[i] + right[i] * right[i];
      }
      figures.blocks += 1;
      figures.levelFrames += left.length;
      if (peak === 0) figures.silent += 1;
      if (peak > figures.peak) figures.peak = peak;
      if (first >= 0 && figures.firstSoundFrame < 0) figures.firstSoundFrame = currentFrame + first;
      // (Paused by the listener, the mix is rightly not asked for anything.)
      if (this.open && this.started && !this.paused && !this.probeMixed) {
        figures.gaps += 1;
        figures.gapFrames += left.length;
      }
      return going;
    }
  });
};

// Answers 'figures' with everything counted so far; the level (peak, rms) is over the time since the last
// answer. 'break' breaks the page's processor.
class LumetraProbe extends AudioWorkletProcessor {
  constructor() {
    super();
    this.port.onmessage = (event) => {
      if (event.data === 'break') {
        broken = true;
        return;
      }
      const { sumSquares, levelFrames, ...counted } = figures;
      this.port.postMessage({ ...counted, loadMs: [...figures.loadMs],
                              rms: levelFrames ? Math.sqrt(sumSquares / (2 * levelFrames)) : 0 });
      figures.peak = 0;
      figures.sumSquares = 0;
      figures.levelFrames = 0;
    };
  }
  process() {
    return true;
  }
}
register('lumetra-probe', LumetraProbe);

// While on, every render quantum of its input, interleaved, with the audio-clock frame of its first sample.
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
register('lumetra-recorder', LumetraRecorder);
`;

// Runs in the page before anything of the page's own: its figures, on window.lumetraProbe.
function probe(worklet) {
  const seen = {
    keyDownAt: {}, gestureAt: null, clicks: 0, exitCode: null, firstLitAt: null, draws: 0, busyMs: [], memories: [],
    mediaActions: {}, workletMessages: 0, postedToWorklet: { messages: 0, bytes: 0 },
  };
  window.lumetraProbe = seen;
  const keep = (list, value) => {
    list.push(value);
    if (list.length > 3600) list.shift();
  };

  // Every wasm memory the page makes (each run's program has its own), held weakly: those still there
  // after a forced garbage collection are the ones something keeps alive.
  if (typeof WebAssembly === 'object') { // (a test takes it away)
    const instantiate = WebAssembly.instantiate;
    WebAssembly.instantiate = async function instantiateSeen(...args) {
      const made = await instantiate.apply(this, args);
      const instance = made instanceof WebAssembly.Instance ? made : made.instance;
      for (const value of Object.values(instance.exports))
        if (value instanceof WebAssembly.Memory) seen.memories.push(new WeakRef(value));
      return made;
    };
  }
  seen.liveMemories = () => seen.memories.filter((ref) => ref.deref()).length;

  // The media controls' actions, to be run as the browser would when its controls or a media key are used.
  if (navigator.mediaSession) {
    const set = navigator.mediaSession.setActionHandler.bind(navigator.mediaSession);
    navigator.mediaSession.setActionHandler = (action, handler) => {
      seen.mediaActions[action] = handler;
      set(action, handler);
    };
  }

  // Key presses, and the gesture that starts a run: a key, a click or a tap's pointerup while the page waits
  // for one, as the page takes it (before its own scripts are in, the first one).
  const waitsForGesture = () => !window.lumetra || ['loading', 'ready', 'ended'].includes(window.lumetra.phase);
  const gesture = (event) => {
    if (event.ctrlKey || event.metaKey || /^F\d+$/.test(event.key || '') || event.repeat) return;
    if (!waitsForGesture() || (!window.lumetra && seen.gestureAt !== null)) return;
    seen.gestureAt = event.timeStamp;
  };
  window.addEventListener('keydown', (event) => {
    if (!event.repeat) seen.keyDownAt[event.code] = event.timeStamp;
    gesture(event);
  }, true);
  window.addEventListener('click', (event) => {
    seen.clicks += 1;
    gesture(event);
  }, true);
  // (A tap starts the disk at its pointerup, before the click, as iPhones send none.)
  window.addEventListener('pointerup', (event) => { if (event.button === 0) gesture(event); }, true);

  // The run's exit code, from the page's side of the program's end (each run's program is made by the
  // factory lumetra.js defines, with the page's calls).
  let factory;
  Object.defineProperty(window, 'createLumetra', {
    configurable: true,
    get: () => factory,
    set(made) {
      factory = (options = {}) => {
        const page = options.page && Object.create(options.page);
        if (page) {
          page.ended = (code) => {
            seen.exitCode = code;
            return options.page.ended(code);
          };
        }
        return made({ ...options, page });
      };
    },
  });

  // Frames drawn, and the main-thread time of the animation frame's callback each was drawn in: the program
  // resumed, the frame put, and the next one composed up to its wait.
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function putImageData(image, ...rest) {
    put.call(this, image, ...rest);
    seen.draws += 1;
    if (seen.firstLitAt === null && image.data.some((v, i) => (i & 3) !== 3 && v !== 0))
      seen.firstLitAt = performance.now();
  };
  const requestFrame = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => requestFrame((time) => {
    const began = performance.now();
    const draws = seen.draws;
    callback(time);
    if (seen.draws !== draws) keep(seen.busyMs, performance.now() - began);
  });

  // The worklet's side goes in before the page's own module, into every AudioWorklet the page makes.
  if (typeof AudioWorklet === 'function') {
    const addModule = AudioWorklet.prototype.addModule;
    const probed = new WeakSet();
    const source = URL.createObjectURL(new Blob([worklet], { type: 'text/javascript' }));
    AudioWorklet.prototype.addModule = async function addModuleSeen(url, ...rest) {
      if (!probed.has(this)) {
        probed.add(this);
        await addModule.call(this, source);
      }
      return addModule.call(this, url, ...rest);
    };
  }
  // The messages the page's own worklet sends it.
  if (typeof AudioWorkletNode === 'function') {
    const Node = AudioWorkletNode;
    window.AudioWorkletNode = class AudioWorkletNodeSeen extends Node {
      constructor(context, name, options) {
        super(context, name, options);
        if (name !== 'lumetra-output') return;
        this.port.addEventListener('message', () => { seen.workletMessages += 1; });
        // What the page posts to its worklet: messages, and the bytes of the files they carry.
        const post = this.port.postMessage.bind(this.port);
        this.port.postMessage = (message, ...rest) => {
          seen.postedToWorklet.messages += 1;
          if (message && message.file) seen.postedToWorklet.bytes += message.file.byteLength;
          post(message, ...rest);
        };
      }
    };
  }
  // The worklet's figures (see WORKLET), asked for through a node of the probe's own; null until the page's
  // own node is made (its module, and the probe's before it, are in).
  let asker = null;
  const askerFor = (context) => {
    if (!asker || asker.context !== context) {
      asker = new AudioWorkletNode(context, 'lumetra-probe', { numberOfInputs: 0, numberOfOutputs: 1 });
    }
    return asker;
  };
  seen.worklet = () => {
    const context = window.lumetra && window.lumetra.output && window.lumetra.audioContext;
    if (!context) return Promise.resolve(null);
    const node = askerFor(context);
    return new Promise((resolve) => {
      node.port.onmessage = (event) => resolve(event.data);
      node.port.postMessage('figures');
    });
  };
  seen.breakWorklet = () => askerFor(window.lumetra.audioContext).port.postMessage('break');
}

// For Browser.newPage's `init`.
export const PROBE = `(${probe})(${JSON.stringify(WORKLET)});`;

// Also for `init`, before the page's own scripts: when each phase of the page began (window.lumetraTimeline
// .phases: [phase, performance.now()]), when the progress bar showed, and its last words (progressText);
// looked at until the disk runs.
export const TIMELINE = `
  window.lumetraTimeline = { phases: [], progressAt: null };
  const watch = setInterval(() => {
    const timeline = window.lumetraTimeline;
    const phase = window.lumetra && window.lumetra.phase;
    if (phase && (!timeline.phases.length || timeline.phases[timeline.phases.length - 1][0] !== phase))
      timeline.phases.push([phase, performance.now()]);
    const bar = document.getElementById('progress');
    if (timeline.progressAt === null && bar && !bar.classList.contains('off')) timeline.progressAt = performance.now();
    const text = document.getElementById('notice-text');
    if (phase === 'loading' && text && /MB/.test(text.textContent)) timeline.progressText = text.textContent;
    if (phase === 'running' || phase === 'unable') clearInterval(watch);
  }, 20);
`;

// What the worklet played so far (see WORKLET's figures); null before the page has sound.
export function worklet(page) {
  return page.evaluate(() => lumetraProbe.worklet());
}

// The taps on window.lumetra.output, made once the page plays; in the page, window.lumetraTaps.
async function tap(page) {
  await page.evaluate(async () => {
    if (window.lumetraTaps) return;
    const context = lumetra.audioContext;
    const output = lumetra.output;
    if (!output) throw new Error('the page plays no sound');
    const analyser = context.createAnalyser();
    analyser.fftSize = 2048;
    output.connect(analyser);
    const recorder = new AudioWorkletNode(context, 'lumetra-recorder', { numberOfInputs: 1, numberOfOutputs: 0 });
    output.connect(recorder);
    const taps = { analyser, recorder, blocks: [], stopped: null };
    recorder.port.onmessage = (event) => {
      if (event.data) taps.blocks.push(event.data);
      else if (taps.stopped) taps.stopped();
    };
    window.lumetraTaps = taps;
    // The analyser's window full of what plays now.
    const full = context.currentTime + analyser.fftSize / context.sampleRate;
    while (context.currentTime < full) await new Promise((r) => setTimeout(r, 10));
  });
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

// The render quanta played since the page's sound began, and how many of them were silent.
export async function quanta(page) {
  const { blocks, silent } = (await worklet(page)) || { blocks: 0, silent: 0 };
  return { blocks, silent };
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

// Stops recording: every frame played since it started (interleaved stereo 16-bit samples), and the
// audio-clock frame of each block's first, as [index of the frame in `played`, its audio-clock frame].
export async function stopRecordingSamples(page) {
  const { starts, base64 } = await page.evaluate(async () => {
    const taps = lumetraTaps;
    await new Promise((resolve) => {
      taps.stopped = resolve;
      taps.recorder.port.postMessage(false);
    });
    const played = new Int16Array(taps.blocks.reduce((n, block) => n + block.samples.length, 0));
    const starts = [];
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
  return { played: new Int16Array(Uint8Array.from(Buffer.from(base64, 'base64')).buffer), starts };
}

// Where `reference` (interleaved stereo samples) is in `played`, to within one step of each sample, from
// frame `from` on: the frame it starts at, or -1.
export function findSamples(played, reference, from = 0) {
  search: for (let at = 2 * from; at + reference.length <= played.length; at += 2) {
    for (let i = 0; i < reference.length; ++i) if (Math.abs(played[at + i] - reference[i]) > 1) continue search;
    return at / 2;
  }
  return -1;
}

// Stops recording; where `reference` (interleaved stereo 16-bit samples) was played since it started, to
// within one step of each sample: the audio-clock frame its first sample was played at, or -1.
export async function stopRecording(page, reference) {
  const { played, starts } = await stopRecordingSamples(page);
  const at = findSamples(played, reference);
  if (at < 0) return -1;
  const [first, frame] = starts.filter(([start]) => start <= at).pop();
  return frame + at - first;
}

// The wasm memories of the page (its program's runs) that a forced garbage collection leaves alive.
export async function liveMemories(page) {
  await page.send('HeapProfiler.collectGarbage');
  return page.evaluate(() => lumetraProbe.liveMemories());
}
