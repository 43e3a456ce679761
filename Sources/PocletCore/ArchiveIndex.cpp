// The archive index every format goes through: ZIP archives read in-process,
// everything else listed by the engine and its items judged here by the same
// path rules, so a name that could reach outside the destination is refused
// whichever way it came in. Also the download marks that extraction carries
// over, and the members the preview lists.
#include "PocletCore/Unpacker.hpp"

#include "PocletCore/Names.hpp"
#include "PocletCore/PocletError.hpp"
#include "PocletCore/QuickAction.hpp"
#include "PocletCore/Text.hpp"
#include "PocletCore/internal/Unpacker.hpp"

#include <algorithm>

namespace Unpacker {

// Folds an empty set of marks into nullopt, so a result that is present holds at least one mark.
std::optional<Quarantine> quarantine(const std::string& path) {
    Quarantine marks = platform::getDownloadMarks(path);
    if (marks.empty()) return std::nullopt;
    return marks;
}

namespace {

constexpr std::size_t kMostParts = 256;

// Builds entries in listing order and adds to the counters in `result`. One refused item throws
// and ends the whole listing, while skipped, junk and nameless items just drop out, so the entries
// can be fewer than the items.
std::vector<Entry> judge(const std::vector<ArchiveEngine::Item>& items, Result& result) {
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ArchiveEngine::Item& item = items[i];
        const std::string& name = item.name;
        std::vector<std::string> parts = componentsOf(name);
        // Runs before the skip and junk tests, so an item that would be dropped anyway can still
        // refuse the archive. A component must equal ".." as a whole to be refused, and 256
        // components pass where 257 do not.
        if (name.starts_with('/') || name.find('\0') != std::string::npos ||
            std::find(parts.begin(), parts.end(), "..") != parts.end() || parts.size() > kMostParts)
            throw PocletError::unsafePath(name);
        // Must come before `front()` and `back()` below, which are undefined on an empty vector.
        if (parts.empty()) {
            if (item.size < 0) throw PocletError::unsafePath(name);
            continue;
        }
        if (parts.front().ends_with(':') || item.size < 0) throw PocletError::unsafePath(name);
        // Tested ahead of junk, so an item that is both is listed as skipped and not counted as
        // junk.
        if (item.skip) {
            result.skipped.push_back(parts.back());
            continue;
        }
        if (hasMacJunk(parts)) {
            ++result.junk;
            continue;
        }
        Entry entry;
        // Copied before the loop rewrites the parts, because the byte comparison needs the
        // spelling the archive used. Only the last component decides `fixedName`; a folder part
        // changed by composing does not count.
        const std::string last = parts.back();
        for (std::string& part : parts) part = Names::composed(part);
        entry.fixedName = !Names::sameBytes(parts.back(), last);
        if (entry.fixedName) ++result.fixedNames;
        entry.parts = std::move(parts);
        entry.isFolder = item.folder;
        entry.crc = item.crc;
        entry.size = item.folder ? 0 : item.size;
        // The position in the full listing, not among the entries: if item 0 is dropped, item 1
        // becomes entry 0 with `engineID` 1.
        entry.engineID = static_cast<std::int64_t>(i);
        entry.locked = item.locked;
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

// The second value is present only when the engine made the listing, and it holds every item,
// dropped ones included, so `engineID` indexes it directly.
std::pair<std::vector<Entry>, std::optional<std::vector<ArchiveEngine::Item>>> readIndex(
    const File& file, const std::string& path, const std::optional<std::string>& password, Result& result,
    Job& job) {
    const std::string format = Text::lower(Names::pathExtension(Disk::last(path)));
    // An extension that is not a known format is also tried as a ZIP first.
    if (!QuickAction::formats().contains(format) || format == "zip") {
        try {
            return {list(file, result), std::nullopt};
        } catch (const PocletError& e) {
            // Only an encrypted archive falls through to the engine; any other failure ends the
            // call here.
            if (e.kind() != PocletError::Kind::encrypted) throw;
            // The engine lists it again from the start.
            result = Result{};
        }
    }
    ArchiveEngine::Request request;
    request.path = path;
    request.format = format;
    request.password = password;
    std::vector<ArchiveEngine::Item> items = ArchiveEngine::run(request, job);
    std::vector<Entry> entries = judge(items, result);
    return {std::move(entries), std::move(items)};
}

std::vector<Member> contents(const std::string& path, const std::optional<std::string>& password) {
    const File file = File::reading(path);
    Job job;
    Result counters;
    const std::vector<Entry> entries = readIndex(file, path, password, counters, job).first;
    // Also thrown when the archive has items but all of them were dropped as skipped, junk or
    // nameless.
    if (entries.empty()) throw PocletError::nothingInside();
    std::vector<Member> members;
    members.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::string joined;
        for (const std::string& part : e.parts) joined += (joined.empty() ? "" : "/") + part;
        members.push_back({static_cast<std::int64_t>(i), std::move(joined), e.size, e.isFolder, e.locked, e.crc});
    }
    return members;
}

}  // namespace Unpacker
