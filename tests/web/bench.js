// The machine's speed in WebAssembly against the native build, on the busy CPU cartridges
// (tests/carts/cpu_workload.s, shaped like compiled C, and cpu_bench.s) and on the demo: the
// same frames run in node through the WebAssembly module and by the desktop program headless
// (no frame image, no sound device), best of three each, in processor time (user + system), so
// that other work on a shared machine weighs less. Prints emulated frames a second and the ratio.
//     node --no-experimental-fetch tests/web/bench.js <build dir> [frames]
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { loadCore, readImages, powerOn } = require('./support');

const FPS = 16000000 / 266419;
const RUNS = 3;

async function main() {
  const build = path.resolve(process.argv[2] || 'build');
  const frames = Number(process.argv[3] || 600);
  const core = await loadCore(build);
  const images = readImages(build);
  const zeroBios = new Uint8Array(0x8000);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavo-web-bench-'));
  const cases = [
    ['cpu_workload', images.cart('cpu_workload'), zeroBios, null],
    ['cpu_bench', images.cart('cpu_bench'), zeroBios, null],
    ['demo', images.demo, images.bios, images.sound],
  ];
  console.log(`${frames} frames (${(frames / FPS).toFixed(1)} emulated seconds), best of ${RUNS}`);
  console.log('cartridge       wasm frames/s   native frames/s   wasm/native');
  try {
    for (const [name, rom, bios, sound] of cases) {
      let wasm = Infinity;
      for (let i = 0; i < RUNS; i++) {
        powerOn(core, rom, bios, sound, null);
        const t0 = process.cpuUsage();
        core._tavo_run_frames(frames);
        const t = process.cpuUsage(t0);
        wasm = Math.min(wasm, (t.user + t.system) / 1e6);
        core._tavo_power_off();
      }
      const files = ['rom.bin', 'bios.bin'].concat(sound ? ['sound.bin'] : []);
      fs.writeFileSync(path.join(dir, 'rom.bin'), rom);
      fs.writeFileSync(path.join(dir, 'bios.bin'), bios);
      if (sound) fs.writeFileSync(path.join(dir, 'sound.bin'), sound);
      let native = Infinity;
      for (let i = 0; i < RUNS; i++) {
        // bash's `time` reports the program's own processor time.
        const cmd = [path.join(build, 'src/sdl/tavo'), '--headless', '--no-frame-image', '--frames', String(frames), ...files]
          .map((a) => `'${a}'`).join(' ');
        const out = execFileSync('bash', ['-c', `TIMEFORMAT='%U %S'; { time ${cmd} >/dev/null 2>&1; } 2>&1`],
          { cwd: dir, encoding: 'utf8', env: { ...process.env, SDL_AUDIODRIVER: 'dummy' } });
        const [user, sys] = out.trim().split(/\s+/).slice(-2).map(Number);
        native = Math.min(native, user + sys);
      }
      console.log(`${name.padEnd(15)} ${(frames / wasm).toFixed(0).padStart(13)} ${(frames / native).toFixed(0).padStart(17)}` +
        `   ${(native / wasm).toFixed(2).padStart(11)}`);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
