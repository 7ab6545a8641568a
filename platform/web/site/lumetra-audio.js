// Owns the sound's last step in the browser: an AudioWorklet processor that plays the blocks the page
// renders from the program's mix, keeps a queue of them and asks for the next before it runs dry. It never
// waits for the program's frame loop, so the music goes on while the tab is hidden or the loop sleeps.
//
// The queue is the one trade here: short while the page is seen, so a key's new music is heard at once;
// long while it is hidden, when nobody presses keys and the browser gives the page's thread less time. A gap
// (the queue empty while music flows) lengthens it a little, up to a limit the page sets, and two seconds
// without one shorten it again by as much, down to where the page set it. The music starts with the longest
// queue, since a page's first seconds of wasm run while the browser is still compiling it. The processor
// counts what a listener would notice: gaps, the level, and when the first sound left it.
'use strict';

class LumetraOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const settings = options.processorOptions || {};
    this.chunkFrames = settings.chunkFrames || 512;
    this.baseFrames = settings.targetFrames || 2048;
    this.targetFrames = this.baseFrames;
    this.maxFrames = settings.maxFrames || this.targetFrames;
    this.calmSince = 0;   // the context frame of the last gap, or of the last shortening since
    this.queue = [];      // {frames, data: Float32Array interleaved stereo}
    this.head = 0;        // frames of queue[0] already played
    this.queued = 0;      // frames held
    this.asked = 0;       // frames asked for and not yet answered
    this.open = false;    // the program's output is open: blocks are wanted
    this.flowing = false; // blocks have come since it opened: an empty queue now is a gap
    this.priming = false; // just opened: silence until a whole queue is in, so the start never stutters
    this.gaps = 0;
    this.gapFrames = 0;
    this.gapAt = [];      // context frames of the last gaps
    this.playedFrames = 0;
    this.firstSoundFrame = -1;
    this.peak = 0;
    this.sumSquares = 0;
    this.levelFrames = 0;
    this.nextReport = 0;
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive(message) {
    if (message.type === 'open') {
      this.open = true;
      this.flowing = false;
      this.targetFrames = this.maxFrames;
      this.calmSince = currentFrame;
      this.priming = true;
    } else if (message.type === 'close') {
      // What is queued still plays: the mix's own ramps down are in it.
      this.open = false;
    } else if (message.type === 'queue') {
      this.baseFrames = message.target;
      this.targetFrames = message.target;
      this.maxFrames = message.max;
    } else if (message.type === 'samples') {
      if (!message.pushed) this.asked -= message.frames;
      if (message.data) {
        this.queue.push({ frames: message.frames, data: message.data });
        this.queued += message.frames;
        this.flowing = this.flowing || this.open;
      }
    }
  }

  ask() {
    while (this.open && this.queued + this.asked < this.targetFrames) {
      this.port.postMessage({ type: 'want', frames: this.chunkFrames });
      this.asked += this.chunkFrames;
    }
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    const frames = left.length;
    let done = 0;
    if (this.priming && this.open && this.queued < this.baseFrames) {
      left.fill(0);
      right.fill(0);
      this.ask();
      if (currentFrame >= this.nextReport) this.report();
      return true;
    }
    this.priming = false;
    while (done < frames && this.queue.length) {
      const block = this.queue[0];
      const take = Math.min(frames - done, block.frames - this.head);
      const data = block.data;
      for (let i = 0; i < take; ++i) {
        const l = data[2 * (this.head + i)];
        const r = data[2 * (this.head + i) + 1];
        left[done + i] = l;
        right[done + i] = r;
        if (this.firstSoundFrame < 0 && (l !== 0 || r !== 0)) this.firstSoundFrame = currentFrame + done + i;
        const a = Math.max(Math.abs(l), Math.abs(r));
        if (a > this.peak) this.peak = a;
        this.sumSquares += l * l + r * r;
      }
      this.levelFrames += take;
      done += take;
      this.head += take;
      this.queued -= take;
      this.playedFrames += take;
      if (this.head === block.frames) {
        this.queue.shift();
        this.head = 0;
      }
    }
    if (done < frames) {
      left.fill(0, done);
      right.fill(0, done);
      if (this.open && this.flowing) {
        this.gapAt.push(currentFrame + done);
        if (this.gapAt.length > 50) this.gapAt.shift();
        this.gaps += 1;
        this.gapFrames += frames - done;
        this.targetFrames = Math.min(this.maxFrames, this.targetFrames + this.chunkFrames);
        this.calmSince = currentFrame;
      }
    }
    this.ask();
    if (currentFrame >= this.nextReport) this.report();
    return true;
  }

  report() {
    this.nextReport = currentFrame + Math.round(sampleRate / 10);
    if (this.targetFrames > this.baseFrames && currentFrame - this.calmSince > 2 * sampleRate) {
      this.targetFrames = Math.max(this.baseFrames, this.targetFrames - this.chunkFrames);
      this.calmSince = currentFrame;
    }
    this.port.postMessage({
      type: 'report',
      gaps: this.gaps,
      gapFrames: this.gapFrames,
      gapAt: this.gapAt,
      playedFrames: this.playedFrames,
      queuedFrames: this.queued,
      targetFrames: this.targetFrames,
      firstSoundFrame: this.firstSoundFrame,
      peak: this.peak,
      rms: this.levelFrames ? Math.sqrt(this.sumSquares / (2 * this.levelFrames)) : 0,
      frame: currentFrame,
    });
    this.peak = 0;
    this.sumSquares = 0;
    this.levelFrames = 0;
  }
}

registerProcessor('lumetra-output', LumetraOutput);
