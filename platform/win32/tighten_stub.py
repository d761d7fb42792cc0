#!/usr/bin/env python3
"""Packs the linked stub tighter; run after every link.

    tighten_stub.py STUB

- The PE header moves up to offset 0x40, over the DOS program that nobody
  runs, so that the headers, with room for the payload section header the
  builder adds, fit in one 512-byte file-alignment unit instead of two.
- The linker names the section that holds the resources and the data after
  the resources (it finds the resource directory by that name); it is
  renamed `.data`, which is what it mostly holds. The loader goes by the
  data directories, never by section names.
- The base relocations move from their own section into the unused end of
  the data section's last page, so that they stop costing padding of their
  own; the base relocation directory points at them there. The loader reads
  them once, before the program runs.
"""
import struct
import sys

PE_AT = 0x40


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def main(path):
    image = bytearray(open(path, "rb").read())
    pe = u32(image, 0x3C)
    if image[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{path}: no PE header")
    count = u16(image, pe + 6)
    optional = pe + 24
    optional_size = u16(image, pe + 20)
    table = optional + optional_size
    file_alignment = u32(image, optional + 36)
    headers = u32(image, optional + 60)
    # Nothing may point into the file by offset: no certificate, no debug data.
    if u32(image, optional + 96 + 4 * 8) or u32(image, optional + 96 + 6 * 8):
        sys.exit(f"{path}: has a certificate or debug directory")

    for i in range(count):
        h = table + 40 * i
        if image[h:h + 8].rstrip(b"\0") == b".rsrc":
            image[h:h + 8] = b".data\0\0\0"

    if pe < PE_AT:
        sys.exit(f"{path}: PE header already below 0x{PE_AT:x}")
    table_size = 24 + optional_size + 40 * count
    # One more section header: the builder's payload section.
    needed = PE_AT + table_size + 40
    new_headers = (needed + file_alignment - 1) // file_alignment * file_alignment
    if new_headers < headers:
        shift = headers - new_headers
        moved = image[pe:pe + table_size]
        image[PE_AT:headers] = bytes(headers - PE_AT)
        image[PE_AT:PE_AT + table_size] = moved
        struct.pack_into("<I", image, 0x3C, PE_AT)
        optional = PE_AT + 24
        table = optional + optional_size
        struct.pack_into("<I", image, optional + 60, new_headers)
        for i in range(count):
            h = table + 40 * i
            if u32(image, h + 16):
                struct.pack_into("<I", image, h + 20, u32(image, h + 20) - shift)
        del image[new_headers:headers]

    fold_relocations(image)

    if u32(image, optional + 64):
        struct.pack_into("<I", image, optional + 64, 0)
        struct.pack_into("<I", image, optional + 64, checksum(image))
    open(path, "wb").write(image)


def fold_relocations(image):
    pe = u32(image, 0x3C)
    count = u16(image, pe + 6)
    optional = pe + 24
    optional_size = u16(image, pe + 20)
    table = optional + optional_size
    file_alignment = u32(image, optional + 36)
    section_alignment = u32(image, optional + 32)
    sections = [table + 40 * i for i in range(count)]
    names = [bytes(image[h:h + 8]).rstrip(b"\0") for h in sections]
    if b".reloc" not in names:
        return
    reloc = sections[names.index(b".reloc")]
    data = sections[names.index(b".data")]
    if reloc != sections[-1]:
        sys.exit("the relocation section is not the last one")
    directory = optional + 96 + 5 * 8
    size = u32(image, directory + 4)
    if u32(image, directory) != u32(image, reloc + 12) or size > u32(image, reloc + 8):
        sys.exit("the relocation directory is not its section")
    entries = bytes(image[u32(image, reloc + 20):u32(image, reloc + 20) + size])

    data_address, data_size = u32(image, data + 12), u32(image, data + 8)
    at = (data_address + data_size + 3) & ~3
    following = min(u32(image, h + 12) for h in sections if u32(image, h + 12) > data_address)
    if at + size > following:
        sys.exit("no room for the relocations after the data")
    old_raw = u32(image, data + 16)
    new_raw = (at - data_address + size + file_alignment - 1) // file_alignment * file_alignment
    start = u32(image, data + 20)
    # The data's raw bytes grow; later sections move down the file by as much.
    body = bytearray(image[start:start + old_raw]) + bytes(new_raw - old_raw)
    body[at - data_address:at - data_address + size] = entries
    grow = new_raw - old_raw
    reloc_raw = u32(image, reloc + 16)
    tail = image[start + old_raw:u32(image, reloc + 20)]
    image[start:] = body + tail
    for h in sections:
        if h not in (data, reloc) and u32(image, h + 20) > start:
            struct.pack_into("<I", image, h + 20, u32(image, h + 20) + grow)
    struct.pack_into("<I", image, data + 8, at - data_address + size)
    struct.pack_into("<I", image, data + 16, new_raw)
    struct.pack_into("<I", image, optional + 8, u32(image, optional + 8) + grow - reloc_raw)
    struct.pack_into("<I", image, directory, at)
    image[reloc:reloc + 40] = bytes(40)
    struct.pack_into("<H", image, pe + 6, count - 1)
    end = max(u32(image, h + 12) + max(u32(image, h + 8), u32(image, h + 16)) for h in sections[:-1])
    struct.pack_into("<I", image, optional + 56, (end + section_alignment - 1) // section_alignment * section_alignment)


def checksum(image):
    """The PE checksum: 16-bit sum with carries folded, plus the length."""
    total = sum(struct.unpack_from(f"<{len(image) // 2}H", image))
    if len(image) % 2:
        total += image[-1]
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(image)


if __name__ == "__main__":
    main(sys.argv[1])
