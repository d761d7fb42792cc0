#!/usr/bin/env python3
"""arkivo-inflate as a filter: raw deflate from a file or stdin to stdout,
byte for byte what zlib makes of it; exit status 0, or 1 and 2 for bad data
(the decoder's result) and 3 when the filter cannot do its work, each failure
with one line on stderr and nothing on stdout but the data decoded."""
import os
import random
import subprocess
import sys
import tempfile
import zlib

BIN = os.path.join(os.environ["ARKIVO_BIN"], "arkivo-inflate")
failures = []


def check(what, ok):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def deflate(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    return c.compress(data) + c.flush()


def run(args, stdin=b"", stdout=subprocess.PIPE):
    return subprocess.run([BIN] + args, input=stdin, stdout=stdout, stderr=subprocess.PIPE,
                          timeout=120)


def one_line(stderr):
    text = stderr.decode(errors="replace")
    return text.count("\n") == 1 and text.startswith("arkivo-inflate: ")


random.seed(7)
text = b"".join(random.choice([b"alpha ", b"beta ", b"gamma\n", b"delta "]) for _ in range(200000))
noise = bytes(random.getrandbits(8) for _ in range(100000))
samples = {
    "empty": b"",
    "one byte": b"x",
    "text": text,
    "noise": noise,
    "mixed": text[:50000] + noise + b"z" * 70000,
}

with tempfile.TemporaryDirectory() as work:
    for name, data in samples.items():
        for level, strategy in ((0, 0), (1, zlib.Z_FIXED), (6, 0), (9, zlib.Z_FILTERED)):
            stream = deflate(data, level, strategy)
            path = os.path.join(work, "in.raw")
            with open(path, "wb") as f:
                f.write(stream)
            r = run([path])
            check("%s level %d from a file" % (name, level),
                  r.returncode == 0 and r.stdout == data and r.stderr == b"")
            r = run([], stdin=stream)
            check("%s level %d from stdin" % (name, level),
                  r.returncode == 0 and r.stdout == data and r.stderr == b"")

    # Bad data: the decoder's result is the exit status, with one line.
    stream = deflate(text, 6)
    r = run([], stdin=stream[: len(stream) // 2])
    check("truncated stream: status 1", r.returncode == 1 and one_line(r.stderr))
    check("truncated stream: a prefix of the data",
          len(r.stdout) < len(text) and text.startswith(r.stdout))
    with open(os.path.join(os.environ["ARKIVO_SOURCE"], "fuzz/regressions/distance-too-far-back"),
              "rb") as f:
        far = f.read()  # 'z', then a match from 100 bytes back
    r = run([], stdin=far)
    check("distance too far back: status 1",
          r.returncode == 1 and one_line(r.stderr) and b"z".startswith(r.stdout))
    r = run([], stdin=bytes([0x07, 0, 0, 0]))  # last block, type 3
    check("block type 3: status 2", r.returncode == 2 and one_line(r.stderr) and r.stdout == b"")

    # The filter's own trouble: status 3.
    r = run([os.path.join(work, "missing.raw")])
    check("missing input: status 3", r.returncode == 3 and one_line(r.stderr))
    r = run(["a", "b"])
    check("two arguments: status 3", r.returncode == 3)
    with open("/dev/full", "wb") as full:
        r = run([], stdin=deflate(text), stdout=full)
    check("full output device: status 3", r.returncode == 3 and one_line(r.stderr))

print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
