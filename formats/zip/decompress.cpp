// Every decoder pulls raw bytes into one 64 KiB buffer and decodes straight
// into the caller's buffer, so memory stays flat whatever the entry's size.
// The CRC-32 is checked when the decoded data end; a mismatch is an I/O error
// of its own text, as a truncated or corrupt stream is.
#include "zip/decompress.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zipfmt {
namespace {

constexpr std::size_t kInput = 64 * 1024;

io::Error corrupt(std::string_view what) { return io::Error::custom(io::ErrorKind::InvalidData, std::string(what)); }

class Decoder : public io::Reader {
public:
    Decoder(io::Reader& raw, std::optional<std::uint32_t> crc) : raw_(raw), expected_(crc) {}

    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        if (buffer.empty() || done_) return 0;
        auto n = decode(buffer);
        if (!n) return n;
        if (*n == 0) {
            done_ = true;
            // The raw data are read to their end, where an encryption layer
            // checks its authentication code.
            while (!raw_end_) {
                auto more = raw_.read(input_);
                if (!more) return io::fail(more.error());
                raw_end_ = *more == 0;
            }
            if (expected_ && crc_ != *expected_)
                return io::fail(io::Error::custom(io::ErrorKind::Other, "Invalid checksum"));
            return 0;
        }
        crc_ = static_cast<std::uint32_t>(crc32_z(crc_, buffer.data(), *n));
        return n;
    }

protected:
    // Decoded bytes, at least one unless the data have ended.
    virtual io::Result<std::size_t> decode(std::span<std::uint8_t> buffer) = 0;

    // Refills the input buffer when it is used up; false at the end of the raw data.
    io::Result<bool> fill() {
        if (at_ < len_) return true;
        if (raw_end_) return false;
        auto n = raw_.read(input_);
        if (!n) return io::fail(n.error());
        at_ = 0;
        len_ = *n;
        if (*n == 0) raw_end_ = true;
        return *n > 0;
    }

    io::Reader& raw_;
    std::array<std::uint8_t, kInput> input_;
    std::size_t at_ = 0, len_ = 0;
    bool raw_end_ = false;

private:
    std::optional<std::uint32_t> expected_;
    std::uint32_t crc_ = 0;
    bool done_ = false;
};

class Stored final : public Decoder {
public:
    using Decoder::Decoder;

protected:
    io::Result<std::size_t> decode(std::span<std::uint8_t> buffer) override {
        auto n = raw_.read(buffer);
        if (n && *n == 0) raw_end_ = true;
        return n;
    }
};

class Inflate final : public Decoder {
public:
    Inflate(io::Reader& raw, std::optional<std::uint32_t> crc) : Decoder(raw, crc) {}
    ~Inflate() override {
        if (ready_) inflateEnd(&z_);
    }
    bool init() { return ready_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }

protected:
    io::Result<std::size_t> decode(std::span<std::uint8_t> buffer) override {
        if (ended_) return 0;
        const std::size_t want = std::min<std::size_t>(buffer.size(), 1u << 30);
        z_.next_out = buffer.data();
        z_.avail_out = static_cast<uInt>(want);
        while (z_.avail_out == want) {
            auto more = fill();
            if (!more) return io::fail(more.error());
            // With the input used up the inflater may still hold output.
            z_.next_in = input_.data() + at_;
            z_.avail_in = static_cast<uInt>(len_ - at_);
            int rc = inflate(&z_, Z_NO_FLUSH);
            at_ = len_ - z_.avail_in;
            if (!*more && rc == Z_BUF_ERROR)
                return io::fail(io::Error::custom(io::ErrorKind::UnexpectedEof, "deflate stream ends early"));
            if (rc == Z_STREAM_END) {
                ended_ = true;
                break;
            }
            if (rc == Z_MEM_ERROR) return io::fail(io::Error::kind(io::ErrorKind::OutOfMemory));
            if (rc != Z_OK && rc != Z_BUF_ERROR) return io::fail(corrupt("corrupt deflate stream"));
        }
        return want - z_.avail_out;
    }

private:
    z_stream z_{};
    bool ready_ = false;
    bool ended_ = false;
};

class Bunzip final : public Decoder {
public:
    Bunzip(io::Reader& raw, std::optional<std::uint32_t> crc) : Decoder(raw, crc) {}
    ~Bunzip() override {
        if (ready_) BZ2_bzDecompressEnd(&s_);
    }
    bool init() { return ready_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK; }

protected:
    io::Result<std::size_t> decode(std::span<std::uint8_t> buffer) override {
        if (ended_) return 0;
        const std::size_t want = std::min<std::size_t>(buffer.size(), 1u << 30);
        s_.next_out = reinterpret_cast<char*>(buffer.data());
        s_.avail_out = static_cast<unsigned>(want);
        while (s_.avail_out == want) {
            auto more = fill();
            if (!more) return io::fail(more.error());
            s_.next_in = reinterpret_cast<char*>(input_.data() + at_);
            s_.avail_in = static_cast<unsigned>(len_ - at_);
            const unsigned room = s_.avail_out;
            int rc = BZ2_bzDecompress(&s_);
            at_ = len_ - s_.avail_in;
            // With the input used up the decoder may still hold output.
            if (!*more && rc == BZ_OK && s_.avail_out == room)
                return io::fail(io::Error::custom(io::ErrorKind::UnexpectedEof, "bzip2 stream ends early"));
            if (rc == BZ_STREAM_END) {
                ended_ = true;
                break;
            }
            if (rc == BZ_MEM_ERROR) return io::fail(io::Error::kind(io::ErrorKind::OutOfMemory));
            if (rc != BZ_OK) return io::fail(corrupt("corrupt bzip2 stream"));
        }
        return want - s_.avail_out;
    }

private:
    bz_stream s_{};
    bool ready_ = false;
    bool ended_ = false;
};

