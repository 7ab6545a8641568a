// Owns the screen and the keys: the canvas, scaled by whole numbers and placed on whole device pixels, with
// room beside it for the keys of a touch screen; the frames drawn on it and the display frames the program
// waits for; the browser's full screen; the keyboard state the program reads, fed by the keyboard and by
// whatever else holds or taps a key; and the focus, which stays with the screen while a run has it.
import { HIDDEN_FRAME_MS, SEEN_FRAME_WAIT_MS } from './lumetra-constants.js';
import { DIK } from './lumetra-numbers.js';

const stage = document.getElementById('stage');
const canvas = document.getElementById('screen');
const controls = document.getElementById('controls');
const context2d = canvas.getContext('2d', { alpha: false });
let image = null;

// ---- the keys ----

// The keys held now, by who holds them ('keyboard', 'touch', ...), and those that went down since the
// program last read them: a key that went down and up between two reads is still seen down by the next
// one, once, since a tap is shorter than a frame. Held keys are seen as long as they are held, as before.
const held = new Map(); // source -> Set of codes
const latched = new Uint8Array(256);
const readListeners = [];

export function pressKey(code, source) {
  if (!held.has(source)) held.set(source, new Set());
  held.get(source).add(code);
  latched[code] = 0x80;
}

export function releaseKey(code, source) {
  const codes = held.get(source);
  if (codes) codes.delete(code);
}

export function releaseKeys() {
  held.clear();
  latched.fill(0);
}

// `listener(now)` runs just before each read, so it may press or release keys for this very frame.
export function onKeyRead(listener) {
  readListeners.push(listener);
}

// The program's once-a-frame read: DirectInput's 256 bytes, 0x80 for a key down.
export function readKeys(state) {
  const now = performance.now();
  for (const listener of readListeners) listener(now);
  state.set(latched);
  latched.fill(0);
  for (const codes of held.values()) for (const code of codes) state[code] = 0x80;
}

// ---- the screen ----

// Where the main pointer is a finger, the page shows keys of its own beside the screen (lumetra-touch.js):
// in a band under it when the screen is upright, in a column on each side when it is turned.
const fingers = window.matchMedia('(pointer: coarse)');
const BAND = 150;   // CSS pixels
const COLUMN = 88;
const GAP = 10;

export const touchScreen = () => fingers.matches;

// The largest whole number of device pixels per screen pixel that fits the room left for the screen,
// centred there. The screen is placed and scaled by a transform rather than a CSS size: sizes are kept in
// fractions of a CSS pixel that a device pixel ratio such as 2.625 cannot meet, and the picture's columns
// then drift and blend; a transform lands on whole device pixels at any ratio.
export function layout() {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.floor(stage.clientWidth * ratio + 1e-6);
  const height = Math.floor(stage.clientHeight * ratio + 1e-6);
  const keys = fingers.matches;
  const upright = height >= width;
  const band = keys && upright ? Math.round(BAND * ratio) : 0;
  const column = keys && !upright ? Math.round(COLUMN * ratio) : 0;
  const roomWidth = width - 2 * column;
  const roomHeight = height - band;
  const scale = Math.max(1, Math.min(Math.floor(roomWidth / canvas.width), Math.floor(roomHeight / canvas.height)));
  const w = canvas.width * scale;
  const h = canvas.height * scale;
  const left = column + Math.floor((roomWidth - w) / 2);
  // Upright, the screen and the band under it are centred together.
  const top = Math.max(0, Math.floor((height - h - band) / 2));
  canvas.style.transform = `translate(${left / ratio}px, ${top / ratio}px) scale(${scale / ratio})`;
  placeKeys(keys, upright, { left: left / ratio, top: top / ratio, width: w / ratio, height: h / ratio },
            { width: width / ratio, height: height / ratio });
}

