// The decode loop and the drain pump. The loop reads its source into one
// fixed buffer and steps the library over it straight into the caller's
// output, so decoded bytes are copied once; a read returns as soon as a step
// made output, which keeps the caller's buffer the unit of work.
#include "codec/decoder.hpp"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace codec {

std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(::crc32_z(crc, bytes.data(), bytes.size()));
}

std::uint32_t crc32_combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length) {
    return static_cast<std::uint32_t>(::crc32_combine64(first, second, static_cast<z_off64_t>(second_length)));
}

Decoder::Decoder(Source source, Settings settings, std::string_view name)
    : source_(std::move(source)), input_(std::max<std::size_t>(settings.buffer, 1)), at_cut_(settings.at_cut),
      name_(name) {}

io::Result<std::size_t> Decoder::fail(io::Error error, bool from_source) {
    done_ = true;
    source_failed_ = from_source;
    failure_ = error;
    return io::fail(std::move(error));
}

io::Result<bool> Decoder::refill() {
    if (at_ < length_) return true;
    if (source_ended_) return false;
    auto n = source_.reader().read(input_);
    if (!n) return io::fail(n.error());
    at_ = 0;
    length_ = *n;
    source_ended_ = *n == 0;
    return *n > 0;
}

io::Result<std::size_t> Decoder::read(std::span<std::uint8_t> out) {
    if (failure_) {
        done_ = true;
        return io::fail(*failure_);
    }
    if (done_ || out.empty()) return 0;
    for (;;) {
        if (auto more = refill(); !more) return fail(more.error(), true);
        const std::span<const std::uint8_t> in(input_.data() + at_, length_ - at_);
        auto step_result = step(in, out, source_ended_);
        if (!step_result) return fail(step_result.error(), false);
        Step& s = *step_result;
        at_ += s.used;
        if (s.refused) {
            if (s.made == 0) return fail(std::move(*s.refused), false);
            done_ = true;
            failure_ = std::move(s.refused);
            return s.made;
        }
        if (s.end) {
            // Another stream may follow the one that ended, when the format
            // chains them; the source is not read past a single stream.
            bool again = false;
            if (concatenated()) {
                auto more = refill();
                if (!more) return fail(more.error(), true);
                again = *more;
            }
            if (!again) {
                done_ = true;
                finished_ = true;
                return s.made;
            }
            if (auto r = restart(); !r) return fail(r.error(), false);
            if (s.made > 0) return s.made;
            continue;
        }
        if (s.made > 0) return s.made;
        if (s.used > 0) continue;
        // Nothing moved. With input waiting the library is stuck; without
        // it (and with none to come) what it held is out, so the data are cut.
        if (at_ < length_)
            return fail(io::Error::custom(io::ErrorKind::InvalidData,
                                          "the " + std::string(name_) + " decoder made no progress"),
                        false);
        if (!source_ended_) continue;
        if (at_cut_ == AtCut::End) {
            done_ = true;
            return 0;
        }
        return fail(io::Error::custom(io::ErrorKind::UnexpectedEof, "the " + std::string(name_) + " data are cut short"),
                    false);
    }
}

namespace {

bool decoding_failed(const io::Reader& in) {
    const auto* decoder = dynamic_cast<const Decoder*>(&in);
    return decoder && !decoder->source_failed();
}

}  // namespace

std::expected<Drained, Failure> drain(io::Reader& in, io::Writer& out, std::span<std::uint8_t> buffer,
                                      DrainOptions options) {
    Drained drained;
    for (;;) {
        auto n = in.read(buffer);
        if (!n) return std::unexpected(Failure{decoding_failed(in) ? Stage::Decoding : Stage::Input, n.error()});
        if (*n == 0) return drained;
        if (options.limit && *n > *options.limit - drained.size)
            return std::unexpected(
                Failure{Stage::Limit, io::Error::message(io::ErrorKind::InvalidData, "output exceeds its limit")});
        const auto piece = buffer.first(*n);
        if (auto w = io::write_all(out, piece); !w) return std::unexpected(Failure{Stage::Output, w.error()});
        if (options.crc) drained.crc = crc32(drained.crc, piece);
        drained.size += *n;
    }
}

}  // namespace codec
