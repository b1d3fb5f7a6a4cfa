// The AudioWorklet's processor (src/web/audio.js) in node with the worklet's globals faked: it
// plays the frame blocks it is posted in order, resamples to the context's rate, keeps its queue
// bounded however far the page runs ahead, and is silent, not stale, when the queue runs dry.
//     node tests/web/audio_test.js
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const SOURCE = fs.readFileSync(path.join(__dirname, '../../src/web/audio.js'), 'utf8');
const QUANTUM = 128; // frames per process() call, as browsers call it

// A processor as the browser would make it at `rate`.
function makeProcessor(rate) {
  let Processor = null;
  const sandbox = {
    sampleRate: rate,
    AudioWorkletProcessor: class { constructor() { this.port = { onmessage: null }; } },
    registerProcessor: (name, cls) => { Processor = cls; },
  };
  vm.runInNewContext(SOURCE, sandbox);
  const p = new Processor();
  p.post = (data) => p.port.onmessage({ data });
  p.render = (frames) => {
    const left = [], right = [];
    for (let done = 0; done < frames; done += QUANTUM) {
      const out = [[new Float32Array(QUANTUM), new Float32Array(QUANTUM)]];
      p.process([], out);
      left.push(...out[0][0]);
      right.push(...out[0][1]);
    }
    return { left, right };
  };
  return p;
}

// A frame's block: a ramp that goes on from `start`, left positive and right negative.
function block(start, frames = 800) {
  const b = new Float32Array(frames * 2);
  for (let i = 0; i < frames; i++) {
    b[2 * i] = ((start + i) % 1000) / 1000;
    b[2 * i + 1] = -b[2 * i];
  }
  return b;
}

let failures = 0;
const check = (ok, what) => { console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`); failures += !ok; };

{
  // At 48000 Hz the samples come out as they went in, once enough is queued to start.
  const p = makeProcessor(48000);
  for (let f = 0; f < 6; f++) p.post(block(f * 800));
  const { left, right } = p.render(3200);
  const same = left.every((v, i) => Math.abs(v - ((i % 1000) / 1000)) < 1e-6) && right.every((v, i) => v === -left[i]);
  check(same, 'at the machine\'s own rate the blocks play in order, left and right kept apart');
}
{
  // Silence before the queue holds enough, and after it runs dry.
  const p = makeProcessor(48000);
  p.post(block(0, 800));
  const early = p.render(256);
  check(early.left.every((v) => v === 0), 'one frame\'s block alone waits (silence) until enough is queued');
  for (let f = 1; f < 4; f++) p.post(block(f * 800));
  const played = p.render(3200 + 1024);
  const tail = played.left.slice(3200);
  check(played.left.slice(0, 3000).some((v) => v !== 0) && tail.slice(64).every((v) => v === 0),
    'when the queue runs dry the output is silent, not a repeat');
}
{
  // A page far ahead of the sound card: the queue stays bounded, the newest samples are kept.
  const p = makeProcessor(48000);
  for (let f = 0; f < 600; f++) p.post(block(f * 800));
  const queued = p.available();
  check(queued <= 48000 * 0.12 + 800, `ten seconds posted at once leave ${queued} frames queued (${(queued / 48).toFixed(0)} ms)`);
  const { left } = p.render(QUANTUM);
  const newestStart = (600 * 800 - queued) % 1000;
  check(Math.abs(left[0] - newestStart / 1000) < 1e-6, 'the oldest samples were dropped, the newest kept');
}
{
  // At 44100 Hz a second of blocks lasts a second: 44100 frames out for 48000 in.
  const p = makeProcessor(44100);
  let out = 0;
  for (let f = 0; f < 60; f++) {
    p.post(block(f * 800));
    out += p.render(44100 / 60 + (f % 2 ? 1 : 0)).left.length;
  }
  const left = p.render(QUANTUM).left;
  check(left.some((v) => v !== 0), 'resampled to 44100 Hz, the sound plays on');
  // The ramp goes up by 48000/44100 of a step per output sample.
  const steps = [];
  for (let i = 1; i < 64; i++) steps.push(left[i] - left[i - 1]);
  const step = steps.filter((d) => d > 0).reduce((a, b) => a + b, 0) / steps.filter((d) => d > 0).length;
  check(Math.abs(step - 48000 / 44100 / 1000) < 1e-5, `each output sample advances ${(step * 1000).toFixed(4)} input samples (1.0884 wanted)`);
}
process.exit(failures ? 1 : 0);
