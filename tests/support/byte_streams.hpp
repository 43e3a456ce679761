// In-memory byte sources and sinks for the tests of readers and decoders:
// a source that hands out its bytes in pieces of one size and may fail
// part-way, and a sink that collects what it is given and may run out of
// room like a full disk.
#pragma once

#include "io/io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace testsupport {

class StringSource final : public io::Reader {
public:
    // At most `piece` bytes per read; with fail_at, reads fail with EIO
    // once that many bytes were handed out.
    explicit StringSource(std::string data, std::size_t piece = SIZE_MAX, std::optional<std::size_t> fail_at = {})
        : data_(std::move(data)), piece_(piece), fail_at_(fail_at) {}

    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        const std::size_t end = std::min(data_.size(), fail_at_.value_or(data_.size()));
        if (fail_at_ && at_ >= end && !buffer.empty()) return io::fail(io::Error::os(EIO));
        const std::size_t n = std::min({buffer.size(), piece_, end - at_});
        std::copy_n(data_.data() + at_, n, buffer.data());
        at_ += n;
        return n;
    }

private:
    std::string data_;
    std::size_t piece_;
    std::optional<std::size_t> fail_at_;
    std::size_t at_ = 0;
};

class StringWriter final : public io::Writer {
public:
    std::string data;
    // Writes that would pass this many bytes fail with ENOSPC.
    std::optional<std::size_t> fail_after;

    io::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override {
        if (fail_after && data.size() + bytes.size() > *fail_after) return io::fail(io::Error::os(ENOSPC));
        data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return bytes.size();
    }
};

}  // namespace testsupport
