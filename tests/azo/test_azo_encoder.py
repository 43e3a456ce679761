#!/usr/bin/env python3
"""Self-check of the test-side AZO encoder against the separate reference
decoder: round trips over real and synthetic inputs, a block that uses every
branch of the match coding, the filter's fixed cases, the decoder's errors,
the command line and the checked-in vectors.

    python3 tests/azo/test_azo_encoder.py
"""

import binascii
import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import azo_decoder as D  # noqa: E402
import azo_encoder as E  # noqa: E402
import make_vectors as V  # noqa: E402

ENCODER = os.path.join(HERE, "azo_encoder.py")
VECTORS = os.path.join(HERE, "vectors")


def read_or(path, fallback, offset, size):
    try:
        with open(path, "rb") as f:
            f.seek(offset)
            data = f.read(size)
        return data if len(data) == size else fallback
    except OSError:
        return fallback


TEXT = read_or("/usr/share/common-licenses/GPL-3", (V.text_sample() * 20)[:16000], 0, 16000)
# Machine code from the middle of a real executable, past its headers.
CODE = read_or("/bin/ls", V.x86_sample(V.Prng(5), 16000), 0x5000, 16000)


_encoded = {}


def encoded(case):
    """(stream, per-block encoders) of a round-trip case, made once."""
    if case not in _encoded:
        _, data, options, _ = next(c for c in RoundTripTest.CASES if c[0] == case)
        stats = []
        _encoded[case] = (E.encode_stream(data, stats=stats, **options), stats)
    return _encoded[case]


def decode(stream, limit=None):
    blocks = []
    out, crc = D.decompress_stream(stream, limit, lambda u, c: blocks.append((u, c)))
    return out, crc, blocks


class TablesTest(unittest.TestCase):
    def test_code_tables_on_both_sides(self):
        for base, extra, dist in ((E.DIST_BASE, E.DIST_EXTRA, True), (D.DIST_BASE, D.DIST_EXTRA, True),
                                  (E.LEN_BASE, E.LEN_EXTRA, False), (D.LEN_BASE, D.LEN_EXTRA, False)):
            if dist:
                self.assertEqual((base[0], base[16], base[20], base[21], base[127]),
                                 (1, 17, 21, 23, 939524109))
                self.assertEqual((extra[15], extra[16], extra[20], extra[127]), (0, 0, 1, 27))
                self.assertEqual(base[127] + (1 << extra[127]) - 1, 1073741836)
            else:
                self.assertEqual((base[0], base[32], base[40], base[41], base[127]),
                                 (2, 34, 42, 44, 30746))
                self.assertEqual((extra[31], extra[39], extra[40], extra[127]), (0, 0, 1, 11))
                self.assertEqual(base[127] + (1 << extra[127]) - 1, 32793)
            for c in range(1, 128):
                self.assertEqual(base[c], base[c - 1] + (1 << extra[c - 1]))

    def test_code_of_a_value(self):
        for v, c in ((1, 0), (16, 15), (17, 16), (22, 20), (23, 21), (1073741836, 127)):
            self.assertEqual(E.dist_code(v), c)
            self.assertEqual(D.distance_code(v), c)
        for v, c in ((2, 0), (33, 31), (41, 39), (43, 40), (44, 41), (32793, 127)):
            self.assertEqual(E.len_code(v), c)

    def test_crc(self):
        for data in (b"", b"a", TEXT[:5000]):
            self.assertEqual(D.crc32_update(0xFFFFFFFF, data) ^ 0xFFFFFFFF, binascii.crc32(data))


class RangeCoderTest(unittest.TestCase):
    def run_coder(self, steps, pad):
        rc = E.RangeEncoder()
        for kind, a, b, v in steps:
            if kind == "bit":
                rc.encode_bit(a, b, v)
            else:
                rc.encode_raw_bits(a, v)
        data = rc.finish(pad)
        rd = D.RangeDecoder(data)
        got = [rd.decode_bit(a, b) if kind == "bit" else rd.decode_raw_bits(a)
               for kind, a, b, v in steps]
        self.assertEqual(got, [v for _, _, _, v in steps])
        self.assertEqual(rd.taken, len(data))
        return rc, data

    def test_bits_and_raw_values_come_back(self):
        rng = V.Prng(99)
        steps = []
        for i in range(20000):
            r = rng.below(10)
            if r < 7:
                k = (10, 12)[rng.below(2)]
                p = (1, (1 << k) - 1, 1 << (k - 1), 1 + rng.below((1 << k) - 1))[rng.below(4)]
                steps.append(("bit", p, k, rng.below(2)))
            else:
                n = 1 + rng.below(27)
                v = (0, (1 << n) - 1, rng.next() & ((1 << n) - 1))[rng.below(3)]
                steps.append(("raw", n, 0, v))
        for pad in (False, True):
            with self.subTest(pad=pad):
                rc, data = self.run_coder(steps, pad)
                # Runs of straddling steps longer than a byte did occur.
                self.assertGreater(rc.longest_pending, 8)
                self.assertEqual(len(data) == rc.decoder_bytes(), pad)

    def test_short_tails(self):
        # Nothing but a few bits: the data is shorter than the decoder's
        # first 32-bit read and the rest reads as zeros.
        for steps in ([], [("bit", 512, 10, 0)], [("bit", 512, 10, 1)] * 3,
                      [("raw", 20, 0, (1 << 20) - 1)]):
            rc, data = self.run_coder(steps, False)
            self.assertLess(len(data), 4)
            self.assertGreaterEqual(len(data), 1)


