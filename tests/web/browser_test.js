// The browser player in Debian's chromium, driven by puppeteer-core (which never downloads a
// browser here: PUPPETEER_SKIP_DOWNLOAD and an explicit executablePath). The site is served
// from <build>/web by a small server in this process, with the test cartridges beside it.
//     node tests/web/browser_test.js <build dir>
// Screenshots of the page with the demo running (a phone both ways round, a desktop) land in
// <build>/web-test/.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const { execFileSync } = require('child_process');
const puppeteer = require('puppeteer-core');
const { phoneCases } = require('./phone_cases');

const BUILD = path.resolve(process.argv[2] || 'build');
const SITE = path.join(BUILD, 'web');
const OUT = path.join(BUILD, 'web-test');
const FPS = 16000000 / 266419;
const W = 256, H = 240;
const PAD = { ALWAYS: 0x0001, START: 0x0002, L: 0x0004, R: 0x0008, A: 0x0010, D: 0x0020, C: 0x0040, B: 0x0080,
  UP: 0x0100, DOWN: 0x0200, LEFT: 0x0400, RIGHT: 0x0800 };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- The files the tests hand to the page ----
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tavo-web-test-'));
const files = {
  zeroBios: path.join(tmp, 'zero_bios.bin'),
  scene: path.join(tmp, 'video_scene.bin'),
  pad: path.join(tmp, 'pad_record.bin'),
  demo: path.join(SITE, 'demo/demo.bin'),
  shortBios: path.join(tmp, 'short_bios.bin'),
  tinyRom: path.join(tmp, 'tiny.bin'),
};
fs.writeFileSync(files.tinyRom, Buffer.alloc(10));
fs.writeFileSync(files.zeroBios, Buffer.alloc(0x8000));
fs.writeFileSync(files.shortBios, Buffer.alloc(1024));
fs.copyFileSync(path.join(BUILD, 'carts/video_scene.bin'), files.scene);
fs.copyFileSync(path.join(BUILD, 'carts/pad_record.bin'), files.pad);

// ---- A static server for the site (one more for the offline case, which stops it) ----
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json', '.png': 'image/png', '.svg': 'image/svg+xml' };
// rewrite(path, bytes) may change what a file serves (a later build of the site, say).
function serve(rewrite = (p, data) => data) {
  return http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    const file = path.join(SITE, path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, ''));
    const target = url.pathname.endsWith('/') ? path.join(file, 'index.html') : file;
    fs.readFile(target, (err, data) => {
      if (err) { res.writeHead(404); res.end('not found'); return; }
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(target)] || 'application/octet-stream' });
      res.end(rewrite(url.pathname, data));
    });
  });
}
const server = serve();

// ---- The runner ----
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

async function openPage(context, base, query = '') {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') page.errors.push(m.text()); });
  page.on('requestfailed', (r) => page.errors.push(`request failed: ${r.url()}`));
  await page.setViewport({ width: 1100, height: 1000 });
  await page.goto(base + '/index.html' + query, { waitUntil: 'load' });
  await page.evaluate(() => window.tavo.ready);
  return page;
}
const messageOf = (page) => page.$eval('#message', (m) => m.textContent);
const waitRunning = (page, frames = 1) =>
  page.waitForFunction((n) => window.tavo.running && window.tavo.frame >= n, { timeout: 15000 }, frames);
async function waitMessage(page, re) {
  try {
    await page.waitForFunction((src) => new RegExp(src).test(document.getElementById('message').textContent),
      { timeout: 10000 }, re.source);
  } catch { /* the check below shows the message */ }
  return messageOf(page);
}
async function startCart(page, rom, bios) {
  if (bios) await (await page.$('#bios')).uploadFile(bios);
  await (await page.$('#rom')).uploadFile(rom);
}
// The pad bits the pad-recording cartridge read last (save RAM word 1) and ever (word 2), and its starts (word 3).
async function padRecord(page) {
  const ram = await page.evaluate(() => Array.from(window.tavo.saveRam().subarray(0, 16)));
  const word = (i) => ((ram[4 * i] << 24) | (ram[4 * i + 1] << 16) | (ram[4 * i + 2] << 8) | ram[4 * i + 3]) >>> 0;
  const pad = (w) => (w & 0xF) | ((w >> 8) & 0xF) << 4 | ((w >> 16) & 0xFF) << 8;
  return { now: pad(word(1)), seen: pad(word(2)), starts: word(3) };
}
// The pad as the cartridge read it, once it equals `want` or after two seconds (a loaded machine
// may take a few frames).
async function waitPad(page, want) {
  let now = -1;
  for (const end = Date.now() + 2000; Date.now() < end; await sleep(20)) {
    now = (await padRecord(page)).now;
    if (now === want) break;
  }
  return now;
}
const widen5 = (v) => (v << 3) | (v >> 2);

