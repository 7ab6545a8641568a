// Owns touch: the gestures on the program's screen and the touch keys beside it. A tap on a title chooses
// it and a second tap plays it; a swipe up or down moves the choice by as many titles as the finger went,
// left or right makes the scroller faster or slower. The touch keys are the program's six keys, held as long
// as the finger is on them, and the browser's full screen. Everything reaches the program through the keys
// it reads (lumetra-screen.js, lumetra-jukebox.js); a mouse keeps to the keyboard's ways.
import { changeSpeed, moveSelection, tapTitle } from './lumetra-jukebox.js';
import { DIK, TITLE_COUNT, TITLE_STEP, TITLE_TOP } from './lumetra-numbers.js';
import { hideNotice, isRunning, showNotice } from './lumetra-run.js';
import {
  fullscreenAvailable, pressKey, releaseKey, screenPixelsPerCssPixel, screenPoint, toggleFullscreen,
} from './lumetra-screen.js';
import { iOS } from './lumetra-session.js';
// A finger that moved less than this far (CSS pixels) taps; further, it swipes. A swipe along the scroller
// changes its speed by one for each stretch this long.
const TAP_REACH = 12;
const SPEED_STRETCH = 48;

const canvas = document.getElementById('screen');
const controls = document.getElementById('controls');

const isFinger = (event) => event.pointerType === 'touch' || event.pointerType === 'pen';

// `running()`: a run has the screen.
export function listenForTouch(running) {
  const starts = new Map(); // pointerId -> { x, y }
  canvas.addEventListener('pointerdown', (event) => {
    if (!isFinger(event) || !running()) return;
    event.preventDefault();
    starts.set(event.pointerId, { x: event.clientX, y: event.clientY });
  });
  canvas.addEventListener('pointercancel', (event) => starts.delete(event.pointerId));
  canvas.addEventListener('pointerup', (event) => {
    const start = starts.get(event.pointerId);
    starts.delete(event.pointerId);
    if (!start || !running()) return;
    const dx = event.clientX - start.x;
    const dy = event.clientY - start.y;
    if (Math.hypot(dx, dy) < TAP_REACH) {
      const point = screenPoint(start.x, start.y);
      const row = point ? Math.floor((point.y - TITLE_TOP) / TITLE_STEP) : -1;
      if (row >= 0 && row < TITLE_COUNT) tapTitle(row);
    } else if (Math.abs(dy) >= Math.abs(dx)) {
      const titles = Math.round((Math.abs(dy) * screenPixelsPerCssPixel()) / TITLE_STEP);
      moveSelection(Math.sign(dy) * Math.max(1, titles));
    } else {
      // Leftwards, with the scroller's own way, is faster.
      changeSpeed(-Math.sign(dx) * Math.max(1, Math.round(Math.abs(dx) / SPEED_STRETCH)));
    }
  });

  for (const button of controls.querySelectorAll('button')) {
    const code = DIK[button.dataset.key];
    if (code === undefined) {
      fullKey(button);
      continue;
    }
    const up = () => {
      button.classList.remove('down');
      releaseKey(code, 'touch');
    };
    button.addEventListener('pointerdown', (event) => {
      event.preventDefault(); // the focus stays with the screen
      button.setPointerCapture(event.pointerId);
      button.classList.add('down');
      pressKey(code, 'touch');
    });
    button.addEventListener('pointerup', up);
    button.addEventListener('pointercancel', up);
    button.addEventListener('lostpointercapture', up);
    // Enter on a focused key (a keyboard, a switch, a screen reader) taps it.
    button.addEventListener('click', (event) => {
      if (event.detail !== 0) return;
      pressKey(code, 'touch');
      releaseKey(code, 'touch');
    });
  }
}

// How long the Home Screen hint stays, unless a tap takes it away first.
const HINT_MS = 8000;
const HOME_SCREEN_HINT = 'For full screen, add lumetra to the Home Screen: tap Share, then "Add to Home Screen".';

// The full-screen key, where the browser has a full screen. An iPhone has none for a page, but the site
// added to the Home Screen opens full screen as an app of its own (its manifest): there the key says how.
// Elsewhere, and in that app, there is no key.
function fullKey(button) {
  if (fullscreenAvailable()) {
    button.addEventListener('click', () => toggleFullscreen());
    return;
  }
  const app = navigator.standalone === true || window.matchMedia('(display-mode: standalone)').matches;
  if (!iOS || app) {
    button.hidden = true;
    return;
  }
  button.setAttribute('aria-label', 'Full screen: add lumetra to the Home Screen');
  let timer = 0;
  const hide = () => {
    clearTimeout(timer);
    window.removeEventListener('pointerdown', hide, true);
    if (isRunning() && document.getElementById('notice-text').textContent === HOME_SCREEN_HINT) hideNotice();
  };
  button.addEventListener('click', () => {
    if (!isRunning()) return;
    showNotice(HOME_SCREEN_HINT);
    timer = setTimeout(hide, HINT_MS);
    window.addEventListener('pointerdown', hide, true);
  });
}
