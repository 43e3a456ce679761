#!/usr/bin/env python3
"""Test-side AZO encoder: writes the container, codes blocks with the adaptive
binary arithmetic coder and the literal and match models, and applies the
inverse of the x86 call/jump filter before coding. The coder mirrors the
decoder's integer range arithmetic step for step (the carry-free halving and
the bit-30 middle-range rule, with pending bits), so every interval the
decoder computes is the one the encoder chose; it ends a block with the
shortest tail that pins the value. Blocks are built from explicit operations
(literal, repeat, match) so tests can drive every branch; a greedy
hash-chain parser chooses them for ordinary input.

    azo_encoder.py [--x86] [--block-size N] [--store] [--literals-only] INPUT OUTPUT
    azo_encoder.py --decode INPUT OUTPUT
"""

import argparse
import bisect
import os
import sys

sys.dont_write_bytecode = True

M32 = 0xFFFFFFFF
VERSION = 0x31
MAX_BLOCK = 0x10000000
DEFAULT_BLOCK = 0x10000
MAX_LENGTH = 32793


def _table(count, first, plain, per_step):
    """(bases, extras): codes below `plain` cover one value each, then every
    `per_step` codes the number of extra bits grows by one."""
    bases, extras = [], []
    value = first
    for c in range(count):
        e = 0 if c < plain else (c - plain) // per_step
        bases.append(value)
        extras.append(e)
        value += 1 << e
    return bases, extras


DIST_BASE, DIST_EXTRA = _table(128, 1, 16, 4)
LEN_BASE, LEN_EXTRA = _table(128, 2, 32, 8)
MAX_DISTANCE = DIST_BASE[127] + (1 << DIST_EXTRA[127]) - 1


def dist_code(distance):
    return bisect.bisect_right(DIST_BASE, distance) - 1


def len_code(length):
    return bisect.bisect_right(LEN_BASE, length) - 1


class RangeEncoder:
    def __init__(self):
        self.low = 0
        self.high = M32
        self.pending = 0
        self.longest_pending = 0
        self.shifts = 0  # how far the decoder's 32-bit window has moved
        self.out = bytearray()
        self.acc = 0
        self.nacc = 0

    def _emit(self, bit, count=1):
        for _ in range(count):
            self.acc = (self.acc << 1) | bit
            self.nacc += 1
            if self.nacc == 8:
                self.out.append(self.acc)
                self.acc = 0
                self.nacc = 0

    def _normalize(self, low, high):
        while (low ^ high) & 0x80000000 == 0:
            bit = low >> 31
            self._emit(bit)
            if self.pending:
                self._emit(bit ^ 1, self.pending)
                self.longest_pending = max(self.longest_pending, self.pending)
                self.pending = 0
            low = (low << 1) & M32
            high = ((high << 1) | 1) & M32
            self.shifts += 1
        while low & 0x40000000 and not high & 0x40000000:
            # Straddling the middle: the next bit is not known yet, only that
            # the one after it is its complement.
            self.pending += 1
            low = (low << 1) & 0x7FFFFFFE
            high = ((high << 1) & 0x7FFFFFFE) | 0x80000001
            self.shifts += 1
        self.low = low
        self.high = high

    def encode_bit(self, p, k, bit):
        low = self.low
        r = (self.high - low + 1) >> k
        if r == 0:
            r = 1
        if bit:
            self._normalize(low + p * r, self.high)
        else:
            self._normalize(low, low + p * r - 1)

    def encode_raw_bits(self, n, v):
        assert 0 <= v < (1 << n)
        low = self.low
        r = (self.high - low + 1) >> n
        if r == 0:
            r = 1
        self._normalize(low + r * v, low + r * (v + 1) - 1)

    def decoder_bytes(self):
        """Bytes a decoder has taken at this point when the data is long enough."""
        return (32 + self.shifts + 7) // 8

    def finish(self, pad=False):
        # low < half <= high always holds here, so the value "half" (a 1, the
        # pending 0s, then 0s for ever) lies in the final interval; the
        # decoder reads the missing 0s past the end itself.
        self._emit(1)
        self.pending = 0
        if self.nacc:
            self._emit(0, 8 - self.nacc)
        data = bytes(self.out)
        assert len(data) <= self.decoder_bytes()
        if pad:
            data += bytes(self.decoder_bytes() - len(data))
        return data


