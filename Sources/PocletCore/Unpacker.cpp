// The shared unpacking records and unpacking itself. Unpacking builds its
// tree only from judged name parts of the archive index in a private working
// folder, so neither an entry name nor a file the engine left behind can reach
// outside it.
#include "PocletCore/Unpacker.hpp"

#include "PocletCore/Names.hpp"
#include "PocletCore/PocletError.hpp"
#include "PocletCore/Text.hpp"
#include "PocletCore/platform/syscall.hpp"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace Unpacker {

bool Entry::operator==(const Entry& o) const {
    return Text::equivalent(parts, o.parts) && isFolder == o.isFolder && method == o.method && crc == o.crc &&
           packed == o.packed && size == o.size && offset == o.offset && mode == o.mode && time == o.time &&
           date == o.date && fixedName == o.fixedName && engineID == o.engineID && locked == o.locked;
}

bool Member::operator==(const Member& o) const {
    return id == o.id && Text::equivalent(path, o.path) && size == o.size && isFolder == o.isFolder &&
           locked == o.locked && crc == o.crc;
}

bool Result::operator==(const Result& o) const {
    return Text::equivalent(path, o.path) && Text::equivalent(paths, o.paths) && files == o.files &&
           fixedNames == o.fixedNames && junk == o.junk && Text::equivalent(skipped, o.skipped);
}

namespace {

const char kUnnamedFolder[] = "압축 푼 파일";

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// A working folder in the destination, removed with whatever it still holds
// when unpacking ends, however it ends.
struct WorkingFolder {
    std::string path;
    bool made = false;

    WorkingFolder() = default;
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    ~WorkingFolder() {
        if (made) Disk::remove(path);
    }

    // Makes the folder with mode 0700; the errno on failure, else 0.
    int make(const std::string& in, const char* suffix) {
        path = Disk::join(in, ".poclet-" + Disk::uuid() + suffix);
        if (platform::retry([&] { return ::mkdir(path.c_str(), 0700); }) != 0) return errno;
        made = true;
        return 0;
    }
};

void mark(const std::string& path, const std::optional<Quarantine>& marks) {
    if (marks) platform::setAttributes(path, *marks);  // a failure is ignored
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The extracted tree below the temporary folder: the folders made so far, and
// for every name that clashed the next number to try, so a folder of many
// equal names is numbered in one pass and not probed from 2 each time (the
// names below that number are taken and stay taken).
class Tree {
public:
    Tree(std::string root, const std::optional<Quarantine>& marks) : root(std::move(root)), marks(marks) {}

    // The folder for `parts` below the root, made where missing.
    std::string folders(std::span<const std::string> parts) {
        std::string path = root;
        for (const std::string& part : parts) {
            path += '/';
            path += part;
            if (!made.insert(path).second) continue;
            if (platform::retry([&] { return ::mkdir(path.c_str(), 0755); }) != 0) {
                struct stat st;
                if (errno != EEXIST || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                    throw PocletError::cannotWrite(part);
            }
            mark(path, marks);
        }
        return path;
    }

    // A free path for the file `name` in `folder`: the name itself, else the
    // first free of "name 2", "name 3", ... (before the extension).
    std::string freeFile(const std::string& folder, const std::string& name) {
        std::string target = folder + "/" + name;
        if (!exists(target)) return target;
        std::int64_t& n = next.try_emplace(target, 2).first->second;
        for (;; ++n) {
            std::string candidate = folder + "/" + Names::numbered(name, n, false);
            if (!exists(candidate)) {
                ++n;
                return candidate;
            }
        }
    }

private:
    std::string root;
    const std::optional<Quarantine>& marks;
    std::unordered_set<std::string> made;
    std::unordered_map<std::string, std::int64_t> next;
};

// The positions of the entries to extract: every entry, or those the
// selection names and everything inside a selected folder.
std::vector<std::size_t> keptEntries(const std::vector<Entry>& entries, const std::optional<Selection>& selection) {
    std::vector<std::size_t> kept;
    if (!selection) {
        kept.resize(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) kept[i] = i;
        return kept;
    }
    if (selection->empty()) throw PocletError::nothingInside();
    std::vector<bool> chosen(entries.size());
    std::unordered_set<std::string> folders;
    for (const Member& m : *selection) {
        if (m.id < 0 || static_cast<std::uint64_t>(m.id) >= entries.size()) throw PocletError::archiveChanged();
        const Entry& e = entries[static_cast<std::size_t>(m.id)];
        const std::string path = joined(e.parts);
        if (!Text::equivalent(path, m.path) || e.size != m.size || e.isFolder != m.isFolder ||
            e.locked != m.locked || e.crc != m.crc)
            throw PocletError::archiveChanged();
        chosen[static_cast<std::size_t>(m.id)] = true;
        if (m.isFolder) folders.insert(path);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        bool keep = chosen[i];
        const std::vector<std::string>& parts = entries[i].parts;
        std::string ancestor;
        for (std::size_t p = 0; !keep && !folders.empty() && p + 1 < parts.size(); ++p) {
            if (p) ancestor += '/';
            ancestor += parts[p];
            keep = folders.contains(ancestor);
        }
        if (keep) kept.push_back(i);
    }
    return kept;
}

// Moves an engine output file into the tree. Only a regular file of exactly
// the listed size, and linked nowhere else, is taken: anything else the
// engine left there (a link, a folder, a file shared with another path) is
// refused, so what is marked and placed is always a file of the archive's own.
void takeEngineFile(const std::string& from, const std::string& to, const Entry& entry, const std::string& archive) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size != entry.size)
        throw PocletError::damaged(archive);
    if (platform::renameNoReplace(from, to) != 0) throw PocletError::cannotWrite(archive);
}

// Moves each top-level item into `dest` directly.
void placeEach(const std::string& temporary, const std::vector<std::string>& items, const std::string& dest,
               Result& result) {
    for (const std::string& item : items) {
        try {
            const std::string from = Disk::join(temporary, item);
            struct stat st;
            if (::lstat(from.c_str(), &st) != 0) throw PocletError::cannotRead(item);
            result.paths.push_back(Disk::place(from, dest, item, S_ISDIR(st.st_mode)));
        } catch (const PocletError&) {
            if (result.paths.empty()) throw;
            throw PocletError::partial(static_cast<std::int64_t>(result.paths.size()), item);
        }
    }
    result.path = result.paths.front();
}

}  // namespace