async function main() {
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tavo-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--autoplay-policy=no-user-gesture-required'],
  });
  fs.mkdirSync(OUT, { recursive: true });
  try {
    // 1. The page loads and waits for files, without an error.
    {
      const ctx = await browser.createBrowserContext();
      const page = await openPage(ctx, base);
      const size = await page.$eval('#screen', (c) => [c.width, c.height]);
      check(size[0] === W && size[1] === H, `the canvas's backing store is ${size.join(' x ')}`);
      check(page.errors.length === 0, `the page loads without errors ${JSON.stringify(page.errors)}`);
      await ctx.close();
    }

    // 2. A cartridge without firmware, or with a short one, says what is missing.
    {
      const ctx = await browser.createBrowserContext();
      const page = await openPage(ctx, base);
      await startCart(page, files.pad, null);
      const m = await waitMessage(page, /firmware/);
      check(/firmware/i.test(m) && !(await page.evaluate(() => window.tavo.running)),
        `a cartridge alone asks for the firmware: "${m}"`);
      await (await page.$('#bios')).uploadFile(files.shortBios);
      const m2 = await waitMessage(page, /Firmware image/);
      check(/firmware/i.test(m2), `a short firmware is named: "${m2}"`);
      await (await page.$('#rom')).uploadFile(files.tinyRom);
      const m3 = await waitMessage(page, /cannot start/);
      check(/tiny\.bin cannot start: Cartridge image is too short/.test(m3) && !(await page.evaluate(() => window.tavo.running)),
        `a cartridge the machine refuses is named with the reason: "${m3}"`);
      check(page.errors.length === 0, `no uncaught error ${JSON.stringify(page.errors)}`);
      await ctx.close();
    }

    // 2b. Files dropped on the page are sorted out by name and size: the larger is the cartridge.
    {
      const ctx = await browser.createBrowserContext();
      const page = await openPage(ctx, base);
      const dropped = [['pad.bin', fs.readFileSync(files.pad)], ['image.bin', fs.readFileSync(files.zeroBios)]];
      await page.evaluate((list) => {
        const dt = new DataTransfer();
        for (const [name, bytes] of list) dt.items.add(new File([new Uint8Array(bytes)], name));
        document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      }, dropped.map(([n, b]) => [n, Array.from(b)]));
      await waitRunning(page, 3);
      const rec = await padRecord(page);
      check(rec.starts === 1 && /pad\.bin/.test(await messageOf(page)), `dropped files start the cartridge with the firmware beside it ("${await messageOf(page)}")`);
      await ctx.close();
    }

    // 3. The demo at 60.05 frames a second over ten seconds; pause and resume; a state slot.
    {
      const ctx = await browser.createBrowserContext();
      const page = await openPage(ctx, base);
      await page.click('#demo');
      await waitRunning(page, 30);
      const t0 = await page.evaluate(() => [window.tavo.frame, performance.now(), window.tavo.load]);
      await sleep(10000);
      const t1 = await page.evaluate(() => [window.tavo.frame, performance.now(), window.tavo.load]);
      const fps = (t1[0] - t0[0]) / ((t1[1] - t0[1]) / 1000);
      check(Math.abs(fps - FPS) / FPS < 0.02, `the demo runs at ${fps.toFixed(2)} frames a second (${FPS.toFixed(2)} wanted, 2 %)`);
      const msPerFrame = (t1[2].ms - t0[2].ms) / (t1[2].frames - t0[2].frames);
      console.log(`     a frame takes ${msPerFrame.toFixed(2)} ms of the ${(1000 / FPS).toFixed(2)} ms it may: ` +
        `${(1000 / FPS / msPerFrame).toFixed(1)} times the speed needed`);
      check(await page.evaluate(() => window.tavo.audio) === 'running', 'the sound\'s AudioWorklet runs');
      const alpha = await page.$eval('#screen', (c) =>
        c.getContext('2d').getImageData(0, 0, c.width, c.height).data.every((v, i) => i % 4 !== 3 || v === 255));
      check(alpha, 'every pixel of the canvas is opaque');

      await page.evaluate(() => window.tavo.pause());
      const p0 = await page.evaluate(() => window.tavo.frame);
      await sleep(600);
      const p1 = await page.evaluate(() => window.tavo.frame);
      check(p1 === p0, `paused, the frame counter stays (${p0} -> ${p1})`);
      await page.evaluate(() => window.tavo.resume());
      await sleep(600);
      const p2 = await page.evaluate(() => window.tavo.frame);
      check(p2 - p1 > 25 && p2 - p1 < 45, `resumed, it counts on without making up the pause (${p1} -> ${p2})`);
      await page.click('#screen');
      await page.keyboard.press('p');
      const k0 = await page.evaluate(() => [window.tavo.frame, window.tavo.paused]);
      await sleep(300);
      const k1 = await page.evaluate(() => window.tavo.frame);
      check(k0[1] && k1 === k0[0], 'P on the picture pauses at once');
      await page.keyboard.press('p');

      // A state to slot 1 and back.
      await page.click('#state-save');
      const s1 = await waitMessage(page, /slot 1/);
      await page.click('#state-load');
      const s2 = await waitMessage(page, /loaded/);
      check(/saved to slot 1/.test(s1) && /slot 1 loaded/.test(s2), `a state goes to slot 1 and back ("${s1}", "${s2}")`);
      check(page.errors.length === 0, `the demo ran without errors ${JSON.stringify(page.errors)}`);
      await ctx.close();
    }

    // 4. The video scene on the canvas equals the desktop program's frame image of the same frame.
    {
      const ctx = await browser.createBrowserContext();
      const page = await openPage(ctx, base);
      await startCart(page, files.scene, files.zeroBios);
      await waitRunning(page, 5);
      await page.evaluate(() => window.tavo.pause());
      const frame = await page.evaluate(() => window.tavo.frame);
      const pixels = await page.$eval('#screen', (c) => Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data));
      const dir = fs.mkdtempSync(path.join(tmp, 'scene-'));
      fs.copyFileSync(files.scene, path.join(dir, 'scene.bin'));
      fs.copyFileSync(files.zeroBios, path.join(dir, 'bios.bin'));
      execFileSync(path.join(BUILD, 'src/sdl/tavo'), ['--headless', '--frames', String(frame), 'scene.bin', 'bios.bin'],
        { cwd: dir, stdio: 'pipe' });
      const bmp = fs.readFileSync(path.join(dir, 'output_display.bmp'));
      let differing = 0;
      for (let y = 0; y < H; y++)
        for (let x = 0; x < W; x++) {
          const p = bmp.readUInt16LE(54 + ((H - 1 - y) * W + x) * 2);
          const i = 4 * (y * W + x);
          differing += pixels[i] !== widen5((p >> 10) & 31) || pixels[i + 1] !== widen5((p >> 5) & 31) ||
            pixels[i + 2] !== widen5(p & 31);
        }
      check(differing === 0, `frame ${frame} of the video scene on the canvas equals the desktop's frame image (${differing} pixels differ)`);
      await ctx.close();
    }

    // 5. Keys reach the game, and its save RAM survives a reload (the firmware is remembered).
    {
      const ctx = await browser.createBrowserContext();
      let page = await openPage(ctx, base);
      await startCart(page, files.pad, files.zeroBios);
      await waitRunning(page, 5);
      await page.click('#screen');
      const keys = [['ArrowUp', PAD.UP], ['ArrowDown', PAD.DOWN], ['ArrowLeft', PAD.LEFT], ['ArrowRight', PAD.RIGHT],
        ['Enter', PAD.START], ['z', PAD.A], ['x', PAD.B], ['a', PAD.C], ['s', PAD.D], ['q', PAD.L], ['w', PAD.R]];
      let wrong = [];
      for (const [key, bit] of keys) {
        await page.keyboard.down(key);
        const held = await waitPad(page, PAD.ALWAYS | bit);
        await page.keyboard.up(key);
        const released = await waitPad(page, PAD.ALWAYS);
        if (held !== (PAD.ALWAYS | bit) || released !== PAD.ALWAYS) wrong.push(`${key}: ${held.toString(16)}/${released.toString(16)}`);
      }
      check(wrong.length === 0, `each key reaches the game as its pad bit, and only while held ${JSON.stringify(wrong)}`);

      // A gamepad in the standard layout (the Gamepad API faked: there is no pad here).
      const gamepad = [[[0], PAD.A], [[1], PAD.B], [[2], PAD.C], [[3], PAD.D], [[4], PAD.L], [[5], PAD.R], [[9], PAD.START],
        [[12], PAD.UP], [[13], PAD.DOWN], [[14], PAD.LEFT], [[15], PAD.RIGHT], [[], PAD.LEFT, [-0.9, 0]],
        [[], PAD.DOWN, [0, 0.9]], [[], 0, [0.2, -0.2]]];
      wrong = [];
      for (const [buttons, bit, axes = [0, 0]] of gamepad) {
        await page.evaluate((pressed, axes) => {
          const pad = { connected: true, axes, buttons: Array.from({ length: 17 }, (_, i) => ({ pressed: pressed.includes(i) })) };
          navigator.getGamepads = () => [pad];
        }, buttons, axes);
        const held = await waitPad(page, PAD.ALWAYS | bit);
        if (held !== (PAD.ALWAYS | bit)) wrong.push(`${buttons}/${axes}: ${held.toString(16)}`);
      }
      await page.evaluate(() => { navigator.getGamepads = () => []; });
      check(wrong.length === 0, `each gamepad button and the left stick reach the game as the desktop maps them ${JSON.stringify(wrong)}`);
      const before = await padRecord(page);
      check(before.seen === 0x0FFF && before.starts === 1, `the cartridge recorded every button (seen ${before.seen.toString(16)})`);
      await sleep(1500); // the save RAM is stored at least once a second while it changes
      await page.reload({ waitUntil: 'load' });
      await page.evaluate(() => window.tavo.ready);
      await (await page.$('#rom')).uploadFile(files.pad);
      await waitRunning(page, 5);
      const after = await padRecord(page);
      check(after.starts === 2 && after.seen === 0x0FFF,
        `after a reload the same cartridge with the remembered firmware continues its save (starts ${after.starts})`);
      check(page.errors.length === 0, `no errors ${JSON.stringify(page.errors)}`);
      await ctx.close();
    }

    // 6. An embedding page's link starts the game at the first click.
    {
      const ctx = await browser.createBrowserContext();
      const page = await openPage(ctx, base, '?rom=demo/demo.bin&bios=demo/bios.bin&sound=demo/sound.bin');
      await page.waitForFunction(() => !document.getElementById('overlay').hidden, { timeout: 10000 });
      check(!(await page.evaluate(() => window.tavo.running)), 'an embedded game waits for the first click');
      await page.click('#screen');
      await waitRunning(page, 10);
      const ram = await page.evaluate(() => Array.from(window.tavo.saveRam().subarray(0, 8)));
      check(String.fromCharCode(...ram.slice(0, 4)) === 'TAVO', 'the embedded demo runs and keeps its save RAM');
      check(page.errors.length === 0, `no errors ${JSON.stringify(page.errors)}`);
      await ctx.close();
    }

    // 7. On a phone: the on-screen pad, the layouts, saves at a reload, offline; the screenshots.
    await phoneCases({ browser, base, serve, check, sleep, files, PAD, OUT, openPage, waitRunning, startCart, padRecord, waitPad });
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  console.log(failures ? `${failures} browser checks failed` : 'all browser checks passed');
  process.exit(failures ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
