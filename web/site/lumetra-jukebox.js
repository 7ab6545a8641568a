// Owns the page's side of the jukebox: what the running program's jukebox shows (read from it just before
// each read of the keys; web/jukebox_view.cpp), the commands a tap or a media key gives, the listener's
// pause, which holds the music where it is while the scene runs on, and what the page says of it outside
// the screen: the tab's title, the list of titles to tap, the line screen readers announce, the browser's
// media controls. A command is a key held until the program shows it has acted on it (the marker on the
// title, the title playing, the scroller at its speed), so the program's own rules -- one key a frame, its
// wait between keys, which key comes first -- decide for a finger exactly as for the keyboard.
import { holdAudio } from './lumetra-feed.js';
import { DIK, FASTEST_SCROLL as FASTEST, SLOWEST_SCROLL as SLOWEST } from './lumetra-numbers.js';
import { layout, onKeyRead, pressKey, releaseKey } from './lumetra-screen.js';
import { bringBack } from './lumetra-session.js';

const SOURCE = 'jukebox';
// A command the program has not carried out by then is dropped (it may be closing, or the key taken by
// another held at the same time).
const COMMAND_MS = 3000;
// How long the choice must rest before a screen reader is told of it, so a walk over five titles is one line.
const ANNOUNCE_CHOICE_MS = 400;

const announcer = document.getElementById('announce');
const canvas = document.getElementById('screen');
const titleList = document.getElementById('titles'); // the titles to tap, on a touch screen

let program = null; // the running program's module object
let baseTitle = 'lumetra';
const view = { selected: -1, playing: -1, speed: 0, count: 0, closing: false };
let commands = [];  // [{ want(view) -> DIK code or null when done, since }]
let holding = null; // the key a command holds now
let choiceTimer = 0;
// The listener's pause: the music held where it is; `stopped`, and play starts the playing title again.
const pause = { paused: false, stopped: false, listeners: [] };

// The program whose jukebox is shown from now on, or null when the run is over.
export function watchProgram(run) {
  pause.stopped = false;
  setPaused(false);
  program = run;
  commands = [];
  hold(null);
  view.selected = view.playing = -1;
  titleList.replaceChildren();
  view.closing = false;
  if (run) {
    baseTitle = document.title;
    if ('mediaSession' in navigator) navigator.mediaSession.playbackState = 'playing';
  } else {
    clearTimeout(choiceTimer);
    document.title = baseTitle;
    canvas.setAttribute('aria-label', 'lumetra');
    if ('mediaSession' in navigator) {
      navigator.mediaSession.metadata = null;
      navigator.mediaSession.playbackState = 'none';
    }
  }
}

export const jukeboxView = () => ({ ...view, paused: pause.paused });

// (Read straight from the program's memory: a call through ccall while the program is waiting would be
// taken for one that waits itself.)
const textDecoder = new TextDecoder();
function title(track) {
  const at = program._lumetra_view_title(track);
  return textDecoder.decode(program.HEAPU8.subarray(at, program.HEAPU8.indexOf(0, at)));
}

function hold(key) {
  if (holding === key) return;
  if (holding !== null) releaseKey(holding, SOURCE);
  if (key !== null) pressKey(key, SOURCE);
  holding = key;
}

// Before each read of the keys: what the jukebox shows now, what changed, and the key the command wants.
onKeyRead((now) => {
  if (!program) return;
  const selected = program._lumetra_view_selected();
  const playing = program._lumetra_view_playing();
  view.speed = program._lumetra_view_scroll_speed();
  view.count = program._lumetra_view_track_count();
  if (titleList.children.length !== view.count) listTitles();
  view.closing = program._lumetra_view_closing() !== 0;
  if (playing !== view.playing) {
    markTitle('playing', view.playing, playing);
    view.playing = playing;
    clearTimeout(choiceTimer); // the title that plays is what is said
    showPlaying(title(playing));
  }
  if (selected !== view.selected) {
    markTitle('selected', view.selected, selected);
    const first = view.selected < 0;
    view.selected = selected;
    if (!first) announceChoice(selected);
  }
  while (commands.length) {
    const command = commands[0];
    if (command.since === undefined) command.since = now;
    const key = now - command.since > COMMAND_MS ? null : command.want(view);
    if (key !== null) {
      hold(key);
      return;
    }
    commands.shift();
  }
  hold(null);
});

// ---- commands ----

const clamp = (value, low, high) => Math.max(low, Math.min(high, value));

// The marker onto `track`: Up or Down held until it is there.
const selectCommand = (track) => ({
  want: (v) => (v.selected < track ? DIK.ArrowDown : v.selected > track ? DIK.ArrowUp : null),
});

// The chosen title played: Space until it plays (once, if it plays already: the program starts it again).
function playCommand() {
  let reads = 0;
  return { want: (v) => (reads++ === 0 || v.playing !== v.selected ? DIK.Space : null) };
}

// Each new command replaces what is left of the last: the latest wish counts.
function give(...list) {
  if (program && view.selected >= 0) commands = list;
}

// A tap on a title: the marker onto it and the title played.
export function playTitle(track) {
  give(selectCommand(clamp(track, 0, view.count - 1)), playCommand());
}

// The marker `steps` titles down (negative: up), as far as the list goes.
export function moveSelection(steps) {
  give(selectCommand(clamp(view.selected + steps, 0, view.count - 1)));
}

