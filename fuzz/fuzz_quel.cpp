// The hub link's line framing and message decoding on arbitrary bytes, split
// into reads the way the input's first byte says: every line either decodes
// or is refused, and a message that decodes writes back to a line that
// decodes to the same message.
#include "model/QuelConnection.hpp"
#include "model/QuelMessage.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t step = std::size_t(data[0]) * 61 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    QuelLines lines;
    const auto take = [](std::string_view line) {
        const auto message = QuelMessage::decode(line);
        if (!message) return false;
        const auto again = message->encode();
        if (!again || again->find('\n') != std::string::npos || QuelMessage::decode(*again) != message) std::abort();
        return true;
    };
    for (std::size_t at = 0; at < bytes.size(); at += step)
        if (!lines.feed(bytes.substr(at, step), take)) break;
    return 0;
}
