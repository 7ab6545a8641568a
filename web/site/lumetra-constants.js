// Owns the page's tuning knobs: the sound's rate, the sound's waits and the display frame's waits.
// Every visitor gets these; a benchmark that tries others edits them here.

export const SAMPLE_RATE = 44100;

// The program opens its sound two seconds after the gesture; a context that does not play this long after
// (a browser with no sound device keeps it suspended) is no sound output.
export const SOUND_START_MS = 1500;
// The sound program answers whether a module loads in milliseconds; one that has not answered by then
// (its audio thread stopped) is taken to have refused it, rather than hold the program for good.
export const SOUND_ANSWER_MS = 3000;

// A hidden page gets no animation frames; a timer stands in (which browsers may slow down). A seen page's
// frame that has not come after this long is not waited for either (the page may have been hidden since).
export const HIDDEN_FRAME_MS = 1000 / 60;
export const SEEN_FRAME_WAIT_MS = 250;
