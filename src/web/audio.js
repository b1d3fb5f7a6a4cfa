// The sound's last step, on the browser's audio thread: the page posts each emulated frame's
// block of samples (interleaved stereo at 48000 Hz, about 800 frames); this processor plays
// them at the context's rate, resampling linearly.
//
// The queue is bounded: the emulator's clock and the sound card's never agree exactly, so over
// a long session the queue would grow (latency) or run dry (clicks). Beyond MAX_QUEUED the
// oldest samples are dropped; when it runs dry the output is silent until PREFILL has gathered.
const SOURCE_RATE = 48000;
const PREFILL = SOURCE_RATE * 0.05;   // 50 ms gathered before playing (three frames)
const MAX_QUEUED = SOURCE_RATE * 0.12; // 120 ms at most

class TavoAudio extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = [];   // Float32Arrays of interleaved stereo samples
    this.total = 0;     // stereo frames in all blocks
    this.offset = 0;    // the read position in blocks[0], in frames, fractional
    this.playing = false;
    this.step = SOURCE_RATE / sampleRate;
    this.port.onmessage = (e) => {
      if (e.data === 'flush') {
        this.blocks = [];
        this.total = 0;
        this.offset = 0;
        this.playing = false;
        return;
      }
      this.blocks.push(e.data);
      this.total += e.data.length / 2;
      while (this.available() > MAX_QUEUED && this.blocks.length > 1) {
        this.total -= this.blocks.shift().length / 2;
        this.offset = 0;
      }
    };
  }

  available() { return this.total - this.offset; }

  // The sample of `channel` at frame `i` from the start of the queue, across block boundaries.
  sampleAt(i, channel) {
    for (const b of this.blocks) {
      const frames = b.length / 2;
      if (i < frames) return b[2 * i + channel];
      i -= frames;
    }
    return 0;
  }

  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1];
    if (!this.playing && this.available() >= PREFILL) this.playing = true;
    for (let n = 0; n < left.length; n++) {
      if (!this.playing || this.available() < 2) {
        this.playing = false;
        left[n] = 0;
        if (right) right[n] = 0;
        continue;
      }
      const i = Math.floor(this.offset), frac = this.offset - i;
      const b = this.blocks[0];
      let l0, r0, l1, r1;
      if (2 * i + 3 < b.length) {
        l0 = b[2 * i]; r0 = b[2 * i + 1]; l1 = b[2 * i + 2]; r1 = b[2 * i + 3];
      } else {
        l0 = this.sampleAt(i, 0); r0 = this.sampleAt(i, 1);
        l1 = this.sampleAt(i + 1, 0); r1 = this.sampleAt(i + 1, 1);
      }
      left[n] = l0 + (l1 - l0) * frac;
      if (right) right[n] = r0 + (r1 - r0) * frac;
      this.offset += this.step;
      while (this.blocks.length && this.offset >= this.blocks[0].length / 2) {
        const frames = this.blocks.shift().length / 2;
        this.offset -= frames;
        this.total -= frames;
      }
    }
    return true;
  }
}

registerProcessor('tavo-audio', TavoAudio);
