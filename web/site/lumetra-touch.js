// Owns touch: the gestures on the program's screen and the touch keys and titles beside it. A tap on a title,
// on the screen or in the list, plays it; a swipe up or down moves the choice by as many titles as the
// finger went, left or right makes the scroller faster or slower. The touch keys are the program's six keys,
// held as long as the finger is on them, the page's pause, the picture's size and the browser's full screen.
// Everything reaches the program through the keys it reads (lumetra-screen.js, lumetra-jukebox.js); a mouse
// keeps to the keyboard's ways.
import { changeSpeed, moveSelection, onPauseChange, playTitle, togglePause } from './lumetra-jukebox.js';
import { DIK, TITLE_COUNT, TITLE_STEP, TITLE_TOP } from './lumetra-numbers.js';
import { hideNotice, isRunning, showNotice } from './lumetra-run.js';
import {
  fillPicture, fullscreenAvailable, pictureFills, pressKey, releaseKey, screenPixelsPerCssPixel, screenPoint,
  toggleFullscreen,
} from './lumetra-screen.js';
import { iOS } from './lumetra-session.js';
// A finger that moved less than this far (CSS pixels) taps; further, it swipes. A swipe along the scroller
// changes its speed by one for each stretch this long.
const TAP_REACH = 12;
const SPEED_STRETCH = 48;

const canvas = document.getElementById('screen');
const keys = document.getElementById('keys');
const titles = document.getElementById('titles');

// The page's own keys, which hold none of the program's: what each does when tapped.
const PAGE_KEYS = {
  pause: () => togglePause(),
  fill: () => {
    fillPicture(!pictureFills());
    showPageKeys();
  },
};
const PAUSE_GLYPH = 'M6 4h4v16H6zM14 4h4v16h-4z';
const RESUME_GLYPH = 'M7 4l13 8-13 8z';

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
      if (row >= 0 && row < TITLE_COUNT) playTitle(row);
    } else if (Math.abs(dy) >= Math.abs(dx)) {
      const titles = Math.round((Math.abs(dy) * screenPixelsPerCssPixel()) / TITLE_STEP);
      moveSelection(Math.sign(dy) * Math.max(1, titles));
    } else {
      // Leftwards, with the scroller's own way, is faster.
      changeSpeed(-Math.sign(dx) * Math.max(1, Math.round(Math.abs(dx) / SPEED_STRETCH)));
    }
  });

  titles.addEventListener('pointerdown', (event) => event.preventDefault()); // the focus stays with the screen
  titles.addEventListener('click', (event) => {
    const title = event.target.closest('button');
    if (title && running()) playTitle(Number(title.dataset.track));
  });

  for (const button of keys.querySelectorAll('button')) {
    const code = DIK[button.dataset.key];
    if (code === undefined) {
      button.addEventListener('pointerdown', (event) => event.preventDefault());
      if (button.dataset.name === 'full') fullKey(button);
      else button.addEventListener('click', PAGE_KEYS[button.dataset.name]);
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

// The pause key says what a tap on it does: pause, or resume; the fill key whether it is on.
function showPageKeys() {
  keys.querySelector('[data-name="fill"]').setAttribute('aria-pressed', String(pictureFills()));
}
onPauseChange((paused) => {
  const key = keys.querySelector('[data-name="pause"]');
  key.querySelector('path').setAttribute('d', paused ? RESUME_GLYPH : PAUSE_GLYPH);
  key.querySelector('span').textContent = paused ? 'resume' : 'pause';
  key.setAttribute('aria-label', paused ? 'Resume the music' : 'Pause the music');
});
showPageKeys();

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
