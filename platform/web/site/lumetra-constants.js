// Owns the page's tuning knobs: the sound's rate and the worklet's queue, the display frame's waits, how
// many figures are kept. Every visitor gets these; a benchmark that tries others edits them here.

export const SAMPLE_RATE = 44100;

// The worklet asks for blocks of this many frames and keeps about this many queued or asked for: while the
// page is seen, enough to ride out the program's longest step (a module load) and little enough that a
// switch is heard at once (the music starts at the limit, and a gap lengthens it for a while; see
// lumetra-audio.js); while hidden, half a second, since the browser then gives the page's thread less time
// and nobody is pressing keys.
export const CHUNK_FRAMES = 512;
export const SEEN_QUEUE_FRAMES = 2048;
export const SEEN_QUEUE_LIMIT = 4096;
export const HIDDEN_QUEUE_FRAMES = SAMPLE_RATE / 2;

// A hidden page gets no animation frames; a timer stands in (which browsers may slow down). A seen page's
// frame that has not come after this long is not waited for either (the page may have been hidden since).
export const HIDDEN_FRAME_MS = 1000 / 60;
export const SEEN_FRAME_WAIT_MS = 250;

// Figures kept for the last minute of frames.
export const KEEP_FRAMES = 3600;
