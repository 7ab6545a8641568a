// Owns the bare page's sound: a 440 Hz sine at a quarter of full scale, made on the audio thread.
class BareSine extends AudioWorkletProcessor {
  constructor() {
    super();
    this.phase = 0;
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    const step = (2 * Math.PI * 440) / sampleRate;
    for (let i = 0; i < left.length; ++i) {
      left[i] = 0.25 * Math.sin(this.phase);
      if (right) right[i] = left[i];
      this.phase += step;
    }
    this.phase %= 2 * Math.PI;
    return true;
  }
}
registerProcessor('bare-sine', BareSine);
