// The browser player: loads the machine (tavo_core.js/.wasm), takes the player's files, paces
// frames on the host clock, draws them on the canvas, feeds the sound to an AudioWorklet, reads
// keys and gamepads, and keeps firmware, save RAM and states in IndexedDB. docs/web.md describes
// it for people embedding it; window.tavo is its API.
'use strict';

(() => {
  // ---- Pacing (pacer.js) ------------------------------------------------------------------
  const FAST_FORWARD = 4;         // Tab: this many times the console's speed
  const MAX_FRAMES_PER_TICK = 16; // never block the page longer than this many frames at once

  const WIDTH = 256, HEIGHT = 240;
  const SAVE_PAGE = 4096;
  const STICK_THRESHOLD = 0.4;    // the left stick counts as a direction this far out

  // Pad bits (set = pressed), as the machine takes them.
  const PAD = TavoTouch.PAD;
  // The desktop player's default keys (KeyboardEvent.code), and its gamepad layout in the
  // Gamepad API's standard mapping.
  const KEYS = {
    ArrowUp: PAD.UP, ArrowDown: PAD.DOWN, ArrowLeft: PAD.LEFT, ArrowRight: PAD.RIGHT,
    Enter: PAD.START, NumpadEnter: PAD.START,
    KeyZ: PAD.A, KeyX: PAD.B, KeyA: PAD.C, KeyS: PAD.D, KeyQ: PAD.L, KeyW: PAD.R,
  };
  const BUTTONS = {
    0: PAD.A, 1: PAD.B, 2: PAD.C, 3: PAD.D, 4: PAD.L, 5: PAD.R, 9: PAD.START,
    12: PAD.UP, 13: PAD.DOWN, 14: PAD.LEFT, 15: PAD.RIGHT,
  };

  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const ctx2d = canvas.getContext('2d', { alpha: false });

  // ---- Messages ---------------------------------------------------------------------------
  function say(text, error = false) {
    const m = $('message');
    m.textContent = text;
    m.classList.toggle('error', error);
  }
  const fail = (text) => say(text, true);
  function overlay(text) {
    const o = $('overlay');
    o.textContent = text || '';
    o.hidden = !text;
  }

  // ---- Storage: firmware, save RAM and states survive in IndexedDB -----------------------
  const DB_NAME = 'tavo';
  let dbPromise = null;
  function db() {
    if (!dbPromise) {
      dbPromise = new Promise((resolve, reject) => {
        const open = indexedDB.open(DB_NAME, 1);
        open.onupgradeneeded = () => {
          for (const store of ['files', 'saves', 'states'])
            open.result.createObjectStore(store);
        };
        open.onsuccess = () => resolve(open.result);
        open.onerror = () => reject(open.error);
      }).catch((e) => {
        console.warn('IndexedDB unavailable: nothing will be remembered', e);
        return null;
      });
    }
    return dbPromise;
  }
  async function dbGet(store, key) {
    const d = await db();
    if (!d) return undefined;
    return new Promise((resolve) => {
      const r = d.transaction(store).objectStore(store).get(key);
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => resolve(undefined);
    });
  }
  async function dbPut(store, key, value) {
    const d = await db();
    if (!d) return false;
    return new Promise((resolve) => {
      const t = d.transaction(store, 'readwrite');
      t.objectStore(store).put(value, key);
      if (t.commit) t.commit(); // nothing more comes: do not wait for the event loop to say so
      t.oncomplete = () => resolve(true);
      t.onerror = t.onabort = () => resolve(false);
    });
  }

  // A cartridge's key in storage: two FNV-1a hashes of its bytes with its length.
  function hashBytes(bytes) {
    let a = 0x811c9dc5, b = 0x01000193 ^ bytes.length;
    for (let i = 0; i < bytes.length; i++) {
      a = Math.imul(a ^ bytes[i], 0x01000193);
      b = Math.imul(b ^ bytes[i], 0x5bd1e995) ^ (b >>> 15);
    }
    const hex = (v) => (v >>> 0).toString(16).padStart(8, '0');
    return hex(a) + hex(b) + '-' + bytes.length.toString(16);
  }

  // ---- The machine ------------------------------------------------------------------------
  let core = null;
  const coreReady = TavoCore().then((m) => {
    core = m;
    core._tavo_log_to_console();
    return m;
  });

  function copyIn(bytes) {
    if (!bytes || !bytes.length) return 0;
    const p = core._tavo_alloc(bytes.length);
    core.HEAPU8.set(bytes, p);
    return p;
  }
  const message = () => core.UTF8ToString(core._tavo_message());
  function saveRamBytes() {
    if (!core || !core._tavo_powered()) return new Uint8Array(0);
    const p = core._tavo_save_ram(), n = core._tavo_save_ram_length();
    return core.HEAPU8.slice(p, p + n);
  }
  function captureState() {
    const n = core._tavo_capture_state();
    const p = core._tavo_state();
    return core.HEAPU8.slice(p, p + n);
  }
  function restoreState(bytes) {
    const p = copyIn(bytes);
    const refused = core._tavo_restore_state(p, bytes.length);
    core._tavo_free(p);
    return refused ? message() : null;
  }

  // ---- What is loaded ---------------------------------------------------------------------
  const files = { rom: null, bios: null, sound: null }; // {name, bytes}: what runs
  const playerFiles = { rom: null, bios: null, sound: null }; // what the player chose last (not the demo)
  const game = {
    running: false,
    name: '',        // the cartridge's file name without its extension
    hash: '',
    frame: 0,        // frames since the cartridge started
    lastSaved: null, // the save RAM as last written to storage
  };

  async function powerOn(sram) {
    await coreReady;
    stopLoop();
    const rom = files.rom.bytes, bios = files.bios.bytes, sound = files.sound ? files.sound.bytes : null;
    const ptrs = [copyIn(rom), copyIn(bios), copyIn(sound), copyIn(sram)];
    const refused = core._tavo_power_on(ptrs[0], rom.length, ptrs[1], bios.length, ptrs[2], sound ? sound.length : 0,
      ptrs[3], sram ? sram.length : 0);
    ptrs.forEach((p) => p && core._tavo_free(p));
    if (refused) {
      game.running = false;
      setRunningUi(false);
      fail(`${files.rom.name} cannot start: ${message()}.`);
      return false;
    }
    const warning = message();
    game.running = true;
    game.frame = 0;
    game.lastSaved = saveRamBytes();
    setRunningUi(true);
    audio.watch();
    say(warning ? `Playing ${files.rom.name}. ${warning}.` :
      `Playing ${files.rom.name}${files.sound ? '' : ' (no sound firmware: silent)'}.`, !!warning);
    audio.flush();
    startLoop();
    return true;
  }

  // Starts the cartridge once it and the firmware are both there; tells what is missing otherwise.
  async function startIfReady() {
    if (!files.rom) return;
    if (!files.bios) {
      fail(`The cartridge ${files.rom.name} needs the console's firmware (BIOS) image to start: ` +
        'choose the firmware file too.');
      return;
    }
    // The running cartridge's save RAM is stored under its own key before the new one starts.
    await flushSave();
    game.running = false;
    const rom = files.rom.bytes;
    game.name = files.rom.name.replace(/\.[^.]*$/, '');
    game.hash = hashBytes(rom);
    const saved = await dbGet('saves', game.hash);
    await powerOn(saved instanceof Uint8Array ? saved : null);
  }

  function setFile(kind, name, bytes, remember) {
    files[kind] = { name, bytes };
    if (kind === 'rom') {
      // A cartridge of the player's own runs with the player's firmware, not the demo's.
      files.bios = playerFiles.bios;
      files.sound = playerFiles.sound;
      if (remember) {
        playerFiles.rom = files.rom;
        dbPut('files', 'rom', { name, bytes });
      }
    } else {
      playerFiles[kind] = files[kind];
      if (remember) dbPut('files', kind, { name, bytes });
    }
    showRemembered();
  }

  function showRemembered() {
    // The player's own firmware (the demo's is not theirs): a returning player only picks the cartridge.
    const parts = [];
    if (playerFiles.bios) parts.push(`firmware ${playerFiles.bios.name}`);
    if (playerFiles.sound) parts.push(`sound firmware ${playerFiles.sound.name}`);
    $('remembered').textContent = parts.length ? `Your ${parts.join(' and ')}: remembered in this browser.` : '';
    // The player's last cartridge plays again at one press, with the network off too.
    const again = $('again');
    again.hidden = !(playerFiles.rom && playerFiles.bios);
    if (playerFiles.rom) again.textContent = `Play ${playerFiles.rom.name}`;
  }

  // Which dropped file is which: a name that says "sound" or "bios" (or firmware, IPL, boot) is
  // that; of the others, one of exactly the firmware's 32 KiB is the firmware when a cartridge
  // comes beside it (or the firmware is missing), and the rest are cartridges. The cartridge
  // comes last, so that it starts with the firmware dropped beside it.
  const BIOS_SIZE = 0x8000;
  function sortDropped(list) {
    const out = [], rest = [];
    for (const f of list) {
      if (/sound|snd|upd/i.test(f.name)) out.push([f, 'sound']);
      else if (/bios|firm|ipl|boot/i.test(f.name)) out.push([f, 'bios']);
      else rest.push(f);
    }
    let biosFound = out.some(([, kind]) => kind === 'bios');
    for (const f of rest) {
      const bios = !biosFound && f.size === BIOS_SIZE && (rest.length > 1 || (files.rom && !files.bios));
      biosFound = biosFound || bios;
      out.push([f, bios ? 'bios' : 'rom']);
    }
    return out.sort((a, b) => (a[1] === 'rom') - (b[1] === 'rom'));
  }

  async function readFile(f) { return new Uint8Array(await f.arrayBuffer()); }

  async function choose(kind, file) {
    if (!file) return;
    try {
      setFile(kind, file.name, await readFile(file), true);
      if (kind === 'rom' || game.running || files.rom) await startIfReady();
    } catch (e) {
      fail(`Cannot read ${file.name}: ${e.message || e}`);
    }
  }

  // ---- Pacing: 60.0557 frames a second on performance.now, whatever the display's rate ------
  const pace = { paused: false, hidden: false, fast: false, raf: 0 };
  // How much of the host's time the emulation takes: frames run and milliseconds spent on them.
  const load = { frames: 0, ms: 0 };

  const pacer = new TavoPacer.Pacer();
  const resync = (now) => pacer.resync(now);

  function startLoop() {
    resync(performance.now());
    if (!pace.raf) pace.raf = requestAnimationFrame(tick);
  }
  function stopLoop() {
    if (pace.raf) cancelAnimationFrame(pace.raf);
    pace.raf = 0;
  }

  function tick(now) {
    pace.raf = requestAnimationFrame(tick);
    if (!game.running || pace.paused || pace.hidden) return;
    pacer.setSpeed(pace.fast ? FAST_FORWARD : 1, now);
    const due = pacer.due(now, MAX_FRAMES_PER_TICK);
    const started = performance.now();
    for (let i = 0; i < due; i++) runFrame();
    pacer.ran(due);
    if (due) {
      draw();
      load.frames += due;
      load.ms += performance.now() - started;
    }
  }

  function runFrame() {
    core._tavo_set_pad(keyBits | gamepadBits() | touchpad.bits);
    core._tavo_run_frame();
    game.frame++;
    const n = core._tavo_audio_length();
    if (n) audio.push(core.HEAPF32.slice(core._tavo_audio() >> 2, (core._tavo_audio() >> 2) + n));
    if (core._tavo_save_ram_changed()) storeSave();
  }

  function draw() {
    const p = core._tavo_rgba();
    ctx2d.putImageData(new ImageData(new Uint8ClampedArray(core.HEAPU8.buffer, p, WIDTH * HEIGHT * 4), WIDTH, HEIGHT), 0, 0);
  }

  // Pausing stores the save RAM at once: the returned promise settles once it is in storage.
  function setPaused(paused) {
    if (paused === pace.paused) return flushSave();
    pace.paused = paused;
    if (!paused) resync(performance.now()); // the paused time is not run
    $('pause').textContent = paused ? 'Resume' : 'Pause';
    overlay(paused && game.running ? 'Paused' : '');
    wake.update();
    audio.watch();
    return flushSave();
  }

  document.addEventListener('visibilitychange', () => {
    pace.hidden = document.hidden;
    if (document.hidden) {
      flushSave(); // a hidden tab may be killed without another event
      audio.suspend();
    } else {
      resync(performance.now());
      audio.resume();
    }
    wake.update();
  });
  // Only a last try: the save RAM is stored as soon as it changes, since a write begun while the
  // page goes away may be cut off.
  window.addEventListener('pagehide', () => { flushSave(); });

  // ---- The screen stays awake while a game runs (Screen Wake Lock) ------------------------
  // The browser drops the lock whenever the page is hidden; it is asked for again when shown.
  const wake = {
    lock: null,
    asking: false,
    async update() {
      const want = game.running && !pace.paused && !document.hidden;
      if (!want && this.lock) {
        const lock = this.lock;
        this.lock = null;
        lock.release().catch(() => {});
      } else if (want && !this.lock && !this.asking && navigator.wakeLock) {
        this.asking = true;
        try {
          const lock = await navigator.wakeLock.request('screen');
          lock.addEventListener('release', () => { if (this.lock === lock) this.lock = null; });
          this.lock = lock;
          this.asking = false;
          this.update(); // paused or hidden meanwhile
        } catch (e) {
          this.asking = false; // refused (a hidden page, a policy): the next change asks again
        }
      }
    },
  };

  // ---- Save RAM ---------------------------------------------------------------------------
  function sameBytes(a, b) {
    if (!a || !b || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }
  // Writes the save RAM to storage when it changed since the last write. Writes run one at a
  // time; a request while one runs waits for it, then writes the save RAM as it is by then, so
  // a burst of changes costs two writes. The promise settles once the save RAM as it was at the
  // call is in storage.
  const saves = { chain: Promise.resolve(), queued: null, persistAsked: false };
  function storeSave() {
    if (!saves.queued) {
      const write = () => {
        saves.queued = null;
        return writeSave();
      };
      saves.queued = saves.chain = saves.chain.then(write, write); // one failure never stops the next
    }
    return saves.queued;
  }
  async function writeSave() {
    if (!game.running || !game.hash) return;
    const now = saveRamBytes();
    if (!now.length || sameBytes(now, game.lastSaved)) return;
    const key = game.hash;
    if (!(await dbPut('saves', key, now))) {
      console.warn('The browser would not store the save RAM; it is tried again at the next change');
      return;
    }
    if (key === game.hash) game.lastSaved = now;
    // Ask once that the browser keep the site's storage when space runs short.
    if (!saves.persistAsked && navigator.storage && navigator.storage.persist) {
      saves.persistAsked = true;
      navigator.storage.persist().catch(() => {});
    }
  }
  const flushSave = () => storeSave();

  function download(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  // ---- Audio: one frame's block at a time to an AudioWorklet ------------------------------
  // The worklet's code is fetched with the page's, so that a page and its worklet always come
  // from the same build, whenever the sound starts.
  const workletUrl = fetch('audio.js')
    .then((r) => (r.ok ? r.blob() : Promise.reject(new Error(`audio.js: ${r.status}`))))
    .then((b) => URL.createObjectURL(new Blob([b], { type: 'text/javascript' })));
  workletUrl.catch(() => {}); // reported when the sound starts
  const audio = {
    context: null, node: null, gain: null, starting: null,
    // Browsers let sound start only inside a click, a key or a pointerup (a touch's pointerdown
    // does not count): the context is created, or resumed, here and now, not after an await.
    start() {
      if (!window.AudioContext) return null;
      if (this.context) {
        this.resumeNow();
        return this.starting;
      }
      let c;
      try { c = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' }); }
      catch { c = new AudioContext({ latencyHint: 'interactive' }); }
      this.context = c;
      c.addEventListener('statechange', () => this.watch());
      this.resumeNow();
      this.starting = (async () => {
        try {
          await c.audioWorklet.addModule(await workletUrl);
          this.node = new AudioWorkletNode(c, 'tavo-audio', { numberOfInputs: 0, outputChannelCount: [2] });
          this.gain = c.createGain();
          this.node.connect(this.gain).connect(c.destination);
          this.setVolume();
        } catch (e) {
          console.warn('No sound:', e);
        }
      })();
      return this.starting;
    },
    // A context 'suspended' or 'interrupted' (a phone call, another app's sound) is resumed;
    // when the browser will not, watch() shows the "tap for sound" notice.
    resumeNow() {
      const c = this.context;
      if (!c || c.state === 'running' || c.state === 'closed') return;
      c.resume().then(() => this.watch(), () => this.watch());
    },
    // The notice shows while a game should be heard but the browser holds the sound back.
    watch() {
      const wanted = this.context && game.running && !pace.paused && !pace.hidden;
      $('sound-notice').hidden = !wanted || this.context.state === 'running' || this.context.state === 'closed';
    },
    push(samples) {
      if (this.node && this.context.state === 'running' && !pace.fast) this.node.port.postMessage(samples, [samples.buffer]);
    },
    flush() { if (this.node) this.node.port.postMessage('flush'); },
    suspend() { if (this.context) this.context.suspend(); },
    resume() { if (this.context && !pace.paused) this.resumeNow(); },
    setVolume() {
      if (!this.gain) return;
      this.gain.gain.value = $('mute').checked ? 0 : $('volume').value / 100;
    },
  };
  $('sound-notice').addEventListener('click', () => audio.start());
  $('mute').addEventListener('change', () => audio.setVolume());
  $('volume').addEventListener('input', () => audio.setVolume());

  // ---- Keys and gamepads ------------------------------------------------------------------
  let keyBits = 0;
  function gamepadBits() {
    let bits = 0;
    const pads = navigator.getGamepads ? navigator.getGamepads() : [];
    for (const gp of pads) {
      if (!gp || !gp.connected) continue;
      for (const [i, bit] of Object.entries(BUTTONS))
        if (gp.buttons[i] && gp.buttons[i].pressed) bits |= bit;
      const [x = 0, y = 0] = gp.axes;
      if (x < -STICK_THRESHOLD) bits |= PAD.LEFT;
      if (x > STICK_THRESHOLD) bits |= PAD.RIGHT;
      if (y < -STICK_THRESHOLD) bits |= PAD.UP;
      if (y > STICK_THRESHOLD) bits |= PAD.DOWN;
    }
    if (bits) touchpad.gamepadUsed();
    return bits;
  }

  // The on-screen pad (touchpad.js). While it shows and a game runs, the page is the game: the
  // picture and the controls fill the screen and nothing scrolls (style.css, body.play); Menu
  // shows the whole page again.
  const ui = { menu: false };
  let touchpad = null;
  function layout() {
    const touch = touchpad ? touchpad.visible : false;
    document.body.classList.toggle('touch', touch);
    document.body.classList.toggle('running', game.running);
    document.body.classList.toggle('play', touch && game.running && !ui.menu);
    $('menu').textContent = ui.menu ? 'Back to the game' : 'Menu';
    if (document.body.classList.contains('play')) window.scrollTo(0, 0);
  }
  touchpad = TavoTouchpad.attach({
    root: $('touch'),
    modeSelect: $('touch-mode'),
    vibrateBox: $('vibrate'),
    onGesture: () => audio.start(),
    onShow: () => { if (touchpad) layout(); },
  });
  layout();
  $('menu').addEventListener('click', () => {
    ui.menu = !ui.menu;
    layout();
    audio.start();
  });

  // Keys reach the game while the picture has the keyboard (a click on it gives it).
  canvas.addEventListener('keydown', (e) => {
    audio.start();
    if (e.code === 'KeyP') {
      if (!e.repeat) setPaused(!pace.paused);
    } else if (e.code === 'Tab') {
      pace.fast = true;
    } else if (KEYS[e.code]) {
      keyBits |= KEYS[e.code];
    } else {
      return;
    }
    e.preventDefault();
  });
  canvas.addEventListener('keyup', (e) => {
    if (e.code === 'Tab') pace.fast = false;
    else if (KEYS[e.code]) keyBits &= ~KEYS[e.code];
    else return;
    e.preventDefault();
  });
  canvas.addEventListener('blur', () => { keyBits = 0; pace.fast = false; });
  canvas.addEventListener('click', () => { canvas.focus(); audio.start(); embedStart(); });
  canvas.addEventListener('dblclick', () => fullscreen());

  // The picture alone goes full screen; with the on-screen pad, the whole page, pad and all.
  const fullscreenEnabled = document.fullscreenEnabled || document.webkitFullscreenEnabled;
  function fullscreen() {
    if (document.fullscreenElement || document.webkitFullscreenElement) {
      (document.exitFullscreen || document.webkitExitFullscreen).call(document);
      return;
    }
    const el = touchpad.visible ? document.documentElement : canvas;
    const request = el.requestFullscreen || el.webkitRequestFullscreen;
    if (request) Promise.resolve(request.call(el)).catch(() => {});
  }
  $('fullscreen').hidden = !fullscreenEnabled;

  // ---- The page's controls ----------------------------------------------------------------
  function setRunningUi(running) {
    $('pause').disabled = !running;
    $('saves').disabled = !running;
    if (!running) overlay('');
    ui.menu = false;
    layout();
    wake.update();
  }

  $('pause').addEventListener('click', () => {
    setPaused(!pace.paused);
    audio.start();
  });
  $('fullscreen').addEventListener('click', fullscreen);

  $('demo').addEventListener('click', async () => {
    audio.start();
    try {
      const get = async (url) => {
        const r = await fetch(url);
        if (!r.ok) throw new Error(`${url}: ${r.status} ${r.statusText}`);
        return new Uint8Array(await r.arrayBuffer());
      };
      const [rom, bios, sound] = await Promise.all(['demo/demo.bin', 'demo/bios.bin', 'demo/sound.bin'].map(get));
      // The demo's own firmware is not the player's: it is not remembered.
      files.rom = { name: 'demo.bin', bytes: rom };
      files.bios = { name: 'Tavo demo firmware', bytes: bios };
      files.sound = { name: 'Tavo sound firmware', bytes: sound };
      showRemembered();
      await startIfReady();
      canvas.focus();
    } catch (e) {
      fail(`The demo could not be loaded: ${e.message || e}`);
    }
  });

  $('again').addEventListener('click', async () => {
    audio.start();
    files.rom = playerFiles.rom;
    files.bios = playerFiles.bios;
    files.sound = playerFiles.sound;
    await startIfReady();
    canvas.focus();
  });
  $('rom').addEventListener('change', (e) => choose('rom', e.target.files[0]));
  $('bios').addEventListener('change', (e) => choose('bios', e.target.files[0]));
  $('sound-bios').addEventListener('change', (e) => choose('sound', e.target.files[0]));

  $('save-download').addEventListener('click', () => {
    const bytes = saveRamBytes();
    if (!bytes.length) return say(`${files.rom.name} has no save RAM.`);
    download(bytes, `${game.name}.sav`);
  });
  $('save-upload').addEventListener('change', async (e) => {
    const f = e.target.files[0];
    e.target.value = '';
    if (!f || !game.running) return;
    // The game reads its save RAM as it starts: the cartridge restarts with the loaded file.
    const bytes = await readFile(f);
    await flushSave();
    await powerOn(bytes);
    game.lastSaved = null;
    await storeSave();
    say(`Loaded the save ${f.name} and restarted ${files.rom.name}.`);
  });

  const slot = () => $('slot').value;
  const stateKey = () => `${game.hash}:${slot()}`;
  $('state-save').addEventListener('click', async () => {
    const ok = await dbPut('states', stateKey(), captureState());
    say(ok ? `State saved to slot ${slot()}.` : 'This browser would not store the state.', !ok);
  });
  async function loadState(bytes, what) {
    const why = restoreState(bytes);
    if (why) return fail(`${what} was not loaded: ${why}.`);
    resync(performance.now());
    draw();
    say(`${what} loaded.`);
  }
  $('state-load').addEventListener('click', async () => {
    const bytes = await dbGet('states', stateKey());
    if (!(bytes instanceof Uint8Array)) return say(`Slot ${slot()} is empty.`);
    await loadState(bytes, `The state in slot ${slot()}`);
  });
  $('state-download').addEventListener('click', () => download(captureState(), `${game.name}.ss${slot()}`));
  $('state-upload').addEventListener('change', async (e) => {
    const f = e.target.files[0];
    e.target.value = '';
    if (f && game.running) await loadState(await readFile(f), `The state ${f.name}`);
  });

  // Dropped files: sorted into cartridge, firmware and sound firmware (sortDropped).
  let dragDepth = 0;
  document.addEventListener('dragenter', (e) => { e.preventDefault(); dragDepth++; document.body.classList.add('dragging'); });
  document.addEventListener('dragleave', () => { if (--dragDepth <= 0) document.body.classList.remove('dragging'); });
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', async (e) => {
    e.preventDefault();
    dragDepth = 0;
    document.body.classList.remove('dragging');
    audio.start();
    try {
      for (const [f, kind] of sortDropped([...e.dataTransfer.files]))
        setFile(kind, f.name, await readFile(f), true);
      await startIfReady();
    } catch (err) {
      fail(`Cannot read the dropped files: ${err.message || err}`);
    }
  });

  // ---- Embedding: index.html?rom=URL&bios=URL&sound=URL -----------------------------------
  const params = new URLSearchParams(location.search);
  let embedded = null; // the fetched files, waiting for the first click
  async function embedFetch() {
    if (!params.get('rom')) return;
    const get = async (kind, key) => {
      const u = params.get(key);
      if (!u) return;
      const url = new URL(u, location.href);
      if (url.origin !== location.origin) throw new Error(`${u} is not on this site; only same-origin files are loaded`);
      const r = await fetch(url);
      if (!r.ok) throw new Error(`${u}: ${r.status} ${r.statusText}`);
      return { name: decodeURIComponent(url.pathname.split('/').pop()), bytes: new Uint8Array(await r.arrayBuffer()) };
    };
    try {
      const [rom, bios, sound] = await Promise.all([get('rom', 'rom'), get('bios', 'bios'), get('sound', 'sound')]);
      embedded = { rom, bios, sound };
      overlay('Click to play');
    } catch (e) {
      fail(`The embedded game could not be loaded: ${e.message || e}`);
    }
  }
  async function embedStart() {
    if (!embedded) return;
    const { rom, bios, sound } = embedded;
    embedded = null;
    overlay('');
    setFile('rom', rom.name, rom.bytes, false);
    if (bios) files.bios = bios;
    if (sound) files.sound = sound;
    showRemembered();
    await startIfReady();
  }

  // ---- Start-up ---------------------------------------------------------------------------
  (async () => {
    // The firmware the player chose last time.
    for (const kind of ['bios', 'sound']) {
      const f = await dbGet('files', kind);
      if (f && f.bytes instanceof Uint8Array && !playerFiles[kind]) playerFiles[kind] = files[kind] = f;
    }
    const rom = await dbGet('files', 'rom');
    if (rom && rom.bytes instanceof Uint8Array && !playerFiles.rom) playerFiles.rom = rom;
    showRemembered();
    await embedFetch();
    try {
      await coreReady;
    } catch (e) {
      fail(`The emulator could not be loaded: ${e.message || e}`);
    }
  })();

  // ---- Installed and offline: the service worker (sw.js) keeps this build's files ----------
  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register('sw.js', { updateViaCache: 'none' })
      .catch((e) => console.warn('No offline copy of the player:', e));
  }

  window.addEventListener('error', (e) => fail(`Something went wrong: ${e.message}`));
  window.addEventListener('unhandledrejection', (e) => fail(`Something went wrong: ${e.reason && e.reason.message || e.reason}`));

  // ---- The API for pages that embed the player (docs/web.md) ------------------------------
  window.tavo = {
    get frame() { return game.frame; },
    get running() { return game.running; },
    get paused() { return pace.paused; },
    // Pauses at once; the promise settles once the save RAM is in storage.
    pause() { return setPaused(true); },
    resume() { setPaused(false); },
    saveRam() { return saveRamBytes(); },
    // The sound: 'off' until a click or key starts it, then the AudioContext's state ('running').
    get audio() { return audio.node ? audio.context.state : 'off'; },
    // Frames run and host milliseconds spent running and drawing them, since the page loaded.
    get load() { return { ...load }; },
    // The on-screen pad shows.
    get touch() { return touchpad.visible; },
    // The page holds a screen wake lock (while a game runs, not paused, on a browser that has one).
    get awake() { return !!wake.lock; },
    ready: coreReady.then(() => undefined),
  };
})();
