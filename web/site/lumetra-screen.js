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

// Where the main pointer is a finger, the page shows keys of its own beside the screen (lumetra-touch.js),
// the titles to tap and a line saying so: upright, the screen on top, then the line, the titles and a band
// of keys at the bottom; turned, the titles in a column on the left where there is room for them and the
// keys in a column on the right, else a column of keys each side; where a column cannot hold its keys at a
// finger's size (a phone turned, the browser's bars taking its height), two.
const fingers = window.matchMedia('(pointer: coarse)');
const BAND = 130;   // CSS pixels
const COLUMN = 88;
const GAP = 10;
const HINT = 34;
const TITLE_ROW = 52;       // a title's row in the list (index.html): 46 pixels for a finger, and a gap of 6
const LIST_MIN_WIDTH = 150; // turned, the titles' column is shown only where it can be this wide,
const LIST_MAX_WIDTH = 260; // and is never wider
const LIST_MIN_ROWS = 2;    // and upright only where at least this many rows are seen
const TARGET = 44;          // no key is shorter or narrower
// Turned, the keys on each side: with the titles listed, and without.
const WITH_LIST = { left: [], right: ['pause', 'slower', 'faster', 'fill', 'full', 'close'] };
const WITHOUT_LIST = { left: ['up', 'down', 'fill', 'full'], right: ['play', 'pause', 'slower', 'faster', 'close'] };

const titles = document.getElementById('titles');
const hint = document.getElementById('touch-hint');

export const touchScreen = () => fingers.matches;

// The listener's choice for the picture on a touch screen: whole device pixels per screen pixel (the
// default), or as large as the room allows, filling the width upright ('fill'), with pixels of two sizes
// next to each other but every one of them a pixel of the picture. Remembered for later visits.
const PICTURE_KEY = 'lumetra-picture';
let fillsRoom = readChoice() === 'fill';

function readChoice() {
  try {
    return localStorage.getItem(PICTURE_KEY);
  } catch {
    return null; // storage refused (a private window, a policy)
  }
}

export const pictureFills = () => fillsRoom;

export function fillPicture(fill) {
  fillsRoom = fill;
  try {
    localStorage.setItem(PICTURE_KEY, fill ? 'fill' : 'whole');
  } catch {
    // kept for this visit only
  }
  layout();
}

// The screen's size in device pixels within `roomWidth` x `roomHeight`: the largest whole number of device
// pixels per screen pixel, or where the listener chose so on a touch screen, the largest that fits (its
// width a multiple of 4, so that its height is whole too).
function fit(roomWidth, roomHeight, fill) {
  if (fill) {
    const w = Math.max(canvas.width, 4 * Math.floor(Math.min(roomWidth, (roomHeight * canvas.width) / canvas.height) / 4));
    return { w, h: (w * canvas.height) / canvas.width };
  }
  const scale = Math.max(1, Math.min(Math.floor(roomWidth / canvas.width), Math.floor(roomHeight / canvas.height)));
  return { w: canvas.width * scale, h: canvas.height * scale };
}

// The page's room in device pixels: the stage less the display's cut-outs (a notch, rounded corners).
function room(ratio) {
  const style = getComputedStyle(stage);
  const inset = (side) => Math.ceil(parseFloat(style[`padding${side}`]) * ratio - 1e-6) || 0;
  const [top, right, bottom, left] = ['Top', 'Right', 'Bottom', 'Left'].map(inset);
  const width = Math.floor(stage.clientWidth * ratio + 1e-6);
  const height = Math.floor(stage.clientHeight * ratio + 1e-6);
  return { left, top, width: width - left - right, height: height - top - bottom };
}

// The screen placed, scaled by a transform rather than a CSS size: sizes are kept in fractions of a CSS pixel
// that a device pixel ratio such as 2.625 cannot meet, and the picture's columns then drift and blend; a
// transform lands on whole device pixels at any ratio. Without touch keys, the screen is centred on the page.
export function layout() {
  const ratio = window.devicePixelRatio || 1;
  const page = room(ratio);
  const keys = fingers.matches;
  const fill = keys && fillsRoom;
  const css = (v) => v / ratio;
  const d = (v) => Math.round(v * ratio); // CSS to device pixels
  let w = 0;
  let h = 0;
  let left = 0;
  let top = 0;
  let place = null;
  if (!keys) {
    ({ w, h } = fit(page.width, page.height, false));
    left = page.left + Math.floor((page.width - w) / 2);
    top = page.top + Math.max(0, Math.floor((page.height - h) / 2));
  } else if (page.height >= page.width) {
    // Upright: the screen, the line, the titles, the band; together centred where they fit, else from the top.
    ({ w, h } = fit(page.width, page.height - d(BAND), fill));
    const below = d(GAP + HINT) + d(TITLE_ROW) * titleRows() + d(BAND);
    left = page.left + Math.floor((page.width - w) / 2);
    top = page.top + Math.max(0, Math.floor((page.height - h - below) / 2));
    place = () => placeUpright({ left: css(left), top: css(top), width: css(w), height: css(h) },
                               { left: css(page.left), top: css(page.top), width: css(page.width), height: css(page.height) });
  } else {
    // Turned: the titles on the left where the screen, as large as without them, leaves them room; the keys
    // on the right.
    const across = (names) => d(COLUMN * keyColumns(shown(names).length, css(page.height)));
    const withList = fit(page.width - across(WITH_LIST.right) - d(LIST_MIN_WIDTH + GAP), page.height, fill);
    const withKeys = fit(page.width - across(WITHOUT_LIST.left) - across(WITHOUT_LIST.right), page.height, fill);
    const list = withList.w >= withKeys.w;
    const sides = list ? WITH_LIST : WITHOUT_LIST;
    ({ w, h } = list ? withList : withKeys);
    const right = across(sides.right);
    const columnLeft = list ? Math.min(page.width - w - right, d(LIST_MAX_WIDTH + GAP)) : across(sides.left);
    left = page.left + columnLeft + Math.floor((page.width - columnLeft - right - w) / 2);
    top = page.top + Math.max(0, Math.floor((page.height - h) / 2));
    place = () => placeTurned(list, { left: css(left), top: css(top), width: css(w), height: css(h) },
                              { left: css(page.left), top: css(page.top), width: css(page.width), height: css(page.height) });
  }
  canvas.style.transform = `translate(${css(left)}px, ${css(top)}px) scale(${w / canvas.width / ratio})`;
  if (place) place();
  controls.classList.toggle('on', keys && !canvas.classList.contains('off'));
}

