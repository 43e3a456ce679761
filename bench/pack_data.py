#!/usr/bin/env python3
"""Writes the packing benchmark's tree of mixed files (about 200 MB) into the
given folder, the same bytes on every run: many small source files, large
logs, already compressed photos, semi-compressible binary data and a few
folders with Korean names, some stored decomposed. Does nothing when the tree
is already there."""
import os
import random
import sys
import unicodedata

root = sys.argv[1]
done = os.path.join(root, ".complete")
if os.path.exists(done):
    sys.exit(0)
rng = random.Random(20240229)
tree = os.path.join(root, "tree")

WORDS = ("int char return static const struct void if else for while switch case break "
         "buffer length offset entry name size count index value result error file path "
         "archive header record stream chunk table state next first last read write open "
         "close check update").split()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def source(n):
    lines = []
    size = 0
    while size < n:
        indent = "    " * rng.randrange(4)
        words = " ".join(rng.choice(WORDS) for _ in range(rng.randrange(3, 12)))
        line = f"{indent}{words}({rng.randrange(1000)}, {rng.choice(WORDS)}_{rng.randrange(100)});\n"
        lines.append(line)
        size += len(line)
    return "".join(lines).encode()


def log(n):
    lines = []
    size = 0
    t = 1700000000
    levels = ["INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"]
    while size < n:
        t += rng.randrange(3)
        line = (f"2023-11-{(t // 86400) % 28 + 1:02d} {(t // 3600) % 24:02d}:{(t // 60) % 60:02d}:{t % 60:02d} "
                f"{rng.choice(levels)} worker-{rng.randrange(16)} request {rng.randrange(10**8):08d} "
                f"{rng.choice(WORDS)} {rng.choice(WORDS)} in {rng.randrange(2000)} ms\n")
        lines.append(line)
        size += len(line)
    return "".join(lines).encode()


for i in range(2500):
    ext = rng.choice([".c", ".h", ".py", ".txt", ".md"])
    write(os.path.join(tree, "src", f"part{i % 25:02d}", f"module_{i:04d}{ext}"), source(rng.randrange(1000, 24000)))
for i in range(15):
    write(os.path.join(tree, "logs", f"server-{i:02d}.log"), log(rng.randrange(3_000_000, 5_000_000)))
for i in range(40):
    ext = rng.choice([".jpg", ".png", ".mp4", ".jpeg"])
    write(os.path.join(tree, "photos", f"IMG_{i:04d}{ext}"), rng.randbytes(rng.randrange(1_000_000, 2_000_000)))
skew = bytes((b % 16) * 7 for b in range(256))
for i in range(8):
    write(os.path.join(tree, "data", f"table-{i}.bin"), rng.randbytes(6_000_000).translate(skew))
for i, name in enumerate(["보고서", "사진 모음", "회의록"]):
    folder = unicodedata.normalize("NFD" if i % 2 else "NFC", name)
    for j in range(30):
        write(os.path.join(tree, "docs", folder, f"{name} {j}.txt"), source(rng.randrange(500, 8000)))
    write(os.path.join(tree, "docs", folder, "empty"), b"")
os.makedirs(os.path.join(tree, "docs", "empty folder"), exist_ok=True)
write(os.path.join(root, "single.bin"), log(100_000_000))
open(done, "w").close()
