// Owns the page around the program: it loads the program and the modules, waits for the gesture browsers
// require before sound, starts a fresh run of the program on it, and answers the web backend
// (platform/web/web_backend.cpp): the screen, display frames, keys, messages, the end, and the sound (the
// AudioWorklet in lumetra-audio.js, fed from the program's mix on the worklet's request).
//
// window.lumetra exposes what outside checks read: the phase, frame and sound figures, and a recording of
// the samples sent to the worklet with the times they were played.
'use strict';

(() => {
  const SAMPLE_RATE = 44100;
  // The worklet asks for blocks of this many frames and keeps about this many queued or asked for: enough to
  // ride out the program's longest step (a module load), little enough that a switch is heard at once.
  const params = new URLSearchParams(location.search);
  const CHUNK_FRAMES = Number(params.get('chunk')) || 512;
  const TARGET_FRAMES = Number(params.get('queue')) || 2048;
  // A hidden page gets no animation frames; a timer stands in (browsers slow it to about once a second).
  const HIDDEN_FRAME_MS = 1000 / 60;
  const KEEP_FRAMES = 3600; // figures kept for the last minute of frames

  // DirectInput codes of the keys the program reads, by KeyboardEvent.code.
  const DIK = { Escape: 0x01, Space: 0x39, ArrowUp: 0xc8, ArrowLeft: 0xcb, ArrowRight: 0xcd, ArrowDown: 0xd0 };

  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d', { alpha: false });
  const notice = document.getElementById('notice');
  const noticeText = document.getElementById('notice-text');
  const messageBox = document.getElementById('message');

  let phase = 'loading'; // loading, ready, starting, running, ended
  let startWanted = false;
  let compiled = null; // the program's WebAssembly.Module, compiled once for every run
  let mods = [];       // [name, bytes] from mods/index.txt
  let run = null;      // the running program's module object
  let image = null;
  let lastMessage = null;

  const keys = new Uint8Array(256);
  const stats = {
    gestureAt: null,     // performance.now() of the gesture that started the run
    presents: [],        // performance.now() of each frame drawn
    busyMs: [],          // main-thread time the program spent on each frame
    audioMs: [],         // main-thread time of each block rendered for the worklet
    worklet: {},         // the worklet's last report
    exitCode: null,
  };
  const recording = { on: false, blocks: new Map(), starts: new Map() };

  const audio = { context: null, node: null, analyser: null, ready: null, open: false, seq: 0 };

  // ---- the screen ----

  // The largest whole number of device pixels per screen pixel that fits, centred on black.
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.round(window.innerWidth * ratio);
    const height = Math.round(window.innerHeight * ratio);
    const scale = Math.max(1, Math.min(Math.floor(width / canvas.width), Math.floor(height / canvas.height)));
    const w = canvas.width * scale;
    const h = canvas.height * scale;
    canvas.style.width = `${w / ratio}px`;
    canvas.style.height = `${h / ratio}px`;
    canvas.style.left = `${Math.floor((width - w) / 2) / ratio}px`;
    canvas.style.top = `${Math.floor((height - h) / 2) / ratio}px`;
  }
  window.addEventListener('resize', layout);

  function clearScreen() {
    context2d.fillStyle = '#000';
    context2d.fillRect(0, 0, canvas.width, canvas.height);
  }

  function showNotice(text) {
    noticeText.textContent = text;
    notice.classList.remove('off');
  }

  function showMessage(caption, text) {
    document.getElementById('message-caption').textContent = caption;
    document.getElementById('message-text').textContent = text;
    messageBox.classList.add('on');
  }

  function keep(list, value) {
    list.push(value);
    if (list.length > KEEP_FRAMES) list.splice(0, list.length - KEEP_FRAMES);
  }

  // ---- full screen: F, Alt+Enter, a double-click ----

  async function toggleFullscreen() {
    try {
      if (document.fullscreenElement) {
        await document.exitFullscreen();
      } else {
        await document.documentElement.requestFullscreen({ navigationUI: 'hide' });
        // Where the browser allows it, a short Escape goes to the program (holding it leaves full screen).
        if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock(['Escape']).catch(() => {});
      }
    } catch (error) {
      console.warn(`lumetra: full screen: ${error.message}`);
    }
  }
  document.addEventListener('fullscreenchange', () => {
    if (!document.fullscreenElement && navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
    layout();
  });

  // ---- keys ----

  window.addEventListener('keydown', (event) => {
    if (phase === 'ready' || phase === 'ended' || phase === 'loading') {
      event.preventDefault();
      if (!event.repeat) start(event.timeStamp);
      return;
    }
    if ((event.code === 'Enter' && event.altKey) ||
        (event.code === 'KeyF' && !event.altKey && !event.ctrlKey && !event.metaKey)) {
      event.preventDefault();
      if (!event.repeat && phase === 'running') toggleFullscreen();
      return;
    }
    const code = DIK[event.code];
    if (code === undefined) return;
    event.preventDefault(); // no scrolling, no browser action: the program has these keys
    keys[code] = 0x80;
  });
  window.addEventListener('keyup', (event) => {
    const code = DIK[event.code];
    if (code === undefined) return;
    event.preventDefault();
    keys[code] = 0;
  });
  // Keys held while the page loses the keyboard would otherwise stay down for good.
  window.addEventListener('blur', () => keys.fill(0));
  document.addEventListener('visibilitychange', () => { if (document.hidden) keys.fill(0); });

  window.addEventListener('click', (event) => {
    if (phase === 'ready' || phase === 'ended' || phase === 'loading') start(event.timeStamp);
  });
  window.addEventListener('dblclick', () => { if (phase === 'running') toggleFullscreen(); });

  // ---- sound ----

  // Made during the gesture, as browsers require; the worklet is loaded once and kept for every run.
  function prepareAudio() {
    if (!audio.context) {
      try {
        audio.context = new AudioContext({ sampleRate: SAMPLE_RATE, latencyHint: 'interactive' });
      } catch (error) {
        console.warn(`lumetra: no sound: ${error.message}`);
        audio.ready = Promise.resolve(false);
        return audio.ready;
      }
      audio.ready = audio.context.audioWorklet.addModule('lumetra-audio.js').then(() => {
        audio.node = new AudioWorkletNode(audio.context, 'lumetra-output', {
          numberOfInputs: 0,
          numberOfOutputs: 1,
          outputChannelCount: [2],
          processorOptions: { chunkFrames: CHUNK_FRAMES, targetFrames: TARGET_FRAMES },
        });
        audio.analyser = audio.context.createAnalyser();
        audio.analyser.fftSize = 2048;
        audio.node.connect(audio.context.destination);
        audio.node.connect(audio.analyser);
        audio.node.port.onmessage = (event) => fromWorklet(event.data);
        return true;
      }).catch((error) => {
        console.warn(`lumetra: no sound: ${error.message}`);
        return false;
      });
    }
    audio.context.resume();
    return audio.ready;
  }

  function fromWorklet(message) {
    if (message.type === 'want') {
      let data = null;
      if (audio.open && run) {
        const began = performance.now();
        const pointer = run._lumetra_audio_render(message.frames);
        if (pointer) {
          const pcm = new Int16Array(run.HEAP16.buffer, pointer, message.frames * 2);
          data = new Float32Array(pcm.length);
          for (let i = 0; i < pcm.length; ++i) data[i] = pcm[i] / 32768;
          if (recording.on) recording.blocks.set(message.seq, Int16Array.from(pcm));
        }
        keep(stats.audioMs, performance.now() - began);
      }
      audio.node.port.postMessage({ type: 'samples', seq: message.seq, frames: message.frames, data },
                                  data ? [data.buffer] : []);
    } else if (message.type === 'report') {
      stats.worklet = message;
      if (recording.on) for (const [seq, frame] of message.starts) recording.starts.set(seq, frame);
    }
  }

  // The page's time at which the sample at `frame` of the audio clock reaches the speakers.
  function heardAt(frame) {
    const stamp = audio.context.getOutputTimestamp();
    return stamp.performanceTime + (frame / audio.context.sampleRate - stamp.contextTime) * 1000;
  }

  // ---- what the web backend calls (Module.page) ----

  const page = {
    keys,
    openWindow(title) {
      document.title = title || 'lumetra';
      return 1;
    },
    showWindow() {
      notice.classList.add('off');
      canvas.classList.remove('off');
    },
    setCursorVisible(visible) {
      document.body.classList.toggle('running', !visible);
    },
    closeWindow() {
      clearScreen();
      canvas.classList.add('off');
      document.body.classList.remove('running');
    },
    showMessage(caption, text) {
      lastMessage = { caption, text };
      console.error(`${caption} ${text}`);
      showMessage(caption, text);
    },
    enterFullscreen(width, height) {
      canvas.width = width;
      canvas.height = height;
      image = context2d.createImageData(width, height);
      clearScreen();
      layout();
      return true;
    },
    leaveFullscreen() {
      if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    },
    draw(rgba, width, height, busyMs) {
      if (!image || image.width !== width || image.height !== height) image = context2d.createImageData(width, height);
      image.data.set(rgba);
      context2d.putImageData(image, 0, 0);
      if (busyMs >= 0) {
        keep(stats.presents, performance.now());
        keep(stats.busyMs, busyMs);
      }
    },
    nextDisplayFrame() {
      return new Promise((resolve) => {
        let timer = 0;
        const frame = requestAnimationFrame((time) => {
          clearTimeout(timer);
          resolve(time);
        });
        timer = setTimeout(() => {
          cancelAnimationFrame(frame);
          resolve(performance.now());
        }, document.hidden ? HIDDEN_FRAME_MS : 250);
      });
    },
    audioOpen() {
      if (!audio.node || audio.context.state === 'closed') return -1;
      audio.open = true;
      audio.node.port.postMessage({ type: 'open' });
      // From a block's rendering to the ear: the worklet's queue, then the browser's own output.
      const queueMs = (TARGET_FRAMES - CHUNK_FRAMES / 2) * 1000 / audio.context.sampleRate;
      const outputMs = ((audio.context.baseLatency || 0) + (audio.context.outputLatency || 0)) * 1000;
      return Math.round(queueMs + outputMs);
    },
    audioClose() {
      audio.open = false;
      if (audio.node) audio.node.port.postMessage({ type: 'close' });
    },
    ended(code) {
      finish(code);
    },
  };

  // ---- runs ----

  function finish(code) {
    if (phase !== 'running' && phase !== 'starting') return;
    phase = 'ended';
    stats.exitCode = code;
    run = null;
    audio.open = false;
    keys.fill(0);
    document.body.classList.remove('running');
    canvas.classList.add('off');
    if (!lastMessage) messageBox.classList.remove('on');
    showNotice('lumetra has ended. Press any key or click to start again.');
  }

  function fail(what) {
    console.error(`lumetra: ${what}`);
    if (!lastMessage) page.showMessage('lumetra stopped:', String(what));
    finish(1);
  }

  async function start(gestureTime) {
    if (phase === 'loading') {
      startWanted = true;
      prepareAudio();
      stats.gestureAt = gestureTime;
      return;
    }
    if (phase !== 'ready' && phase !== 'ended') return;
    phase = 'starting';
    stats.gestureAt = gestureTime;
    lastMessage = null;
    messageBox.classList.remove('on');
    showNotice('Starting…');
    const sound = prepareAudio();
    try {
      await sound;
      const program = await createLumetra({
        page,
        print: (text) => console.log(text),
        printErr: (text) => console.error(text),
        onAbort: (what) => fail(what),
        onExit: (code) => finish(code),
        instantiateWasm(imports, done) {
          WebAssembly.instantiate(compiled, imports).then((instance) => done(instance, compiled));
          return {};
        },
      });
      program.FS.mkdir('/mods');
      for (const [name, bytes] of mods) program.FS.writeFile(`/mods/${name}`, bytes);
      run = program;
      phase = 'running';
      program.callMain([]);
    } catch (error) {
      if (error && error.name === 'ExitStatus') return; // an exit during start-up; finish has run
      fail(error && error.message ? error.message : error);
    }
  }

  async function load() {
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
      page.showMessage('lumetra could not load:', error.message);
      showNotice('Reload the page to try again.');
      return;
    }
    phase = 'ready';
    showNotice('Press any key or click to start.');
    if (startWanted) start(stats.gestureAt);
  }

  window.lumetra = {
    get phase() { return phase; },
    stats,
    get audioContext() { return audio.context; },
    // The output level the analyser hears now, as RMS of full scale.
    level() {
      if (!audio.analyser) return 0;
      const samples = new Float32Array(audio.analyser.fftSize);
      audio.analyser.getFloatTimeDomainData(samples);
      return Math.sqrt(samples.reduce((sum, s) => sum + s * s, 0) / samples.length);
    },
    startRecording() {
      recording.on = true;
      recording.blocks.clear();
      recording.starts.clear();
    },
    // The recorded blocks in order, each with the audio-clock frame its first sample was played at.
    stopRecording() {
      recording.on = false;
      return [...recording.blocks.keys()].sort((a, b) => a - b).map((seq) => ({
        seq, frame: recording.starts.get(seq), samples: recording.blocks.get(seq),
      }));
    },
    heardAt,
  };

  layout();
  load();
})();
