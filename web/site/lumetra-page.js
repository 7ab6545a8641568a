// Owns the page's wiring: the page's side of every call the web backend makes (platform/backends/web/), handed
// to each run as Module.page and answered by the screen and keys (lumetra-screen.js), the sound's feed
// (lumetra-feed.js) and the run's life (lumetra-run.js); and the view outside checks read, window.lumetra:
// the phase, the AudioContext and the node it plays, and what the jukebox shows (lumetra-jukebox.js).
import { audioContext, audioOutput, changeAudio, closeAudio, moduleLoads, openAudio } from './lumetra-feed.js';
import { jukeboxView, programPlays } from './lumetra-jukebox.js';
import { MIX_PLAY } from './lumetra-numbers.js';
import {
  currentPhase, finish, hideNotice, isRunning, load, moduleOnItsWay, showMessage, start, waitsForGesture,
} from './lumetra-run.js';
import {
  clearScreen, draw, hideScreen, layout, leaveFullscreen, listenForInput, nextDisplayFrame, readKeys,
  setCursorVisible, showScreen, sizeScreen,
} from './lumetra-screen.js';
import { listenForTouch } from './lumetra-touch.js';

// Ends the hidden page's wait under way, if there is one.
let wakeHidden = null;

// `then` run from a task of its own, soon: a message to the page itself, which a hidden page's slowing of
// timers leaves alone.
const tasks = new MessageChannel();
const queued = [];
tasks.port1.onmessage = () => queued.shift()();
function nextTask(then) {
  queued.push(then);
  tasks.port2.postMessage(null);
}

const backend = {
  readKeys,
  openWindow(title) {
    document.title = title || 'lumetra';
    return 1;
  },
  showWindow() {
    hideNotice();
    showScreen();
  },
  setCursorVisible,
  closeWindow() {
    clearScreen();
    hideScreen();
  },
  showMessage,
  enterFullscreen(width, height) {
    sizeScreen(width, height);
    return true;
  },
  leaveFullscreen,
  draw,
  nextDisplayFrame,
  hidden: () => document.hidden,
  waitHidden(ms) {
    return new Promise((resolve) => {
      const done = () => {
        clearTimeout(timer);
        document.removeEventListener('visibilitychange', done);
        if (wakeHidden === done) wakeHidden = null;
        resolve();
      };
      wakeHidden = done;
      const timer = setTimeout(done, ms);
      document.addEventListener('visibilitychange', done);
      // The closing bands take a step every other frame, 20 ms apart at least: hidden, where timers come about
      // once a second, they would take a minute. Nobody sees them: the closing runs through as fast as its
      // own clock lets it, a second or so, each frame a task of its own so that the page's events go on.
      if (jukeboxView().closing) nextTask(done);
    });
  },
  audioOpen: openAudio,
  audioClose: closeAudio,
  audioChange(kind, handle, value, path) {
    if (kind === MIX_PLAY) programPlays();
    changeAudio(kind, handle, value, path);
  },
  moduleLoads,
  moduleOnItsWay,
  ended: finish,
};

window.lumetra = {
  get phase() { return currentPhase(); },
  get audioContext() { return audioContext(); },
  get output() { return audioOutput(); },
  get jukebox() { return jukeboxView(); },
};

layout();
// Loading first: a browser that cannot run the disk is known before any key is taken as a gesture.
load(backend);
listenForInput({ waitsForGesture, running: isRunning, gesture: start });
listenForTouch(isRunning);
// A key pressed while the page is hidden is read at once, not at the next of its slowed timers: Escape ends
// a hidden run in seconds. (After the keyboard's own listener, which holds the key for the program.)
window.addEventListener('keydown', () => { if (wakeHidden) wakeHidden(); });
