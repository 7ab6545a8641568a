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
  // The worklet asks for blocks of this many frames and keeps about this many queued or asked for: while
  // the page is seen, enough to ride out the program's longest step (a module load) and little enough that
  // a switch is heard at once (the music starts at the limit, and a gap lengthens it for a while; see
  // lumetra-audio.js); while hidden, half a second, since the browser then gives the page's thread less
  // time and nobody is pressing keys.
  const params = new URLSearchParams(location.search);
  const CHUNK_FRAMES = Number(params.get('chunk')) || 512;
  const SEEN_QUEUE_FRAMES = Number(params.get('queue')) || 2048;
  const SEEN_QUEUE_LIMIT = Math.max(SEEN_QUEUE_FRAMES, Number(params.get('queueLimit')) || 4096);
  const HIDDEN_QUEUE_FRAMES = SAMPLE_RATE / 2;
  // A hidden page gets no animation frames; a timer stands in (which browsers may slow down).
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
  let nextProgram = null; // a promise of the next run's, made ahead
  let image = null;
  let lastMessage = null;

  const keys = new Uint8Array(256);
  const stats = {
    gestureAt: null,     // performance.now() of the gesture that started the run
    frames: 0,           // frames drawn in this run
    firstLitAt: null,    // performance.now() of the first frame drawn that is not all black
    keyDownAt: {},       // performance.now() of each key's last press, by KeyboardEvent.code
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
    // The browser's own shortcuts (reload, new tab, full screen by F11, ...) stay the browser's.
    if (event.ctrlKey || event.metaKey || /^F\d+$/.test(event.key)) return;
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
    if (!event.repeat) stats.keyDownAt[event.code] = event.timeStamp;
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
      // Ready well before the program opens its sound, two seconds after the gesture.
      audio.ready = audio.context.audioWorklet.addModule('lumetra-audio.js').then(() => {
        audio.node = new AudioWorkletNode(audio.context, 'lumetra-output', {
          numberOfInputs: 0,
          numberOfOutputs: 1,
          outputChannelCount: [2],
          processorOptions: { chunkFrames: CHUNK_FRAMES, targetFrames: SEEN_QUEUE_FRAMES, maxFrames: SEEN_QUEUE_LIMIT },
        });
        audio.analyser = audio.context.createAnalyser();
        audio.analyser.fftSize = 2048;
        audio.node.connect(audio.context.destination);
        audio.node.connect(audio.analyser);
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

  // Renders `frames` from the program's mix and sends them to the worklet; `pushed` when it did not ask.
  function sendSamples(frames, pushed) {
    let data = null;
    const seq = audio.seq++;
    if (audio.open && run) {
      const began = performance.now();
      const pointer = run._lumetra_audio_render(frames);
      if (pointer) {
        const pcm = new Int16Array(run.HEAP16.buffer, pointer, frames * 2);
        data = new Float32Array(pcm.length);
        for (let i = 0; i < pcm.length; ++i) data[i] = pcm[i] / 32768;
        if (recording.on) recording.blocks.set(seq, Int16Array.from(pcm));
      }
      keep(stats.audioMs, performance.now() - began);
    }
    if (data || !pushed)
      audio.node.port.postMessage({ type: 'samples', seq, frames, data, pushed }, data ? [data.buffer] : []);
  }

  // Hidden, the page's thread may be held up at once (browsers lower its priority), so the longer queue is
  // filled here and now rather than on the worklet's next requests.
  document.addEventListener('visibilitychange', () => {
    if (!audio.node) return;
    if (document.hidden) {
      audio.node.port.postMessage({ type: 'queue', target: HIDDEN_QUEUE_FRAMES, max: HIDDEN_QUEUE_FRAMES });
      const short = HIDDEN_QUEUE_FRAMES - (stats.worklet.queuedFrames || 0) - SEEN_QUEUE_LIMIT;
      for (let frames = 0; frames < short; frames += CHUNK_FRAMES) sendSamples(CHUNK_FRAMES, true);
    } else {
      audio.node.port.postMessage({ type: 'queue', target: SEEN_QUEUE_FRAMES, max: SEEN_QUEUE_LIMIT });
    }
  });

  function fromWorklet(message) {
    if (message.type === 'want') {
      sendSamples(message.frames, false);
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
    // `busyMs`: the program's time on this frame before the present, or -1 for a repaint.
    draw(rgba, width, height, busyMs) {
      const began = performance.now();
      if (!image || image.width !== width || image.height !== height) image = context2d.createImageData(width, height);
      image.data.set(rgba);
      context2d.putImageData(image, 0, 0);
      if (busyMs >= 0) busyMs += performance.now() - began;
      if (stats.firstLitAt === null && rgba.some((v, i) => (i & 3) !== 3 && v !== 0))
        stats.firstLitAt = performance.now();
      if (busyMs >= 0) {
        stats.frames += 1;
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
      if (!audio.context || audio.context.state === 'closed') return -1;
      audio.open = true;
      if (audio.node) audio.node.port.postMessage({ type: 'open' });
      // From a block's rendering to the ear: the worklet's queue, then the browser's own output.
      const queueMs = (SEEN_QUEUE_FRAMES - CHUNK_FRAMES / 2) * 1000 / audio.context.sampleRate;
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
    nextProgram = makeProgram();
  }

  function fail(what) {
    console.error(`lumetra: ${what}`);
    if (!lastMessage) page.showMessage('lumetra stopped:', String(what));
    finish(1);
  }

  // A fresh program, its modules in its file system, made ahead so that a gesture starts it at once.
  async function makeProgram() {
    const program = await createLumetra({
      page,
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
    // The decoder is warmed up on one of them while the program sleeps through its first two seconds.
    if (mods.length) program.ccall('lumetra_audio_warm_up_later', null, ['string'], [`/mods/${mods[0][0]}`]);
    return program;
  }

  async function start(gestureTime) {
    if (phase === 'loading') {
      startWanted = true;
      stats.gestureAt = gestureTime;
      prepareAudio();
      return;
    }
    if (phase !== 'ready' && phase !== 'ended') return;
    phase = 'starting';
    stats.gestureAt = gestureTime;
    stats.frames = 0;
    stats.firstLitAt = null;
    lastMessage = null;
    messageBox.classList.remove('on');
    showNotice('Starting…');
    try {
      const program = await nextProgram;
      nextProgram = null;
      run = program;
      phase = 'running';
      program.callMain([]);
    } catch (error) {
      fail(error && error.message ? error.message : error);
    }
    // Still within the gesture, as browsers require; the program opens its sound only after its two seconds
    // of black, when the worklet is long ready. (A browser's first AudioContext can take a good part of a
    // second to make; the program has already started meanwhile.)
    prepareAudio();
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
    nextProgram = makeProgram();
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
    // Stops recording; where `reference` (interleaved stereo 16-bit samples, base64) was played, to within
    // one step of each sample: the audio-clock frame its first sample was played at, or -1.
    stopRecording(reference) {
      recording.on = false;
      const bytes = Uint8Array.from(atob(reference), (c) => c.charCodeAt(0));
      const wanted = new Int16Array(bytes.buffer);
      const seqs = [...recording.blocks.keys()].sort((a, b) => a - b);
      const played = new Int16Array(seqs.reduce((n, seq) => n + recording.blocks.get(seq).length, 0));
      const blockAt = [];
      let filled = 0;
      for (const seq of seqs) {
        blockAt.push([filled / 2, recording.starts.get(seq)]);
        played.set(recording.blocks.get(seq), filled);
        filled += recording.blocks.get(seq).length;
      }
      recording.blocks.clear();
      search: for (let at = 0; at + wanted.length <= played.length; at += 2) {
        for (let i = 0; i < wanted.length; ++i) if (Math.abs(played[at + i] - wanted[i]) > 1) continue search;
        const [first, frame] = blockAt.filter(([start]) => start <= at / 2).pop();
        return frame === undefined ? -1 : frame + at / 2 - first;
      }
      return -1;
    },
    heardAt,
  };

  layout();
  load();
})();
