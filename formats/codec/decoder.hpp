// The one decode loop every streaming decoder of the readers runs, and the
// one pump that drains a byte source into a writer. A decoder is a pull
// stream over its source; each library (zlib, libbz2, liblzma) only supplies
// a step that moves bytes from an input span to an output span, and the loop
// here decides what the steps mean: output a step makes is handed out at
// once, a step without progress while input is waiting is refused, and input
// that runs out lets the library flush what it still holds before it counts
// as a stream cut short. One loop means one place for those rules.
#pragma once

#include "io/io.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace codec {

// The standard CRC-32 of ZIP and IEEE 802.3, continued from crc (0 to start).
std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);
// The CRC of two pieces one after the other, from each piece's CRC and the second's length.
std::uint32_t crc32_combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length);

// What input that ends before the stream's own end means: a failure
// (UnexpectedEof, "the <name> data are cut short"), or simply the end of
// the decoded data, for formats where a checksum judges what came out.
enum class AtCut { Fail, End };

struct Settings {
    std::size_t buffer = 64 * 1024;  // the input buffer
    AtCut at_cut = AtCut::Fail;
};

// The compressed bytes a decoder reads: a source it borrows or one it owns.
class Source {
public:
    Source(io::Reader& borrowed) : reader_(&borrowed) {}
    template <std::derived_from<io::Reader> R>
    Source(std::unique_ptr<R> owned) : owned_(std::move(owned)), reader_(owned_.get()) {}
    io::Reader& reader() { return *reader_; }

private:
    std::unique_ptr<io::Reader> owned_;
    io::Reader* reader_;
};

class Decoder : public io::Reader {
public:
    // Decoded bytes: at least one unless the data have ended (then 0). A
    // failure stays: every later read returns it again.
    io::Result<std::size_t> read(std::span<std::uint8_t> out) final;

    // The stream's own end was reached (not a cut, not a failure).
    bool finished() const { return finished_; }
    // The failure came from reading the source, not from decoding.
    bool source_failed() const { return source_failed_; }

protected:
    Decoder(Source source, Settings settings, std::string_view name);

    // What one call into the library did.
    struct Step {
        std::size_t used = 0;  // input bytes consumed
        std::size_t made = 0;  // output bytes produced
        bool end = false;      // the stream's end marker was reached
        // The library refused the data after the bytes it made; those are
        // handed out first and the failure comes with the next read.
        std::optional<io::Error> refused;
    };
    // One call into the library; `last`: no input follows what `in` holds.
    virtual io::Result<Step> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool last) = 0;
    // Whether a stream may follow the one that ended (read when input is
    // left), and readying the library for it.
    virtual bool concatenated() const { return false; }
    virtual io::Result<void> restart() { return {}; }

    std::string_view name() const { return name_; }

private:
    io::Result<std::size_t> fail(io::Error error, bool from_source);
    // Reads more input when all of it is used; false at the source's end.
    io::Result<bool> refill();

    Source source_;
    std::vector<std::uint8_t> input_;
    std::size_t at_ = 0, length_ = 0;
    AtCut at_cut_;
    std::string_view name_;
    bool source_ended_ = false;
    bool done_ = false;
    bool finished_ = false;
    bool source_failed_ = false;
    std::optional<io::Error> failure_;
};

// Where a failure of drain arose.
enum class Stage {
    Input,     // reading the source, or a decoder's own source
    Decoding,  // the decoder's data
    Limit,     // more output than the limit allows (nothing of it written)
    Output,    // the writer
};

struct Failure {
    Stage stage;
    io::Error error;
};

struct Drained {
    std::uint32_t crc = 0;  // of what was written (0 when not asked for)
    std::uint64_t size = 0;
};

struct DrainOptions {
    std::optional<std::uint64_t> limit;  // the most output allowed
    bool crc = true;
};

// Reads `in` to its end through `buffer` and writes all of it to `out`.
std::expected<Drained, Failure> drain(io::Reader& in, io::Writer& out, std::span<std::uint8_t> buffer,
                                      DrainOptions options = {});

}  // namespace codec
