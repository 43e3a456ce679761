// The inflater's step: zlib consumes all the input it is offered unless its
// output fills or the stream ends. Its counts are 32 bits wide, so one step
// offers at most 1 GiB either way; Z_BUF_ERROR only means no progress, which
// the decode loop judges.
#include "codec/deflate.hpp"

#include <zlib.h>

#include <algorithm>

namespace codec {

namespace {

constexpr std::size_t kStepLimit = std::size_t{1} << 30;

class Inflate final : public Decoder {
public:
    Inflate(Source source, Settings settings) : Decoder(std::move(source), settings, "Deflate") {}
    ~Inflate() override {
        if (ready_) inflateEnd(&z_);
    }
    bool init() { return ready_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }

protected:
    io::Result<Step> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool) override {
        const auto offered = static_cast<uInt>(std::min(in.size(), kStepLimit));
        const auto room = static_cast<uInt>(std::min(out.size(), kStepLimit));
        z_.next_in = const_cast<Bytef*>(in.data());
        z_.avail_in = offered;
        z_.next_out = out.data();
        z_.avail_out = room;
        const int rc = ::inflate(&z_, Z_NO_FLUSH);
        Step done{offered - z_.avail_in, room - z_.avail_out, rc == Z_STREAM_END, std::nullopt};
        switch (rc) {
        case Z_OK:
        case Z_STREAM_END:
        case Z_BUF_ERROR: return done;
        case Z_MEM_ERROR: return io::fail(io::Error::kind(io::ErrorKind::OutOfMemory));
        case Z_NEED_DICT: done.refused = io::Error::custom(io::ErrorKind::InvalidData, "a preset dictionary is needed"); break;
        default: done.refused = io::Error::custom(io::ErrorKind::InvalidData, z_.msg ? z_.msg : "invalid Deflate data");
        }
        return done;
    }

private:
    z_stream z_{};
    bool ready_ = false;
};

}  // namespace

io::Result<std::unique_ptr<Decoder>> inflate(Source source, Settings settings) {
    auto decoder = std::make_unique<Inflate>(std::move(source), settings);
    if (!decoder->init()) return io::fail(io::Error::kind(io::ErrorKind::OutOfMemory));
    return decoder;
}

}  // namespace codec
