#!/usr/bin/env python3
"""Compatibility: ZIPs written at test time by Info-ZIP zip (plain, streamed
with data descriptors, stored), 7z, bsdtar and Python's zipfile are turned
into self-extractors by our builder and extracted by arkivo-sfx-host -auto.
The extracted tree must hold the same files and folders with the same
contents as Python zipfile's extraction of the same ZIP, and each file's
modification time must be the DOS time of its local header, as local time."""
import os
import shutil
import struct
import subprocess
import sys
import time
import zipfile

BIN = os.environ["ARKIVO_BIN"]
WORK = os.path.join(os.environ["ARKIVO_WORK"], "compat")


def make_tree(root):
    os.makedirs(os.path.join(root, "a", "b", "c"))
    os.makedirs(os.path.join(root, "empty dir"))
    with open(os.path.join(root, "a", "b", "c", "deep.txt"), "w") as f:
        f.write("deep\n" * 100)
    with open(os.path.join(root, "top.txt"), "w") as f:
        f.write("top level\n")
    open(os.path.join(root, "a", "empty.bin"), "w").close()
    with open(os.path.join(root, "a", "b", "mixed.bin"), "wb") as f:
        f.write(bytes(range(256)) * 300 + os.urandom(5000) + b"x" * 70000)
    stamp = time.mktime((2021, 6, 15, 13, 45, 30, 0, 0, -1))
    for folder, dirs, files in os.walk(root):
        for name in files:
            os.utime(os.path.join(folder, name), (stamp, stamp))


def writers(tree, out):
    def zipfile_writer(path):
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for folder, dirs, files in os.walk(tree):
                for d in dirs:
                    z.write(os.path.join(folder, d), os.path.relpath(os.path.join(folder, d), tree))
                for name in files:
                    p = os.path.join(folder, name)
                    z.write(p, os.path.relpath(p, tree))

    def streamed(path):
        # zip -fd reads file data from stdin: a member with a data descriptor.
        with open(os.path.join(tree, "a", "b", "mixed.bin"), "rb") as data:
            subprocess.run(["zip", "-q", "-fd", path, "-"], stdin=data, check=True)
        subprocess.run(["zip", "-q", "-r", "-fd", path, "."], cwd=tree, check=True)

    return {
        "zip": lambda p: subprocess.run(["zip", "-q", "-r", p, "."], cwd=tree, check=True),
        "zip-stored": lambda p: subprocess.run(["zip", "-q", "-r", "-0", p, "."], cwd=tree, check=True),
        "zip-streamed": streamed,
        "7z": lambda p: subprocess.run(["7z", "a", "-tzip", "-bd", "-y", p, "."], cwd=tree,
                                       check=True, stdout=subprocess.DEVNULL),
        "bsdtar": lambda p: subprocess.run(["bsdtar", "--format", "zip", "-cf", p, "."], cwd=tree, check=True),
        "zipfile": zipfile_writer,
    }


def local_dos_times(path):
    """name -> (date, time) from each local header, walked front to back."""
    times = {}
    with zipfile.ZipFile(path) as z:
        with open(path, "rb") as f:
            for info in z.infolist():
                f.seek(info.header_offset)
                head = f.read(30)
                _, _, _, _, t, d, _, _, _, n, _ = struct.unpack("<IHHHHHIIIHH", head)
                times[info.filename] = (d, t)
    return times


def expected_mtime(d, t):
    sec = min((t & 31), 29) * 2
    minute = min((t >> 5) & 63, 59)
    hour = min(t >> 11, 23)
    day = max(d & 31, 1)
    month = min(max((d >> 5) & 15, 1), 12)
    year = 1980 + (d >> 9)
    return time.mktime((year, month, day, hour, minute, sec, 0, 0, -1))


def tree_of(root):
    result = {}
    for folder, dirs, files in os.walk(root):
        for d in dirs:
            result[os.path.relpath(os.path.join(folder, d), root) + "/"] = None
        for name in files:
            p = os.path.join(folder, name)
            with open(p, "rb") as f:
                result[os.path.relpath(p, root)] = f.read()
    return result


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    tree = os.path.join(WORK, "tree")
    os.makedirs(tree)
    make_tree(tree)
    failures = 0
    for name, write in writers(tree, WORK).items():
        archive = os.path.join(WORK, name + ".zip")
        write(archive)
        image = os.path.join(WORK, name + ".exe")
        built = subprocess.run([os.path.join(BIN, "arkivo-sfx-build"), archive, "-o", image],
                               capture_output=True, text=True)
        if built.returncode != 0:
            print(f"FAIL {name}: builder: {built.stderr.strip()}")
            failures += 1
            continue
        ours = os.path.join(WORK, name + "-ours")
        theirs = os.path.join(WORK, name + "-zipfile")
        os.makedirs(ours)
        zipfile.ZipFile(archive).extractall(theirs)
        run = subprocess.run([os.path.join(BIN, "arkivo-sfx-host"), image, "-auto",
                              "Z:" + ours.replace("/", "\\")], capture_output=True, text=True)
        problems = []
        if run.returncode != 0:
            problems.append(f"exit {run.returncode}: {run.stdout.strip()}")
        if tree_of(ours) != tree_of(theirs):
            problems.append(f"trees differ: ours {sorted(tree_of(ours))} zipfile {sorted(tree_of(theirs))}")
        for member, (d, t) in local_dos_times(archive).items():
            path = os.path.join(ours, member)
            if member.endswith("/") or not os.path.isfile(path):
                continue
            if os.stat(path).st_mtime != expected_mtime(d, t):
                problems.append(f"{member}: mtime {os.stat(path).st_mtime} expected {expected_mtime(d, t)}")
        if problems:
            failures += 1
            print(f"FAIL {name}: " + "; ".join(problems))
        else:
            print(f"ok   {name}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
