// Compressed streams made at test time by python3's zlib, bz2 and lzma
// modules (the libraries the engine's peers use), and reading a decoder
// to its end.
#pragma once

#include "io/io.hpp"
#include "support/byte_streams.hpp"
#include "support/support.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace codectest {

// The bytes a python3 expression gives; `data` is bound to the bytes of the
// file holding `input`.
inline std::string python_bytes(const std::string& expression, const std::string& input) {
    testsupport::TempDir dir;
    testsupport::write_file(dir / "in", input);
    auto r = testsupport::run({"python3", "-c",
                               "import sys, zlib, bz2, lzma\n"
                               "data = open(sys.argv[1], 'rb').read()\n"
                               "sys.stdout.buffer.write(" + expression + ")\n",
                               dir / "in"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

inline std::string raw_deflate(const std::string& data, int level = 6) {
    return python_bytes("(lambda c: c.compress(data) + c.flush())(zlib.compressobj(" + std::to_string(level) +
                            ", zlib.DEFLATED, -15))",
                        data);
}
inline std::string bzip2(const std::string& data) { return python_bytes("bz2.compress(data)", data); }
// The classic LZMA container: 5 property bytes, the size (unknown: all
// ones), then the stream with its end marker.
inline std::string lzma_alone(const std::string& data) {
    return python_bytes("lzma.compress(data, format=lzma.FORMAT_ALONE)", data);
}

inline std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}


// Reads a reader to its end in reads of `size` bytes.
inline io::Result<std::string> read_all(io::Reader& reader, std::size_t size) {
    std::string out;
    std::string buffer(size, '\0');
    for (;;) {
        auto n = reader.read({reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()});
        if (!n) return io::fail(n.error());
        if (*n == 0) return out;
        out.append(buffer.data(), *n);
    }
}

}  // namespace codectest
