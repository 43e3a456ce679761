// ALZ listing and extraction through formats/alz. The reader writes each
// chosen entry under its listing index, so a stored name never becomes a
// path here; the core checks the names on the listing.
#include "alz/archive.hpp"
#include "alz/extract.hpp"
#include "engine.hpp"
#include "names.hpp"

namespace engine {

Listing run_alz(const Request& request) {
    auto archive = alz::AlzArchive::open(request.path);
    if (!archive) return failed(archive.error());
    if (archive->truncated) return word("volume");
    std::vector<Item> items;
    items.reserve(archive->entries.size());
    for (std::size_t i = 0; i < archive->entries.size(); ++i) {
        const alz::AlzFileEntry& entry = archive->entries[i];
        Item item;
        item.name = with_slashes(entry.name);
        item.size = entry.uncompressed_size;
        item.crc = entry.crc;
        item.folder = entry.is_folder();
        item.locked = entry.is_encrypted();
        if (request.chosen(i) && !item.folder) {
            if (item.locked && !request.has_password()) return word("password");
            if (!request.output)
                return failed(io::Error::message(io::ErrorKind::InvalidInput, "extraction without an output folder"));
            alz::AlzFileEntry named = entry;
            named.name = std::to_string(i);
            if (auto r = alz::extract_entry(archive->reader, named, *request.output, request.password, false); !r)
                return failed(r.error());
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace engine
