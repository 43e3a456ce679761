// RAR listing and extraction through the UnRAR library's C interface, header
// by header. A listing opens the library in its list mode, which reads
// headers only (a skip in a solid archive opened for extraction decodes the
// entry) and shows every part of a split entry. An extraction tests each
// file, its data arriving in the callback, which writes a chosen entry's
// file within a byte budget. The library's header defines HANDLE, UINT,
// LONG, LPARAM, CALLBACK and PASCAL as macros, so it is included here only,
// and last. run_rar, the glue the dispatch table names, first refuses a
// volume that is no regular file (rar_volumes.hpp).
#include "codec/text.hpp"
#include "engine.hpp"
#include "names.hpp"
#include "output.hpp"
#include "rar_volumes.hpp"

#include <clocale>
#include <cstring>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unrar/dll.hpp>

namespace engine {

namespace {

// The callback's user data. out is the file of the entry being written;
// budget the bytes still expected for it.
struct RarCallbackState {
    std::vector<char32_t> password_units;  // the password's scalar values, then 0
    std::uint64_t count = 0;                    // units, the terminator included
    std::uint64_t budget = 0;
    io::File out;
    // The library turns an aborted write into a failure of its own; the
    // error is kept so that a full disk still ends as a full disk.
    std::optional<io::Error> write_error;
};

// Message 5 asks whether a dictionary above the library's limit may be
// used; this version's header has no name for it.
constexpr UINT kRarLargeDictionary = 5;

int CALLBACK rar_callback(UINT message, LPARAM user_data, LPARAM p1, LPARAM p2) {
    auto* state = reinterpret_cast<RarCallbackState*>(user_data);
    switch (message) {
    case UCM_CHANGEVOLUME:
    case UCM_CHANGEVOLUMEW:
        // Asked for a volume that is not there: stop (ERAR_EOPEN).
        return p2 == RAR_VOL_ASK ? -1 : 1;
    case UCM_PROCESSDATA: {
        if (p2 <= 0) return 1;
        if (!state || p1 == 0) return -1;
        if (!state->out.is_open()) return 1;  // not chosen (or a solid predecessor)
        const auto n = static_cast<std::uint64_t>(p2);
        if (n > state->budget) return -1;
        io::File& out = state->out;
        if (auto w = io::write_all(out, std::span(reinterpret_cast<const std::uint8_t*>(p1), n)); !w) {
            state->write_error = w.error();
            return -1;
        }
        state->budget -= n;
        return 1;
    }
    case UCM_NEEDPASSWORD: return -1;
    case UCM_NEEDPASSWORDW: {
        // An empty password is never supplied.
        if (!state || p1 == 0 || p2 <= 0) return -1;
        if (state->count < 2 || state->count > static_cast<std::uint64_t>(p2)) return -1;
        auto* buffer = reinterpret_cast<wchar_t*>(p1);
        for (std::uint64_t i = 0; i < state->count; ++i) buffer[i] = static_cast<wchar_t>(state->password_units[i]);
        return 1;
    }
    case kRarLargeDictionary: return -1;
    default: return 1;
    }
}

std::optional<Failure> rar_error(int result) {
    switch (result) {
    case ERAR_SUCCESS: return std::nullopt;
    case ERAR_EOPEN: return EngineWord{"volume"};
    case ERAR_MISSING_PASSWORD:
    case ERAR_BAD_PASSWORD: return EngineWord{"password"};
    default: return EngineWord{"rar"};
    }
}

Item rar_item(const RARHeaderDataEx& h) {
    Item item;
    item.name = with_slashes(wide_name(h.FileNameW, std::size(h.FileNameW)));
    item.size = h.UnpSize + (static_cast<std::uint64_t>(h.UnpSizeHigh) << 32);
    // Folders and BLAKE2-hashed entries store no CRC-32; the library then
    // leaves the previous entry's value in place.
    item.crc = h.HashType == RAR_HASH_CRC32 ? h.FileCRC : 0;
    item.folder = (h.Flags & RHDF_DIRECTORY) != 0;
    item.locked = (h.Flags & RHDF_ENCRYPTED) != 0;
    item.skip = h.RedirType != 0 || (h.FileAttr & 0xF000) == 0xA000;
    return item;
}

struct RarClose {
    void operator()(void* handle) const { RARCloseArchive(handle); }
};

// One pass over the headers: with extract every regular entry is tested and
// the chosen ones are written, else the headers are only read. volumes
// tells whether the archive is a volume set.
Listing rar_pass(const Request& request, bool extract, bool& volumes) {
    RarCallbackState state;
    if (request.password) state.password_units = codec::text::scalars(*request.password);
    state.password_units.push_back(0);
    state.count = state.password_units.size();

    std::string path = request.path;
    RAROpenArchiveDataEx open;
    std::memset(&open, 0, sizeof open);
    open.ArcName = path.data();
    open.OpenMode = extract ? RAR_OM_EXTRACT : RAR_OM_LIST_INCSPLIT;
    open.Callback = rar_callback;
    open.UserData = reinterpret_cast<LPARAM>(&state);
    std::unique_ptr<void, RarClose> archive(RAROpenArchiveEx(&open));
    if (!archive) return failed(rar_error(static_cast<int>(open.OpenResult)).value_or(EngineWord{"rar"}));
    volumes = (open.Flags & ROADF_VOLUME) != 0;
    std::string password = request.password.value_or("");
    if (request.password) RARSetPassword(archive.get(), password.data());

    auto header = std::make_unique<RARHeaderDataEx>();
    std::vector<Item> items;
    // The name of a skipped entry that goes on in the next volume: skipping
    // it moves there, and its next part comes back as a header of its own.
    std::optional<std::wstring> continuing;
    while (true) {
        std::memset(header.get(), 0, sizeof *header);
        const int read = RARReadHeaderEx(archive.get(), header.get());
        if (read == ERAR_END_ARCHIVE) break;
        if (auto f = rar_error(read)) return failed(*f);
        const std::wstring name(header->FileNameW, ::wcsnlen(header->FileNameW, std::size(header->FileNameW)));
        if (header->Flags & RHDF_SPLITBEFORE) {
            // Anything but the next part of the entry just skipped begins in
            // a volume that was not opened.
            if (continuing != name) return word("volume");
            if (auto f = rar_error(RARProcessFile(archive.get(), RAR_SKIP, nullptr, nullptr))) return failed(*f);
            if (!(header->Flags & RHDF_SPLITAFTER)) {
                // Only the last part's header holds the whole file's CRC;
                // the others hold their packed part's.
                items.back().crc = rar_item(*header).crc;
                continuing.reset();
            }
            continue;
        }
        continuing.reset();

        Item item = rar_item(*header);
        const std::uint64_t index = items.size();
        const bool tested = extract && !item.folder && !item.skip;
        if (tested && item.locked && !request.has_password()) return word("password");
        if (tested && request.chosen(index)) {
            auto out = create_entry_file(request, index);
            if (!out) return failed(out.error());
            state.out = std::move(*out);
            state.budget = item.size;
        }
        // A tested entry costs more than its data on an archive with a
        // quick-open record: the library reads the next header and seeks
        // back to it, and when that header is not in the record the seek
        // makes it reload the record and rescan it from its start, so the
        // total grows with the square of the entry count. Its C interface
        // has no way to turn the record off.
        const int done = RARProcessFile(archive.get(), tested ? RAR_TEST : RAR_SKIP, nullptr, nullptr);
        if (!tested && (header->Flags & RHDF_SPLITAFTER)) continuing = name;
        if (state.write_error) return failed(*state.write_error);
        if (done == ERAR_BAD_DATA && item.locked) return word("password");
        if (auto f = rar_error(done)) return failed(*f);
        if (state.out.is_open()) {
            POCLET_TRY(state.out.close());
            if (state.budget != 0) return word("rar");
        }
        items.push_back(std::move(item));
    }
    return items;
}

Listing process_rar(const Request& request) {
    // The library converts names and the password with the C library's
    // multibyte functions; the texts are UTF-8.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    if (const auto at = request.path.find('\0'); at != std::string::npos) return failed(NulError{at, request.path});
    if (request.password)
        if (const auto at = request.password->find('\0'); at != std::string::npos)
            return failed(NulError{at, *request.password});

    bool volumes = false;
    auto items = rar_pass(request, request.ids.has_value(), volumes);
    if (!items || !request.ids || !volumes) return items;
    // The library reads a tested entry through all its volumes at once, so
    // the later parts' headers never show; a listing pass, headers only,
    // sees them.
    auto listed = rar_pass(request, false, volumes);
    if (!listed) return listed;
    if (listed->size() != items->size()) return word("rar");
    for (std::size_t i = 0; i < items->size(); ++i) (*items)[i].crc = (*listed)[i].crc;
    return items;
}

}  // namespace

Listing run_rar(const Request& request) {
    // A path holding a NUL would name another file here; process_rar refuses it.
    if (request.path.find('\0') == std::string::npos && irregular_volume(request.path))
        return failed(io::not_regular_file());
    return process_rar(request);
}

}  // namespace engine
