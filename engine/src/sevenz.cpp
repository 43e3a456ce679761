// 7z listing and extraction through formats/sevenz. The reader delivers
// entries in its decoding order, so each delivered entry is matched back to
// its listing index by (name, kind, size); equal keys take their indexes in
// ascending order. The matching is done before the walk, since the reader
// may hand out the entries of independent sections from several threads.
#include "engine.hpp"
#include "names.hpp"
#include "output.hpp"
#include "sevenz/archive.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <thread>

namespace engine {

namespace {

Item item_from_7z_entry(const sevenz::Archive& archive, std::size_t index) {
    const sevenz::Entry& entry = archive.entries()[index];
    Item item;
    item.name = with_slashes(entry.name);
    item.size = entry.size;
    item.crc = entry.crc.value_or(0);
    item.folder = entry.is_directory;
    item.locked = archive.is_encrypted(index);
    // A Unix symbolic link keeps its mode (0xA... in the top four bits) in the high half.
    item.skip = (entry.attributes && (*entry.attributes >> 28) == 0xA) || entry.is_anti_item;
    return item;
}

std::vector<Item> list_7z_items(const sevenz::Archive& archive) {
    std::vector<Item> items;
    for (std::size_t i = 0; i < archive.entries().size(); ++i) items.push_back(item_from_7z_entry(archive, i));
    return items;
}

// The reader delivers entries in decoding order; this key finds their index.
struct EntryKey {
    std::string name;
    bool folder = false;
    std::uint64_t size = 0;
    auto operator<=>(const EntryKey&) const = default;
};

// The listing index of each entry of the archive, by its position, as
// matching the keys in the order the walk delivers them gives it; none where
// the key has no index left. Worked out before the walk, so the walk may
// hand entries out from several threads.
std::vector<std::optional<std::size_t>> delivered_indexes(const sevenz::Archive& archive,
                                                          const std::vector<Item>& items) {
    std::map<EntryKey, std::vector<std::size_t>> keys;
    for (std::size_t i = items.size(); i-- > 0;)
        keys[EntryKey{items[i].name, items[i].folder, items[i].size}].push_back(i);
    std::vector<std::optional<std::size_t>> indexes;
    for (const sevenz::Entry& entry : archive.entries()) {
        auto found = keys.find(EntryKey{with_slashes(entry.name), entry.is_directory, entry.size});
        if (found == keys.end() || found->second.empty()) {
            indexes.emplace_back();
            continue;
        }
        // Taken from the back: equal keys get their indexes in ascending order.
        indexes.emplace_back(found->second.back());
        found->second.pop_back();
    }
    return indexes;
}

sevenz::Result<void> extract_7z_entry(const Request& request, const std::vector<Item>& items,
                                      std::optional<std::size_t> found, const sevenz::Entry& entry, io::Reader& data) {
    POCLET_CHECK(found, io::Error::kind(io::ErrorKind::InvalidData));
    const std::size_t index = *found;
    if (entry.is_directory) return {};
    if (!request.chosen(index) || items[index].skip) {
        POCLET_TRY(io::discard(data));
        return {};
    }
    POCLET_TRY(io::File out, create_entry_file(request, index));
    POCLET_TRY(copy_exact(data, out, entry.size));
    POCLET_TRY(out.close());
    return {};
}

// Threads the reader may decode with: one per processor, 1 to 256.
unsigned decoding_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 256u); }

}  // namespace

Listing run_7z(const Request& request) {
    auto file = io::File::open_read(request.path);
    if (!file) return failed(sevenz::Error::io(file.error(), request.path));
    auto archive = sevenz::Archive::open(std::move(*file), request.password.value_or(""));
    if (!archive) return failed(archive.error());
    std::vector<Item> items = list_7z_items(*archive);
    if (!request.ids) return items;

    const bool any_locked = std::any_of(items.begin(), items.end(), [](const Item& i) { return i.locked; });
    if (any_locked && !request.has_password()) return word("password");
    const auto indexes = delivered_indexes(*archive, items);
    const sevenz::Entry* const first = archive->entries().data();
    auto walked = archive->walk(
        [&](const sevenz::Entry& entry, io::Reader& data) {
            return extract_7z_entry(request, items, indexes[static_cast<std::size_t>(&entry - first)], entry, data);
        },
        decoding_threads());
    // A wrong password shows only as a decoding failure.
    if (!walked) return any_locked ? word("password") : failed(walked.error());
    return items;
}

}  // namespace engine
