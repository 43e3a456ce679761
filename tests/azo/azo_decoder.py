"""Reference AZO decoder for the tests: the container, the adaptive binary
arithmetic decoder with its literal and match models, and the x86 filter.
It is kept apart from the encoder in azo_encoder.py and shares no code with
it, so a slip in one side's models shows up as a failed round trip instead of
cancelling out; it favours plain, checkable code over speed.
"""

import bisect

M32 = 0xFFFFFFFF
M64 = 0xFFFFFFFFFFFFFFFF
VERSION = 0x31
MAX_BLOCK = 0x10000000


class AzoError(Exception):
    """A malformed stream; str() is the display text."""

    def __init__(self, message):
        super().__init__(message)
        self.message = message

    def __str__(self):
        return "AZO error: " + self.message


def _crc_table():
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    return table


_CRC_TABLE = _crc_table()


def crc32_update(state, data):
    for b in data:
        state = _CRC_TABLE[(state ^ b) & 0xFF] ^ (state >> 8)
    return state


def _code_table(count, first_base, plain_codes, step):
    """Bases and extra-bit counts of a code table whose ranges are contiguous."""
    extra = [0 if c < plain_codes else (c - plain_codes) // step for c in range(count)]
    base = [first_base]
    for c in range(1, count):
        base.append(base[c - 1] + (1 << extra[c - 1]))
    return base, extra


DIST_BASE, DIST_EXTRA = _code_table(128, 1, 16, 4)
LEN_BASE, LEN_EXTRA = _code_table(128, 2, 32, 8)


def distance_code(distance):
    """Largest code whose base is at most distance."""
    return bisect.bisect_right(DIST_BASE, distance) - 1


class RangeDecoder:
    def __init__(self, data):
        self.data = data
        self.taken = 0
        self.byte = 0
        self.left = 0
        self.low = 0
        self.high = M32
        self.code = 0
        for _ in range(32):
            self.code = (self.code << 1) | self._bit()

    def _bit(self):
        # Bits past the end read as 0 and take no byte.
        if self.left == 0:
            if self.taken >= len(self.data):
                return 0
            self.byte = self.data[self.taken]
            self.taken += 1
            self.left = 8
        self.left -= 1
        return (self.byte >> self.left) & 1

    def decode_bit(self, p, k):
        r = max((self.high - self.low + 1) >> k, 1)
        if ((self.code - self.low) & M64) // r < p:
            bit = 0
            self.high = (self.low + p * r - 1) & M32
        else:
            bit = 1
            self.low = (self.low + p * r) & M32
        self._normalize()
        return bit

    def decode_raw_bits(self, n):
        r = max((self.high - self.low + 1) >> n, 1)
        v = min(((self.code - self.low) & M64) // r, (1 << n) - 1)
        self.high = (self.low + r * (v + 1) - 1) & M32
        self.low = (self.low + r * v) & M32
        self._normalize()
        return v

    def _normalize(self):
        while (self.low ^ self.high) & 0x80000000 == 0:
            self.low = (self.low << 1) & M32
            self.high = ((self.high << 1) | 1) & M32
            self.code = ((self.code << 1) | self._bit()) & M32
        while self.low & 0x40000000 and not self.high & 0x40000000:
            self.low = (self.low << 1) & 0x7FFFFFFE
            self.high = ((self.high << 1) & 0x7FFFFFFE) | 0x80000001
            self.code = (((self.code << 1) | self._bit()) & M32) ^ 0x80000000


class HistoryBitModel:
    def __init__(self, width):
        self.mask = (1 << width) - 1
        self.probs = [2048] * (1 << width)
        self.context = 0

    def decode(self, rd):
        p = self.probs[self.context]
        bit = rd.decode_bit(p, 12)
        self.probs[self.context] = p - p // 64 if bit else p + (4096 - p) // 64
        self.context = ((self.context << 1) | bit) & self.mask
        return bit


class EntropyBitProb:
    def __init__(self, bits):
        self.bits = bits
        self.probs = [512] * (1 << bits)

    def decode(self, rd):
        node = 1
        for _ in range(self.bits):
            p = self.probs[node]
            bit = rd.decode_bit(p, 10)
            self.probs[node] = p - p // 16 if bit else p + (1024 - p) // 16
            node = 2 * node + bit
        return node - (1 << self.bits)

    def update(self, symbol):
        node = 1
        for i in range(self.bits - 1, -1, -1):
            bit = (symbol >> i) & 1
            p = self.probs[node]
            self.probs[node] = p - p // 16 if bit else p + (1024 - p) // 16
            node = 2 * node + bit


class PredictProb:
    def __init__(self, rows, symbols, shift):
        self.bits = (symbols - 1).bit_length()
        self.shift = shift
        self.fine = [EntropyBitProb(self.bits) for _ in range(rows)]
        self.coarse = [EntropyBitProb(self.bits) for _ in range(rows >> shift)]
        self.selector = [0] * rows

    def decode(self, rd, row):
        fine = self.fine[row]
        coarse = self.coarse[row >> self.shift]
        if self.selector[row] < 0:
            symbol = coarse.decode(rd)
            fine.update(symbol)
        else:
            symbol = fine.decode(rd)
            coarse.update(symbol)
        f = g = 1
        node = 1
        for i in range(self.bits - 1, -1, -1):
            bit = (symbol >> i) & 1
            if (f | g) >= 0x400000:
                f >>= 10
                g >>= 10
            pf = fine.probs[node]
            pg = coarse.probs[node]
            f *= (1024 - pf) if bit else pf
            g *= (1024 - pg) if bit else pg
            node = 2 * node + bit
        if f > g:
            self.selector[row] += 1
        elif f < g:
            self.selector[row] -= 1
        return symbol


class RecentCache:
    def __init__(self, values):
        self.items = list(values)

    def take(self, i):
        v = self.items.pop(i)
        self.items.insert(0, v)
        return v

    def push(self, v):
        self.items.pop()
        self.items.insert(0, v)


class MatchCode:
    def __init__(self):
        self.repeat_flag = HistoryBitModel(8)
        self.recent_distance_flag = HistoryBitModel(8)
        self.recent_slot_flag = HistoryBitModel(8)
        self.recent_distance_index = EntropyBitProb(1)
        self.distance_code = EntropyBitProb(7)
        self.recent_slot_index = EntropyBitProb(1)
        self.slot = EntropyBitProb(7)
        self.length_model = PredictProb(128, 128, 4)
        self.recent_distances = RecentCache([1, 2])
        self.recent_slots = RecentCache([0, 1])
        self.lengths = RecentCache(range(2, 130))
        self.positions = RecentCache([0] * 128)

    def decode(self, rd, pos):
        """Returns (distance, length) of the next match at output position pos."""
        if self.repeat_flag.decode(rd):
            if self.recent_slot_flag.decode(rd):
                slot = self.recent_slots.take(self.recent_slot_index.decode(rd))
            else:
                slot = self.slot.decode(rd)
                self.recent_slots.push(slot)
            length = self.lengths.take(slot)
            distance = (pos - self.positions.take(slot)) & M32
            return distance, length
        if self.recent_distance_flag.decode(rd):
            distance = self.recent_distances.take(self.recent_distance_index.decode(rd))
        else:
            c = self.distance_code.decode(rd)
            distance = DIST_BASE[c]
            if DIST_EXTRA[c]:
                distance += rd.decode_raw_bits(DIST_EXTRA[c])
            self.recent_distances.push(distance)
        l = self.length_model.decode(rd, distance_code(distance))
        length = LEN_BASE[l]
        if LEN_EXTRA[l]:
            length += rd.decode_raw_bits(LEN_EXTRA[l])
        self.lengths.push(length)
        self.positions.push(pos)
        return distance, length


def decompress_block(data, size):
    rd = RangeDecoder(data)
    match_flag = HistoryBitModel(8)
    literal = PredictProb(256, 256, 5)
    matches = MatchCode()
    out = bytearray(size)
    out[0] = literal.decode(rd, 0)
    pos = 1
    while pos < size:
        if not match_flag.decode(rd):
            out[pos] = literal.decode(rd, out[pos - 1])
            pos += 1
            continue
        distance, length = matches.decode(rd, pos)
        if distance == 0 or distance > pos:
            raise AzoError("invalid match: distance=%d, pos=%d" % (distance, pos))
        # Copy at most `distance` bytes at a time so overlapping matches
        # repeat the bytes they have just written; bytes past the end drop.
        q = pos
        end = min(pos + length, size)
        while q < end:
            n = min(distance, end - q)
            out[q:q + n] = out[q - distance:q - distance + n]
            q += n
        pos += length
    if rd.taken != len(data):
        raise AzoError("trailing bytes in compressed block")
    return bytes(out)


def x86_filter(buf):
    """In place: absolute call/jump targets back to relative ones."""
    n = len(buf)
    if n < 5:
        return
    i = 0
    while i < n - 4:
        if buf[i] & 0xFE == 0xE8:
            if buf[i + 4] in (0x00, 0xFF):
                v = int.from_bytes(buf[i + 1:i + 5], "little")
                d = (v - i) & M32
                buf[i + 1:i + 4] = (d & 0xFFFFFF).to_bytes(3, "little")
                buf[i + 4] = 0xFF if d & 0x1000000 else 0x00
            i += 5
        else:
            i += 1


def decompress_stream(data, limit=None, on_block=None):
    """Decodes a whole stream; returns (output bytes, CRC-32 of the output).
    on_block, when given, is called with (U, C) for every block."""
    if len(data) < 2:
        raise AzoError("data too short")
    if data[0] != VERSION:
        raise AzoError("unsupported AZO version: %d" % data[0])
    filtered = data[1] & 1
    crc = M32
    total = 0
    pos = 2
    out = bytearray()
    while True:
        if len(data) - pos < 12:
            raise AzoError("truncated block header")
        u = int.from_bytes(data[pos:pos + 4], "big")
        c = int.from_bytes(data[pos + 4:pos + 8], "big")
        k = int.from_bytes(data[pos + 8:pos + 12], "big")
        if u == 0:
            if c == 0:
                return bytes(out), crc ^ M32
            raise AzoError("zero block size" if k == c else "block check value mismatch")
        if u ^ c != k:
            raise AzoError("block check value mismatch")
        if c == 0:
            raise AzoError("zero compressed size")
        if u > MAX_BLOCK:
            raise AzoError("block size %d exceeds limit" % u)
        if limit is not None:
            if total + u > M64 or total + u > limit:
                raise AzoError("output exceeds max_output")
            total += u
        body = data[pos + 12:pos + 12 + c]
        if len(body) < c:
            raise AzoError("truncated block data")
        block = bytearray(body if c == u else decompress_block(body, u))
        if filtered:
            x86_filter(block)
        crc = crc32_update(crc, block)
        out += block
        if on_block:
            on_block(u, c)
        pos += 12 + c