Result unpack(const std::string& path, const std::optional<std::string>& folder,
              const std::optional<std::string>& fallback, const std::optional<Selection>& selection,
              const std::optional<std::string>& password, Placement placement, Job& job) {
    const File file = File::reading(path);
    const std::string& archive = file.name;
    Result result;
    auto [entries, listing] = readIndex(file, path, password, result, job);

    const std::vector<std::size_t> kept = keptEntries(entries, selection);
    if (selection) {
        result.fixedNames = 0;
        for (std::size_t i : kept) result.fixedNames += entries[i].fixedName;
    }
    if (!password && std::any_of(kept.begin(), kept.end(), [&](std::size_t i) { return entries[i].locked; }))
        throw PocletError::encrypted();

    std::string dest = folder ? *folder : Disk::parent(path);
    if (placement == Placement::automatic && !folder && fallback && ::access(dest.c_str(), W_OK) != 0)
        dest = *fallback;

    std::int64_t total = 0;
    for (std::size_t i : kept)
        if (__builtin_add_overflow(total, entries[i].size, &total)) throw PocletError::damaged(archive);
    if (std::optional<std::int64_t> free = Disk::freeSpace(dest); free && *free < total) throw PocletError::noSpace();
    job.setTotal(total);

    // Declared in this order so the engine's folder goes first.
    WorkingFolder temporary, parts;
    if (int err = temporary.make(dest, ".tmp")) {
        if (err == ENOSPC || err == EDQUOT) throw PocletError::noSpace();
        throw PocletError::cannotWrite(archive);
    }
    const std::optional<Quarantine> marks = quarantine(path);

    if (listing) {
        if (parts.make(dest, ".parts") != 0) throw PocletError::cannotWrite(archive);
        std::vector<std::int64_t> ids;
        for (std::size_t i : kept)
            if (!entries[i].isFolder) ids.push_back(*entries[i].engineID);
        if (!ids.empty()) {
            ArchiveEngine::Request request;
            request.path = path;
            request.format = Text::lower(Names::pathExtension(Disk::last(path)));
            request.password = password;
            request.output = parts.path;
            request.ids = std::move(ids);
            if (ArchiveEngine::run(request, job) != *listing) throw PocletError::archiveChanged();
        }
    }

    Tree tree(temporary.path, marks);
    std::vector<std::pair<std::string, mode_t>> modes;
    for (std::size_t i : kept) {
        job.check();
        const Entry& entry = entries[i];
        if (entry.isFolder) {
            std::string made = tree.folders(entry.parts);
            if (entry.mode & 0777) modes.emplace_back(std::move(made), entry.mode);
            continue;
        }
        const std::span<const std::string> all(entry.parts);
        const std::string target = tree.freeFile(tree.folders(all.first(all.size() - 1)), entry.parts.back());
        if (entry.engineID) {
            takeEngineFile(Disk::join(parts.path, std::to_string(*entry.engineID)), target, entry, archive);
            job.advance(entry.size);
        } else {
            extract(entry, file, target, job);
        }
        mark(target, marks);
        ++result.files;
    }
    // Only once everything inside is written. The owner keeps full access so
    // the result can always be moved and removed; others never get write.
    for (auto it = modes.rbegin(); it != modes.rend(); ++it)
        ::chmod(it->first.c_str(), (it->second & 0055) | 0700);
    job.check();

    const std::vector<std::string> items = Disk::names(temporary.path);
    if (items.empty()) throw PocletError::nothingInside();
    if (placement == Placement::here || (placement == Placement::automatic && items.size() == 1)) {
        placeEach(temporary.path, items, dest, result);
    } else {
        std::string name = Names::composed(Names::deletingExtension(Disk::last(path)));
        if (name.empty() || name == "." || name == "..") name = kUnnamedFolder;
        ::chmod(temporary.path.c_str(), 0755);
        mark(temporary.path, marks);
        result.path = Disk::place(temporary.path, dest, name, true);
        result.paths = {result.path};
    }
    return result;
}

}  // namespace Unpacker

std::size_t std::hash<Unpacker::Member>::operator()(const Unpacker::Member& m) const noexcept {
    std::size_t h = 0;
    auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::int64_t>{}(m.id));
    mix(std::hash<std::string>{}(Text::nfc(m.path)));
    mix(std::hash<std::int64_t>{}(m.size));
    mix(std::hash<bool>{}(m.isFolder));
    mix(std::hash<bool>{}(m.locked));
    mix(std::hash<std::uint32_t>{}(m.crc));
    return h;
}
