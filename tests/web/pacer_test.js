// The page's frame pacing (src/web/pacer.js) with a fake clock: the console's 60.0557 frames a
// second whatever the display's refresh, a stall forgotten rather than raced through, paused
// time never run, fast forward at its multiple.
//     node tests/web/pacer_test.js
'use strict';
const { Pacer, FRAME_MS } = require('../../src/web/pacer.js');

const FPS = 1000 / FRAME_MS;
const MAX_PER_TICK = 16;
let failures = 0;
const check = (ok, what) => { console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`); failures += !ok; };

// Calls the pacer at the display's refresh from `t0` for `seconds`; returns the frames run and the end time.
function play(p, hz, t0, seconds) {
  let frames = 0, t = t0;
  for (; t < t0 + seconds * 1000; t += 1000 / hz) {
    const n = p.due(t, MAX_PER_TICK);
    p.ran(n);
    frames += n;
  }
  return { frames, t };
}

for (const hz of [50, 59.94, 60, 75, 120, 144, 240]) {
  const p = new Pacer();
  p.resync(1000);
  const { frames } = play(p, hz, 1000, 60);
  check(Math.abs(frames / 60 - FPS) < 0.05, `a ${hz} Hz display plays ${(frames / 60).toFixed(3)} frames a second`);
}

{
  // A two-second stall: at most one frame runs when the page wakes, then the pace goes on.
  const p = new Pacer();
  p.resync(0);
  let { t } = play(p, 60, 0, 5);
  t += 2000;
  const woke = p.due(t, MAX_PER_TICK);
  p.ran(woke);
  check(woke === 1, `after a two-second stall ${woke} frame runs, not ${Math.round(2000 / FRAME_MS)}`);
  const after = play(p, 60, t + 1000 / 60, 10).frames;
  check(Math.abs(after / 10 - FPS) < 0.2, `then the pace holds (${(after / 10).toFixed(2)} frames a second)`);
}

{
  // Lagging by less than a quarter second is caught up, a frame per tick at most as allowed.
  const p = new Pacer();
  p.resync(0);
  play(p, 60, 0, 1);
  const n = p.due(1000 + 100, MAX_PER_TICK);
  check(n >= 5 && n <= 7, `a 100 ms hiccup is made up (${n} frames)`);
}

{
  // Resuming from a pause counts from the moment of resuming.
  const p = new Pacer();
  p.resync(0);
  play(p, 60, 0, 2);
  p.resync(60000); // resumed a minute later
  check(p.due(60000 + 1, MAX_PER_TICK) === 0 && p.due(60000 + FRAME_MS + 1, MAX_PER_TICK) === 1,
    'the paused minute is not run');
}

{
  const p = new Pacer();
  p.setSpeed(4, 0);
  const { frames } = play(p, 60, 0, 10);
  check(Math.abs(frames / 10 - 4 * FPS) < 1, `fast forward at four times: ${(frames / 10).toFixed(1)} frames a second`);
}

process.exit(failures ? 1 : 0);