class HistoryBitModel:
    def __init__(self, width):
        self.mask = (1 << width) - 1
        self.probs = [2048] * (1 << width)
        self.context = 0

    def encode(self, rc, bit):
        ctx = self.context
        p = self.probs[ctx]
        rc.encode_bit(p, 12, bit)
        self.probs[ctx] = p - (p >> 6) if bit else p + ((4096 - p) >> 6)
        self.context = ((ctx << 1) | bit) & self.mask


class EntropyBitProb:
    def __init__(self, bits):
        self.bits = bits
        self.probs = [512] * (1 << bits)

    def encode(self, rc, symbol):
        probs = self.probs
        node = 1
        for i in range(self.bits - 1, -1, -1):
            bit = (symbol >> i) & 1
            p = probs[node]
            rc.encode_bit(p, 10, bit)
            probs[node] = p - (p >> 4) if bit else p + ((1024 - p) >> 4)
            node = (node << 1) | bit

    def update(self, symbol):
        probs = self.probs
        node = 1
        for i in range(self.bits - 1, -1, -1):
            bit = (symbol >> i) & 1
            p = probs[node]
            probs[node] = p - (p >> 4) if bit else p + ((1024 - p) >> 4)
            node = (node << 1) | bit


class PredictProb:
    def __init__(self, rows, symbols, shift):
        self.bits = (symbols - 1).bit_length()
        self.shift = shift
        self.fine = [EntropyBitProb(self.bits) for _ in range(rows)]
        self.coarse = [EntropyBitProb(self.bits) for _ in range(rows >> shift)]
        self.selector = [0] * rows
        self.coded_coarse = 0
        self.coded_fine = 0

    def encode(self, rc, row, symbol):
        fine = self.fine[row]
        coarse = self.coarse[row >> self.shift]
        if self.selector[row] < 0:
            coarse.encode(rc, symbol)
            fine.update(symbol)
            self.coded_coarse += 1
        else:
            fine.encode(rc, symbol)
            coarse.update(symbol)
            self.coded_fine += 1
        # Score both trees on what they now predict for this symbol; the
        # better one codes this row next time.
        f = g = 1
        node = 1
        fp, gp = fine.probs, coarse.probs
        for i in range(self.bits - 1, -1, -1):
            bit = (symbol >> i) & 1
            if (f | g) >= 0x400000:
                f >>= 10
                g >>= 10
            if bit:
                f *= 1024 - fp[node]
                g *= 1024 - gp[node]
            else:
                f *= fp[node]
                g *= gp[node]
            node = (node << 1) | bit
        if f > g:
            self.selector[row] += 1
        elif f < g:
            self.selector[row] -= 1


class RecentCache:
    def __init__(self, values):
        self.items = list(values)

    def take(self, i):
        v = self.items[i]
        del self.items[i]
        self.items.insert(0, v)
        return v

    def push(self, v):
        self.items.insert(0, v)
        self.items.pop()


