// Writing the answer through one 8 KiB buffer. Any failed write, the last
// flush's included, fails the answer: an answer that did not arrive is not
// a success. The keys go through the same string writer as the names.
#include "answer.hpp"

#include "io/io.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace engine {

namespace {

// Text gathers in `buffer_` and reaches the descriptor only through `drain()`. Nothing is flushed
// on destruction, so `finish()` must be the last call. Once a write fails, `failed_` stays set and
// later calls write nothing. The descriptor is not closed here.
class AnswerWriter {
public:
    explicit AnswerWriter(int fd) : fd_(fd) {}

    bool put(std::string_view s) {
        if (failed_) return false;
        buffer_.append(s);
        // The size is checked after appending, so a string is never split and the buffer can
        // outgrow the capacity: 8190 bytes held plus 10 new ones go out as one write of 8200.
        if (buffer_.size() >= kCapacity) drain();
        return !failed_;
    }
    bool finish() {
        if (!failed_) drain();
        return !failed_;
    }

private:
    static constexpr std::size_t kCapacity = 8192;

    void drain() {
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(buffer_.data()), buffer_.size());
        if (!io::sys::write_all(fd_, bytes)) failed_ = true;
        buffer_.clear();
    }

    int fd_;
    std::string buffer_;
    bool failed_ = false;
};

bool write_json_string(AnswerWriter& out, std::string_view s) {
    std::string quoted;
    quoted.reserve(s.size() + 2);
    quoted += '"';
    // The byte must be unsigned: as a negative char, a UTF-8 byte such as 0xC3 would pass the `c <
    // 0x20` test and be escaped.
    for (unsigned char c : s) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case 0x08: quoted += "\\b"; break;
        case 0x09: quoted += "\\t"; break;
        case 0x0A: quoted += "\\n"; break;
        case 0x0C: quoted += "\\f"; break;
        case 0x0D: quoted += "\\r"; break;
        default:
            if (c < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                quoted += "\\u00";
                quoted += kHex[c >> 4];
                quoted += kHex[c & 0xF];
            } else {
                quoted += static_cast<char>(c);
            }
        }
    }
    quoted += '"';
    return out.put(quoted);
}

}  // namespace

bool write_answer(const std::vector<Item>& items, int fd) {
    AnswerWriter out(fd);
    // Both helpers put the comma first, so they can only follow the "name" member.
    auto flag = [&](std::string_view key, bool v) {
        return out.put(",") && write_json_string(out, key) && out.put(":") && out.put(v ? "true" : "false");
    };
    auto number = [&](std::string_view key, std::uint64_t v) {
        return out.put(",") && write_json_string(out, key) && out.put(":") && out.put(std::to_string(v));
    };
    bool ok = out.put("[");
    for (std::size_t i = 0; ok && i < items.size(); ++i) {
        const Item& item = items[i];
        ok = (i == 0 || out.put(",")) && out.put("{") && write_json_string(out, "name") && out.put(":") &&
             write_json_string(out, item.name) && number("size", item.size) && flag("folder", item.folder) &&
             flag("locked", item.locked) && number("crc", item.crc) && flag("skip", item.skip) && out.put("}");
    }
    // An empty list gives `[]`. A short answer is still wholly in the buffer here, so a bad
    // descriptor shows only in `finish()`.
    return ok && out.put("]") && out.finish();
}

}  // namespace engine
