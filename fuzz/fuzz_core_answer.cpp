// The engine client's decoder of the engine's answer on arbitrary bytes: it
// either returns items or throws its JsonError, and never anything else.
#include "PocletCore/ArchiveEngine.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        ArchiveEngine::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ArchiveEngine::JsonError&) {
    }
    return 0;
}
