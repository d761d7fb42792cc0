#!/usr/bin/env python3
"""Extraction benchmark: one corpus of mixed real files (text, source,
binaries, already-compressed files) made from what the machine has, zipped
with Info-ZIP zip -6, turned into a self-extractor, and extracted into tmpfs
by arkivo-sfx-host, Info-ZIP unzip, 7z, bsdtar and Python's zipfile, side by
side in one run. Every output tree is verified. Prints wall times and ratios."""
import argparse
import os
import shutil
import subprocess
import sys
import time

SOURCES = [  # (folder, byte budget)
    ("/usr/include", 120 << 20),
    ("/usr/share/doc", 110 << 20),
    ("/usr/lib/x86_64-linux-gnu", 110 << 20),
    ("/usr/share/icons", 30 << 20),
    ("/usr/share/locale", 30 << 20),
]


DEVICES = {"con", "prn", "aux", "nul"} | {f"{d}{i}" for d in ("com", "lpt") for i in range(1, 10)}


def windows_can_hold(rel, seen):
    """Whether Windows can hold the name beside the names already taken: the
    self-extractor unpacks as Windows does, case-insensitively."""
    for part in rel.split("/"):
        if any(c in '<>:"|?*' or ord(c) < 32 for c in part) or part.endswith((".", " ")):
            return False
        if part.split(".")[0].rstrip(" ").lower() in DEVICES:
            return False
    if rel.lower() in seen:
        return False
    seen.add(rel.lower())
    return True


def make_corpus(root):
    total = 0
    seen = set()
    for source, budget in SOURCES:
        used = 0
        for folder, dirs, files in os.walk(source):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, "/")
                if os.path.islink(path) or not os.path.isfile(path) or "\\" in rel:
                    continue
                if len(rel.encode()) > 190 or not windows_can_hold(rel, seen):
                    continue
                size = os.path.getsize(path)
                if size == 0 or used + size > budget:
                    continue
                dest = os.path.join(root, rel)
                os.makedirs(os.path.dirname(dest), exist_ok=True)
                try:
                    shutil.copyfile(path, dest)
                except OSError:
                    continue
                used += size
        total += used
    return total


def run(cmd, **kw):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kw)
    return time.perf_counter() - start


def same_tree(a, b):
    return subprocess.run(["diff", "-rq", a, b], stdout=subprocess.DEVNULL).returncode == 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin"))
    ap.add_argument("--work", default="/dev/shm/arkivo-bench")
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    bin_dir = os.path.abspath(args.bin)
    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    corpus = os.path.join(work, "corpus")
    os.makedirs(corpus)
    size = make_corpus(corpus)
    files = sum(len(f) for _, _, f in os.walk(corpus))
    archive = os.path.join(work, "corpus.zip")
    subprocess.run(["zip", "-6", "-r", "-q", archive, "."], cwd=corpus, check=True)
    image = os.path.join(work, "corpus.exe")
    subprocess.run([os.path.join(bin_dir, "arkivo-sfx-build"), archive, "-o", image], check=True)
    print(f"corpus: {files} files, {size / 1e6:.1f} MB; zip -6: {os.path.getsize(archive) / 1e6:.1f} MB")

    out = os.path.join(work, "out")
    host = os.path.join(bin_dir, "arkivo-sfx-host")
    tools = {
        "arkivo-sfx-host": lambda: [host, image, "-auto", "Z:" + out.replace("/", "\\")],
        "unzip": lambda: ["unzip", "-q", "-o", archive, "-d", out],
        "7z x": lambda: ["7z", "x", "-y", "-bd", "-o" + out, archive],
        "bsdtar -x": lambda: ["bsdtar", "-x", "-f", archive, "-C", out],
        "python zipfile": lambda: [sys.executable, "-c",
                                   f"import zipfile; zipfile.ZipFile({archive!r}).extractall({out!r})"],
    }
    best = {}
    for name, cmd in tools.items():
        if name != "arkivo-sfx-host" and not shutil.which(cmd()[0]):
            print(f"{name}: not installed")
            continue
        times = []
        for _ in range(args.runs):
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            times.append(run(cmd()))
        if not same_tree(corpus, out):
            print(f"{name}: extracted tree differs from the corpus")
            sys.exit(1)
        best[name] = min(times)
    ours = best.get("arkivo-sfx-host")
    print(f"{'tool':<18}{'best of ' + str(args.runs):>12}{'MB/s':>10}{'vs ours':>10}")
    for name, t in sorted(best.items(), key=lambda kv: kv[1]):
        ratio = f"{t / ours:.2f}x" if ours else "-"
        print(f"{name:<18}{t:>11.2f}s{size / 1e6 / t:>10.1f}{ratio:>10}")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
