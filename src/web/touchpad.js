// The on-screen pad in the page: follows every pointer by its id, asks touch.js which bits they
// press, lights the controls, buzzes on a press, and decides when the pad shows: on a device
// used by touch, hidden when a key or a gamepad is used, back at the next touch, or always or
// never as the player chose (remembered in localStorage).
//
// A touch pointer is captured by the element it went down on, so the listeners sit on the pad's
// container and hit-test positions themselves: a finger sliding across buttons is followed.
(function () {
  'use strict';
  const { padBits, BUTTONS, PAD } = window.TavoTouch;

  const MODE_KEY = 'tavo.touch';      // 'auto', 'on' or 'off'
  const VIBRATE_KEY = 'tavo.vibrate'; // '0' switches the buzz off
  const PRESS_BUZZ_MS = 12;
  const DIRECTIONS = { up: PAD.UP, down: PAD.DOWN, left: PAD.LEFT, right: PAD.RIGHT };

  const stored = (key) => { try { return localStorage.getItem(key); } catch { return null; } };
  const store = (key, value) => { try { localStorage.setItem(key, value); } catch { /* private mode */ } };

  // root: the pad's container; modeSelect, vibrateBox: the settings; onGesture: called from a
  // pointerup (a user gesture, where a browser lets sound start); onShow(visible) when it shows or hides.
  function attach({ root, modeSelect, vibrateBox, onGesture, onShow }) {
    const controls = [...root.querySelectorAll('[data-pad]')];
    const pointers = new Map(); // pointerId -> {x, y, downX, downY}
    let bits = 0;
    let mode = ['auto', 'on', 'off'].includes(stored(MODE_KEY)) ? stored(MODE_KEY) : 'auto';
    // A device used by touch: its primary pointer is coarse, or a touch was seen.
    let touchUsed = window.matchMedia && matchMedia('(pointer: coarse)').matches;
    let visible = null;

    modeSelect.value = mode;
    vibrateBox.checked = stored(VIBRATE_KEY) !== '0';

    function rects() {
      return controls.map((el) => {
        const r = el.getBoundingClientRect();
        return { name: el.dataset.pad, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      });
    }

    function light() {
      for (const el of controls) {
        const name = el.dataset.pad;
        if (name === 'dpad')
          el.dataset.held = Object.keys(DIRECTIONS).filter((d) => bits & DIRECTIONS[d]).join(' ');
        else el.classList.toggle('pressed', !!(bits & BUTTONS[name]));
      }
    }

    function update() {
      const now = pointers.size ? padBits(rects(), [...pointers.values()]) : 0;
      if (now & ~bits && vibrateBox.checked && navigator.vibrate) navigator.vibrate(PRESS_BUZZ_MS);
      if (now !== bits) {
        bits = now;
        light();
      }
    }

    function releaseAll() {
      pointers.clear();
      update();
    }

    function show() {
      const want = mode === 'on' || (mode === 'auto' && touchUsed);
      if (want === visible) return;
      visible = want;
      root.hidden = !want;
      if (!want) releaseAll();
      onShow(want);
    }

    root.addEventListener('pointerdown', (e) => {
      if (e.pointerType === 'mouse' && e.button !== 0) return;
      e.preventDefault(); // no text selection, no emulated mouse, no focus change
      // A mouse is not captured implicitly; a touch already is, by the element under it.
      if (e.pointerType === 'mouse') e.target.setPointerCapture(e.pointerId);
      pointers.set(e.pointerId, { x: e.clientX, y: e.clientY, downX: e.clientX, downY: e.clientY });
      update();
    });
    root.addEventListener('pointermove', (e) => {
      const p = pointers.get(e.pointerId);
      if (!p) return;
      p.x = e.clientX;
      p.y = e.clientY;
      update();
    });
    const lift = (e) => {
      if (!pointers.delete(e.pointerId)) return;
      update();
      if (e.type === 'pointerup') onGesture();
    };
    root.addEventListener('pointerup', lift);
    root.addEventListener('pointercancel', lift);
    root.addEventListener('lostpointercapture', lift);
    root.addEventListener('contextmenu', (e) => e.preventDefault());

    // A touch anywhere brings the pad back; a key hides it (the gamepad: gamepadUsed below).
    document.addEventListener('pointerdown', (e) => {
      if (e.pointerType !== 'touch' || touchUsed) return;
      touchUsed = true;
      show();
    }, true);
    document.addEventListener('keydown', () => {
      if (!touchUsed) return;
      touchUsed = false;
      show();
    }, true);
    window.addEventListener('blur', releaseAll);
    document.addEventListener('visibilitychange', () => { if (document.hidden) releaseAll(); });

    modeSelect.addEventListener('change', () => {
      mode = modeSelect.value;
      store(MODE_KEY, mode);
      show();
    });
    vibrateBox.addEventListener('change', () => store(VIBRATE_KEY, vibrateBox.checked ? '1' : '0'));

    show();
    return {
      get bits() { return bits; },
      get visible() { return visible; },
      gamepadUsed() {
        if (!touchUsed) return;
        touchUsed = false;
        show();
      },
    };
  }

  window.TavoTouchpad = { attach };
})();