// The scroller `steps` speeds faster (negative: slower): Left makes it faster, Right slower.
export function changeSpeed(steps) {
  const target = clamp(view.speed + steps, SLOWEST, FASTEST);
  give({ want: (v) => (v.speed < target ? DIK.ArrowLeft : v.speed > target ? DIK.ArrowRight : null) });
}

// The next or the previous title chosen and played, as the media keys ask.
export function playNeighbour(step) {
  give(selectCommand(clamp(view.selected + step, 0, view.count - 1)), playCommand());
}

// ---- pause and play ----

// `listener(paused)` whenever the music is paused or resumes.
export function onPauseChange(listener) {
  pause.listeners.push(listener);
}

function setPaused(paused) {
  if (paused === pause.paused) return;
  pause.paused = paused;
  holdAudio(paused);
  if ('mediaSession' in navigator) navigator.mediaSession.playbackState = paused ? 'paused' : 'playing';
  for (const listener of pause.listeners) listener(paused);
  if (program && view.playing >= 0) say(paused ? 'Paused' : `Playing ${title(view.playing)}`);
}

// The music held where it is (the scene runs on); nothing to hold before a title plays.
export function pauseMusic() {
  if (program && view.playing >= 0) setPaused(true);
}

// The music stopped, as a player's stop: silent, and play starts the playing title from its beginning.
export function stopMusic() {
  if (!program || view.playing < 0) return;
  setPaused(true);
  pause.stopped = true;
}

// The music resumed where it was held; after a stop, the playing title started again by the program's own
// Space (the music comes back when the program plays it).
export function playMusic() {
  if (!pause.paused) return;
  if (pause.stopped) give(selectCommand(view.playing), playCommand());
  else setPaused(false);
}

export const togglePause = () => (pause.paused ? playMusic() : pauseMusic());

// The program started a module playing (its Space, whoever pressed it): music is wanted, so a pause ends.
export function programPlays() {
  pause.stopped = false;
  setPaused(false);
}

// ---- what the page says outside the screen ----

// The titles as a list of keys to tap, for a touch screen (lumetra-touch.js takes the taps).
function listTitles() {
  titleList.replaceChildren(...Array.from({ length: view.count }, (_, track) => {
    const key = document.createElement('button');
    key.type = 'button';
    key.dataset.track = String(track);
    key.textContent = title(track);
    key.setAttribute('aria-label', `Play ${key.textContent}`);
    return key;
  }));
  layout();
}

// Moves `mark` ('playing', 'selected') in the list from track `from` to track `to`.
function markTitle(mark, from, to) {
  const keys = titleList.children;
  if (keys[from]) keys[from].classList.remove(mark);
  if (keys[to]) keys[to].classList.add(mark);
  if (mark === 'playing') {
    if (keys[from]) keys[from].removeAttribute('aria-current');
    if (keys[to]) {
      keys[to].setAttribute('aria-current', 'true');
      scrollToKey(keys[to]);
    }
  }
}

// The list scrolled, as little as it takes, to show the title that plays (a media key's next, a swipe).
function scrollToKey(key) {
  const bottom = key.offsetTop + key.offsetHeight;
  if (key.offsetTop < titleList.scrollTop) titleList.scrollTop = key.offsetTop;
  else if (bottom > titleList.scrollTop + titleList.clientHeight) titleList.scrollTop = bottom - titleList.clientHeight;
}

function showPlaying(name) {
  document.title = `${name} – ${baseTitle}`;
  canvas.setAttribute('aria-label', `lumetra, playing ${name}`);
  say(`Playing ${name}`);
  if ('mediaSession' in navigator && typeof MediaMetadata === 'function') {
    const icon = (size) => ({ src: new URL(`icon-${size}.png`, document.baseURI).href, sizes: `${size}x${size}`,
                              type: 'image/png' });
    navigator.mediaSession.metadata = new MediaMetadata({
      title: name, artist: 'lumetra', album: 'lumetra', artwork: [icon(192), icon(512)],
    });
  }
}

function announceChoice(track) {
  clearTimeout(choiceTimer);
  choiceTimer = setTimeout(() => {
    if (program && view.selected === track) say(`${title(track)}, ${track + 1} of ${view.count}`);
  }, ANNOUNCE_CHOICE_MS);
}

function say(text) {
  announcer.textContent = text;
}

// The browser's media controls and the keyboard's media keys: pause, play and stop; the next or previous
// title, played. P pauses and resumes, as in many players and games (the program's own keys are all taken).
// The controls' play also brings back sound the device took away (a call ended, the lock screen's play); a
// key does that in any case (lumetra-session.js).
const mediaActions = {
  play: () => {
    bringBack();
    playMusic();
  },
  pause: pauseMusic, stop: stopMusic,
  nexttrack: () => playNeighbour(1), previoustrack: () => playNeighbour(-1),
};
if ('mediaSession' in navigator) {
  for (const [action, handler] of Object.entries(mediaActions)) {
    try {
      navigator.mediaSession.setActionHandler(action, handler);
    } catch {
      // an action this browser does not know
    }
  }
}
const mediaKeys = {
  MediaTrackNext: mediaActions.nexttrack, MediaTrackPrevious: mediaActions.previoustrack,
  MediaPlayPause: togglePause, MediaPlay: playMusic, MediaPause: pauseMusic, MediaStop: stopMusic,
};
window.addEventListener('keydown', (event) => {
  const plain = !event.ctrlKey && !event.metaKey && !event.altKey;
  const action = mediaKeys[event.key] || (event.code === 'KeyP' && plain ? togglePause : null);
  if (!action || !program) return;
  event.preventDefault();
  if (!event.repeat || action !== togglePause) action();
});