class BlockEncoder:
    """Codes one block from explicit operations and rebuilds its output as it
    goes, so that a test can make a block by listing operations and read the
    data they produce from `out`."""

    def __init__(self, size, allow_invalid=False):
        assert 1 <= size <= MAX_BLOCK
        self.size = size
        self.allow_invalid = allow_invalid
        self.rc = RangeEncoder()
        self.match_flag = HistoryBitModel(8)
        self.literal_model = PredictProb(256, 256, 5)
        self.repeat_flag = HistoryBitModel(8)
        self.recent_distance_flag = HistoryBitModel(8)
        self.recent_slot_flag = HistoryBitModel(8)
        self.recent_distance_index = EntropyBitProb(1)
        self.distance_tree = EntropyBitProb(7)
        self.recent_slot_index = EntropyBitProb(1)
        self.slot_tree = EntropyBitProb(7)
        self.length_model = PredictProb(128, 128, 4)
        self.recent_distances = RecentCache([1, 2])
        self.recent_slots = RecentCache([0, 1])
        self.lengths = RecentCache(range(2, 130))
        self.positions = RecentCache([0] * 128)
        self.out = bytearray()
        self.pos = 0
        self.counts = {"literal": 0, "repeat_recent": 0, "repeat_slot": 0,
                       "match_recent": 0, "match": 0, "past_end": 0}
        self.distance_codes = set()
        self.length_codes = set()
        self.slots = set()

    def done(self):
        return self.pos >= self.size

    def literal(self, byte):
        assert not self.done()
        if self.pos == 0:
            self.literal_model.encode(self.rc, 0, byte)
        else:
            self.match_flag.encode(self.rc, 0)
            self.literal_model.encode(self.rc, self.out[-1], byte)
        self.out.append(byte)
        self.pos += 1
        self.counts["literal"] += 1

    def repeat(self, slot=None, recent=None):
        """Repeats an earlier match: by its place in the recent slots
        (`recent` = 0 or 1) or by its slot in the match caches."""
        assert 1 <= self.pos < self.size and (slot is None) != (recent is None)
        rc = self.rc
        self.match_flag.encode(rc, 1)
        self.repeat_flag.encode(rc, 1)
        if recent is not None:
            self.recent_slot_flag.encode(rc, 1)
            self.recent_slot_index.encode(rc, recent)
            slot = self.recent_slots.take(recent)
            self.counts["repeat_recent"] += 1
        else:
            self.recent_slot_flag.encode(rc, 0)
            self.slot_tree.encode(rc, slot)
            self.recent_slots.push(slot)
            self.counts["repeat_slot"] += 1
        self.slots.add(slot)
        length = self.lengths.take(slot)
        distance = (self.pos - self.positions.take(slot)) & M32
        self._copy(distance, length)

    def match(self, length, distance=None, recent=None):
        """A new match: its distance coded, or taken from the recent
        distances (`recent` = 0 or 1)."""
        assert 1 <= self.pos < self.size and (distance is None) != (recent is None)
        assert 2 <= length <= MAX_LENGTH
        rc = self.rc
        self.match_flag.encode(rc, 1)
        self.repeat_flag.encode(rc, 0)
        if recent is not None:
            self.recent_distance_flag.encode(rc, 1)
            self.recent_distance_index.encode(rc, recent)
            distance = self.recent_distances.take(recent)
            self.counts["match_recent"] += 1
        else:
            assert 1 <= distance <= MAX_DISTANCE
            self.recent_distance_flag.encode(rc, 0)
            c = dist_code(distance)
            self.distance_tree.encode(rc, c)
            if DIST_EXTRA[c]:
                rc.encode_raw_bits(DIST_EXTRA[c], distance - DIST_BASE[c])
            self.recent_distances.push(distance)
            self.counts["match"] += 1
        row = dist_code(distance)
        self.distance_codes.add(row)
        lc = len_code(length)
        self.length_codes.add(lc)
        self.length_model.encode(rc, row, lc)
        if LEN_EXTRA[lc]:
            rc.encode_raw_bits(LEN_EXTRA[lc], length - LEN_BASE[lc])
        self.lengths.push(length)
        self.positions.push(self.pos)
        self._copy(distance, length)

    def _copy(self, distance, length):
        pos = self.pos
        if not 0 < distance <= pos:
            if not self.allow_invalid:
                raise ValueError("match distance %d at position %d" % (distance, pos))
            self.pos = self.size  # the decoder stops here
            return
        end = min(pos + length, self.size)
        if pos + length > self.size:
            self.counts["past_end"] += 1
        out = self.out
        q = pos
        while q < end:
            n = min(distance, end - q)
            out += out[q - distance:q - distance + n]
            q += n
        self.pos = pos + length

    def finish(self, pad=False):
        assert self.done()
        return self.rc.finish(pad)


