#!/usr/bin/env python3
"""Converts the first cases of each third-party SingleStepTests "sh4" file into the compact subset
that tests/sh2/reference_test.cpp reads (format described there, next to load_compact).

    python3 tests/sh2/data/convert.py <folder of *.json.bin files> tests/sh2/data/sh4_subset.bin [cases per file]
"""
import glob
import os
import struct
import sys

CASE_SIZE = 756
STATE_INDEX = list(range(16)) + [56, 57, 58, 61, 64, 65, 66]  # R0-R15 PC GBR SR VBR MACL MACH PR


def cases(path):
    data = open(path, 'rb').read()
    for at in range(0, len(data), CASE_SIZE):
        p = data[at:at + CASE_SIZE]
        pos, c = 4, {'read': None, 'write': None}
        while pos < CASE_SIZE:
            size, tag = struct.unpack_from('<II', p, pos)
            body = pos + 8
            if tag in (1, 2):
                words = struct.unpack_from('<69I', p, body)
                c[tag] = [words[i] for i in STATE_INDEX]
            elif tag == 3:
                (count,) = struct.unpack_from('<I', p, body)
                for i in range(count):
                    actions, _, _, waddr, wval, raddr, rval = struct.unpack_from('<IIIIQIQ', p, body + 4 + 36 * i)
                    if actions & 2:
                        c['write'] = (waddr, wval & 0xFFFFFFFF)
                    if actions & 1:
                        c['read'] = (raddr, rval & 0xFFFFFFFF)
            elif tag == 4:
                c['opcode'] = struct.unpack_from('<5I', p, body)[1]
            pos += size
        yield c


def encode(c):
    changed = [(r, v) for r, (u, v) in enumerate(zip(c[1], c[2])) if u != v]
    flags = (1 if c['read'] else 0) | (2 if c['write'] else 0)
    out = struct.pack('<HBB', c['opcode'], flags, len(changed)) + struct.pack('<23I', *c[1])
    for access in (c['read'], c['write']):
        if access:
            out += struct.pack('<II', *access)
    for r, v in changed:
        out += struct.pack('<BI', r, v)
    return out


def main():
    folder, output = sys.argv[1], sys.argv[2]
    per_file = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    blob = b''
    for path in sorted(glob.glob(os.path.join(folder, '*.json.bin'))):
        for i, c in enumerate(cases(path)):
            if i == per_file:
                break
            blob += encode(c)
    open(output, 'wb').write(blob)


if __name__ == '__main__':
    main()