// ZIP's LZMA data: a 4-byte header (version, properties size), the 5-byte
// LZMA properties, then the raw stream, with or without an end marker.
class Unlzma final : public Decoder {
public:
    Unlzma(io::Reader& raw, std::optional<std::uint32_t> crc, std::uint64_t size)
        : Decoder(raw, crc), size_(size) {}
    ~Unlzma() override { lzma_end(&s_); }

protected:
    io::Result<std::size_t> decode(std::span<std::uint8_t> buffer) override {
        if (ended_) return 0;
        if (!started_)
            if (auto r = start(); !r) return io::fail(r.error());
        s_.next_out = buffer.data();
        s_.avail_out = buffer.size();
        while (s_.avail_out == buffer.size()) {
            auto more = fill();
            if (!more) return io::fail(more.error());
            s_.next_in = input_.data() + at_;
            s_.avail_in = len_ - at_;
            lzma_ret rc = lzma_code(&s_, *more ? LZMA_RUN : LZMA_FINISH);
            at_ = len_ - s_.avail_in;
            if (rc == LZMA_STREAM_END) {
                ended_ = true;
                break;
            }
            // Without an end marker the stream simply stops with the raw data.
            if (!*more && (rc == LZMA_OK || rc == LZMA_BUF_ERROR) && s_.avail_out == buffer.size()) {
                ended_ = true;
                break;
            }
            if (rc == LZMA_MEM_ERROR) return io::fail(io::Error::kind(io::ErrorKind::OutOfMemory));
            if (rc != LZMA_OK && rc != LZMA_BUF_ERROR) return io::fail(corrupt("corrupt lzma stream"));
        }
        return buffer.size() - s_.avail_out;
    }

private:
    io::Result<void> start() {
        std::array<std::uint8_t, 9> head;
        std::size_t got = 0;
        while (got < head.size()) {
            auto more = fill();
            if (!more) return io::fail(more.error());
            if (!*more) return io::fail(io::Error::custom(io::ErrorKind::UnexpectedEof, "lzma header ends early"));
            std::size_t k = std::min(head.size() - got, len_ - at_);
            std::memcpy(head.data() + got, input_.data() + at_, k);
            got += k;
            at_ += k;
        }
        if ((head[2] | (head[3] << 8)) != 5) return io::fail(corrupt("bad lzma properties"));
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_properties_decode(&filters[0], nullptr, head.data() + 4, 5) != LZMA_OK)
            return io::fail(corrupt("bad lzma properties"));
        // Matches never reach before the start of the data, so a window
        // larger than the entry only costs memory.
        auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
        options->dict_size = static_cast<std::uint32_t>(
            std::clamp<std::uint64_t>(size_, LZMA_DICT_SIZE_MIN, std::max<std::uint32_t>(options->dict_size, LZMA_DICT_SIZE_MIN)));
        lzma_ret rc = lzma_raw_decoder(&s_, filters);
        free(filters[0].options);
        if (rc == LZMA_MEM_ERROR) return io::fail(io::Error::kind(io::ErrorKind::OutOfMemory));
        if (rc != LZMA_OK) return io::fail(corrupt("bad lzma properties"));
        started_ = true;
        return {};
    }

    std::uint64_t size_;
    lzma_stream s_ = LZMA_STREAM_INIT;
    bool started_ = false;
    bool ended_ = false;
};

}  // namespace

bool method_supported(std::uint16_t method) { return method == 0 || method == 8 || method == 12 || method == 14; }

Result<std::unique_ptr<io::Reader>> open_decoder(std::uint16_t method, io::Reader& raw,
                                                  std::optional<std::uint32_t> crc, std::uint64_t size) {
    switch (method) {
    case 0: return std::make_unique<Stored>(raw, crc);
    case 8: {
        auto d = std::make_unique<Inflate>(raw, crc);
        if (!d->init()) return fail(ZipError::io(io::Error::kind(io::ErrorKind::OutOfMemory)));
        return d;
    }
    case 12: {
        auto d = std::make_unique<Bunzip>(raw, crc);
        if (!d->init()) return fail(ZipError::io(io::Error::kind(io::ErrorKind::OutOfMemory)));
        return d;
    }
    case 14: return std::make_unique<Unlzma>(raw, crc, size);
    default: return fail(ZipError::compression_method_not_supported(method));
    }
}

}  // namespace zipfmt