def _common_length(data, a, b, limit):
    """Count of j < limit with data[a + j] == data[b + j]."""
    j = 0
    while j < limit and j < 8:
        if data[a + j] != data[b + j]:
            return j
        j += 1
    step = 16
    while j < limit:
        n = min(step, limit - j)
        if data[a + j:a + j + n] == data[b + j:b + j + n]:
            j += n
            step *= 2
            continue
        lo, hi = j, j + n - 1  # the first difference lies in [j, j + n)
        while lo < hi:
            mid = (lo + hi) // 2
            if data[a + j:a + mid + 1] == data[b + j:b + mid + 1]:
                lo = mid + 1
            else:
                hi = mid
        return lo
    return limit


def _length_bits(length):
    return 5 + LEN_EXTRA[len_code(length)]


CHAIN_DEPTH = 32
LITERAL_BITS = 6  # rough cost of a literal, to weigh matches against


def greedy_parse(be, data):
    """Feeds `be` the operations of a greedy parse of `data`: at every
    position the cheapest-looking of a repeat, a recent distance, the longest
    hash-chain match and a literal, by a rough bit estimate."""
    n = len(data)
    head = {}
    prev = [-1] * n
    inserted = 0
    be.literal(data[0])
    pos = 1
    while pos < n:
        while inserted < pos and inserted + 3 <= n:
            key = data[inserted:inserted + 3]
            prev[inserted] = head.get(key, -1)
            head[key] = inserted
            inserted += 1
        left = n - pos
        limit = min(MAX_LENGTH, left)
        best = None  # (gain, kind, argument, length)

        def consider(gain, kind, arg, length):
            nonlocal best
            if gain > 0 and (best is None or gain > best[0]):
                best = (gain, kind, arg, length)

        # New match from the hash chain.
        chain_len, chain_dist = 0, 0
        if left >= 3:
            q = head.get(data[pos:pos + 3], -1)
            depth = CHAIN_DEPTH
            while q >= 0 and depth:
                if chain_len < limit and data[q + chain_len] == data[pos + chain_len]:
                    length = _common_length(data, pos, q, limit)
                    if length > chain_len:
                        chain_len, chain_dist = length, pos - q
                        if length == limit:
                            break
                q = prev[q]
                depth -= 1
        if chain_len >= 3:
            cost = 9 + DIST_EXTRA[dist_code(chain_dist)] + _length_bits(chain_len)
            consider(LITERAL_BITS * chain_len - cost, "match", chain_dist, chain_len)
        # Recent distances.
        for i, d in enumerate(be.recent_distances.items):
            if d <= pos and limit >= 2:
                length = _common_length(data, pos, pos - d, limit)
                if length >= 2:
                    consider(LITERAL_BITS * length - 5 - _length_bits(length),
                             "match_recent", i, length)
        # Repeats of earlier matches; one may run past the block's end.
        if chain_len >= 3 or left <= 2:
            recent = be.recent_slots.items
            first = data[pos]
            for s, p in enumerate(be.positions.items):
                if data[p] != first:
                    continue
                length = be.lengths.items[s]
                eff = min(length, left)
                if data[p:p + eff] == data[pos:pos + eff]:
                    if s in recent:
                        consider(LITERAL_BITS * eff - 4, "repeat_recent", recent.index(s), eff)
                    else:
                        consider(LITERAL_BITS * eff - 11, "repeat_slot", s, eff)
        if best is None:
            be.literal(data[pos])
            pos += 1
            continue
        _, kind, arg, length = best
        if kind == "match":
            be.match(length, distance=arg)
        elif kind == "match_recent":
            be.match(length, recent=arg)
        elif kind == "repeat_recent":
            be.repeat(recent=arg)
        else:
            be.repeat(slot=arg)
        pos += length
    assert be.out == data, "parse rebuilt different bytes"


