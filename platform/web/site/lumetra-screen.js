// Owns the screen and the keys: the canvas, scaled by whole numbers and centred on black, the frames drawn
// on it and the display frames the program waits for, the browser's full screen, and the keyboard state the
// program reads (with the clicks and keys that start a run, handed to whoever listens).
import { HIDDEN_FRAME_MS, SEEN_FRAME_WAIT_MS } from './lumetra-constants.js';
import { figures, keep } from './lumetra-figures.js';

// DirectInput codes of the keys the program reads, by KeyboardEvent.code.
const DIK = { Escape: 0x01, Space: 0x39, ArrowUp: 0xc8, ArrowLeft: 0xcb, ArrowRight: 0xcd, ArrowDown: 0xd0 };

const canvas = document.getElementById('screen');
const context2d = canvas.getContext('2d', { alpha: false });
let image = null;

// The state of every key the program reads, as DirectInput's 256 bytes; the program copies it once a frame.
export const keys = new Uint8Array(256);

export function releaseKeys() {
  keys.fill(0);
}

// ---- the screen ----

// The largest whole number of device pixels per screen pixel that fits, centred on black.
export function layout() {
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

export function clearScreen() {
  context2d.fillStyle = '#000';
  context2d.fillRect(0, 0, canvas.width, canvas.height);
}

// The program's screen mode: a drawing buffer of its size, black.
export function sizeScreen(width, height) {
  canvas.width = width;
  canvas.height = height;
  image = context2d.createImageData(width, height);
  clearScreen();
  layout();
}

export function showScreen() {
  canvas.classList.remove('off');
}

// The screen out of sight and the pointer back, as when the program's window is gone.
export function hideScreen() {
  canvas.classList.add('off');
  document.body.classList.remove('running');
}

export function setCursorVisible(visible) {
  document.body.classList.toggle('running', !visible);
}

// `busyMs`: the program's time on this frame before the present, or -1 for a repaint.
export function draw(rgba, width, height, busyMs) {
  const began = performance.now();
  if (!image || image.width !== width || image.height !== height) image = context2d.createImageData(width, height);
  image.data.set(rgba);
  context2d.putImageData(image, 0, 0);
  if (busyMs >= 0) {
    busyMs += performance.now() - began;
    figures.frames += 1;
    keep(figures.presents, performance.now());
    keep(figures.busyMs, busyMs);
  }
}

// The start of the next display frame, in performance.now() milliseconds.
export function nextDisplayFrame() {
  return new Promise((resolve) => {
    let timer = 0;
    const frame = requestAnimationFrame((time) => {
      clearTimeout(timer);
      resolve(time);
    });
    timer = setTimeout(() => {
      cancelAnimationFrame(frame);
      resolve(performance.now());
    }, document.hidden ? HIDDEN_FRAME_MS : SEEN_FRAME_WAIT_MS);
  });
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

export function leaveFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
}

// ---- keys and clicks ----

// `run` says where input goes: `waitsForGesture()` (no run, or none yet: a key or a click is `gesture(time)`,
// with the event's time) and `running()` (a run has the screen: full screen may be toggled).
export function listenForInput(run) {
  window.addEventListener('keydown', (event) => {
    // The browser's own shortcuts (reload, new tab, full screen by F11, ...) stay the browser's.
    if (event.ctrlKey || event.metaKey || /^F\d+$/.test(event.key)) return;
    if (run.waitsForGesture()) {
      event.preventDefault();
      if (!event.repeat) run.gesture(event.timeStamp);
      return;
    }
    if ((event.code === 'Enter' && event.altKey) ||
        (event.code === 'KeyF' && !event.altKey && !event.ctrlKey && !event.metaKey)) {
      event.preventDefault();
      if (!event.repeat && run.running()) toggleFullscreen();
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
  window.addEventListener('blur', releaseKeys);
  document.addEventListener('visibilitychange', () => { if (document.hidden) releaseKeys(); });

  window.addEventListener('click', (event) => {
    if (run.waitsForGesture()) run.gesture(event.timeStamp);
  });
  window.addEventListener('dblclick', () => { if (run.running()) toggleFullscreen(); });
}
