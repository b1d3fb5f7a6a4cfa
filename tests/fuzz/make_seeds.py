#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (tests/fuzz/corpus/<target>/) from images a normal
build assembles (the demo, its firmware, the cartridge tests, the sound firmware) and from a few
hand-made inputs. Regenerate with:  tests/fuzz/make_seeds.py build
"""
import os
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
