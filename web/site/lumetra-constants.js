// Owns the page's tuning knobs: the sound's rate and the display frame's waits.
// Every visitor gets these; a benchmark that tries others edits them here.

export const SAMPLE_RATE = 44100;

// A hidden page gets no animation frames; a timer stands in (which browsers may slow down). A seen page's
// frame that has not come after this long is not waited for either (the page may have been hidden since).
export const HIDDEN_FRAME_MS = 1000 / 60;
export const SEEN_FRAME_WAIT_MS = 250;
