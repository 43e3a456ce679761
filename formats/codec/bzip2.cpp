// libbz2's step. The decoder produces a block's output only after it has
// read the whole block, and it keeps output while its input is used up, so
// a step without input still runs; BZ_OK without progress is left to the
// decode loop. A chained stream restarts the library on the bytes that follow.
#include "codec/bzip2.hpp"

#include <bzlib.h>

#include <algorithm>
#include <string>

namespace codec {

namespace {

constexpr std::size_t kStepLimit = std::size_t{1} << 30;

std::string bzip2_text(int code) {
    switch (code) {
    case BZ_DATA_ERROR: return "bzip2 data integrity error";
    case BZ_DATA_ERROR_MAGIC: return "not a bzip2 stream";
    case BZ_PARAM_ERROR: return "bad bzip2 parameter";
    case BZ_CONFIG_ERROR: return "libbz2 configuration error";
    default: return "bzip2 error " + std::to_string(code);
    }
}

class Bunzip final : public Decoder {
public:
    Bunzip(Source source, Settings settings, Streams streams)
        : Decoder(std::move(source), settings, "BZip2"), streams_(streams) {}
    ~Bunzip() override { end(); }
    bool init() { return ready_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK; }

protected:
    io::Result<Step> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool) override {
        const auto offered = static_cast<unsigned>(std::min(in.size(), kStepLimit));
        const auto room = static_cast<unsigned>(std::min(out.size(), kStepLimit));
        s_.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data()));
        s_.avail_in = offered;
        s_.next_out = reinterpret_cast<char*>(out.data());
        s_.avail_out = room;
        const int rc = BZ2_bzDecompress(&s_);
        if (rc == BZ_OK || rc == BZ_STREAM_END) return Step{offered - s_.avail_in, room - s_.avail_out, rc == BZ_STREAM_END, std::nullopt};
        if (rc == BZ_MEM_ERROR) return io::fail(io::Error::kind(io::ErrorKind::OutOfMemory));
        return Step{offered - s_.avail_in, room - s_.avail_out, false,
                    io::Error::custom(io::ErrorKind::InvalidData, bzip2_text(rc))};
    }

    bool concatenated() const override { return streams_ == Streams::Chained; }

    io::Result<void> restart() override {
        end();
        s_ = bz_stream{};
        if (!init()) return io::fail(io::Error::kind(io::ErrorKind::OutOfMemory));
        return {};
    }

private:
    void end() {
        if (ready_) BZ2_bzDecompressEnd(&s_);
        ready_ = false;
    }

    bz_stream s_{};
    Streams streams_;
    bool ready_ = false;
};

}  // namespace

io::Result<std::unique_ptr<Decoder>> bunzip(Source source, Settings settings, Streams streams) {
    auto decoder = std::make_unique<Bunzip>(std::move(source), settings, streams);
    if (!decoder->init()) return io::fail(io::Error::kind(io::ErrorKind::OutOfMemory));
    return decoder;
}

}  // namespace codec