class RoundTripTest(unittest.TestCase):
    CASES = [
        # name, input, encoder options, expected block kinds ("coded"/"stored"/None = any)
        ("text", TEXT, {}, "coded"),
        ("text literals only", TEXT, {"literals_only": True}, "coded"),
        ("text in blocks", TEXT[:9000], {"block_size": 2000}, "coded"),
        ("text stored", TEXT[:3000], {"store": True, "block_size": 1000}, "stored"),
        ("zeros", bytes(100000), {}, "coded"),
        ("random", V.Prng(1).bytes(6000), {}, "stored"),
        ("random filtered", V.Prng(2).bytes(3000), {"x86": True}, "stored"),
        ("code filtered", CODE, {"x86": True}, "coded"),
        ("code unfiltered", CODE, {}, "coded"),
        ("code filtered in blocks", CODE[:6000], {"x86": True, "block_size": 777}, "coded"),
        ("code filtered literals", CODE[:4000], {"x86": True, "literals_only": True}, "coded"),
        ("synthetic code", V.x86_sample(V.Prng(4), 5000), {"x86": True, "block_size": 1024}, None),
        ("empty", b"", {}, None),
        ("empty filtered", b"", {"x86": True}, None),
        ("one byte", b"\xe8", {"x86": True}, "stored"),
        ("E8 in the last four bytes", b"ab\xe8\x00\x00", {"x86": True}, None),
        ("tiny", b"a" * 8, {}, "coded"),
        ("block size 1", b"hello", {"block_size": 1}, "stored"),
        ("mixed", TEXT[:3000] + V.Prng(3).bytes(2000) + bytes(3000), {"block_size": 1500}, None),
    ]

    def test_round_trips(self):
        for name, data, options, kind in self.CASES:
            with self.subTest(name):
                stream, stats = encoded(name)
                self.assertEqual(stream[0], 0x31)
                self.assertEqual(stream[1], 1 if options.get("x86") else 0)
                out, crc, blocks = decode(stream)
                self.assertEqual(out, data)
                self.assertEqual(crc, binascii.crc32(data))
                size = options.get("block_size", E.DEFAULT_BLOCK)
                self.assertEqual([u for u, _ in blocks],
                                 [min(size, len(data) - s) for s in range(0, len(data), size)])
                if kind == "stored":
                    self.assertTrue(all(u == c for u, c in blocks))
                elif kind == "coded":
                    self.assertTrue(all(c < u for u, c in blocks))
                if options.get("literals_only"):
                    self.assertTrue(all(b.counts["literal"] == b.size for b in stats))

    def test_matches_are_used_and_pay(self):
        literal = len(encoded("text literals only")[0])
        matched, stats = encoded("text")
        self.assertLess(len(matched), literal * 0.8)
        be = stats[0]
        for kind in ("repeat_recent", "repeat_slot", "match_recent", "match"):
            self.assertGreater(be.counts[kind], 0, kind)
        # Both the per-byte trees and the shared ones coded literals.
        self.assertGreater(be.literal_model.coded_coarse, 0)
        self.assertGreater(be.literal_model.coded_fine, 0)

    def test_filter_helps_code(self):
        # Calls to one target become alike only when made absolute.
        self.assertLess(len(encoded("code filtered")[0]), len(encoded("code unfiltered")[0]))

    def test_padded_tail(self):
        data, coded = V.padded_text_block()
        self.assertEqual(D.decompress_block(coded, len(data)), data)


class BranchCoverageTest(unittest.TestCase):
    def test_every_branch_of_the_match_coding(self):
        data, coded, be = V.coverage_block(V.Prng(21), range(128))
        self.assertEqual(be.length_codes, set(range(128)))
        self.assertEqual(be.slots, set(range(128)))
        # Every distance code up to what the block's size allows.
        self.assertEqual(be.distance_codes, set(range(max(be.distance_codes) + 1)))
        self.assertGreaterEqual(max(be.distance_codes), 80)
        for kind in ("repeat_recent", "repeat_slot", "match_recent", "match", "past_end"):
            self.assertGreater(be.counts[kind], 0, kind)
        self.assertEqual(D.decompress_block(coded, len(data)), data)
        out, crc, _ = decode(V.stream_of([(len(data), coded)]))
        self.assertEqual(crc, binascii.crc32(data))


