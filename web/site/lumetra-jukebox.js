// Owns the page's side of the jukebox: what the running program's jukebox shows (read from it just before
// each read of the keys; web/jukebox_view.cpp), the commands a tap or a media key gives, and what
// the page says of it outside the screen: the tab's title, the line screen readers announce, the browser's
// media controls. A command is a key held until the program shows it has acted on it (the marker on the
// title, the title playing, the scroller at its speed), so the program's own rules -- one key a frame, its
// wait between keys, which key comes first -- decide for a finger exactly as for the keyboard.
import { DIK, FASTEST_SCROLL as FASTEST, SLOWEST_SCROLL as SLOWEST } from './lumetra-numbers.js';
import { onKeyRead, pressKey, releaseKey } from './lumetra-screen.js';

const SOURCE = 'jukebox';
// A command the program has not carried out by then is dropped (it may be closing, or the key taken by
// another held at the same time).
const COMMAND_MS = 3000;
// How long the choice must rest before a screen reader is told of it, so a walk over five titles is one line.
const ANNOUNCE_CHOICE_MS = 400;

const announcer = document.getElementById('announce');
const canvas = document.getElementById('screen');

let program = null; // the running program's module object
let baseTitle = 'lumetra';
const view = { selected: -1, playing: -1, speed: 0, count: 0, closing: false };
let commands = [];  // [{ want(view) -> DIK code or null when done, since }]
let holding = null; // the key a command holds now
let choiceTimer = 0;

// The program whose jukebox is shown from now on, or null when the run is over.
export function watchProgram(run) {
  program = run;
  commands = [];
  hold(null);
  view.selected = view.playing = -1;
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

export const jukeboxView = () => ({ ...view });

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
  view.closing = program._lumetra_view_closing() !== 0;
  if (playing !== view.playing) {
    view.playing = playing;
    clearTimeout(choiceTimer); // the title that plays is what is said
    showPlaying(title(playing));
  }
  if (selected !== view.selected) {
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

// A tap on a title: the marker onto it, or, where it is already, the title played.
export function tapTitle(track) {
  if (track === view.selected) give(playCommand());
  else give(selectCommand(clamp(track, 0, view.count - 1)));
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

// ---- what the page says outside the screen ----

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

// The browser's media controls and the keyboard's media keys: the next or previous title, played.
if ('mediaSession' in navigator) {
  const handlers = { nexttrack: () => playNeighbour(1), previoustrack: () => playNeighbour(-1) };
  for (const [action, handler] of Object.entries(handlers)) {
    try {
      navigator.mediaSession.setActionHandler(action, handler);
    } catch {
      // an action this browser does not know
    }
  }
}
window.addEventListener('keydown', (event) => {
  const step = { MediaTrackNext: 1, MediaTrackPrevious: -1 }[event.key];
  if (!step || !program) return;
  event.preventDefault();
  playNeighbour(step);
});
