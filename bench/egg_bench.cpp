// The pieces of the EGG extraction benchmark (bench/egg_run drives them):
//   egg_bench make DATA DIR D L   write DIR/deflate.egg (the first D bytes of DATA)
//                                 and DIR/lzma.egg (the first L bytes) with the test
//                                 writer, one block per 16 MiB file as the format's
//                                 own archiver makes them, and beside each the
//                                 blocks' raw streams (DIR/<name>.streams)
//   egg_bench deflate STREAMS DIR decode every raw Deflate stream with zlib into DIR/<i>
//   egg_bench lzma STREAMS DIR    decode every LZMA stream with liblzma into DIR/<i>
// The peers read their streams piece by piece and write through 64 KiB
// buffers, so they do what the engine does less the archive and the checks.
#include "support/egg_writer.hpp"

#include <fcntl.h>
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace w = testsupport::egg;

namespace {

constexpr std::size_t kFileSize = 16u << 20;
constexpr std::size_t kBuffer = 65536;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "egg_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) die("cannot write " + path);
}

// Compresses every piece on up to six threads (LZMA at preset 6 is slow).
std::vector<std::string> compress_all(const std::vector<std::string>& pieces, bool lzma) {
    std::vector<std::string> out(pieces.size());
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = t; i < pieces.size(); i += 6)
                out[i] = lzma ? w::compress_lzma(pieces[i], {16u << 20, false}) : w::compress(w::deflate, pieces[i]);
        });
    for (auto& th : threads) th.join();
    return out;
}

void make(const std::string& data_path, const std::string& dir, std::size_t deflate_bytes, std::size_t lzma_bytes) {
    const std::string data = slurp(data_path);
    for (bool lzma : {false, true}) {
        const std::size_t size = std::min(data.size(), lzma ? lzma_bytes : deflate_bytes);
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < size; at += kFileSize) pieces.push_back(data.substr(at, std::min(kFileSize, size - at)));
        const auto stored = compress_all(pieces, lzma);
        w::Archive a;
        std::string streams;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            w::Entry e = w::file("data/part" + std::to_string(i), "");
            w::Block b;
            b.data = pieces[i];
            b.method = lzma ? w::lzma : w::deflate;
            b.stored = stored[i];
            e.blocks.push_back(std::move(b));
            a.entries.push_back(std::move(e));
            streams += w::le32(static_cast<std::uint32_t>(pieces[i].size()));
            streams += w::le32(static_cast<std::uint32_t>(stored[i].size()));
            streams += stored[i];
        }
        const std::string name = lzma ? "lzma" : "deflate";
        spit(dir + "/" + name + ".egg", w::write(a));
        spit(dir + "/" + name + ".streams", streams);
    }
}

class Out {
public:
    explicit Out(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
        if (fd_ < 0) die("cannot create " + path);
    }
    ~Out() { ::close(fd_); }
    void write(const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t k = ::write(fd_, p, n);
            if (k <= 0) die("write failed");
            p += k;
            n -= static_cast<std::size_t>(k);
        }
    }

private:
    int fd_;
};

class Streams {
public:
    explicit Streams(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {
        if (fd_ < 0) die("cannot read " + path);
    }
    ~Streams() { ::close(fd_); }
    bool next(std::uint32_t& usize, std::uint32_t& csize) {
        std::uint8_t h[8];
        if (!read(h, 8)) return false;
        usize = h[0] | h[1] << 8 | h[2] << 16 | static_cast<std::uint32_t>(h[3]) << 24;
        csize = h[4] | h[5] << 8 | h[6] << 16 | static_cast<std::uint32_t>(h[7]) << 24;
        return true;
    }
    // Up to n bytes of the current stream.
    std::size_t piece(std::uint8_t* p, std::size_t n) {
        const ssize_t k = ::read(fd_, p, n);
        if (k < 0) die("read failed");
        return static_cast<std::size_t>(k);
    }
    bool read(std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const std::size_t k = piece(p, n);
            if (k == 0) return false;
            p += k;
            n -= k;
        }
        return true;
    }

private:
    int fd_;
};

void peer_deflate(const std::string& streams_path, const std::string& dir) {
    Streams streams(streams_path);
    std::vector<std::uint8_t> in(kBuffer), out(kBuffer);
    std::uint32_t usize, csize;
    for (int i = 0; streams.next(usize, csize); ++i) {
        Out file(dir + "/" + std::to_string(i));
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) die("inflateInit2");
        std::uint64_t left = csize;
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            if (z.avail_in == 0 && left > 0) {
                const std::size_t n = streams.piece(in.data(), std::min<std::uint64_t>(left, in.size()));
                left -= n;
                z.next_in = in.data();
                z.avail_in = static_cast<uInt>(n);
            }
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) die("inflate");
            file.write(out.data(), out.size() - z.avail_out);
        }
        inflateEnd(&z);
        if (z.total_out != usize || left != 0) die("deflate stream size");
    }
}

// The classic way with liblzma: the 13-byte header (properties, then the
// size, known here) before the raw data, read by lzma_alone_decoder.
void peer_lzma(const std::string& streams_path, const std::string& dir) {
    Streams streams(streams_path);
    std::vector<std::uint8_t> in(kBuffer), out(kBuffer);
    std::uint32_t usize, csize;
    for (int i = 0; streams.next(usize, csize); ++i) {
        Out file(dir + "/" + std::to_string(i));
        std::uint8_t header[13];
        std::uint8_t stored[9];
        if (!streams.read(stored, 9)) die("short LZMA stream");
        std::memcpy(header, stored + 4, 5);
        for (int k = 0; k < 8; ++k) header[5 + k] = k < 4 ? static_cast<std::uint8_t>(usize >> (8 * k)) : 0;
        lzma_stream s = LZMA_STREAM_INIT;
        if (lzma_alone_decoder(&s, UINT64_MAX) != LZMA_OK) die("lzma_alone_decoder");
        s.next_in = header;
        s.avail_in = 13;
        std::uint64_t left = csize - 9;
        lzma_ret rc = LZMA_OK;
        while (rc != LZMA_STREAM_END) {
            if (s.avail_in == 0 && left > 0) {
                const std::size_t n = streams.piece(in.data(), std::min<std::uint64_t>(left, in.size()));
                left -= n;
                s.next_in = in.data();
                s.avail_in = n;
            }
            s.next_out = out.data();
            s.avail_out = out.size();
            rc = lzma_code(&s, left == 0 ? LZMA_FINISH : LZMA_RUN);
            if (rc != LZMA_OK && rc != LZMA_STREAM_END) die("lzma_code " + std::to_string(rc));
            file.write(out.data(), out.size() - s.avail_out);
        }
        if (s.total_out != usize) die("lzma stream size");
        lzma_end(&s);
        // Anything the decoder did not need is skipped.
        while (left > 0) left -= streams.piece(in.data(), std::min<std::uint64_t>(left, in.size()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "make" && argc == 6) make(argv[2], argv[3], std::stoull(argv[4]), std::stoull(argv[5]));
    else if (argc != 4) die("usage: egg_bench make DATA DIR D L | deflate STREAMS DIR | lzma STREAMS DIR");
    else if (what == "deflate") peer_deflate(argv[2], argv[3]);
    else if (what == "lzma") peer_lzma(argv[2], argv[3]);
    else die("unknown command " + what);
    return 0;
}
