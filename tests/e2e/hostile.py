#!/usr/bin/env python3
"""Hostile self-extractors for the tests: the stub and header of BASE.exe (any
image the builder made) with a crafted archive in place of its own.

usage: hostile.py BASE.exe OUTDIR [NAME...]  (without names: every case)

  claims-4gb    a stored member whose header claims 4 GB; 100 bytes follow
  bomb          a deflated member expanding a thousandfold (40 KB -> 40 MB)
  backward      a folder entry whose data size, read as signed, points the
                walk back before its own header
  self          the same, pointing exactly at its own header
  skip-backward a file member the user declines to overwrite (so the walk
                skips its data), whose size points back at its own header
  many-empty    ten thousand empty members
  long-name     a member name of 65535 bytes
  long-extra    an extra field longer than the whole record
  long-subfield an extra field whose one subfield claims more than the field
"""
import os
import struct
import sys
import zlib

DOS_TIME, DOS_DATE = 0x6000, 0x5A21


def local(name, data, method=0, crc=None, csize=None, usize=None, extra=b"", flags=0,
          extra_length=None):
    crc = zlib.crc32(data) if crc is None else crc
    csize = len(data) if csize is None else csize
    usize = len(data) if usize is None else usize
    return (struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 20, flags, method, DOS_TIME, DOS_DATE,
                        crc, csize & 0xFFFFFFFF, usize & 0xFFFFFFFF, len(name),
                        len(extra) if extra_length is None else extra_length)
            + name + extra)


def end_record(count=0):
    return struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, count, count, 0, 0, 0)


def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def archives():
    yield "claims-4gb", local(b"big.bin", b"", csize=0xFFFFFFF0, usize=0xFFFFFFFF) + b"x" * 100
    plain = b"\0" * (40 << 20)
    packed = deflate(plain)
    assert len(plain) >= 1000 * len(packed)
    yield "bomb", local(b"bomb.bin", packed, method=8, crc=zlib.crc32(plain),
                        usize=len(plain)) + packed + end_record(1)
    # After the 30-byte header and the name the walk stands 30 + len(name)
    # bytes past the header's start.
    yield "backward", local(b"d/", b"", csize=-100) + end_record(1)
    yield "self", local(b"d/", b"", csize=-(30 + 2)) + end_record(1)
    yield "skip-backward", local(b"keep.txt", b"", csize=-(30 + 8)) + end_record(1)
    many = b"".join(local(b"e/%05d" % k, b"") for k in range(10000))
    yield "many-empty", many + end_record(10000 & 0xFFFF)
    yield "long-name", local(b"n" * 65535, b"hello") + b"hello" + end_record(1)
    yield "long-extra", local(b"x.txt", b"hello", extra=b"\x01\x00\x04\x00", extra_length=0xFFFF) + \
        b"hello" + end_record(1)
    yield "long-subfield", local(b"x.txt", b"hello", extra=b"\x01\x00\xff\xff") + b"hello" + end_record(1)


def main():
    base, folder = sys.argv[1], sys.argv[2]
    wanted = set(sys.argv[3:])
    image = open(base, "rb").read()
    at = image.find(b"QVX\x01sfx\x02")
    fields = list(struct.unpack_from("<IIIIII", image, at + 8))
    image_crc, first, header, end, total, flags = fields
    os.makedirs(folder, exist_ok=True)
    for name, archive in archives():
        if wanted and name not in wanted:
            continue
        out = bytearray(image[:first] + archive)
        end_at = archive.rfind(b"PK\x05\x06")
        struct.pack_into("<I", out, at + 20, first + end_at if end_at >= 0 else 0)
        struct.pack_into("<I", out, at + 24, 0)  # total size: no meter estimate
        if image_crc:
            copy = bytearray(out[:first])
            struct.pack_into("<I", copy, at + 8, 0)
            start = 0
            if flags & 0x800:  # the CRC leaves out the PE headers
                start = struct.unpack_from("<I", copy, 0x3C)[0] + 248
            struct.pack_into("<I", out, at + 8, zlib.crc32(bytes(copy[start:])))
        open(os.path.join(folder, name + ".exe"), "wb").write(out)


if __name__ == "__main__":
    main()
