#!/usr/bin/env python3
"""Wine benchmark: the real stub, unattended, against 7-Zip's 32-bit 7za.exe
(x -y) on the same ZIPs (zip -6), both under Wine on one private Xvfb display
with a warm wineserver, output on a tmpfs. Three corpora: one large text file,
a large tree of many files, a tree of many tiny files; and a fourth, fewer
tiny files in a ZIP under 512 KB, where the stub names each member in its
status line instead of the meter. The tools take turns in every round; best
and median wall time of the rounds, and the ratios. Every output tree is
checked against its corpus. Not pass/fail.

--busy-core keeps one core busy with a spin loop while the tools run. On an
idle machine every round trip to the wineserver and the X server waits for a
sleeping core to wake, and a GUI program makes twice the round trips of a
console one at start-up; with a core awake both run several times faster.
run.sh reports both.

7za.exe comes from the npm package 7zip-bin (win/ia32/7za.exe), installed here
into the build folder: a peer to measure against, not part of the product."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TEXT_SOURCES = ["/usr/include", "/usr/share/doc", "/usr/lib/python3"]
TREE_SOURCES = ["/usr/include", "/usr/share/doc", "/usr/lib/x86_64-linux-gnu", "/usr/share/locale"]


def tree_summary(root):
    files = size = 0
    for folder, _, names in os.walk(root):
        for name in names:
            files += 1
            size += os.path.getsize(os.path.join(folder, name))
    return files, size


def walk_files(folders):
    for source in folders:
        for folder, dirs, files in os.walk(source):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(folder, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                yield path


def make_large_file(root, size):
    os.makedirs(root)
    with open(os.path.join(root, "large.txt"), "wb") as out:
        written = 0
        for path in walk_files(TEXT_SOURCES):
            if not path.endswith((".h", ".txt", ".py")):
                continue
            with open(path, "rb") as f:
                data = f.read(size - written)
            if b"\0" in data[:4096]:
                continue
            out.write(data)
            written += len(data)
            if written >= size:
                break
    return 1, written


# Names Windows can hold, unique without regard to case, within path limits.
def windows_safe(rel):
    bad = set('<>:"|?*\\')
    for part in rel.split("/"):
        if any(c in bad or ord(c) < 32 or ord(c) > 126 for c in part) or part.endswith((".", " ")):
            return False
    return len(rel) < 180


def make_tree(root, budget, max_files):
    total = files = 0
    seen = set()
    for path in walk_files(TREE_SOURCES):
        rel = os.path.relpath(path, "/")
        if not windows_safe(rel) or rel.lower() in seen:
            continue
        size = os.path.getsize(path)
        if size == 0 or total + size > budget:
            continue
        dest = os.path.join(root, rel)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        try:
            shutil.copyfile(path, dest)
        except OSError:
            continue
        seen.add(rel.lower())
        total += size
        files += 1
        if files >= max_files:
            break
    return files, total


def make_tiny_tree(root, count):
    total = 0
    for i in range(count):
        folder = os.path.join(root, "d%02d" % (i % 40), "e%d" % (i % 7))
        os.makedirs(folder, exist_ok=True)
        data = (b"tiny file %d\n" % i) * (1 + i % 9)
        with open(os.path.join(folder, "f%05d.txt" % i), "wb") as f:
            f.write(data)
        total += len(data)
    return count, total


class Wine:
    """A private prefix, an Xvfb display and a persistent wineserver."""

    def __init__(self, prefix, scratch):
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.prefix = prefix
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                      "1024x768x24", "-nolisten", "tcp"],
                                     pass_fds=[write_fd], stderr=subprocess.DEVNULL)
        os.close(write_fd)
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise SystemExit("Xvfb did not start")
            display += chunk
        os.close(read_fd)
        self.env["DISPLAY"] = ":" + display.decode().strip()
        if not os.path.exists(os.path.join(prefix, ".arkivo-ready")):
            shutil.rmtree(prefix, ignore_errors=True)
            self.quiet(["wineboot", "-i"])
            self.quiet(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                        "/d", "N", "/f"])
            self.quiet(["wineserver", "-w"])
            open(os.path.join(prefix, ".arkivo-ready"), "w").close()
        # Drive R: is the scratch tmpfs.
        link = os.path.join(prefix, "dosdevices", "r:")
        if os.path.islink(link):
            os.remove(link)
        os.symlink(scratch, link)
        self.server = subprocess.Popen(["wineserver", "-f", "-p"], env=self.env,
                                       stderr=subprocess.DEVNULL)
        time.sleep(1)
        self.quiet(["wine", "cmd", "/c", "exit"])  # warms the prefix and the server

    def quiet(self, args):
        return subprocess.run(args, env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode

    def timed(self, args):
        start = time.perf_counter()
        code = self.quiet(["wine"] + args)
        return time.perf_counter() - start, code

    def close(self):
        self.quiet(["wineserver", "-k"])
        for p in (self.server, self.xvfb):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        link = os.path.join(self.prefix, "dosdevices", "r:")
        if os.path.islink(link):
            os.remove(link)


def mount_tmpfs(where):
    os.makedirs(where, exist_ok=True)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=3g", "tmpfs", where],
                      stderr=subprocess.DEVNULL).returncode == 0:
        return True
    return False


def ensure_7za(npm_folder):
    exe = os.path.join(npm_folder, "node_modules", "7zip-bin", "win", "ia32", "7za.exe")
    if not os.path.exists(exe):
        os.makedirs(npm_folder, exist_ok=True)
        subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--prefix", npm_folder,
                        "7zip-bin"], check=True, stdout=subprocess.DEVNULL)
    return exe


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--large-mb", type=int, default=25)
    ap.add_argument("--tree-mb", type=int, default=60)
    ap.add_argument("--tree-files", type=int, default=4000)
    ap.add_argument("--tiny-files", type=int, default=3000)
    ap.add_argument("--small-files", type=int, default=2000)
    ap.add_argument("--only", help="one corpus: large, tree, tiny, small")
    ap.add_argument("--baseline", help="another stub, run in the same rounds (before/after)")
    ap.add_argument("--overwrite-off", action="store_true",
                    help="build without --overwrite: the stub looks up every file before it writes it")
    ap.add_argument("--busy-core", action="store_true",
                    help="keep one core busy with a spin loop while the tools run")
    args = ap.parse_args()
    bin_dir = os.path.abspath(args.bin)
    build = os.path.dirname(bin_dir)
    stub = os.path.join(bin_dir, "arkivo-sfx-stub.exe")
    builder = os.path.join(bin_dir, "arkivo-sfx-build")
    for tool in ("wine", "Xvfb", "zip"):
        if not shutil.which(tool):
            print("wine benchmark skipped: %s is not installed" % tool)
            return 0
    if not os.path.exists(stub):
        print("wine benchmark skipped: %s is not built" % stub)
        return 0
    seven = ensure_7za(os.path.join(build, "bench-npm"))

    scratch = os.path.join(build, "bench-tmpfs")
    mounted = mount_tmpfs(scratch)
    if not mounted:
        scratch = tempfile.mkdtemp(prefix="arkivo-wine-bench-", dir="/dev/shm")
    work = os.path.join(scratch, "w")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    shutil.copyfile(seven, os.path.join(work, "7za.exe"))

    corpora = []
    makers = [("large", "one large text file", lambda r: make_large_file(r, args.large_mb << 20)),
              ("tree", "a large tree", lambda r: make_tree(r, args.tree_mb << 20, args.tree_files)),
              ("tiny", "many tiny files", lambda r: make_tiny_tree(r, args.tiny_files)),
              ("small", "tiny files, ZIP <512KB", lambda r: make_tiny_tree(r, args.small_files))]
    for key, title, make in makers:
        if args.only and args.only != key:
            continue
        root = os.path.join(work, key)
        files, size = make(root)
        archive = os.path.join(work, key + ".zip")
        subprocess.run(["zip", "-6", "-r", "-q", "-D", archive, "."], cwd=root, check=True)
        if key == "small" and os.path.getsize(archive) >= 0x80000:
            print("note: the small ZIP is not under 512 KB: its run shows the meter")
        for suffix, which in (("", stub), ("-base", args.baseline)):
            if which:
                overwrite = [] if args.overwrite_off else ["--overwrite"]
                subprocess.run([builder, "--stub", which, "--unattended"] + overwrite + [archive,
                                "-o", os.path.join(work, key + suffix + ".exe")],
                               check=True, stdout=subprocess.DEVNULL)
        corpora.append((key, title, files, size, root))

    spinner = subprocess.Popen([sys.executable, "-c", "while True: pass"]) if args.busy_core else None
    wine = Wine(os.path.join(build, "bench-wineprefix"), work)
    print("machine: %d cores%s (shared: other work may run; best of %d interleaved rounds)"
          % (os.cpu_count(), ", one kept busy by a spin loop" if spinner else "", args.runs))
    print("scratch: %s (%s)" % (scratch, "tmpfs mounted here" if mounted else "/dev/shm"))
    rows = []
    status = 0
    try:
        for key, title, files, size, root in corpora:
            out_stub = os.path.join(work, "out-stub")
            out_7z = os.path.join(work, "out-7z")
            out_base = os.path.join(work, "out-base")
            tools = [
                ("stub", out_stub, ["R:\\%s.exe" % key, "-AUTO", "R:\\out-stub"]),
                ("7za", out_7z, ["R:\\7za.exe", "x", "-y", "-oR:\\out-7z", "R:\\%s.zip" % key]),
            ]
            if args.baseline:
                tools.append(("base", out_base, ["R:\\%s-base.exe" % key, "-AUTO", "R:\\out-base"]))
            times = {name: [] for name, _, _ in tools}
            for round_ in range(args.runs):
                for name, out, command in tools:
                    shutil.rmtree(out, ignore_errors=True)
                    os.makedirs(out)
                    seconds, code = wine.timed(command)
                    if code != 0:
                        print("%s on %s: exit %d" % (name, key, code))
                        status = 1
                    # Every round: a run that did nothing must not count as fast.
                    if tree_summary(out) != (files, size) or (
                            round_ == 0 and subprocess.run(["diff", "-rq", root, out],
                                                           stdout=subprocess.DEVNULL).returncode):
                        print("%s on %s, round %d: output differs from the corpus"
                              % (name, key, round_ + 1))
                        status = 1
                        seconds = float("inf")
                    times[name].append(seconds)
            for out in (out_stub, out_7z, out_base):
                shutil.rmtree(out, ignore_errors=True)
            rows.append((title, files, size, times))
    finally:
        wine.close()
        if spinner:
            spinner.kill()
        shutil.rmtree(work, ignore_errors=True)
        if mounted:
            subprocess.run(["umount", scratch])
        else:
            shutil.rmtree(scratch, ignore_errors=True)

    head = "%-22s %7s %8s  %9s %9s  %9s %9s  %10s %10s" % (
        "corpus (zip -6)", "files", "MB", "stub best", "median", "7za best", "median",
        "best ratio", "med ratio")
    if args.baseline:
        head += "  %9s %9s %10s" % ("base best", "median", "base ratio")
    print(head)
    for title, files, size, times in rows:
        s, z = times["stub"], times["7za"]
        line = "%-22s %7d %8.1f  %9.2f %9.2f  %9.2f %9.2f  %9.2fx %9.2fx" % (
            title, files, size / 1e6, min(s), statistics.median(s), min(z), statistics.median(z),
            min(s) / min(z), statistics.median(s) / statistics.median(z))
        if args.baseline:
            b = times["base"]
            line += "  %9.2f %9.2f %9.2fx" % (min(b), statistics.median(b), min(b) / min(z))
        print(line)
    print("(inf: a run whose output was wrong)")
    print("wall seconds under Wine, each run a new process through `wine` (start-up included);\n"
          "ratio = stub / 7za.exe (target: at most 1.0x, aim 0.7x); base: --baseline stub.")
    return status


if __name__ == "__main__":
    sys.exit(main())
