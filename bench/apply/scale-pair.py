#!/usr/bin/python3
"""Makes a larger font pair for the apply benchmark from the full-size one.

    scale-pair.py OLD NEW MIB OUTDIR

Both revisions get the same bytes appended to their GSUB table (copies of
the older revision's CFF table) until each font is about MIB MiB; the
tables stay in their order, on word boundaries, with every table checksum
and checkSumAdjustment recomputed. The pair keeps its differences, and the
sabun file of it copies the added bytes from the installed font.
"""
import os
import struct
import sys


def tables_of(font):
    count = struct.unpack('>H', font[4:6])[0]
    tables = []
    for i in range(count):
        tag, _, offset, length = struct.unpack('>4sIII', font[12 + 16 * i:28 + 16 * i])
        tables.append([tag, font[offset:offset + length]])
    return font[:12], tables


def checksum(data):
    data = data + b'\0' * (-len(data) % 4)
    return sum(struct.unpack('>%dI' % (len(data) // 4), data)) & 0xFFFFFFFF


def build(header, tables):
    count = len(tables)
    offset = 12 + 16 * count
    directory, body = b'', b''
    for tag, data in tables:
        if tag == b'head':
            data = data[:8] + b'\0\0\0\0' + data[12:]
        directory += struct.pack('>4sIII', tag, checksum(data), offset, len(data))
        padded = data + b'\0' * (-len(data) % 4)
        body += padded
        offset += len(padded)
    font = bytearray(header + directory + body)
    adjust = (0xB1B0AFBA - checksum(bytes(font))) & 0xFFFFFFFF
    for i, (tag, _) in enumerate(tables):
        if tag == b'head':
            at = struct.unpack('>I', font[12 + 16 * i + 8:12 + 16 * i + 12])[0]
            font[at + 8:at + 12] = struct.pack('>I', adjust)
    return bytes(font)


def main():
    old_path, new_path, mib, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    old = open(old_path, 'rb').read()
    new = open(new_path, 'rb').read()
    old_header, old_tables = tables_of(old)
    new_header, new_tables = tables_of(new)
    cff = dict((t, d) for t, d in old_tables)[b'CFF ']
    extra = mib * 1024 * 1024 - len(old)
    filler = (cff * (extra // len(cff) + 1))[:max(extra, 0)]
    os.makedirs(out, exist_ok=True)
    for header, tables, path in ((old_header, old_tables, old_path), (new_header, new_tables, new_path)):
        for entry in tables:
            if entry[0] == b'GSUB':
                entry[1] = entry[1] + filler
        open(os.path.join(out, os.path.basename(path)), 'wb').write(build(header, tables))


main()
