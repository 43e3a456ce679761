// Making ZIP archives for the core's reader tests: python3's zipfile writes
// them (hosts, modes, names, extra fields), and a small patcher rewrites the
// fields zipfile will not write (flags, raw name bytes, damaged records) at
// their offsets in the finished file.
#pragma once

#include "support/support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zipfixtures {

// Helpers for the scripts:
//   make(path, [dict(name=..., data=b'', host=3, mode=0o100644, external=None,
//                    method=S or D, extra=b'', date=(...))], comment=b'') -> Zip
//   Zip: .c[i] / .l[i] central and local header offsets, .end the end record,
//        .set(at, fmt, value), .name(i, raw) (same length), .save()
//   upath(raw, text, version=1, crc=None): a Unicode path extra block
inline const char* kPrelude = R"PY(
import struct, zipfile, zlib, os
S, D = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED

class Zip:
    def __init__(self, path):
        self.path = path
        self.b = bytearray(open(path, 'rb').read())
        with zipfile.ZipFile(path) as z:
            infos = z.infolist()
            pos = z.start_dir
        self.c, self.l = [], [i.header_offset for i in infos]
        for _ in infos:
            self.c.append(pos)
            n, m, k = struct.unpack_from('<HHH', self.b, pos + 28)
            pos += 46 + n + m + k
        self.end = self.b.rfind(b'PK\x05\x06')
    def set(self, at, fmt, value):
        struct.pack_into('<' + fmt, self.b, at, value)
        return self
    def name(self, i, raw):
        n = struct.unpack_from('<H', self.b, self.c[i] + 28)[0]
        assert n == len(raw)
        self.b[self.c[i] + 46:self.c[i] + 46 + n] = raw
        self.b[self.l[i] + 30:self.l[i] + 30 + n] = raw
        return self
    def save(self, path=None):
        open(path or self.path, 'wb').write(self.b)

def make(path, entries, comment=b''):
    with zipfile.ZipFile(path, 'w') as z:
        for e in entries:
            e = dict(e)
            data = e.pop('data', b'')
            zi = zipfile.ZipInfo(e.pop('name'), date_time=e.pop('date', (2021, 6, 15, 13, 45, 30)))
            zi.create_system = e.pop('host', 3)
            external = e.pop('external', None)
            zi.external_attr = external if external is not None else e.pop('mode', 0o100644) << 16
            e.pop('mode', None)
            zi.compress_type = e.pop('method', S)
            zi.extra = e.pop('extra', b'')
            assert not e, e
            z.writestr(zi, data)
        z.comment = comment
    return Zip(path)

def upath(raw, text, version=1, crc=None):
    u = text.encode('utf-8') if isinstance(text, str) else text
    return struct.pack('<HHBI', 0x7075, 5 + len(u), version, zlib.crc32(raw) if crc is None else crc) + u
)PY";

// Runs the script after the helpers, in `cwd`; fails the test when python3
// does not succeed.
inline void python(const std::string& script, const std::string& cwd) {
    testsupport::RunOptions options;
    options.cwd = cwd;
    auto r = testsupport::run({"python3", "-c", std::string(kPrelude) + script}, options);
    ASSERT_EQ(r.status, 0) << r.err;
}

}  // namespace zipfixtures