// The touch keys' places: a band of two rows under the screen, or a column each side of it (the choice of
// title for the left thumb, the rest for the right).
function placeKeys(keys, upright, screen, room) {
  if (!keys) {
    controls.classList.remove('on');
    return;
  }
  const button = (name) => controls.querySelector(`[data-name="${name}"]`);
  const put = (names, x, y, w, h, across) => {
    const n = names.length;
    const size = across ? (w - GAP * (n - 1)) / n : (h - GAP * (n - 1)) / n;
    names.forEach((name, i) => {
      const style = button(name).style;
      style.left = `${across ? x + i * (size + GAP) : x}px`;
      style.top = `${across ? y : y + i * (size + GAP)}px`;
      style.width = `${across ? size : w}px`;
      style.height = `${across ? h : size}px`;
    });
  };
  if (upright) {
    const x = Math.max(GAP, screen.left);
    const w = Math.min(room.width - 2 * GAP, screen.width);
    const rowHeight = (BAND - 3 * GAP) / 2;
    const y = screen.top + screen.height + GAP;
    put(['up', 'down', 'play', 'close'], x, y, w, rowHeight, true);
    put(['faster', 'slower', 'full'], x, y + rowHeight + GAP, w, rowHeight, true);
  } else {
    const w = COLUMN - 2 * GAP;
    const h = Math.min(room.height, screen.height) - 2 * GAP;
    const y = Math.max(GAP, screen.top + GAP);
    put(['up', 'down', 'full'], Math.max(GAP, screen.left - COLUMN + GAP), y, w, h, false);
    put(['play', 'faster', 'slower', 'close'], Math.min(room.width - COLUMN + GAP, screen.left + screen.width + GAP),
        y, w, h, false);
  }
  controls.classList.toggle('on', !canvas.classList.contains('off'));
}

window.addEventListener('resize', layout);
window.addEventListener('orientationchange', layout);
fingers.addEventListener('change', layout);

// Where a point of the page (CSS pixels, as pointer events give them) falls on the program's screen, in
// screen pixels; outside it, null.
export function screenPoint(clientX, clientY) {
  const box = canvas.getBoundingClientRect();
  const x = Math.floor(((clientX - box.left) * canvas.width) / box.width);
  const y = Math.floor(((clientY - box.top) * canvas.height) / box.height);
  return x >= 0 && y >= 0 && x < canvas.width && y < canvas.height ? { x, y } : null;
}

// Screen pixels per CSS pixel, for gestures measured on the page.
export const screenPixelsPerCssPixel = () => canvas.width / canvas.getBoundingClientRect().width;

export function clearScreen() {
  context2d.fillStyle = '#000';
  context2d.fillRect(0, 0, canvas.width, canvas.height);
}

// The program's screen mode: a drawing buffer of its size, black.
export function sizeScreen(width, height) {
  canvas.width = width;
  canvas.height = height;
  clearScreen();
  layout();
}

// The screen, with the touch keys where there are any, and the keyboard's focus on it.
export function showScreen() {
  canvas.classList.remove('off');
  layout();
  canvas.focus({ preventScroll: true });
}

// The screen out of sight and the pointer back, as when the program's window is gone.
export function hideScreen() {
  image = null; // a view of the run's memory, which would keep the run alive
  canvas.classList.add('off');
  controls.classList.remove('on');
  document.body.classList.remove('running');
}

export function setCursorVisible(visible) {
  document.body.classList.toggle('running', !visible);
}

// `rgba` is a view of the program's memory: the picture is put straight from there, with no copy between.
export function draw(rgba, width, height) {
  if (!image || image.data.buffer !== rgba.buffer || image.data.byteOffset !== rgba.byteOffset ||
      image.width !== width || image.height !== height) {
    image = new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, width * height * 4), width, height);
  }
  context2d.putImageData(image, 0, 0);
}

// The wait for a display frame under way: who is told its start, when it began, the animation frame asked
// for, and the timers that end it without one. A seen page's wait is ended after SEEN_FRAME_WAIT_MS by one
// timer kept from wait to wait (it looks at the wait then under way, and sets itself again for the rest of
// that one's time), since a timer set and cleared for every frame cost about as much as the rest of the wait.
const frameWait = { done: null, since: 0, request: 0, watchdog: 0, hiddenTimer: 0 };

function endFrameWait(time) {
  const { done } = frameWait;
  frameWait.done = null; // before the call: the program runs on in it, up to its next wait
  if (done) done(time);
}

