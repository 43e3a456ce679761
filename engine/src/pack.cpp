// Password-protected ZIP writing through formats/zip's AES writer: the
// archive is created exclusively, each file's bytes are copied with the
// exact-size rule, and the file is flushed to disk before the answer.
#include "engine.hpp"
#include "output.hpp"
#include "zip/writer.hpp"

#include <fcntl.h>

#include <algorithm>

namespace engine {

namespace {

// Inputs over this size get Zip64 fields, so their entries may pass 4 GiB.
constexpr std::uint64_t kLargeFile = 0xEFFFFFFF;

Outcome<void> pack_file(zipfmt::ZipWriter& writer, const Input& input) {
    POCLET_TRY(writer.start_file(input.name, input.size > kLargeFile));
    auto copied = [&]() -> io::Result<void> {
        auto source = io::File::open_read(input.source);
        if (!source) return io::fail(source.error());
        return copy_exact(*source, writer, input.size);
    }();
    if (!copied) {
        writer.abandon_file();
        return failed(copied.error());
    }
    POCLET_TRY(writer.finish_file());
    return {};
}

}  // namespace

Listing run_pack(const Request& request) {
    if (!request.has_password()) return word("password");
    const std::vector<Input>& inputs = *request.inputs;
    if (std::none_of(inputs.begin(), inputs.end(), [](const Input& in) { return !in.folder; })) return word("empty");

    POCLET_TRY(io::File file, io::File::open(request.path, O_RDWR | O_CREAT | O_EXCL, 0666));
    POCLET_TRY(zipfmt::ZipWriter writer, zipfmt::ZipWriter::create(file, *request.password));
    for (const Input& input : inputs) {
        if (input.folder) {
            POCLET_TRY(writer.add_folder(input.name));
        } else {
            POCLET_TRY(pack_file(writer, input));
        }
    }
    POCLET_TRY(writer.finish());
    POCLET_TRY(file.sync());
    POCLET_TRY(file.close());
    return std::vector<Item>{};
}

}  // namespace engine
