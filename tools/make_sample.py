#!/usr/bin/env python3
"""Makes the demo's sample tree: nested folders, an empty file, an empty
folder and a file of several megabytes, so the progress meter shows."""
import os
import random
import sys

root = sys.argv[1]
os.makedirs(os.path.join(root, "docs", "guide", "nested"), exist_ok=True)
os.makedirs(os.path.join(root, "empty folder"), exist_ok=True)
os.makedirs(os.path.join(root, "data"), exist_ok=True)
with open(os.path.join(root, "readme.txt"), "w") as f:
    f.write("Arkivo Self-Extractor demo archive.\n")
with open(os.path.join(root, "docs", "guide", "intro.txt"), "w") as f:
    f.write("An introduction in a nested folder.\n" * 40)
with open(os.path.join(root, "docs", "guide", "nested", "deep.txt"), "w") as f:
    f.write("Deep inside.\n")
open(os.path.join(root, "empty.txt"), "w").close()
rng = random.Random(1)
words = ["alpha", "beta", "gamma", "delta", "archive", "folder", "meter", "window", "disk"]
with open(os.path.join(root, "data", "large.bin"), "wb") as f:
    for _ in range(96):
        text = " ".join(rng.choice(words) for _ in range(6000)).encode()
        f.write(text[:40000] + rng.randbytes(24000))