class X86FilterTest(unittest.TestCase):
    def test_fixed_cases(self):
        buf = bytearray(0x40)
        buf[0x20:0x25] = b"\xe8\x10\x00\x00\x00"
        D.x86_filter(buf)
        self.assertEqual(buf[0x20:0x25], b"\xe8\xf0\xff\xff\xff")
        # Not converted, and the next four bytes are not looked at.
        buf = bytearray(b"\xe8\x00\x00\x00\x01\xe8\x10\x00\x00\x00\x00\x00")
        D.x86_filter(buf)
        self.assertEqual(buf, bytearray(b"\xe8\x00\x00\x00\x01\xe8\x0b\x00\x00\x00\x00\x00"))
        buf = bytearray(b"\xe8\xe8\x05\x00\x01\x00\x00\x00\x00")
        D.x86_filter(buf)
        self.assertEqual(buf, bytearray(b"\xe8\xe8\x05\x00\x01\x00\x00\x00\x00"))
        buf = bytearray(b"\xe9\x05\x00\x00\x01\xe8\x05\x00\x00\x00")
        D.x86_filter(buf)
        self.assertEqual(buf, bytearray(b"\xe9\x05\x00\x00\x01\xe8\x00\x00\x00\x00"))
        for short in (b"", b"\xe8", b"\xe8\x05\x00\x00"):
            buf = bytearray(short)
            D.x86_filter(buf)
            self.assertEqual(buf, bytearray(short))

    def test_encoder_inverts_the_filter(self):
        rng = V.Prng(8)
        for n in list(range(0, 12)) + [100, 4000]:
            # Dense in E8/E9, 00 and FF so that every case meets every other.
            raw = bytes((0xE8, 0xE9, 0x00, 0xFF, rng.below(256))[rng.below(5)] for _ in range(n))
            buf = bytearray(raw)
            E.x86_encode(buf)
            if n >= 100:
                self.assertNotEqual(buf, bytearray(raw))
            D.x86_filter(buf)
            self.assertEqual(buf, bytearray(raw))


class DecoderErrorsTest(unittest.TestCase):
    @staticmethod
    def header(u, c, k=None):
        return u.to_bytes(4, "big") + c.to_bytes(4, "big") + (u ^ c if k is None else k).to_bytes(4, "big")

    def test_messages(self):
        end = bytes(12)
        be = E.BlockEncoder(10, allow_invalid=True)
        be.literal(0x41)
        be.match(2, distance=2)
        bad_match = be.finish()
        data, padded = V.padded_text_block()
        cases = [
            (b"", "data too short"),
            (b"\x31", "data too short"),
            (b"\x32\x00" + end, "unsupported AZO version: 50"),
            (b"\x31\x00", "truncated block header"),
            (b"\x31\x00" + bytes(11), "truncated block header"),
            (b"\x31\x00" + self.header(0, 5, 5), "zero block size"),
            (b"\x31\x00" + self.header(0, 5, 4), "block check value mismatch"),
            (b"\x31\x00" + self.header(3, 3, 1) + b"abc" + end, "block check value mismatch"),
            (b"\x31\x00" + self.header(3, 0) + end, "zero compressed size"),
            (b"\x31\x00" + self.header(0x10000001, 4) + bytes(4) + end, "block size 268435457 exceeds limit"),
            (b"\x31\x00" + self.header(3, 3) + b"ab", "truncated block data"),
            (b"\x31\x00" + self.header(10, len(bad_match)) + bad_match + end,
             "invalid match: distance=2, pos=1"),
            (b"\x31\x00" + self.header(len(data), len(padded) + 1) + padded + b"\x00" + end,
             "trailing bytes in compressed block"),
        ]
        for stream, message in cases:
            with self.subTest(message, stream=stream[:20]):
                with self.assertRaises(D.AzoError) as cm:
                    D.decompress_stream(stream)
                self.assertEqual(cm.exception.message, message)
                self.assertEqual(str(cm.exception), "AZO error: " + message)

    def test_accepted_oddities(self):
        end = bytes(12)
        # End block's check value is not examined, bytes after it are ignored,
        # other flag bits are ignored, stored means C = U whatever the bytes.
        for stream, want in ((b"\x31\x00" + self.header(0, 0, 7) + b"junk", b""),
                             (b"\x31\xfe" + self.header(5, 5) + b"\xe8\x10\x00\x00\x00" + end,
                              b"\xe8\x10\x00\x00\x00"),
                             (b"\x31\x01" + self.header(5, 5) + b"\xe8\x10\x00\x00\x00" + end,
                              b"\xe8\x10\x00\x00\x00")):
            out, crc = D.decompress_stream(stream)
            self.assertEqual(out, want)
            self.assertEqual(crc, binascii.crc32(want))
        out, crc = D.decompress_stream(b"\x31\x00" + end)
        self.assertEqual((out, crc), (b"", 0))

    def test_limit(self):
        stream = E.encode_stream(bytes(120), block_size=60, store=True)
        with self.assertRaises(D.AzoError) as cm:
            D.decompress_stream(stream, limit=100)
        self.assertEqual(cm.exception.message, "output exceeds max_output")
        self.assertEqual(D.decompress_stream(stream, limit=120)[0], bytes(120))

    def test_coded_single_byte(self):
        # A coded block of one byte has more than one data byte (one would
        # read as stored), and the decoder must take all of them.
        be = E.BlockEncoder(1)
        be.literal(0x7A)
        coded = be.finish(pad=True)
        self.assertGreater(len(coded), 1)
        self.assertEqual(D.decompress_block(coded, 1), b"\x7a")


