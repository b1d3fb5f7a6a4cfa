// Frame pacing on the host clock: the console makes 16 MHz / 266,419 cycles = 60.0557 frames a
// second, and the page runs frames against performance.now, not at the display's refresh, so a
// 50, 120 or 144 Hz screen plays at the same speed. Deadlines are counted from an origin, so no
// rounding accumulates; further behind than MAX_LAG_MS (a stall, a busy tab) the lost time is
// forgotten instead of raced through. The clock is passed in, so node tests drive it.
(function (exports) {
  'use strict';
  const FRAME_MS = (1000 * 266419) / 16000000; // 16.65 ms
  const MAX_LAG_MS = 250;
  const EPSILON = 1e-9; // a deadline met to the last bit of a double counts as met

  class Pacer {
    constructor() {
      this.origin = 0; // clock time at which `frames` counted from 0
      this.frames = 0; // frames run since `origin` at the current speed
      this.speed = 1;  // 1, or N times the console's speed while fast-forwarding
    }

    // Counts from `now` again: after a pause, a restart, a change of speed.
    resync(now) {
      this.origin = now;
      this.frames = 0;
    }

    setSpeed(speed, now) {
      if (speed === this.speed) return;
      this.speed = speed;
      this.resync(now);
    }

    // How many frames are due at `now` (at most `max`); the caller runs them and reports it with ran().
    due(now, max) {
      const period = FRAME_MS / this.speed;
      if (now - (this.origin + this.frames * period) > MAX_LAG_MS) this.resync(now - period);
      return Math.max(0, Math.min(Math.floor((now - this.origin) / period + EPSILON) - this.frames, max));
    }

    ran(n) {
      this.frames += n;
    }
  }

  exports.Pacer = Pacer;
  exports.FRAME_MS = FRAME_MS;
  exports.MAX_LAG_MS = MAX_LAG_MS;
})(typeof module === 'object' ? module.exports : (window.TavoPacer = {}));
