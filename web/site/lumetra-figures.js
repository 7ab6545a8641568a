// Owns the figures the page keeps for outside checks and benchmarks (window.lumetra.stats): when the run
// was started, its frames and their main-thread time, the worklet's last report and the run's exit code.
import { KEEP_FRAMES } from './lumetra-constants.js';

export const figures = {
  gestureAt: null, // performance.now() of the gesture that started the run
  frames: 0,       // frames drawn in this run
  presents: [],    // performance.now() of each frame drawn
  busyMs: [],      // main-thread time the program spent on each frame
  worklet: {},     // the worklet's last report
  exitCode: null,
};

// Adds `value` to one of the lists above, dropping the oldest beyond the last KEEP_FRAMES.
export function keep(list, value) {
  list.push(value);
  if (list.length > KEEP_FRAMES) list.splice(0, list.length - KEEP_FRAMES);
}
