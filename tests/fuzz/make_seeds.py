#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (tests/fuzz/corpus/<target>/) from images a normal
build assembles (the demo, its firmware, the cartridge tests, the sound firmware) and from a few
hand-made inputs. Regenerate with:  tests/fuzz/make_seeds.py build
"""
import os
import shutil
import subprocess
import tempfile
import struct
import sys

build = sys.argv[1] if len(sys.argv) > 1 else "build"
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def read(path):
    with open(os.path.join(build, path), "rb") as f:
        return f.read()


def seed(target, name, data):
    os.makedirs(os.path.join(out, target), exist_ok=True)
    with open(os.path.join(out, target, name), "wb") as f:
        f.write(data)


be16 = lambda v: struct.pack(">H", v)
be32 = lambda v: struct.pack(">I", v)

# Cartridge and firmware: a 16-bit firmware length, the firmware, the cartridge. The demo firmware
# is cut where its 0xFF filler begins (the machine reads the rest as zero).
bios = read("demo/bios.bin").rstrip(b"\xff")
seed("fuzz_cartridge", "demo", be16(len(bios)) + bios + read("demo/demo.bin"))
for cart in ["smoke", "video_scene", "cpu_irq", "periph_dma_modes", "periph_timer_priority", "sound_midi_dma"]:
    seed("fuzz_cartridge", cart, be16(len(bios)) + bios + read("carts/%s.bin" % cart))

# Save files: a 16-bit save RAM size, then the file.
seed("fuzz_save", "none-8k", be16(0x2000))
seed("fuzz_save", "short", be16(0x800) + bytes(range(100)))
seed("fuzz_save", "long", be16(0x100) + bytes(i & 0xFF for i in range(0x300)))
seed("fuzz_save", "empty-ram", be16(0) + b"\x12\x34")

# MIDI: a control word (after the chip is started), then MIDI bytes.
SPLIT, SPLIT_CH3, LEVELS = 1 << 1, 1 << 2, (1 << 6) | (1 << 10)
tune = bytes([0xC0, 5, 0x90, 60, 100, 64, 100, 67, 100, 0xB0, 64, 127, 0x80, 60, 0, 0xE0, 0, 0x50,
              0x90, 72, 90, 0xF8, 76, 90, 0xB0, 64, 0, 0x90, 60, 0, 0xC0, 120, 0x90, 20, 100, 0x90, 110, 100])
split = bytes([0xC1, 3, 0x91, 48, 100, 0xC2, 7, 0x92, 36, 100, 0xC3, 9, 0x93, 84, 100, 0xF0, 1, 2, 3, 0xF7,
               0xA1, 48, 10, 0xD2, 5, 0x81, 48, 0, 0x92, 36, 0])
seed("fuzz_midi", "single", be16(0) + tune)
seed("fuzz_midi", "split", be16(SPLIT | LEVELS) + split)
seed("fuzz_midi", "split-ch3", be16(SPLIT_CH3) + split + tune)

# MIDI with a firmware image: control word, MIDI length, MIDI, image.
firmware = read("tools/soundfw/tavo_sound.bin")
seed("fuzz_midi_firmware", "full", be16(0) + be16(len(tune)) + tune + firmware)
seed("fuzz_midi_firmware", "header-only", be16(SPLIT_CH3) + be16(len(split)) + split + firmware[:64])

# Video accesses: records of operation (width | write | window << 3), 24-bit offset, 32-bit value.
W8, W16, W32, WRITE = 0, 1, 2, 4
BITMAP, TILE, OBJ, PAL, CAPTURE, SYS, BM, BG, DISP, CMP, DMA, FILL = range(12)


def access(window, width, offset, value=0, write=True):
    op = width | (WRITE if write else 0) | (window << 3)
    return bytes([op, offset >> 16]) + be16(offset & 0xFFFF) + be32(value)


scene = b"".join([
    access(SYS, W16, 0x000, 0x0002),                                    # 240 lines
    access(DISP, W16, 0x002, 0xFFFF), access(DISP, W16, 0x004, 0x00F3),  # every layer, mixed
    access(DISP, W16, 0x006, 0x1234), access(DISP, W16, 0x008, 0x7C00),
    access(BG, W16, 0x000, 0x00AB), access(BG, W16, 0x010, 0x4321), access(BG, W16, 0x020, 0x0010),
    access(BM, W16, 0x020, 0x00FF), access(BM, W16, 0x028, 0x00F0), access(BM, W16, 0x030, 0x0505),
    access(BM, W16, 0x050, 0x0001), access(BM, W16, 0x012, 0x0020),
    access(CMP, W16, 0x004, 100), access(CMP, W16, 0x000, 0x00A6), access(SYS, W16, 0x008, 0x0003),
    access(SYS, W16, 0x006, 0x0001), access(DISP, W16, 0x00A, 0x0150),
    access(DMA, W16, 0x002, 0x00FF), access(DMA, W16, 0x004, 0x0033), access(FILL, W16, 0x020, 0),
    access(BITMAP, W32, 0x0100, 0x01020304), access(BITMAP, W16, 0x20100, 0x0506),
    access(TILE, W32, 0x0000, 0x00010002), access(TILE, W8, 0x8001, 0x77),
    access(OBJ, W32, 0x000, 0x00200010), access(OBJ, W16, 0x004, 0x0030),
] + [access(PAL, W16, 2 * i, i * 0x0421) for i in range(16)] + [
    access(CAPTURE, W16, 0x010, write=False), access(SYS, W16, 0x004, write=False),
    access(PAL, W8, 0x003, write=False), access(PAL, W32, 0x004, write=False), access(BG, W8, 0x020, write=False),
])
seed("fuzz_video", "scene", scene)
seed("fuzz_video", "reads", b"".join(access(w, width, 0x20 * w, write=False)
                                     for w in range(12) for width in (W8, W16, W32)))

# States: the demo saved by this build's tavo (after 30 and 90 frames), as files are written, and
# damaged copies. The mode byte in front: bit 0 mends the header's checksum, bit 1 packs plain
# sections. The "plain" seed keeps the small sections plain (the fuzzer's changes reach their
# readers) and the two memory sections compressed.
def demo_state(frames):
    with tempfile.TemporaryDirectory() as tmp:
        for name in ("demo.bin", "bios.bin"):
            shutil.copy(os.path.join(build, "demo", name), tmp)
        state = os.path.join(tmp, "demo.state")
        subprocess.run([os.path.abspath(os.path.join(build, "src/sdl/tavo")), "--headless", "--no-frame-image",
                        "--frames", str(frames), "--save-state", state, "demo.bin", "bios.bin",
                        os.path.abspath(os.path.join(build, "tools/soundfw/tavo_sound.bin"))],
                       cwd=tmp, env=dict(os.environ, XDG_CONFIG_HOME=tmp), check=True, stdout=subprocess.DEVNULL)
        with open(state, "rb") as f:
            return f.read()


def fnv1a(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def state_parts(state):
    """The header up to its checksum, and the sections as (tag, fields length, stored bytes)."""
    at = 16 + 2 + struct.unpack_from("<H", state, 16)[0] + 36
    header, pos, sections = state[:at], at + 8, []
    while pos < len(state):
        tag = state[pos:pos + 4]
        raw, stored = struct.unpack_from("<II", state, pos + 4)
        sections.append((tag, raw, state[pos + 12:pos + 12 + stored]))
        pos += 12 + stored
    return header, sections


def state_bytes(header, sections):
    out = header + struct.pack("<Q", fnv1a(header))
    for tag, raw, stored in sections:
        out += tag + struct.pack("<II", raw, len(stored)) + stored
    return out


def unpack(stored):
    return subprocess.run(["zstd", "-d", "-c", "-q"], input=stored, stdout=subprocess.PIPE, check=True).stdout


state30, state90 = demo_state(30), demo_state(90)
seed("fuzz_state", "demo-30", b"\x00" + state30)
header, sections = state_parts(state90)
plain = [(tag, raw, stored if tag in (b"MEM ", b"VID ", b"SRAM") else unpack(stored)) for tag, raw, stored in sections]
seed("fuzz_state", "demo-90-plain", b"\x03" + state_bytes(header, plain))
seed("fuzz_state", "truncated", b"\x00" + state30[:len(state30) // 2])
seed("fuzz_state", "header-damaged", b"\x00" + state30[:30] + bytes([state30[30] ^ 0x40]) + state30[31:])
newer = bytearray(header)
newer[8] = 2
seed("fuzz_state", "newer-version", b"\x01" + state_bytes(bytes(newer), sections))
cpu_tag, cpu_raw, cpu_fields = plain[0]
seed("fuzz_state", "cpu-short", b"\x03" + state_bytes(header, [(cpu_tag, cpu_raw, cpu_fields[:-3])] + plain[1:]))
seed("fuzz_state", "empty", b"\x00")

# Config files: README's block of every setting with its default, and variants.
with open(os.path.join(os.path.dirname(out), "..", "..", "README.md")) as f:
    readme = f.read()
defaults = readme.split("```toml\n", 1)[1].split("```", 1)[0]
seed("fuzz_config", "defaults", defaults.encode())
seed("fuzz_config", "bindings", b'[keyboard]\nc = "P"\nscreenshot = []\nfullscreen = ["Alt+Return", "Ctrl+F"]\n'
     b'a = ["Z", "Space"]\n[gamepad]\npause = "back"\nl = ["leftshoulder", "paddle1"]\n')
seed("fuzz_config", "ranges", b"fast_forward_cap = 64\n[video]\nscale = 8\n[audio]\nvolume = 0\nmute = true\n")
seed("fuzz_config", "errors", b'[video]\nscale = 9\n[keyboard]\nup = "Nokey"\n"odd \\u00e9 key" = 1\n[[x]]\n')
seed("fuzz_config", "toml", b"a.b.c = 1979-05-27T07:32:00Z\n't' = { x = [1, 2.5e3, 0x1F, 'lit'] }\n"
     b's = """\nmulti\\\nline"""\n')

# Debugger packets: what gdb sends when it connects and looks around, then breakpoints, steps,
# writes and a continue that an interrupt ends.
def packet(payload):
    return b"$" + payload + b"#" + b"%02x" % (sum(payload) & 0xFF)


seed("fuzz_gdb", "connect", b"+" + b"".join(packet(p) for p in [
    b"qSupported:multiprocess+;swbreak+;hwbreak+;qRelocInsn+", b"QStartNoAckMode", b"Hg0",
    b"qXfer:features:read:target.xml:0,ffb", b"qXfer:features:read:target.xml:400,400", b"qAttached", b"qC",
    b"qfThreadInfo", b"qsThreadInfo", b"?", b"g", b"p10", b"m0e000480,40", b"m01000000,100", b"m0,4"]))
seed("fuzz_gdb", "debug", b"".join(packet(p) for p in [
    b"Z0,0e000490,2", b"c", b"z0,0e000490,2", b"s", b"s", b"vCont?", b"vCont;s:1", b"P0=12345678",
    b"M09000000,4:deadbeef", b"X09000010,2:}]}\x03", b"Z2,09000000,4", b"Z3,09000004,4", b"Z4,09000008,2",
    b"vCont;c", b"z2,09000000,4", b"c"]) + b"\x03" + packet(b"G" + b"00" * 92) + packet(b"D"))
seed("fuzz_gdb", "noise", b"$?#00-+$g#zz$" + b"a" * 64 + b"#00\x03" + packet(b"k"))

# Movies: a mode byte (bit 0 mends the checksum), then the file (docs/movies.md). The demo from
# power-on with pad runs and hashes, which the replay reports as differing, and from the raw state
# of the demo after 30 frames; damaged copies.
def movie(start_is_state, start, pads, hashes):
    ident = [fnv1a(read(p)) for p in ("demo/demo.bin", "demo/bios.bin", "tools/soundfw/tavo_sound.bin")]
    packed = subprocess.run(["zstd", "-3", "--check", "-c", "-q"], input=start, stdout=subprocess.PIPE,
                            check=True).stdout
    runs, i = b"", 0
    while i < len(pads):
        j = i
        while j < len(pads) and pads[j] == pads[i]:
            j += 1
        n, var = j - i, b""
        while n >= 0x80:
            var += bytes([(n & 0x7F) | 0x80])
            n >>= 7
        runs += struct.pack("<H", pads[i]) + var + bytes([n])
        i = j
    version = b"seeds"
    out = b"TAVOMOVI" + struct.pack("<IIH", 1, 1 if start_is_state else 0, len(version)) + version
    out += struct.pack("<QQQQ", *ident, len(pads)) + struct.pack("<II", len(start), len(packed)) + packed
    out += struct.pack("<I", len(runs)) + runs + b"".join(struct.pack("<Q", h) for h in hashes)
    return out + struct.pack("<Q", fnv1a(out))


pads = [0x0800] * 40 + [0x0810] * 3 + [0] * 30 + [0x0100 | 0x0002] * 50 + [0x0400] * 7
power_on = movie(False, b"\xff" * 0x2000, pads, [0x0123456789ABCDEF, 0xFEDCBA9876543210])
seed("fuzz_movie", "demo-power-on", b"\x00" + power_on)
header30, sections30 = state_parts(state30)
raw30 = state_bytes(header30[:12] + struct.pack("<I", 0) + header30[16:],
                    [(tag, raw, unpack(stored)) for tag, raw, stored in sections30])
seed("fuzz_movie", "demo-state-start", b"\x00" + movie(True, raw30, pads[:70], [0x55]))
seed("fuzz_movie", "truncated", b"\x00" + power_on[:len(power_on) // 2])
newer_movie = bytearray(power_on)
newer_movie[8] = 2
seed("fuzz_movie", "newer-version", b"\x01" + bytes(newer_movie))
seed("fuzz_movie", "empty", b"\x00")
