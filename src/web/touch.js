// The on-screen pad's rule: which pad bits a set of pointers presses, from where they are and
// where the controls are. Plain data in, bits out, so node tests drive it with tables; the page
// reads the controls' rectangles and the pointers' positions and only passes them in.
//
// A control is {name, left, top, right, bottom} in the pointers' coordinates (CSS pixels of the
// viewport). A pointer is {x, y, downX, downY}: where it is and where it went down. A pointer
// presses the control under it, so a finger sliding from one button to another lets go of the
// first; one that went down on the d-pad steers it from wherever it rolls, even past its edge.
(function (exports) {
  'use strict';

  // Pad bits (set = pressed), as the machine takes them.
  const PAD = {
    START: 0x0002, L: 0x0004, R: 0x0008, A: 0x0010, D: 0x0020, C: 0x0040, B: 0x0080,
    UP: 0x0100, DOWN: 0x0200, LEFT: 0x0400, RIGHT: 0x0800,
  };
  // The buttons' data-pad names.
  const BUTTONS = { a: PAD.A, b: PAD.B, c: PAD.C, d: PAD.D, l: PAD.L, r: PAD.R, start: PAD.START };
  const DPAD = 'dpad';

  // Within this fraction of the d-pad's half-size from its centre nothing is pressed.
  const DEAD_ZONE = 0.25;
  // Eight sectors of 45 degrees, clockwise from the right (screen y grows downwards).
  const SECTOR = Math.PI / 4;
  const DIRECTIONS = [PAD.RIGHT, PAD.RIGHT | PAD.DOWN, PAD.DOWN, PAD.DOWN | PAD.LEFT,
    PAD.LEFT, PAD.LEFT | PAD.UP, PAD.UP, PAD.UP | PAD.RIGHT];

  const contains = (c, x, y) => x >= c.left && x < c.right && y >= c.top && y < c.bottom;
  const controlAt = (controls, x, y) => controls.find((c) => contains(c, x, y)) || null;

  // The direction of (x, y) from the d-pad's centre, measured in its half-widths and half-heights.
  function dpadBits(c, x, y) {
    const dx = (x - (c.left + c.right) / 2) / ((c.right - c.left) / 2);
    const dy = (y - (c.top + c.bottom) / 2) / ((c.bottom - c.top) / 2);
    if (Math.hypot(dx, dy) < DEAD_ZONE) return 0;
    return DIRECTIONS[Math.round(Math.atan2(dy, dx) / SECTOR) & 7];
  }

  function pointerBits(controls, p) {
    const origin = controlAt(controls, p.downX, p.downY);
    if (origin && origin.name === DPAD) return dpadBits(origin, p.x, p.y);
    const c = controlAt(controls, p.x, p.y);
    if (!c) return 0;
    return c.name === DPAD ? dpadBits(c, p.x, p.y) : BUTTONS[c.name] || 0;
  }

  // Every pointer's bits OR-ed: two thumbs press two controls.
  function padBits(controls, pointers) {
    let bits = 0;
    for (const p of pointers) bits |= pointerBits(controls, p);
    return bits;
  }

  exports.PAD = PAD;
  exports.BUTTONS = BUTTONS;
  exports.padBits = padBits;
})(typeof module === 'object' ? module.exports : (window.TavoTouch = {}));
