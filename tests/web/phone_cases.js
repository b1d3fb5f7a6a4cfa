// The browser player on a phone, in the browser test's chromium (tests/web/browser_test.js runs
// these cases in its own browser): the on-screen pad under emulated touch read back through the
// pad-recording cartridge, the layout in both orientations, the pad giving way to keys, saves
// surviving an immediate reload, and the installed page playing offline.
'use strict';
const fs = require('fs');
const path = require('path');

const PORTRAIT = { width: 390, height: 844 };
const LANDSCAPE = { width: 844, height: 390 };
const touchView = (v, scale = 1) => ({ ...v, deviceScaleFactor: scale, isMobile: true, hasTouch: true });

// t: what browser_test.js shares: {browser, base, serve, check, sleep, files, PAD, OUT, openPage,
// waitRunning, startCart, padRecord, waitPad}.
async function phoneCases(t) {
  const { browser, check, sleep, PAD } = t;
  const hex = (v) => '0x' + v.toString(16);

  // Touch points through the DevTools protocol, by id: touchStart and touchMove give every finger
  // now down, touchEnd the fingers lifted (none: all of them).
  async function fingers(page) {
    const cdp = await page.createCDPSession();
    return (type, points = []) => cdp.send('Input.dispatchTouchEvent',
      { type, touchPoints: points.map(([x, y, id = 0]) => ({ x, y, id })) });
  }
  // The controls' rectangles and the picture's, as the page lays them out.
  const rects = (page) => page.evaluate(() => {
    const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    const out = { screen: box(document.getElementById('screen')) };
    for (const el of document.querySelectorAll('[data-pad]')) out[el.dataset.pad] = box(el);
    return out;
  });
  const centre = (r) => [(r.left + r.right) / 2, (r.top + r.bottom) / 2];
  const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  // The pad as the cartridge sees it while `points` are held (zero presses: a few frames' wait first).
  async function held(page, touch, points, want) {
    await touch('touchStart', points);
    if (want === PAD.ALWAYS) await sleep(120);
    const got = await t.waitPad(page, want);
    await touch('touchEnd', []);
    const released = await t.waitPad(page, PAD.ALWAYS);
    return released === PAD.ALWAYS ? got : -1;
  }
  // What the page stored for the cartridge: the record words of each save RAM in IndexedDB.
  const storedSaves = (page) => page.evaluate(() => new Promise((resolve) => {
    const open = indexedDB.open('tavo');
    open.onsuccess = () => {
      const r = open.result.transaction('saves').objectStore('saves').getAll();
      r.onsuccess = () => resolve(r.result.map((a) => Array.from(a.subarray(0, 16))));
    };
  }));

  // 1. On a phone, both ways round: the layout, then a table of touch points, then sequences of
  //    fingers, all read back from the pad-recording cartridge's save RAM.
  {
    const ctx = await browser.createBrowserContext();
    const page = await ctx.newPage();
    page.errors = [];
    page.on('pageerror', (e) => page.errors.push(String(e)));
    await page.setViewport(touchView(PORTRAIT));
    await page.goto(t.base + '/index.html', { waitUntil: 'load' });
    await page.evaluate(() => window.tavo.ready);
    check(await page.evaluate(() => window.tavo.touch), 'a touch screen shows the on-screen pad');
    await t.startCart(page, t.files.pad, t.files.zeroBios);
    await t.waitRunning(page, 5);
    const touch = await fingers(page);

    for (const [name, view] of [['portrait', PORTRAIT], ['landscape', LANDSCAPE]]) {
      await page.setViewport(touchView(view));
      await sleep(100);
      const r = await rects(page);
      const names = ['dpad', 'a', 'b', 'c', 'd', 'l', 'r', 'start'];
      const bad = names.filter((n) => !r[n] || overlap(r[n], r.screen) || r[n].left < 0 || r[n].top < 0 ||
        r[n].right > view.width || r[n].bottom > view.height || r[n].right - r[n].left < 44 || r[n].bottom - r[n].top < 44);
      check(bad.length === 0, `${name}: every control is on the screen, beside the picture and at least 44 px ${JSON.stringify(bad)}`);
      const scroll = await page.evaluate(() => {
        window.scrollTo(0, 10000);
        const s = document.scrollingElement;
        return { y: window.scrollY, tall: s.scrollHeight - innerHeight, wide: s.scrollWidth - innerWidth };
      });
      check(scroll.y === 0 && scroll.tall <= 0 && scroll.wide <= 0, `${name}: the page does not scroll ${JSON.stringify(scroll)}`);
      const s = r.screen;
      check(name === 'portrait' ? s.right - s.left >= view.width - 1 : s.bottom - s.top >= view.height - 1,
        `${name}: the picture takes the full ${name === 'portrait' ? 'width' : 'height'} (${s.right - s.left} x ${s.bottom - s.top})`);

      // One finger at a time.
      const [cx, cy] = centre(r.dpad);
      const reach = 0.7 * (r.dpad.right - r.dpad.left) / 2;
      const dir = (deg) => [cx + reach * Math.cos((deg * Math.PI) / 180), cy + reach * Math.sin((deg * Math.PI) / 180)];
      const table = [
        ['A', centre(r.a), PAD.A], ['B', centre(r.b), PAD.B], ['C', centre(r.c), PAD.C], ['D', centre(r.d), PAD.D],
        ['L', centre(r.l), PAD.L], ['R', centre(r.r), PAD.R], ['Start', centre(r.start), PAD.START],
        ['the d-pad\'s centre', [cx, cy], 0],
        ['right', dir(0), PAD.RIGHT], ['down-right', dir(45), PAD.DOWN | PAD.RIGHT], ['down', dir(90), PAD.DOWN],
        ['down-left', dir(135), PAD.DOWN | PAD.LEFT], ['left', dir(180), PAD.LEFT], ['up-left', dir(225), PAD.UP | PAD.LEFT],
        ['up', dir(270), PAD.UP], ['up-right', dir(315), PAD.UP | PAD.RIGHT],
        ['the picture, outside every control', centre(s), 0],
      ];
      const wrong = [];
      for (const [what, p, bits] of table) {
        const got = await held(page, touch, [p], PAD.ALWAYS | bits);
        if (got !== (PAD.ALWAYS | bits)) wrong.push(`${what}: ${hex(got)} for ${hex(PAD.ALWAYS | bits)}`);
      }
      check(wrong.length === 0, `${name}: each touch point presses its pad bits, only while held ${JSON.stringify(wrong)}`);

      // Fingers together, sliding, rolling and cancelled: [touch event, fingers down, pad bits after it].
      const sequences = [
        ['a chord: A, then up-right with A held, then A lifted', [
          ['touchStart', [[...centre(r.a), 1]], PAD.A],
          ['touchStart', [[...centre(r.a), 1], [...dir(315), 2]], PAD.A | PAD.UP | PAD.RIGHT],
          ['touchEnd', [[...centre(r.a), 1]], PAD.UP | PAD.RIGHT], // the finger lifted
          ['touchEnd', [], 0]]],
        ['a slide from A onto B', [
          ['touchStart', [centre(r.a)], PAD.A],
          ['touchMove', [[(r.a.right + r.b.left) / 2 + 1, (r.a.top + r.b.bottom) / 2]], -1],
          ['touchMove', [centre(r.b)], PAD.B],
          ['touchEnd', [], 0]]],
        ['a thumb rolling from left past the d-pad\'s edge, then round to down', [
          ['touchStart', [dir(180)], PAD.LEFT],
          ['touchMove', [[r.dpad.left - 12, cy]], PAD.LEFT],
          ['touchMove', [dir(90)], PAD.DOWN],
          ['touchEnd', [], 0]]],
        ['B and down, cancelled', [
          ['touchStart', [[...centre(r.b), 1], [...dir(90), 2]], PAD.B | PAD.DOWN],
          ['touchCancel', [], 0]]],
      ];
      const broken = [];
      for (const [what, steps] of sequences) {
        for (const [type, points, bits] of steps) {
          await touch(type, points);
          if (bits < 0) continue;
          const got = await t.waitPad(page, PAD.ALWAYS | bits);
          if (got !== (PAD.ALWAYS | bits)) {
            broken.push(`${what}, after ${type}: ${hex(got)} for ${hex(PAD.ALWAYS | bits)}`);
            await touch('touchCancel', []);
            break;
          }
        }
      }
      check(broken.length === 0, `${name}: chords, slides, a rolling thumb and a cancel reach the game ${JSON.stringify(broken)}`);
    }

    // A key hides the pad and gives the page back its usual look; the next touch brings it back.
    await page.setViewport(touchView(PORTRAIT));
    await page.keyboard.press('Shift');
    const afterKey = await page.evaluate(() => [window.tavo.touch, document.getElementById('touch').hidden,
      document.body.classList.contains('play')]);
    await touch('touchStart', [[5, 5]]);
    await touch('touchEnd', []);
    const afterTouch = await page.evaluate(() => [window.tavo.touch, document.body.classList.contains('play')]);
    check(afterKey.join() === 'false,true,false' && afterTouch.join() === 'true,true',
      `a key hides the on-screen pad and the next touch shows it (${afterKey} / ${afterTouch})`);
    await page.evaluate(() => {
      const pad = { connected: true, axes: [0, 0], buttons: Array.from({ length: 17 }, (_, i) => ({ pressed: i === 0 })) };
      navigator.getGamepads = () => [pad];
    });
    const gamepadHides = await page.waitForFunction(() => !window.tavo.touch, { timeout: 2000 }).then(() => true, () => false);
    await page.evaluate(() => { navigator.getGamepads = () => []; });
    await touch('touchStart', [[5, 5]]);
    await touch('touchEnd', []);
    check(gamepadHides && await page.evaluate(() => window.tavo.touch), 'a gamepad button hides the pad too, until the next touch');

    // Saves: a reload at once after a pause keeps the save RAM as paused; and so does a tab killed
    // (no pagehide, no unload: what a phone does to a page in the background) a moment after the
    // game wrote its save RAM.
    const r = await rects(page);
    const press = async (name, bits) => {
      await touch('touchStart', [centre(r[name])]);
      await t.waitPad(page, PAD.ALWAYS | bits);
    };
    const ramNow = () => page.evaluate(() => Array.from(window.tavo.saveRam().subarray(0, 16)));
    const same = (stored, ram) => stored.length === 1 && JSON.stringify(stored[0]) === JSON.stringify(ram);
    await press('c', PAD.C);
    const paused = await page.evaluate(() => {
      window.tavo.pause(); // not awaited: the reload follows at once
      return Array.from(window.tavo.saveRam().subarray(0, 16));
    });
    await page.reload({ waitUntil: 'load' });
    await touch('touchCancel', []);
    const afterReload = await storedSaves(page);
    check(same(afterReload, paused), 'a reload at once after a pause keeps the save RAM as it was paused');
    check(page.errors.length === 0, `no errors on the phone ${JSON.stringify(page.errors)}`);

    await t.startCart(page, t.files.pad, null);
    await t.waitRunning(page, 5);
    await press('d', PAD.D);
    await sleep(150);
    const written = await ramNow();
    // The renderer dies without answering: the crash is awaited as the page's 'error' event.
    const crashed = new Promise((resolve) => page.once('error', resolve));
    (await page.createCDPSession()).send('Page.crash').catch(() => {});
    await Promise.race([crashed, sleep(5000)]);
    const after = await ctx.newPage();
    await after.goto(t.base + '/index.html', { waitUntil: 'load' });
    check(same(await storedSaves(after), written), 'a tab killed a moment after the game wrote its save RAM keeps it');
    await ctx.close();
  }

  // 2. Installed and offline: after one visit, with the page and its service worker cut off from
  //    the network (and the server stopped), a reload plays the demo, and the player's own
  //    cartridge and firmware from IndexedDB. Before that the server turns into a later build
  //    (another version in sw.js, a changed page): one load later the page is the new build,
  //    alone in the cache.
  {
    const later = { on: false };
    const server = t.serve((p, data) => {
      if (!later.on) return data;
      if (p === '/sw.js') return Buffer.from(String(data).replace(/const VERSION = '[^']*'/, "const VERSION = 'later'"));
      if (p === '/index.html') return Buffer.from(String(data).replace('<head>', '<head><meta name="build" content="later">'));
      return data;
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const base = `http://127.0.0.1:${server.address().port}`;
    const ctx = await browser.createBrowserContext();
    const page = await t.openPage(ctx, base);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForFunction(() => navigator.serviceWorker.controller, { timeout: 10000 });
    await t.startCart(page, t.files.pad, t.files.zeroBios);
    await t.waitRunning(page, 5);
    const manifest = await page.evaluate(async () => {
      const m = await (await fetch(document.querySelector('link[rel=manifest]').href)).json();
      const icons = await Promise.all(m.icons.map(async (i) => {
        const img = new Image();
        img.src = new URL(i.src, location.href);
        await img.decode();
        return `${i.purpose} ${i.sizes === 'any' ? 'any' : img.naturalWidth + 'x' + img.naturalHeight}`;
      }));
      return { display: m.display, start: m.start_url, icons };
    });
    check(manifest.display === 'standalone' && ['any 192x192', 'any 512x512', 'maskable 192x192', 'maskable 512x512']
      .every((i) => manifest.icons.includes(i)), `the manifest makes an installable app ${JSON.stringify(manifest)}`);

    later.on = true;
    await page.reload({ waitUntil: 'load' }); // the old build's page; the new worker installs
    await page.waitForFunction(async () => (await caches.keys()).join() === 'tavo-later', { polling: 100, timeout: 15000 })
      .catch(() => {});
    await page.reload({ waitUntil: 'load' });
    const build = await page.evaluate(async () => [document.querySelector('meta[name=build]') ? 'later' : 'first',
      (await caches.keys()).join()]);
    check(build.join() === 'later,tavo-later', `a later build takes over at the next load and deletes the older cache (${build})`);

    const worker = await browser.waitForTarget((w) => w.type() === 'service_worker' && w.url().startsWith(base));
    const offline = { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 };
    for (const session of [await page.createCDPSession(), await worker.createCDPSession()]) {
      await session.send('Network.enable');
      await session.send('Network.emulateNetworkConditions', offline);
    }
    server.closeAllConnections();
    await new Promise((r) => server.close(r));
    page.errors = [];
    await page.reload({ waitUntil: 'load' });
    await page.evaluate(() => window.tavo.ready);
    await page.click('#demo');
    await t.waitRunning(page, 60);
    const demoRam = await page.evaluate(() => String.fromCharCode(...window.tavo.saveRam().subarray(0, 4)));
    check(demoRam === 'TAVO' && page.errors.length === 0, `offline, a reload plays the demo ${JSON.stringify(page.errors)}`);
    await page.click('#again');
    await page.waitForFunction(() => /pad_record/.test(document.getElementById('message').textContent), { timeout: 10000 });
    await t.waitRunning(page, 5);
    const rec = await t.padRecord(page);
    check(rec.starts === 2, `offline, the player's own cartridge and firmware start again from the browser (starts ${rec.starts})`);
    const cached = await page.evaluate(async () => {
      const names = await caches.keys();
      const urls = [];
      for (const n of names) urls.push(...(await (await caches.open(n)).keys()).map((r) => new URL(r.url).pathname));
      return { names, player: urls.filter((u) => !/^\/(index\.html|[a-z_]+\.(js|wasm|css|webmanifest)|demo\/.*|icons\/.*)$/.test(u)) };
    });
    check(cached.player.length === 0, `the cache holds only the site's own files ${JSON.stringify(cached)}`);
    await ctx.close();
  }

  // 3. What a player sees, the demo running: a phone with the pad showing, played with taps
  //    alone, then turned sideways; and a desktop.
  {
    const ctx = await browser.createBrowserContext();
    const page = await ctx.newPage();
    await page.setViewport(touchView(PORTRAIT, 2));
    // A browser that holds the sound back (as a phone does during a call) until told otherwise.
    await page.evaluateOnNewDocument(() => {
      const Real = window.AudioContext;
      window.soundHeld = true;
      window.AudioContext = class extends Real {
        constructor(options) { super(options); this.suspend(); }
        resume() { return window.soundHeld ? Promise.reject(new Error('held')) : super.resume(); }
      };
    });
    await page.goto(t.base + '/index.html', { waitUntil: 'load' });
    await page.evaluate(() => window.tavo.ready);
    await page.tap('#demo');
    await t.waitRunning(page, 30);
    const notice = () => page.$eval('#sound-notice', (b) => !b.hidden && b.getBoundingClientRect().height > 0);
    const heldBack = await page.waitForFunction(() => !document.getElementById('sound-notice').hidden, { timeout: 3000 })
      .then(() => notice(), () => false);
    await page.evaluate(() => { window.soundHeld = false; });
    await page.tap('#sound-notice');
    await page.waitForFunction(() => window.tavo.audio === 'running', { timeout: 3000 }).catch(() => {});
    check(heldBack && !(await notice()) && await page.evaluate(() => window.tavo.audio) === 'running',
      'sound the browser holds back brings up "Tap for sound", and a tap on it starts the sound');
    const touch = await fingers(page);
    let r = await rects(page);
    const tap = async (p, ms = 80) => { await touch('touchStart', [p]); await sleep(ms); await touch('touchEnd', []); await sleep(60); };
    await tap(centre(r.a));                                                // the next shape
    await tap(centre(r.b));                                                // the next colour set
    await tap([r.dpad.right - 8, (r.dpad.top + r.dpad.bottom) / 2], 700); // to the right a while
    await tap([(r.dpad.left + r.dpad.right) / 2, r.dpad.bottom - 8], 500); // and down
    await touch('touchStart', [centre(r.a)]);                              // A held: it shows pressed
    await t.waitRunning(page, 150);
    const awake = await page.evaluate(async () => {
      const running = window.tavo.awake;
      await window.tavo.pause();
      const paused = window.tavo.awake;
      window.tavo.resume();
      await new Promise((resolve) => setTimeout(resolve, 200));
      return [running, paused, window.tavo.awake];
    });
    check(awake.join() === 'true,false,true', `the screen is kept awake while the demo runs, not while paused (${awake})`);
    await page.screenshot({ path: path.join(t.OUT, 'screenshot-phone-portrait.png') });
    await touch('touchEnd', []);
    await page.setViewport(touchView(LANDSCAPE, 2));
    await sleep(100);
    r = await rects(page);
    await touch('touchStart', [[r.dpad.left + 8, (r.dpad.top + r.dpad.bottom) / 2]]); // left held
    await sleep(300);
    await page.screenshot({ path: path.join(t.OUT, 'screenshot-phone-landscape.png') });
    await ctx.close();
  }
  {
    const ctx = await browser.createBrowserContext();
    const page = await ctx.newPage();
    await page.setViewport({ width: 1280, height: 800, deviceScaleFactor: 1 });
    await page.goto(t.base + '/index.html', { waitUntil: 'load' });
    await page.evaluate(() => window.tavo.ready);
    await page.click('#demo');
    await t.waitRunning(page, 150);
    await page.screenshot({ path: path.join(t.OUT, 'screenshot-desktop.png') });
    await ctx.close();
  }
}

module.exports = { phoneCases };