// How many titles the list would show in full: the program's, once a run has told them.
const titleRows = () => Math.max(1, titles.children.length);

function button(name) {
  return controls.querySelector(`#keys [data-name="${name}"]`);
}

// Of `names`, the keys the page has (where the browser has no full screen, the full key may be gone), so that
// the others share its place.
const shown = (names) => names.filter((name) => !button(name).hidden);

// `names` side by side (`across`) or one above the other in the box x, y, w, h (CSS pixels), each taking
// one of `n` places.
function putKeys(names, x, y, w, h, across, n = names.length) {
  const size = across ? (w - GAP * (n - 1)) / n : (h - GAP * (n - 1)) / n;
  names.forEach((name, i) => {
    const key = button(name);
    key.classList.remove('off');
    Object.assign(key.style, {
      left: `${across ? x + i * (size + GAP) : x}px`, top: `${across ? y : y + i * (size + GAP)}px`,
      width: `${across ? size : w}px`, height: `${across ? h : size}px`,
    });
  });
}

// Turned, the columns of keys `n` keys take on a page `height` CSS pixels tall: as many a column as fit at
// least TARGET tall.
function keyColumns(n, height) {
  const rows = Math.max(1, Math.floor((height - GAP) / (TARGET + GAP)));
  return Math.ceil(n / rows);
}

// The shown keys of `all` in columns from `x` down the page's height, one column or more (keyColumns), evenly
// shared.
function putColumns(all, x, page) {
  const names = shown(all);
  const columns = keyColumns(names.length, page.height);
  const rows = Math.ceil(names.length / columns);
  for (let c = 0; c < columns; ++c) {
    putKeys(names.slice(c * rows, (c + 1) * rows), x + c * COLUMN, page.top + GAP, COLUMN - 2 * GAP,
            page.height - 2 * GAP, false, rows);
  }
}

function putBox(element, x, y, w, h) {
  element.classList.toggle('off', w <= 0 || h <= 0);
  Object.assign(element.style, { left: `${x}px`, top: `${y}px`, width: `${w}px`, height: `${h}px` });
}

function hideKeys() {
  for (const key of controls.querySelectorAll('#keys button')) key.classList.add('off');
}

// Upright: under the screen the line, then the titles (scrolling where they do not all fit), then two rows
// of keys.
function placeUpright(screen, page) {
  hideKeys();
  const x = page.left + GAP;
  const w = page.width - 2 * GAP;
  const stackBottom = screen.top + screen.height + GAP + HINT + TITLE_ROW * titleRows() + BAND;
  const bandTop = Math.min(page.top + page.height, stackBottom) - BAND;
  const rowHeight = (BAND - 3 * GAP) / 2;
  putKeys(shown(['up', 'down', 'play', 'pause', 'close']), x, bandTop + GAP, w, rowHeight, true);
  putKeys(shown(['slower', 'faster', 'fill', 'full']), x, bandTop + 2 * GAP + rowHeight, w, rowHeight, true);
  putBox(hint, x, screen.top + screen.height + GAP, w, HINT);
  const listTop = screen.top + screen.height + GAP + HINT;
  const listHeight = bandTop - listTop;
  putBox(titles, x, listTop, listHeight >= LIST_MIN_ROWS * TITLE_ROW ? w : 0, listHeight);
}

// Turned: the titles and the line in a column on the left, where there is room for them, and the keys in a
// column on the right; else the choice of title for the left thumb and the rest for the right.
function placeTurned(list, screen, page) {
  const sides = list ? WITH_LIST : WITHOUT_LIST;
  const y = page.top + GAP;
  const h = page.height - 2 * GAP;
  hideKeys();
  putColumns(sides.left, page.left + GAP, page);
  putColumns(sides.right, page.left + page.width - COLUMN * keyColumns(shown(sides.right).length, page.height) + GAP, page);
  const listWidth = list ? screen.left - page.left - 2 * GAP : 0;
  putBox(hint, page.left + GAP, y, listWidth, 2 * HINT);
  putBox(titles, page.left + GAP, y + 2 * HINT, listWidth, h - 2 * HINT);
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
