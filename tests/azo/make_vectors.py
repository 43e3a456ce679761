#!/usr/bin/env python3
"""Writes the AZO test vectors in tests/azo/vectors/ (or into the folder
given as the argument): inputs made here from a fixed pseudo-random
sequence, streams made by the encoder's command line, and a few streams
built operation by operation where the command line cannot reach (every
length and distance code, the padded tail, malformed blocks). Running it
again must give the same bytes; the self-check compares.

    python3 tests/azo/make_vectors.py [OUTDIR]
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import azo_encoder as E  # noqa: E402


class Prng:
    """xorshift32: fixed output on every Python version."""

    def __init__(self, seed):
        self.state = seed or 1

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x

    def below(self, n):
        return self.next() % n

    def bytes(self, n):
        return bytes(self.below(256) for _ in range(n))


TEXT = """\
An archive made on one machine is often opened on another. Names that are
valid in one file system can be invalid in the next, text that was written in
one code page reads as noise in another, and a folder that looked tidy on the
sender's desk arrives as a flat heap of files. A careful tool keeps the names,
the times and the folder structure, and it says plainly what it could not keep.

압축 파일을 받은 사람이 이름이 깨진 파일을 보지 않도록, 이름은 윈도우에서도
올바른 형태로 저장합니다. 풀 수 없는 항목이 있으면 그 이름을 알려 드립니다.

Compression works by noticing repetition. A literal is a byte sent as it is;
a match says "go back this far and copy this many bytes"; a repeat says "do
that earlier copy again". The decoder keeps the same tables as the encoder and
updates them the same way after every symbol, so the two never need to
exchange the tables themselves: each side predicts, and only the surprise is
sent. When the prediction is good the surprise is small, and the output is
short. When the data is random nothing can be predicted, and a careful encoder
stores the block as it is rather than make it longer.

| block | size  | kind   | check     |
|-------|-------|--------|-----------|
| 1     | 65536 | coded  | U xor C   |
| 2     | 65536 | coded  | U xor C   |
| 3     | 4096  | stored | U xor C   |
| 4     | 0     | end    | (ignored) |

