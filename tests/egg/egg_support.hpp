// Helpers for the EGG reader's tests: parsing bytes held in memory, the LEA
// block function the writer borrows, and reading an entry's stored data.
#pragma once

#include <memory>
#include <string>

#include "egg/archive.hpp"
#include "egg/lea.hpp"
#include "io/io.hpp"
#include "support/egg_writer.hpp"

namespace eggtest {

inline egg::Result<egg::EggArchive> parse(std::string bytes) {
    return egg::EggArchive::from_reader(std::make_unique<io::OwnedCursor>(bytes));
}

inline std::string render(const egg::Result<egg::EggArchive>& r) { return r ? "ok" : r.error().render(); }

// The reader's LEA, checked against the KISA vectors, lent to the writer.
inline testsupport::egg::LeaBlock lea_block() {
    return [](std::span<const std::uint8_t> key, const std::uint8_t in[16], std::uint8_t out[16]) {
        egg::Lea(key).encrypt_block(in, out);
    };
}

// The stored bytes of all blocks of an entry, in order.
inline std::string stored_data(io::SeekReader& reader, const egg::EggFileEntry& e) {
    std::string out;
    for (const auto& b : e.blocks) {
        std::string piece(b.compressed_size, '\0');
        if (!reader.seek(io::Whence::Start, static_cast<std::int64_t>(b.data_offset))) return "<seek failed>";
        if (!io::read_exact(reader, std::span(reinterpret_cast<std::uint8_t*>(piece.data()), piece.size())))
            return "<read failed>";
        out += piece;
    }
    return out;
}

inline std::span<std::uint8_t> bytes_of(std::string& s) {
    return std::span(reinterpret_cast<std::uint8_t*>(s.data()), s.size());
}

}  // namespace eggtest
