#!/usr/bin/env python3
"""Prints a wrong password that the first encrypted member's check byte turns
away. The encryption headers are random at every build, so a fixed wrong
password passes that one-byte check in one build of 256, and the run then
fails later, on the data, with another message."""
import sys
import zipfile

archive = zipfile.ZipFile(sys.argv[1])
first = next(info for info in archive.infolist() if info.flag_bits & 1)
for n in range(256):
    candidate = "wrong%d" % n if n else "wrong"
    try:
        archive.open(first, pwd=candidate.encode()).close()
    except RuntimeError:  # the check byte differs
        print(candidate)
        break