The same sentence, twice: the decoder keeps the same tables as the encoder.
The same sentence, twice: the decoder keeps the same tables as the encoder.
Numbers repeat too: 0123456789 0123456789 0123456789 9876543210 0123456789.
"""


def text_sample():
    return TEXT.encode("utf-8")


def x86_sample(rng, size):
    """Code-like bytes: prologues, calls and jumps with near targets (top
    byte 00 or FF), far ones that the filter must leave alone, opcode bytes
    back to back, and E8/E9 in the last four bytes of blocks."""
    out = bytearray()
    pieces = [b"\x55\x48\x89\xe5", b"\x48\x83\xec\x20", b"\xc3", b"\x90\x90",
              b"\x48\x8b\x45\xf8", b"\x0f\x1f\x44\x00\x00", b"\x5d\xc3"]
    while len(out) < size:
        r = rng.below(10)
        if r < 4:
            out += pieces[rng.below(len(pieces))]
        elif r < 8:
            op = 0xE8 if r < 7 else 0xE9
            rel = rng.below(1 << 20) - (1 << 19)  # near: top byte 00 or FF
            if r == 5:
                rel = rng.below(1 << 25) - (1 << 24)  # the whole 25-bit range
            out.append(op)
            out += (rel & 0xFFFFFFFF).to_bytes(4, "little")
        elif r == 8:
            out += bytes([0xE8, 0xE8, rng.below(256), rng.below(256), 0x12, 0xE9])
        else:
            out.append(0xE8 | rng.below(2))
            out += rng.bytes(4)  # mostly far: passes unchanged
    out = out[:size]
    for k, end in enumerate(range(1024, size + 1, 1024)):
        out[end - 9:end - 5] = b"\x90" * 4
        if k % 2:
            # The last place a call is looked at: its operand ends the block.
            out[end - 5:end] = b"\xe8\x10\x00\x00\x00"
        else:
            out[end - 5:end] = b"\x90\x90\xe8\x10\x00"  # never looked at
    return bytes(out)


def _pick(rng, base, extra, top, k):
    """A value of the code's range, at most `top`: alternately its lowest,
    its highest and one in between, so raw bits of all 0s and all 1s occur."""
    hi = min(base + (1 << extra) - 1, top)
    return (base, hi, base + rng.below(hi - base + 1))[k % 3]


def coverage_block(rng, length_codes):
    """(data, coded) of one block whose operations use every given length
    code, every distance code that fits, every slot of the repeat caches,
    both recent distances and slots, a coded distance equal to a recent one,
    and a last match that runs past the end of the block."""
    rec = E.BlockEncoder(E.MAX_BLOCK)
    ops = []

    def op(name, **kw):
        ops.append((name, kw))
        getattr(rec, name)(**kw)

    def lit(n=1):
        for _ in range(n):
            op("literal", byte=rng.below(256))

    lit(48)
    # The caches start as matches of 2 to 129 bytes at position 0.
    op("repeat", slot=3)
    op("repeat", recent=1)
    op("repeat", recent=0)
    lit()
    for k, lc in enumerate(length_codes):
        length = _pick(rng, E.LEN_BASE[lc], E.LEN_EXTRA[lc], E.MAX_LENGTH, k)
        op("match", length=length, distance=1 + rng.below(min(rec.pos, 300)))
        lit(1 + rng.below(3))
    for dc in range(128):
        if E.DIST_BASE[dc] > rec.pos:
            break
        d = _pick(rng, E.DIST_BASE[dc], E.DIST_EXTRA[dc], rec.pos, dc)
        op("match", length=2 + rng.below(30), distance=d)
        lit(1 + rng.below(2))
    # Short matches only in the caches before every slot is repeated once.
    for _ in range(128):
        op("match", length=2 + rng.below(14), distance=1 + rng.below(rec.pos))
        lit()
    for s in range(128):
        op("repeat", slot=s)
        if s % 16 == 5:
            op("repeat", recent=s % 2)
        lit()
    for i in range(8):
        op("match", length=3 + rng.below(20), recent=i % 2)
        lit()
    op("match", length=7, distance=rec.recent_distances.items[1])
    lit()
    op("match", length=40, recent=0)
    size = rec.pos - 25
    be = E.BlockEncoder(size)
    for name, kw in ops:
        getattr(be, name)(**kw)
    assert be.done() and be.counts["past_end"] == 1
    return bytes(be.out), be.finish(), be


def stream_of(blocks, x86=False):
    """A stream from (U, body) pairs and the end block."""
    out = bytearray([E.VERSION, 1 if x86 else 0])
    for u, body in blocks:
        out += E.block_header(u, len(body)) + body
    return bytes(out + E.block_header(0, 0))


def padded_text_block():
    """The text coded with its tail padded to every byte a decoder takes,
    at a size where the block ends in the middle of a byte."""
    data = text_sample()
    n = len(data)
    while True:
        be = E.BlockEncoder(n)
        E.greedy_parse(be, data[:n])
        if be.rc.shifts % 8:
            return data[:n], be.finish(pad=True)
        n -= 1


def invalid_streams():
    """{name: (stream, expected message)} for blocks only a coder can make."""
    be = E.BlockEncoder(10, allow_invalid=True)
    be.literal(0x41)
    be.match(2, distance=2)
    bad_match = stream_of([(10, be.finish())])
    data, coded = padded_text_block()
    trailing = stream_of([(len(data), coded + b"\x00")])
    return {
        "invalid_match": (bad_match, "invalid match: distance=2, pos=1"),
        "trailing_bytes": (trailing, "trailing bytes in compressed block"),
    }


# name -> (input maker, encoder options); the options are the command line's.
CLI_VECTORS = [
    ("empty", lambda: b"", []),
    ("tiny", lambda: b"a" * 8, []),
    ("text", text_sample, []),
    ("text_literals", text_sample, ["--literals-only"]),
    ("text_blocks", text_sample, ["--block-size", "700"]),
    ("text_stored", text_sample, ["--store"]),
    ("zeros", lambda: bytes(4096), []),
    ("mixed", lambda: text_sample()[:1200] + Prng(7).bytes(900) + bytes(1000), ["--block-size", "512"]),
    ("x86", lambda: x86_sample(Prng(3), 3072), ["--x86", "--block-size", "1024"]),
    ("x86_stored", lambda: x86_sample(Prng(3), 3072), ["--x86", "--store", "--block-size", "1024"]),
]


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    out = argv[0] if argv else os.path.join(HERE, "vectors")
    os.makedirs(os.path.join(out, "invalid"), exist_ok=True)
    encoder = os.path.join(HERE, "azo_encoder.py")
    for name, make, options in CLI_VECTORS:
        src = os.path.join(out, name + ".bin")
        write(src, make())
        subprocess.run([sys.executable, encoder] + options + [src, os.path.join(out, name + ".azo")],
                       check=True)
    data, coded, _ = coverage_block(Prng(11), range(88))
    write(os.path.join(out, "coverage.bin"), data)
    write(os.path.join(out, "coverage.azo"), stream_of([(len(data), coded)]))
    data, coded = padded_text_block()
    write(os.path.join(out, "padded.bin"), data)
    write(os.path.join(out, "padded.azo"), stream_of([(len(data), coded)]))
    for name, (stream, message) in invalid_streams().items():
        write(os.path.join(out, "invalid", name + ".azo"), stream)
        write(os.path.join(out, "invalid", name + ".txt"), (message + "\n").encode())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
