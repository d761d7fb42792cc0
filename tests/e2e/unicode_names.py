"""Unicode member names end to end: archives made at test time by Info-ZIP
zip (UTF-8 locale), 7z, Python's zipfile and the builder's folder input, with
Latin, Greek, Cyrillic, CJK and emoji names, made into self-extractors and run
by arkivo-sfx-host, or with --wine by the real stub under Wine (checked from
Linux, where Wine stores names as UTF-8). Unsafe UTF-8 names are refused with
nothing written outside the destination."""
import os, shutil, subprocess, sys, zipfile

BIN = os.environ["ARKIVO_BIN"]
SOURCE = os.environ["ARKIVO_SOURCE"]
WINE = "--wine" in sys.argv
WORK = os.path.join(os.environ.get("ARKIVO_WORK", "/tmp"), "wine-unicode" if WINE else "host-unicode")
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")

FILES = {
    "Résumé café.txt": b"latin\n",
    "Ελληνικά/αλφάβητο.txt": b"greek\n",
    "Кириллица/файл.txt": b"cyrillic\n",
    "日本語/中文 한국어.txt": b"cjk\n",
    "emoji 😀/🎉.txt": b"emoji\n",
}
failures = 0


def fail(what):
    global failures
    failures += 1
    print("FAIL:", what)


def winpath(path):
    return "Z:" + path.replace("/", "\\")


def run_image(image, dest, answers=()):
    cmd = []
    for a in answers:
        cmd += ["--answer", a]
    args = cmd + [image, "/auto", winpath(dest)]
    if WINE:
        return subprocess.run([os.path.join(SOURCE, "tests/wine/run-driver.sh")] + args,
                              capture_output=True, text=True, encoding="latin-1", env=ENV)
    return subprocess.run([os.path.join(BIN, "arkivo-sfx-host")] + args, capture_output=True, encoding="latin-1",
                          text=True, env=ENV)


def build(source, image, *options):
    stub = ["--stub", os.path.join(BIN, "arkivo-sfx-stub.exe")]
    r = subprocess.run([os.path.join(BIN, "arkivo-sfx-build")] + stub + list(options) + [source, "-o", image],
                       capture_output=True, text=True, encoding="latin-1", env=ENV)
    if r.returncode != 0:
        fail("builder refused %s: %s" % (source, r.stderr.strip()))
        return False
    return True


def tree(folder):
    found = {}
    for base, _, files in os.walk(folder):
        for f in files:
            path = os.path.join(base, f)
            found[os.path.relpath(path, folder)] = open(path, "rb").read()
    return found


src = os.path.join(WORK, "src")
for name, data in FILES.items():
    os.makedirs(os.path.dirname(os.path.join(src, name)) or src, exist_ok=True)
    with open(os.path.join(src, name), "wb") as f:
        f.write(data)

writers = {}
# Info-ZIP marks its names as UTF-8 only in a locale it takes for UTF-8, and
# C.UTF-8 is not one (the set-up makes en_US.UTF-8).
writers["infozip"] = (["zip", "-q", "-r", "-UN=UTF8", os.path.join(WORK, "infozip.zip"), "."], "infozip.zip")
writers["7z"] = (["7z", "a", "-tzip", "-bd", "-bso0", os.path.join(WORK, "7z.zip"), "."], "7z.zip")
for tool, (cmd, out) in writers.items():
    env = dict(ENV, LANG="en_US.UTF-8", LC_ALL="en_US.UTF-8") if tool == "infozip" else ENV
    r = subprocess.run(cmd, cwd=src, capture_output=True, text=True, encoding="latin-1", env=env)
    if r.returncode != 0:
        fail("%s: %s" % (tool, r.stderr))