function onDisplayFrame(time) {
  clearTimeout(frameWait.hiddenTimer);
  frameWait.hiddenTimer = 0;
  endFrameWait(time);
}

// Ends the wait now, without its display frame.
function endWithoutFrame() {
  cancelAnimationFrame(frameWait.request);
  clearTimeout(frameWait.hiddenTimer);
  frameWait.hiddenTimer = 0;
  endFrameWait(performance.now());
}

function watchFrameWait() {
  frameWait.watchdog = 0;
  if (!frameWait.done) return;
  const left = frameWait.since + SEEN_FRAME_WAIT_MS - performance.now();
  if (left > 0) frameWait.watchdog = setTimeout(watchFrameWait, left);
  else endWithoutFrame();
}

// Calls `done` with the start of the next display frame, in performance.now() milliseconds, from that
// frame's own callback.
export function nextDisplayFrame(done) {
  frameWait.done = done;
  frameWait.since = performance.now();
  frameWait.request = requestAnimationFrame(onDisplayFrame);
  if (document.hidden) frameWait.hiddenTimer = setTimeout(endWithoutFrame, HIDDEN_FRAME_MS);
  else if (!frameWait.watchdog) frameWait.watchdog = setTimeout(watchFrameWait, SEEN_FRAME_WAIT_MS);
}

// ---- full screen: F, Alt+Enter, a double-click, the touch keys' own ----

// Whether the browser gives a page full screen: an iPhone does not (only a video of its own can fill it).
export const fullscreenAvailable = () =>
  document.fullscreenEnabled === true && typeof document.documentElement.requestFullscreen === 'function';

export async function toggleFullscreen() {
  if (!fullscreenAvailable()) return;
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

// ---- keys, clicks and the focus ----

// `run` says where input goes: `waitsForGesture()` (no run, or none yet: a key or a click is `gesture(time)`,
// with the event's time) and `running()` (a run has the screen: full screen may be toggled).
export function listenForInput(run) {
  // A key or a click that came before this page's modules did (index.html remembers it) counts now.
  if (window.lumetraEarly) {
    window.lumetraEarly.stop();
    if (window.lumetraEarly.gestureAt !== null) run.gesture(window.lumetraEarly.gestureAt);
  }
  window.addEventListener('keydown', (event) => {
    // The browser's own shortcuts (reload, new tab, full screen by F11, ...) stay the browser's.
    if (event.ctrlKey || event.metaKey || /^F\d+$/.test(event.key)) return;
    if (run.waitsForGesture()) {
      event.preventDefault();
      if (!event.repeat) run.gesture(event.timeStamp);
      return;
    }
    // The focus stays with the screen: Tab would take it to the browser's own controls, and the keys with it.
    if (event.code === 'Tab') {
      event.preventDefault();
      canvas.focus({ preventScroll: true });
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
    pressKey(code, 'keyboard');
  });
  window.addEventListener('keyup', (event) => {
    const code = DIK[event.code];
    if (code === undefined) return;
    event.preventDefault();
    releaseKey(code, 'keyboard');
  });
  // Keys held while the page loses the keyboard would otherwise stay down for good; when it comes back, the
  // screen takes the focus again.
  window.addEventListener('blur', releaseKeys);
  window.addEventListener('focus', () => { if (run.running()) canvas.focus({ preventScroll: true }); });
  document.addEventListener('visibilitychange', () => { if (document.hidden) releaseKeys(); });

  window.addEventListener('click', (event) => {
    if (run.waitsForGesture()) run.gesture(event.timeStamp);
  });
  // A tap anywhere on the page: iPhone Safari sends no click for a tap on what has no click handler of its
  // own, but always its pointer events. (Where the click comes too, the start has already begun.)
  stage.addEventListener('pointerup', (event) => {
    if (event.button === 0 && run.waitsForGesture()) run.gesture(event.timeStamp);
  });
  // A finger's double tap is two taps on the titles, not a wish for full screen (the touch keys have one).
  let lastPointer = 'mouse';
  window.addEventListener('pointerdown', (event) => { lastPointer = event.pointerType; }, true);
  window.addEventListener('dblclick', () => { if (run.running() && lastPointer === 'mouse') toggleFullscreen(); });
}
