// Extracted entries land at <output>/<index> (the index in decimal, so no
// stored name ever becomes a path here); their data go through
// formats/codec's drain with the declared size as its limit.
#include "output.hpp"

#include "codec/decoder.hpp"

#include <fcntl.h>

#include <vector>

namespace engine {

std::string entry_output_path(const Request& request, std::uint64_t index) {
    std::string path = request.output.value_or("");
    if (!path.empty() && path.back() != '/') path += '/';
    path += std::to_string(index);
    return path;
}

io::Result<io::File> create_entry_file(const Request& request, std::uint64_t index) {
    if (!request.output)
        return io::fail(io::Error::message(io::ErrorKind::InvalidInput, "extraction without an output folder"));
    return io::File::open(entry_output_path(request, index), O_WRONLY | O_CREAT | O_TRUNC, 0666);
}

io::Result<void> copy_exact(io::Reader& reader, io::Writer& file, std::uint64_t declared) {
    std::vector<std::uint8_t> buffer(65536);
    auto copied = codec::drain(reader, file, buffer, {.limit = declared, .crc = false});
    if (!copied) {
        if (copied.error().stage == codec::Stage::Limit) return io::fail(io::Error::kind(io::ErrorKind::InvalidData));
        return io::fail(copied.error().error);
    }
    if (copied->size != declared) return io::fail(io::Error::kind(io::ErrorKind::UnexpectedEof));
    return {};
}

}  // namespace engine