def encode_block(data, literals_only=False, pad=False, stats=None):
    """Coded data of one block (which may not be shorter than the block)."""
    be = BlockEncoder(len(data))
    if literals_only:
        for b in data:
            be.literal(b)
    else:
        greedy_parse(be, data)
    if stats is not None:
        stats.append(be)
    return be.finish(pad)


def x86_encode(buf):
    """In place, the inverse of the decoder's filter: relative call/jump
    operands whose top byte is 00 or FF become absolute (25 bits kept)."""
    n = len(buf)
    if n < 5:
        return
    i = 0
    while i < n - 4:
        if buf[i] & 0xFE == 0xE8:
            # The decoder converts exactly when it finds 00 or FF here, and
            # its own output always has one of them; other operands pass.
            if buf[i + 4] in (0x00, 0xFF):
                rel = int.from_bytes(buf[i + 1:i + 5], "little")
                a = (rel + i) & M32
                buf[i + 1:i + 4] = (a & 0xFFFFFF).to_bytes(3, "little")
                buf[i + 4] = 0xFF if a & 0x1000000 else 0x00
            i += 5
        else:
            i += 1


def block_header(u, c):
    return u.to_bytes(4, "big") + c.to_bytes(4, "big") + (u ^ c).to_bytes(4, "big")


def encode_stream(data, x86=False, block_size=DEFAULT_BLOCK, store=False,
                  literals_only=False, pad=False, stats=None):
    assert 1 <= block_size <= MAX_BLOCK
    out = bytearray([VERSION, 1 if x86 else 0])
    for start in range(0, len(data), block_size):
        block = bytearray(data[start:start + block_size])
        if x86:
            x86_encode(block)
        block = bytes(block)
        body = block
        if not store:
            coded = encode_block(block, literals_only, pad, stats)
            # A coded body as long as the block would read as stored.
            if len(coded) < len(block):
                body = coded
        out += block_header(len(block), len(body))
        out += body
    out += block_header(0, 0)
    return bytes(out)


def main(argv):
    ap = argparse.ArgumentParser(prog="azo_encoder.py",
                                 description="Write (or, with --decode, read) an AZO stream.")
    ap.add_argument("--decode", action="store_true",
                    help="decode INPUT, an AZO stream, into OUTPUT")
    ap.add_argument("--x86", action="store_true", help="apply the x86 call/jump filter")
    ap.add_argument("--block-size", type=int, default=DEFAULT_BLOCK, metavar="N",
                    help="largest block, 1 to %d bytes (default %d)" % (MAX_BLOCK, DEFAULT_BLOCK))
    ap.add_argument("--store", action="store_true", help="write stored blocks only")
    ap.add_argument("--literals-only", action="store_true", help="code no matches")
    ap.add_argument("input", metavar="INPUT")
    ap.add_argument("output", metavar="OUTPUT")
    args = ap.parse_args(argv)
    if not 1 <= args.block_size <= MAX_BLOCK:
        ap.error("--block-size must be between 1 and %d" % MAX_BLOCK)
    if args.decode and (args.x86 or args.store or args.literals_only
                        or args.block_size != DEFAULT_BLOCK):
        ap.error("--decode takes no encoding options")
    try:
        with open(args.input, "rb") as f:
            data = f.read()
    except OSError as e:
        print("azo_encoder.py: %s: %s" % (args.input, e.strerror), file=sys.stderr)
        return 1
    if args.decode:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import azo_decoder
        try:
            result, _ = azo_decoder.decompress_stream(data)
        except azo_decoder.AzoError as e:
            print("azo_encoder.py: %s: %s" % (args.input, e), file=sys.stderr)
            return 1
    else:
        result = encode_stream(data, x86=args.x86, block_size=args.block_size,
                               store=args.store, literals_only=args.literals_only)
    try:
        with open(args.output, "wb") as f:
            f.write(result)
    except OSError as e:
        print("azo_encoder.py: %s: %s" % (args.output, e.strerror), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