with zipfile.ZipFile(os.path.join(WORK, "python.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in FILES.items():
        z.writestr(name, data)
inputs = {"infozip": os.path.join(WORK, "infozip.zip"), "7z": os.path.join(WORK, "7z.zip"),
          "python": os.path.join(WORK, "python.zip"), "folder": src}

def marked(path):
    # Bit 11 or a Unicode path extra field (0x7075) on every non-ASCII name.
    for i in zipfile.ZipFile(path).infolist():
        if i.orig_filename.isascii():
            continue
        if not (i.flag_bits & 0x800) and b"up" not in i.extra:
            return False
    return True


for writer, source in inputs.items():
    if source.endswith(".zip") and not marked(source):
        # Unmarked names are in the OEM code page by the format; nothing can
        # read them as UTF-8.
        fail("%s left its non-ASCII names unmarked" % writer)
        continue
    image = os.path.join(WORK, writer + ".exe")
    # Not "out-" + writer: "-info" anywhere on the command line asks for the info box.
    dest = os.path.join(WORK, writer + "-tree")
    if not build(source, image):
        continue
    r = run_image(image, dest)
    got = tree(dest) if os.path.isdir(dest) else {}
    if r.returncode != 0 or "exit\t0" not in r.stdout:
        fail("%s: run failed (%d): %s %s" % (writer, r.returncode, r.stdout, r.stderr))
    if got != FILES:
        fail("%s: files differ: %s" % (writer, sorted(got)))
    else:
        print("ok: %s" % writer)

# Unsafe UTF-8 names, taken as they are (--raw): refused, nothing outside.
UNSAFE = {
    "dotdot": "../évil.txt".encode(),
    "fullwidth-dots": "．．/évil.txt".encode(),
    "fullwidth-solidus": "a／..／..／évil.txt".encode(),
    "fullwidth-reverse-solidus": "..＼évil.txt".encode(),
    "overlong-solidus": b"..\xc0\xafevil.txt",
    "invalid-byte": b"ok\xff/evil.txt",
    "stream": "é.txt:hidden".encode(),
    "device": "dir/CON.txt".encode(),
}


def raw_zip(path, name):
    # The name's bytes as they are, with bit 11 set.
    info = zipfile.ZipInfo("x")
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("safe.txt", "s")
        z.writestr(info, "evil")
    data = bytearray(open(path, "rb").read())
    for sig in (b"PK\x03\x04", b"PK\x01\x02"):
        at = 0
        while True:
            at = data.find(sig, at)
            if at < 0:
                break
            name_at = at + (30 if sig == b"PK\x03\x04" else 46)
            length_at = at + (26 if sig == b"PK\x03\x04" else 28)
            flags_at = at + (6 if sig == b"PK\x03\x04" else 8)
            length = int.from_bytes(data[length_at:length_at + 2], "little")
            if bytes(data[name_at:name_at + length]) == b"x":
                data[name_at:name_at + 1] = name
                data[length_at:length_at + 2] = len(name).to_bytes(2, "little")
                data[flags_at:flags_at + 2] = (int.from_bytes(data[flags_at:flags_at + 2], "little") | 0x800).to_bytes(2, "little")
            at += 4
    # Offsets after the renamed records moved: fix the central directory's
    # local offsets and the end record.
    with open(path, "wb") as f:
        f.write(data)
    fixed = os.path.join(os.path.dirname(path), "fixed-" + os.path.basename(path))
    subprocess.run(["python3", "-c", FIX, path], check=True)


FIX = r"""
import struct, sys
p = sys.argv[1]; d = bytearray(open(p, 'rb').read())
offs = []; at = 0
while True:
    at = d.find(b'PK\x03\x04', at)
    if at < 0: break
    offs.append(at); at += 4
cd = d.find(b'PK\x01\x02'); i = 0; at = cd
while at >= 0 and i < len(offs):
    struct.pack_into('<I', d, at + 42, offs[i]); i += 1
    n, e, c = struct.unpack_from('<HHH', d, at + 28); at = at + 46 + n + e + c
    if d[at:at + 4] != b'PK\x01\x02': break
end = d.rfind(b'PK\x05\x06')
struct.pack_into('<I', d, end + 12, end - cd); struct.pack_into('<I', d, end + 16, cd)
open(p, 'wb').write(d)
"""

for label, name in UNSAFE.items():
    zpath = os.path.join(WORK, "unsafe-%s.zip" % label)
    raw_zip(zpath, name)
    image = os.path.join(WORK, "unsafe-%s.exe" % label)
    box = os.path.join(WORK, "box-" + label)
    dest = os.path.join(box, "dest")
    os.makedirs(box)
    if not build(zpath, image, "--raw"):
        continue
    r = run_image(image, dest)
    refused = "Unsafe file name in Zip file:" in r.stdout and "exit\t2" in r.stdout
    outside = [p for p in tree(box) if not p.startswith("dest" + os.sep) or "evil" in p]
    if not refused or outside:
        fail("unsafe %s: refused=%s outside=%s\n%s" % (label, refused, outside, r.stdout))
    else:
        print("ok: unsafe %s refused" % label)

print("%d failure(s)" % failures)
sys.exit(1 if failures else 0)
