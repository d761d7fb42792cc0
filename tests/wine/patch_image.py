#!/usr/bin/env python3
"""Finishes a bare stub the least a builder would, for start-up tests that need
no archive: complete word set, entry point recorded, the image CRC over the
whole stub. Used until the builder works.

Usage: patch_image.py STUB OUTPUT
"""
import struct
import sys
import zlib

MARKER = b"QVX\x01sfx\x02"


def main():
    stub, output = sys.argv[1], sys.argv[2]
    data = bytearray(open(stub, "rb").read())
    block = data.index(MARKER)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    entry = struct.unpack_from("<I", data, pe + 40)[0]
    struct.pack_into("<I", data, block + 12, len(data))  # first_header_offset: end of the covered range
    struct.pack_into("<H", data, block + 42, 0xFFFF)  # complete_word
    struct.pack_into("<I", data, block + 54, entry)  # entry_point
    struct.pack_into("<I", data, block + 8, 0)
    struct.pack_into("<I", data, block + 8, zlib.crc32(bytes(data)))  # image_crc
    open(output, "wb").write(data)


if __name__ == "__main__":
    main()
