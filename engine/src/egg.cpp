// EGG listing and extraction through formats/egg, as a single file or a
// volume set. The reader sees entries only by their listing index, so every
// entry lands at <output>/<index> and no stored name becomes a path here.
#include "egg/archive.hpp"
#include "egg/extract.hpp"
#include "egg/volume.hpp"
#include "engine.hpp"
#include "names.hpp"

namespace engine {

namespace {

// A volume set from its first volume, else the file alone.
Outcome<egg::EggArchive> open_egg(const std::string& path) {
    auto set = egg::MultiVolumeReader::try_open(path);
    if (!set) return failed(set.error());
    auto parsed = [&]() -> Outcome<egg::EggArchive> {
        if (*set) return egg::EggArchive::from_reader(std::move(**set));
        auto file = io::File::open_read(path);
        if (!file) return failed(file.error());
        return egg::EggArchive::from_reader(std::move(*file));
    };
    auto archive = parsed();
    if (!archive) return failed(archive.error());
    return archive;
}

}  // namespace

Listing run_egg(const Request& request) {
    auto archive = open_egg(request.path);
    if (!archive) return failed(archive.error());

    std::vector<Item> items;
    for (const egg::EggFileEntry& entry : archive->entries) {
        Item item;
        item.name = with_slashes(entry.name);
        item.size = entry.file_length;
        item.crc = entry.blocks.empty() ? 0 : entry.blocks.front().crc32;
        item.folder = entry.is_folder();
        item.locked = entry.encryption.has_value() || archive->has_encrypted;
        items.push_back(std::move(item));
    }
    // Filters below choose entries by their listing index.
    for (std::size_t i = 0; i < archive->entries.size(); ++i) archive->entries[i].name = std::to_string(i);

    if (request.ids && request.output) {
        if (archive->has_encrypted && !request.has_password()) return word("password");
        std::vector<std::string> filters;
        for (std::uint64_t id : *request.ids) filters.push_back(std::to_string(id));
        std::optional<std::string_view> password;
        if (request.password) password = *request.password;
        if (auto r = egg::extract_archive(*archive, *request.output, password, false, filters); !r)
            return failed(r.error());
    }
    return items;
}

}  // namespace engine
