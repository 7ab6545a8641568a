// Owns the sound's standing with the device: asking for playback, so that a phone's silent switch leaves the
// music on; the sound brought back after the device took it away (a screen lock, a call, another app's
// sound), on the next tap or key, or at once when the page is seen again.
// (What it needs of the run's life comes through useRun: this module is below the sound's feed, which the
// run's module is above.)

export const iOS = /\b(iPhone|iPad|iPod)\b/.test(navigator.userAgent) ||
  (/\bMacintosh\b/.test(navigator.userAgent) && navigator.maxTouchPoints > 1); // an iPad asking for the desktop site
let silentLoop = null; // iOS before 16.4: a looping silent <audio> whose playing makes the page's sound "playback"

// A second of 8-bit silence at 8 kHz, as a WAV file.
function silentWav() {
  const rate = 8000;
  const bytes = new Uint8Array(44 + rate);
  const view = new DataView(bytes.buffer);
  const text = (at, s) => { for (let i = 0; i < s.length; ++i) bytes[at + i] = s.charCodeAt(i); };
  text(0, 'RIFF');
  view.setUint32(4, 36 + rate, true);
  text(8, 'WAVEfmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true); // PCM
  view.setUint16(22, 1, true); // mono
  view.setUint32(24, rate, true);
  view.setUint32(28, rate, true);
  view.setUint16(32, 1, true);
  view.setUint16(34, 8, true);
  text(36, 'data');
  view.setUint32(40, rate, true);
  bytes.fill(128, 44); // 8-bit samples are unsigned: 128 is silence
  return URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
}

// Within a gesture: the page's sound is music, to be heard whatever the silent switch says. Safari 16.4 and
// later say so through the audio session; before that, on iOS only, a silent <audio> element playing in a
// loop puts the page's Web Audio in the same category.
export function askForPlayback() {
  if (navigator.audioSession) {
    try {
      navigator.audioSession.type = 'playback';
    } catch (error) {
      console.warn(`lumetra: audio session: ${error.message}`);
    }
    return;
  }
  if (!iOS) return;
  if (!silentLoop) {
    silentLoop = document.createElement('audio');
    silentLoop.src = silentWav();
    silentLoop.loop = true;
    silentLoop.setAttribute('playsinline', '');
    silentLoop.setAttribute('aria-hidden', 'true');
    document.body.append(silentLoop);
  }
  if (silentLoop.paused) silentLoop.play().catch((error) => console.warn(`lumetra: silent loop: ${error.message}`));
}

// ---- the sound taken away and brought back ----

// How long the page, seen again, gives the sound to come back by itself before asking for a tap.
const SEEN_AGAIN_MS = 500;

// The run's life, as lumetra-run.js hands it over: whether a run plays, asking for a tap, the notice taken
// away.
const run = { isRunning: () => false, ask: () => {}, answered: () => {} };

export function useRun(hooks) {
  Object.assign(run, hooks);
}

// `played`: the context has played; one that never has (no sound device) is no sound output, not sound taken
// away, and the run says so when it opens its sound (lumetra-feed.js).
const watch = { context: null, asking: false, played: false };

const away = () => watch.context && (watch.context.state === 'suspended' || watch.context.state === 'interrupted');

// Whether the device has taken away the sound the page had: a tap, or the page seen again, brings it back.
export const soundTakenAway = () => watch.played && away();

// Within a gesture (or when the page is seen again, or the media controls' play): the sound back, if it was
// taken away; a promise settled once the browser has answered, or null when there was nothing to do.
export function bringBack() {
  if (!away() || !run.isRunning()) return null;
  askForPlayback();
  return watch.context.resume().catch((error) => console.warn(`lumetra: resume: ${error.message}`));
}

// While a run plays and the page is seen, sound taken away asks for a tap; back, the notice goes.
function onStateChange() {
  if (watch.context.state === 'running') watch.played = true;
  if (soundTakenAway() && run.isRunning() && !document.hidden) {
    watch.asking = true;
    run.ask();
  } else if (watch.asking && (!away() || !run.isRunning())) {
    watch.asking = false;
    if (run.isRunning()) run.answered();
  }
}

// The page's AudioContext, once made.
export function watchSound(context) {
  watch.context = context;
  watch.played = context.state === 'running';
  context.addEventListener('statechange', onStateChange);
}

// Any tap or key brings the sound back (the event's own handlers run as before); so does the page being seen,
// where the browser allows it without a gesture.
window.addEventListener('pointerup', bringBack, true);
window.addEventListener('keydown', bringBack, true);
document.addEventListener('visibilitychange', () => {
  if (document.hidden) return;
  const back = bringBack();
  if (!back) onStateChange();
  else Promise.race([back, new Promise((resolve) => { setTimeout(resolve, SEEN_AGAIN_MS); })]).then(onStateChange);
});
