// The machine's WebAssembly build against the native golden run: the demo with its firmware and
// sound firmware, fresh save RAM, 240 frames; the last frame must equal tests/demo/demo_frame.bmp
// pixel for pixel and the per-frame audio blocks, as 16-bit PCM, must hash to
// tests/demo/demo_audio.txt (tests/demo/demo_test.cpp makes both with the desktop program).
//     node --no-experimental-fetch tests/web/core_test.js <build dir>
'use strict';
const fs = require('fs');
const path = require('path');
const os = require('os');
const { execFileSync } = require('child_process');
const { loadCore, powerOn, readImages, SOURCE } = require('./support');

const FRAMES = 240;
const BMP_PIXELS = 54;
const W = 256, H = 240;

// As the desktop's WAV writer: clamp to -1..1, scale by 32767 in single precision, round half to even.
function pcm16(x) {
  if (Number.isNaN(x)) return 0;
  x = Math.min(1, Math.max(-1, x));
  const v = Math.fround(x * 32767);
  let r = Math.round(v);
  if (Math.abs(v % 1) === 0.5 && r % 2 !== 0) r -= 1; // lrint rounds halves to even
  return r;
}

function fnv1a64(bytes) {
  let h = 0xcbf29ce484222325n;
  const prime = 0x100000001b3n, mask = (1n << 64n) - 1n;
  for (const b of bytes) h = ((h ^ BigInt(b)) * prime) & mask;
  return h.toString(16).padStart(16, '0');
}

async function main() {
  const build = path.resolve(process.argv[2] || 'build');
  const core = await loadCore(build);
  const images = readImages(build);
  powerOn(core, images.demo, images.bios, images.sound, null);

  const pcm = [];
  for (let f = 0; f < FRAMES; f++) {
    core._tavo_run_frame();
    const p = core._tavo_audio() >> 2, n = core._tavo_audio_length();
    const block = core.HEAPF32.subarray(p, p + n);
    for (let i = 0; i < n; i++) {
      const v = pcm16(block[i]) & 0xffff;
      pcm.push(v & 0xff, v >> 8);
    }
  }
  let failures = 0;
  const check = (ok, what) => { console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`); failures += !ok; };

  check(core._tavo_frame_number() === FRAMES, `frame number ${core._tavo_frame_number()} after ${FRAMES} frames`);
  const golden = fs.readFileSync(path.join(SOURCE, 'tests/demo/demo_frame.bmp'));
  const frame = core.HEAPU16.subarray(core._tavo_frame() >> 1, (core._tavo_frame() >> 1) + W * H);
  let differing = 0;
  for (let y = 0; y < H; y++)
    for (let x = 0; x < W; x++)
      differing += frame[y * W + x] !== golden.readUInt16LE(BMP_PIXELS + ((H - 1 - y) * W + x) * 2);
  check(differing === 0, `frame ${FRAMES} equals the golden frame image (${differing} pixels differ)`);

  const hash = fnv1a64(pcm);
  const goldenHash = fs.readFileSync(path.join(SOURCE, 'tests/demo/demo_audio.txt'), 'utf8').trim();
  check(pcm.length > 48000 * 4 * 3, `${pcm.length / 4} stereo frames of sound`);
  check(hash === goldenHash, `the sound hashes to the golden ${goldenHash} (got ${hash})`);

  // The site, demo included, stays small enough for a phone on a slow line.
  const MAX_SITE = 2 * 1024 * 1024;
  const size = (p) => fs.statSync(p).isDirectory() ? fs.readdirSync(p).reduce((n, f) => n + size(path.join(p, f)), 0)
    : fs.statSync(p).size;
  const site = size(path.join(build, 'web'));
  check(site <= MAX_SITE, `the site's files take ${(site / 1048576).toFixed(2)} MiB (at most 2)`);

  // The demo counts its starts in save RAM ("TAVO", then a big-endian counter).
  const sram = core.HEAPU8.subarray(core._tavo_save_ram(), core._tavo_save_ram() + core._tavo_save_ram_length());
  check(String.fromCharCode(...sram.subarray(0, 4)) === 'TAVO' && sram[7] === 1, 'the save RAM counts the first start');
  check(sram.length % 4096 === 0, `the save RAM is whole 4 KiB pages (${sram.length} bytes)`);

  // A state captured and restored runs on to the same frame as without.
  const n = core._tavo_capture_state();
  const state = core.HEAPU8.slice(core._tavo_state(), core._tavo_state() + n);
  check(String.fromCharCode(...state.subarray(0, 8)) === 'TAVOSTAT' && state[12] === 0,
    'a state is a state file, uncompressed (flags 0)');
  core._tavo_run_frames(30);
  const later = core.HEAPU16.slice(core._tavo_frame() >> 1, (core._tavo_frame() >> 1) + W * H);
  const p = core._tavo_alloc(state.length);
  core.HEAPU8.set(state, p);
  check(core._tavo_restore_state(p, state.length) === 0, 'the state is restored');
  core._tavo_free(p);
  core._tavo_run_frames(30);
  const again = core.HEAPU16.subarray(core._tavo_frame() >> 1, (core._tavo_frame() >> 1) + W * H);
  check(again.every((v, i) => v === later[i]), 'thirty frames after the restored state equal the first run');

  // The desktop player loads the state the browser wrote and runs on to the same picture.
  const tavo = path.join(build, 'src/sdl/tavo');
  if (fs.existsSync(tavo)) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavo-web-state-'));
    try {
      for (const [name, bytes] of [['demo.bin', images.demo], ['bios.bin', images.bios], ['sound.bin', images.sound],
        ['web.state', state]])
        fs.writeFileSync(path.join(dir, name), bytes);
      execFileSync(tavo, ['--headless', '--load-state', 'web.state', '--frames', '30', 'demo.bin', 'bios.bin', 'sound.bin'],
        { cwd: dir, stdio: 'pipe' });
      const bmp = fs.readFileSync(path.join(dir, 'output_display.bmp'));
      let off = 0;
      for (let y = 0; y < H; y++)
        for (let x = 0; x < W; x++)
          off += later[y * W + x] !== bmp.readUInt16LE(BMP_PIXELS + ((H - 1 - y) * W + x) * 2);
      check(off === 0, `the desktop player loads the browser's state and shows the same frame 30 frames on (${off} pixels differ)`);

      // A compressed state of the desktop's is refused with its reason, the machine left running.
      execFileSync(tavo, ['--headless', '--frames', '10', '--save-state', 'desktop.state', 'demo.bin', 'bios.bin', 'sound.bin'],
        { cwd: dir, stdio: 'pipe' });
      const desktop = new Uint8Array(fs.readFileSync(path.join(dir, 'desktop.state')));
      const q = core._tavo_alloc(desktop.length);
      core.HEAPU8.set(desktop, q);
      const refused = core._tavo_restore_state(q, desktop.length);
      core._tavo_free(q);
      const why = core.UTF8ToString(core._tavo_message());
      check(desktop[12] === 1 ? refused === 1 && /compress/i.test(why) : refused === 0,
        `a desktop state (flags ${desktop[12]}) is ${refused ? `refused: "${why}"` : 'loaded'}`);
      const f0 = core._tavo_frame_number();
      core._tavo_run_frames(2);
      check(core._tavo_frame_number() === f0 + 2, 'the machine runs on after it');
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  } else {
    check(false, `${tavo} is missing: the desktop player checks the browser's state`);
  }
  process.exit(failures ? 1 : 0);
}

main().catch((e) => { console.error(e); process.exit(1); });
