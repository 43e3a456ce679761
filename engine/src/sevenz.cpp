// 7z listing and extraction through formats/sevenz. The reader delivers
// entries in its decoding order, so each delivered entry is matched back to
// its listing index by (name, kind, size); equal keys take their indexes in
// ascending order.
#include "engine.hpp"
#include "names.hpp"
#include "output.hpp"
#include "sevenz/archive.hpp"

#include <algorithm>
#include <map>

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

using EntryKeys = std::map<EntryKey, std::vector<std::size_t>>;

sevenz::Result<void> extract_7z_entry(const Request& request, const std::vector<Item>& items, EntryKeys& keys,
                                      const sevenz::Entry& entry, io::Reader& data) {
    auto found = keys.find(EntryKey{with_slashes(entry.name), entry.is_directory, entry.size});
    POCLET_CHECK(found != keys.end() && !found->second.empty(), io::Error::kind(io::ErrorKind::InvalidData));
    // Taken from the back: equal keys get their indexes in ascending order.
    const std::size_t index = found->second.back();
    found->second.pop_back();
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
    EntryKeys keys;
    for (std::size_t i = items.size(); i-- > 0;)
        keys[EntryKey{items[i].name, items[i].folder, items[i].size}].push_back(i);
    auto walked = archive->walk([&](const sevenz::Entry& entry, io::Reader& data) {
        return extract_7z_entry(request, items, keys, entry, data);
    });
    // A wrong password shows only as a decoding failure.
    if (!walked) return any_locked ? word("password") : failed(walked.error());
    return items;
}

}  // namespace engine
