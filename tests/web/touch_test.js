// The on-screen pad's rule (src/web/touch.js) with tables: points on a phone-like layout to pad
// bits, and sets of pointers (chords, slides, a thumb rolling off the d-pad).
//     node tests/web/touch_test.js
'use strict';
const { PAD, padBits } = require('../../src/web/touch.js');

let failures = 0;
const check = (ok, what) => { console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`); failures += !ok; };
const hex = (v) => '0x' + v.toString(16);

// A landscape layout: the d-pad (150 x 150 at 20, 150) and L on the left, the face buttons and
// R on the right, Start beneath them; a gap between the d-pad and L.
const rect = (name, left, top, w, h) => ({ name, left, top, right: left + w, bottom: top + h });
const controls = [
  rect('l', 20, 20, 90, 48), rect('dpad', 20, 150, 150, 150),
  rect('r', 730, 20, 90, 48), rect('d', 756, 120, 56, 56), rect('c', 700, 176, 56, 56),
  rect('b', 812, 176, 56, 56), rect('a', 756, 232, 56, 56), rect('start', 740, 320, 88, 44),
];
const centre = (name) => {
  const c = controls.find((k) => k.name === name);
  return [(c.left + c.right) / 2, (c.top + c.bottom) / 2];
};
const [DX, DY] = centre('dpad');
// A point on the d-pad at `r` half-widths from its centre, `deg` degrees clockwise from the right.
const onDpad = (deg, r = 0.7) => [DX + 75 * r * Math.cos((deg * Math.PI) / 180), DY + 75 * r * Math.sin((deg * Math.PI) / 180)];
const still = ([x, y]) => ({ x, y, downX: x, downY: y });
const moved = ([x0, y0], [x, y]) => ({ x, y, downX: x0, downY: y0 });

// One finger held still.
const points = [
  ['A', centre('a'), PAD.A], ['B', centre('b'), PAD.B], ['C', centre('c'), PAD.C], ['D', centre('d'), PAD.D],
  ['L', centre('l'), PAD.L], ['R', centre('r'), PAD.R], ['Start', centre('start'), PAD.START],
  ['the d-pad\'s centre', centre('dpad'), 0], ['inside the dead zone', onDpad(200, 0.2), 0],
  ['right', onDpad(0), PAD.RIGHT], ['down-right', onDpad(45), PAD.DOWN | PAD.RIGHT], ['down', onDpad(90), PAD.DOWN],
  ['down-left', onDpad(135), PAD.DOWN | PAD.LEFT], ['left', onDpad(180), PAD.LEFT],
  ['up-left', onDpad(225), PAD.UP | PAD.LEFT], ['up', onDpad(270), PAD.UP], ['up-right', onDpad(315), PAD.UP | PAD.RIGHT],
  ['up, 20 degrees off the axis', onDpad(290), PAD.UP], ['up-right, 20 degrees off the diagonal', onDpad(335), PAD.UP | PAD.RIGHT],
  ['a d-pad corner', [21, 151], PAD.UP | PAD.LEFT],
  ['the gap between L and the d-pad', [60, 100], 0], ['outside every control', [420, 200], 0],
  ['just past A\'s right edge', [812 + 56 + 1, 300], 0], ['B\'s left edge', [812, 200], PAD.B],
];
for (const [what, p, want] of points) {
  const got = padBits(controls, [still(p)]);
  check(got === want, `a finger on ${what} presses ${hex(got)} (${hex(want)} wanted)`);
}

// Several fingers, or one that moved since it went down.
const sequences = [
  ['two fingers: A and up-left', [still(centre('a')), still(onDpad(225))], PAD.A | PAD.UP | PAD.LEFT],
  ['three fingers: L, R and Start', [still(centre('l')), still(centre('r')), still(centre('start'))], PAD.L | PAD.R | PAD.START],
  ['a finger slid from A onto B', [moved(centre('a'), centre('b'))], PAD.B],
  ['a finger slid from A off every button', [moved(centre('a'), [600, 250])], 0],
  ['a finger slid from the gap onto D', [moved([600, 250], centre('d'))], PAD.D],
  ['a thumb rolled from the d-pad\'s left past its edge', [moved(onDpad(180), [5, DY])], PAD.LEFT],
  ['a thumb rolled from up to down-right', [moved(onDpad(270), onDpad(45))], PAD.DOWN | PAD.RIGHT],
  ['a thumb rolled from the d-pad onto the gap above it', [moved(onDpad(270), [DX, 100])], PAD.UP],
  ['a finger slid from Start onto the d-pad\'s right', [moved(centre('start'), onDpad(0))], PAD.RIGHT],
  ['no finger', [], 0],
];
for (const [what, pointers, want] of sequences) {
  const got = padBits(controls, pointers);
  check(got === want, `${what}: ${hex(got)} (${hex(want)} wanted)`);
}

console.log(failures ? `${failures} touch checks failed` : 'all touch checks passed');
process.exit(failures ? 1 : 0);
