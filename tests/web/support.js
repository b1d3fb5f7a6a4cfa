// What the node tests and the benchmark share: loading the machine's WebAssembly build from a
// build folder and powering it on with images.
'use strict';
const fs = require('fs');
const path = require('path');

const SOURCE = path.resolve(__dirname, '../..');

async function loadCore(build) {
  const js = path.resolve(build, 'web/tavo_core.js');
  if (!fs.existsSync(js)) throw new Error(`${js} is missing: run make web`);
  const factory = require(js);
  const core = await factory({ print: () => {}, printErr: (t) => console.error(t) });
  return core;
}

function readImages(build) {
  const read = (p) => new Uint8Array(fs.readFileSync(path.resolve(build, p)));
  return {
    demo: read('demo/demo.bin'),
    bios: read('demo/bios.bin'),
    sound: read('tools/soundfw/tavo_sound.bin'),
    cart: (name) => read(`carts/${name}.bin`),
  };
}

function copyIn(core, bytes) {
  if (!bytes || !bytes.length) return 0;
  const p = core._tavo_alloc(bytes.length);
  core.HEAPU8.set(bytes, p);
  return p;
}

function powerOn(core, rom, bios, sound, sram) {
  const ptrs = [rom, bios, sound, sram].map((b) => copyIn(core, b));
  const refused = core._tavo_power_on(ptrs[0], rom.length, ptrs[1], bios.length, ptrs[2], sound ? sound.length : 0,
    ptrs[3], sram ? sram.length : 0);
  ptrs.forEach((p) => p && core._tavo_free(p));
  if (refused) throw new Error(core.UTF8ToString(core._tavo_message()));
}

module.exports = { SOURCE, loadCore, readImages, powerOn };
