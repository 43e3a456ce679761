// Renderings and the word search that turns a failure into an exit status.
// The whole rendering is searched, paths and messages included, so a reason
// text that holds one of the words changes the status accordingly.
#include "failure.hpp"

#include <unicode/ucasemap.h>

#include <utility>

namespace engine {

std::string EngineWord::render() const { return "\"" + std::string(word) + "\""; }

std::string NulError::render() const {
    std::string list = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) list += ", ";
        list += std::to_string(static_cast<unsigned char>(bytes[i]));
    }
    list += "]";
    return io::render::tuple("NulError", {std::to_string(position), list});
}

std::unexpected<Failure> failed(Failure f) { return std::unexpected<Failure>(std::move(f)); }
std::unexpected<Failure> word(std::string_view w) { return failed(EngineWord{w}); }

std::string render_failure(const Failure& failure) {
    return std::visit([](const auto& f) { return f.render(); }, failure);
}

std::string lower_case(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* map = ucasemap_open("", 0, &status);
    std::string out;
    if (U_SUCCESS(status)) {
        out.resize(text.size() + 16);
        int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                         static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            status = U_ZERO_ERROR;
            out.resize(static_cast<std::size_t>(n));
            n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                     static_cast<int32_t>(text.size()), &status);
        }
        out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(n) : 0);
    }
    ucasemap_close(map);
    if (U_FAILURE(status)) {
        out.assign(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

int exit_code_for(const Failure& failure) {
    static constexpr std::pair<std::string_view, int> kWords[] = {
        {"password", 10},
        {"authenticationfailed", 10},
        {"volume", 11},
        {"empty", 12},
        {"no space", 13},
        {"unsupported", 14},
        {"unknowncompression", 14},
        // A ZIP entry whose method is unknown is an unsupported feature too.
        {"compressionmethodnotsupported", 14},
        {"permission denied", 15},
    };
    const std::string text = lower_case(render_failure(failure));
    for (const auto& [w, status] : kWords)
        if (text.find(w) != std::string::npos) return status;
    return 2;
}

}  // namespace engine