class CommandLineTest(unittest.TestCase):
    def run_cli(self, *args):
        return subprocess.run([sys.executable, ENCODER] + list(args), capture_output=True)

    def test_encode_and_decode_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            src, azo, back = (os.path.join(tmp, n) for n in ("in.bin", "out.azo", "back.bin"))
            data = CODE[:2000]
            with open(src, "wb") as f:
                f.write(data)
            for options in ([], ["--x86", "--block-size", "1000"], ["--store"], ["--literals-only"]):
                with self.subTest(options=options):
                    r = self.run_cli(*(options + [src, azo]))
                    self.assertEqual(r.returncode, 0, r.stderr)
                    with open(azo, "rb") as f:
                        stream = f.read()
                    self.assertEqual(stream, E.encode_stream(
                        data, x86="--x86" in options, store="--store" in options,
                        literals_only="--literals-only" in options,
                        block_size=1000 if "--block-size" in options else E.DEFAULT_BLOCK))
                    r = self.run_cli("--decode", azo, back)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    with open(back, "rb") as f:
                        self.assertEqual(f.read(), data)

    def test_failures(self):
        with tempfile.TemporaryDirectory() as tmp:
            bad = os.path.join(tmp, "bad.azo")
            with open(bad, "wb") as f:
                f.write(b"\x32\x00" + bytes(12))
            r = self.run_cli("--decode", bad, os.path.join(tmp, "out"))
            self.assertEqual(r.returncode, 1)
            self.assertIn(b"AZO error: unsupported AZO version: 50", r.stderr)
            r = self.run_cli("--decode", os.path.join(tmp, "missing"), os.path.join(tmp, "out"))
            self.assertEqual(r.returncode, 1)
            self.assertIn(b"missing", r.stderr)
            for size in ("0", str(0x10000001)):
                r = self.run_cli("--block-size", size, bad, os.path.join(tmp, "out"))
                self.assertEqual(r.returncode, 2)
                self.assertIn(b"--block-size", r.stderr)


class VectorsTest(unittest.TestCase):
    def test_vectors_decode_to_their_inputs(self):
        names = sorted(n[:-4] for n in os.listdir(VECTORS) if n.endswith(".azo"))
        self.assertGreaterEqual(len(names), 10)
        for name in names:
            with self.subTest(name):
                with open(os.path.join(VECTORS, name + ".azo"), "rb") as f:
                    stream = f.read()
                with open(os.path.join(VECTORS, name + ".bin"), "rb") as f:
                    data = f.read()
                out, crc, _ = decode(stream)
                self.assertEqual(out, data)
                self.assertEqual(crc, binascii.crc32(data))
        invalid = os.path.join(VECTORS, "invalid")
        for name in sorted(n[:-4] for n in os.listdir(invalid) if n.endswith(".azo")):
            with self.subTest(name):
                with open(os.path.join(invalid, name + ".azo"), "rb") as f:
                    stream = f.read()
                with open(os.path.join(invalid, name + ".txt")) as f:
                    message = f.read().strip()
                with self.assertRaises(D.AzoError) as cm:
                    D.decompress_stream(stream)
                self.assertEqual(cm.exception.message, message)

    def test_vectors_are_current(self):
        with tempfile.TemporaryDirectory() as tmp:
            V.main([tmp])
            for root, _, files in os.walk(tmp):
                for n in files:
                    made = os.path.join(root, n)
                    kept = os.path.join(VECTORS, os.path.relpath(made, tmp))
                    with open(made, "rb") as a, open(kept, "rb") as b:
                        self.assertEqual(a.read(), b.read(), kept)


if __name__ == "__main__":
    unittest.main()
