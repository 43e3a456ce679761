// poclet-engine: one archive operation per process. It reads one request as
// JSON on standard input, lists an archive and extracts chosen entries to
// <output>/<index>, or writes a password-protected ZIP archive, prints the
// listing as one JSON array and ends with an exit status. Every failure is one
// value whose diagnostic rendering alone chooses the status, so each format's
// glue only has to return its library's error; nothing goes to standard error.
#include "alz/archive.hpp"
#include "alz/error.hpp"
#include "alz/extract.hpp"
#include "egg/archive.hpp"
#include "egg/extract.hpp"
#include "egg/volume.hpp"
#include "io/io.hpp"
#include "sevenz/archive.hpp"
#include "zip/aes.hpp"
#include "zip/central_names.hpp"
#include "zip/decompress.hpp"
#include "zip/error.hpp"
#include "zip/writer.hpp"

#include <nlohmann/json.hpp>
#include <unicode/ucasemap.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <expected>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <variant>
#include <vector>

// Last: the UnRAR header defines HANDLE, UINT, LONG, LPARAM, CALLBACK and PASCAL as macros.
#include <unrar/dll.hpp>

namespace {

// ---------------------------------------------------------------------------
// Protocol records

struct Input {
    std::string source;
    std::string name;
    std::uint64_t size = 0;
    bool folder = false;
};

struct Request {
    std::string path;
    std::string format;
    std::optional<std::string> password;
    std::optional<std::string> output;
    std::optional<std::set<std::uint64_t>> ids;
    std::optional<std::vector<Input>> inputs;

    bool chosen(std::uint64_t index) const { return ids && ids->contains(index); }
    bool has_password() const { return password && !password->empty(); }
};

struct Item {
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    bool folder = false;
    bool locked = false;
    bool skip = false;
};

// ---------------------------------------------------------------------------
// The failure value

// One of "password", "volume", "empty", "unsupported", "rar".
struct EngineWord {
    std::string_view word;
    std::string render() const { return "\"" + std::string(word) + "\""; }
};

// A path or password that holds a NUL and so cannot be handed to a C interface.
struct NulError {
    std::size_t position = 0;
    std::string bytes;

    std::string render() const {
        std::string list = "[";
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i) list += ", ";
            list += std::to_string(static_cast<unsigned char>(bytes[i]));
        }
        list += "]";
        return io::render::tuple("NulError", {std::to_string(position), list});
    }
};

// Every kind of failure renders itself; a new reader's error type joins by
// adding it here.
using Failure =
    std::variant<EngineWord, io::Error, zipfmt::ZipError, sevenz::Error, NulError, alz::AlzError, egg::EggError>;

std::string render_failure(const Failure& failure) {
    return std::visit([](const auto& f) { return f.render(); }, failure);
}

template <typename T>
using Outcome = std::expected<T, Failure>;
using Listing = Outcome<std::vector<Item>>;

std::unexpected<Failure> failed(Failure f) { return std::unexpected<Failure>(std::move(f)); }
std::unexpected<Failure> word(std::string_view w) { return failed(EngineWord{w}); }

// Full Unicode lower-casing (root locale); ill-formed bytes pass unchanged.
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

// The whole rendering is searched, paths and messages included; the first
// word found decides.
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

// ---------------------------------------------------------------------------
// Reading the request

using Json = nlohmann::json;
constexpr std::size_t kMaxDepth = 128;

// Builds the value while refusing nesting deeper than kMaxDepth, and notes
// every object that names a key twice (only the request's own objects care).
class RequestSax {
public:
    Json& root() { return root_; }
    bool duplicated(const Json& object) const {
        return duplicated_.contains(&object.get_ref<const Json::object_t&>());
    }

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool v) { return add(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return add(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return add(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return add(Json(v)); }
    bool string(Json::string_t& v) { return add(Json(std::move(v))); }
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(Json::string_t& k) {
        auto& object = stack_.back()->get_ref<Json::object_t&>();
        if (object.contains(k)) duplicated_.insert(&object);
        slot_ = &object[k];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // An open container is always the last thing added to its parent, so
    // the pointers on the stack stay valid.
    Json* place(Json v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json& top = *stack_.back();
        if (top.is_array()) {
            auto& array = top.get_ref<Json::array_t&>();
            array.push_back(std::move(v));
            return &array.back();
        }
        *slot_ = std::move(v);
        return slot_;
    }
    bool add(Json v) {
        place(std::move(v));
        return true;
    }
    bool open(Json v) {
        if (stack_.size() >= kMaxDepth) return false;
        stack_.push_back(place(std::move(v)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    Json root_;
    std::vector<Json*> stack_;
    Json* slot_ = nullptr;
    std::set<const Json::object_t*> duplicated_;
};

class RequestDecoder {
public:
    explicit RequestDecoder(const RequestSax& sax) : sax_(sax) {}

    std::optional<Request> request(const Json& v) const {
        Request r;
        if (v.is_array()) {
            const auto& a = v.get_ref<const Json::array_t&>();
            if (a.size() != 6) return std::nullopt;
            if (!text(a[0], r.path) || !text(a[1], r.format) || !optional_text(a[2], r.password) ||
                !optional_text(a[3], r.output) || !ids(a[4], r.ids) || !inputs(a[5], r.inputs))
                return std::nullopt;
            return r;
        }
        if (!v.is_object() || sax_.duplicated(v)) return std::nullopt;
        bool path = false, format = false;
        for (const auto& [key, value] : v.get_ref<const Json::object_t&>()) {
            bool ok = true;
            if (key == "path") ok = path = text(value, r.path);
            else if (key == "format") ok = format = text(value, r.format);
            else if (key == "password") ok = optional_text(value, r.password);
            else if (key == "output") ok = optional_text(value, r.output);
            else if (key == "ids") ok = ids(value, r.ids);
            else if (key == "inputs") ok = inputs(value, r.inputs);
            if (!ok) return std::nullopt;
        }
        if (!path || !format) return std::nullopt;
        return r;
    }

private:
    static bool text(const Json& v, std::string& out) {
        if (!v.is_string()) return false;
        out = v.get_ref<const std::string&>();
        return true;
    }
    static bool optional_text(const Json& v, std::optional<std::string>& out) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        std::string s;
        if (!text(v, s)) return false;
        out = std::move(s);
        return true;
    }
    // Unsigned 64-bit only: negative, fractional and too large numbers fail
    // (the parser hands the last two over as floating point).
    static bool u64(const Json& v, std::uint64_t& out) {
        if (v.is_number_unsigned()) {
            out = v.get<std::uint64_t>();
            return true;
        }
        if (v.is_number_integer() && v.get<std::int64_t>() == 0) {
            out = 0;
            return true;
        }
        return false;
    }
    static bool ids(const Json& v, std::optional<std::set<std::uint64_t>>& out) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        if (!v.is_array()) return false;
        std::set<std::uint64_t> set;
        for (const Json& e : v.get_ref<const Json::array_t&>()) {
            std::uint64_t id = 0;
            if (!u64(e, id)) return false;
            set.insert(id);
        }
        out = std::move(set);
        return true;
    }
    bool input(const Json& v, Input& in) const {
        if (v.is_array()) {
            const auto& a = v.get_ref<const Json::array_t&>();
            return a.size() == 4 && text(a[0], in.source) && text(a[1], in.name) && u64(a[2], in.size) &&
                   a[3].is_boolean() && (in.folder = a[3].get<bool>(), true);
        }
        if (!v.is_object() || sax_.duplicated(v)) return false;
        bool source = false, name = false, size = false, folder = false;
        for (const auto& [key, value] : v.get_ref<const Json::object_t&>()) {
            bool ok = true;
            if (key == "source") ok = source = text(value, in.source);
            else if (key == "name") ok = name = text(value, in.name);
            else if (key == "size") ok = size = u64(value, in.size);
            else if (key == "folder") ok = folder = value.is_boolean() && (in.folder = value.get<bool>(), true);
            if (!ok) return false;
        }
        return source && name && size && folder;
    }
    bool inputs(const Json& v, std::optional<std::vector<Input>>& out) const {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        if (!v.is_array()) return false;
        std::vector<Input> list;
        for (const Json& e : v.get_ref<const Json::array_t&>()) {
            Input in;
            if (!input(e, in)) return false;
            list.push_back(std::move(in));
        }
        out = std::move(list);
        return true;
    }

    const RequestSax& sax_;
};

std::optional<std::string> read_standard_input() {
    std::string data;
    std::vector<char> buffer(65536);
    while (true) {
        ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return data;
        data.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

std::optional<Request> read_request(const std::string& text) {
    // The parser would skip a byte-order mark; a request never starts with one.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    RequestSax sax;
    if (!Json::sax_parse(text, &sax, Json::input_format_t::json, true, false)) return std::nullopt;
    return RequestDecoder(sax).request(sax.root());
}

// ---------------------------------------------------------------------------
// Writing the answer

// Buffered standard output. Any failed write, the last flush's included,
// fails the answer: an answer that did not arrive is not a success.
class AnswerWriter {
public:
    bool put(std::string_view s) {
        if (failed_) return false;
        buffer_.append(s);
        if (buffer_.size() >= kCapacity) drain();
        return !failed_;
    }
    bool finish() {
        if (!failed_) drain();
        return !failed_;
    }

private:
    static constexpr std::size_t kCapacity = 8192;

    void drain() {
        std::string_view rest = buffer_;
        while (!rest.empty()) {
            ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed_ = true;
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        buffer_.clear();
    }

    std::string buffer_;
    bool failed_ = false;
};

bool write_json_string(AnswerWriter& out, std::string_view s) {
    std::string quoted;
    quoted.reserve(s.size() + 2);
    quoted += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case 0x08: quoted += "\\b"; break;
        case 0x09: quoted += "\\t"; break;
        case 0x0A: quoted += "\\n"; break;
        case 0x0C: quoted += "\\f"; break;
        case 0x0D: quoted += "\\r"; break;
        default:
            if (c < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                quoted += "\\u00";
                quoted += kHex[c >> 4];
                quoted += kHex[c & 0xF];
            } else {
                quoted += static_cast<char>(c);
            }
        }
    }
    quoted += '"';
    return out.put(quoted);
}

// Byte for byte: {"name":..,"size":..,"folder":..,"locked":..,"crc":..,"skip":..}
// in one array, no whitespace and no line end.
bool write_answer(const std::vector<Item>& items) {
    AnswerWriter out;
    auto flag = [&](std::string_view key, bool v) {
        return out.put(",") && write_json_string(out, key) && out.put(":") && out.put(v ? "true" : "false");
    };
    auto number = [&](std::string_view key, std::uint64_t v) {
        return out.put(",") && write_json_string(out, key) && out.put(":") && out.put(std::to_string(v));
    };
    bool ok = out.put("[");
    for (std::size_t i = 0; ok && i < items.size(); ++i) {
        const Item& item = items[i];
        ok = (i == 0 || out.put(",")) && out.put("{") && write_json_string(out, "name") && out.put(":") &&
             write_json_string(out, item.name) && number("size", item.size) && flag("folder", item.folder) &&
             flag("locked", item.locked) && number("crc", item.crc) && flag("skip", item.skip) && out.put("}");
    }
    return ok && out.put("]") && out.finish();
}

// ---------------------------------------------------------------------------
// Helpers shared by the format glue

constexpr std::size_t kCopyBuffer = 65536;

// <output>/<index>; the caller has checked that "output" is present.
std::string entry_output_path(const Request& request, std::uint64_t index) {
    std::string path = request.output.value_or("");
    if (!path.empty() && path.back() != '/') path += '/';
    path += std::to_string(index);
    return path;
}

// Creates or truncates <output>/<index>. Without "output" nothing is written.
io::Result<io::File> create_entry_file(const Request& request, std::uint64_t index) {
    if (!request.output)
        return io::fail(io::Error::message(io::ErrorKind::InvalidInput, "extraction without an output folder"));
    return io::File::open(entry_output_path(request, index), O_WRONLY | O_CREAT | O_TRUNC, 0666);
}

// Copies exactly `declared` bytes: data beyond it fail with InvalidData (also
// when they arrive in a later read), data short of it with UnexpectedEof.
io::Result<void> copy_exact(io::Reader& reader, io::Writer& file, std::uint64_t declared) {
    std::vector<std::uint8_t> buffer(kCopyBuffer);
    std::uint64_t outstanding = declared;
    while (true) {
        auto n = reader.read(buffer);
        if (!n) return io::fail(n.error());
        if (*n == 0) {
            if (outstanding != 0) return io::fail(io::Error::kind(io::ErrorKind::UnexpectedEof));
            return {};
        }
        if (*n > outstanding) return io::fail(io::Error::kind(io::ErrorKind::InvalidData));
        if (auto w = io::write_all(file, std::span<const std::uint8_t>(buffer.data(), *n)); !w) return w;
        outstanding -= *n;
    }
}

// ---------------------------------------------------------------------------
// Entry names: UTF-8 as it is, byte-order marks, else code page 949

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

// Length of the well-formed UTF-8 sequence at s[i], or of its maximal
// ill-formed prefix (at least 1) as a negative number.
int utf8_sequence(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    int len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    else return -1;
    for (int k = 1; k < len; ++k) {
        if (i + k >= s.size()) return -k;
        const unsigned char t = b(i + k);
        if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) return -k;
    }
    return len;
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        int n = utf8_sequence(s, i);
        if (n < 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        int n = utf8_sequence(s, i);
        if (n > 0) {
            out.append(s.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            append_utf8(out, kReplacement);
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

std::string utf16_lossy(std::string_view s, bool big_endian) {
    std::string out;
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
        return big_endian ? (a << 8 | b) : (b << 8 | a);
    };
    std::size_t i = 0;
    for (; i + 1 < s.size(); i += 2) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < s.size()) {
            char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    if (i < s.size()) append_utf8(out, kReplacement);
    return out;
}

// "windows-949-2000" is the Windows table; ICU's "cp949" alias names an IBM
// table that decodes some of the extended syllables wrongly.
std::string decode_cp949(std::string_view s) {
    static UConverter* converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* c = ucnv_open("windows-949-2000", &status);
        return U_SUCCESS(status) ? c : nullptr;
    }();
    if (!converter) return utf8_lossy(s);
    UErrorCode status = U_ZERO_ERROR;
    std::vector<UChar> units(s.size() + 1);
    int32_t n = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), s.data(),
                              static_cast<int32_t>(s.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        units.resize(static_cast<std::size_t>(n) + 1);
        n = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), s.data(),
                          static_cast<int32_t>(s.size()), &status);
    }
    if (U_FAILURE(status)) return utf8_lossy(s);
    std::string out(static_cast<std::size_t>(n) * 3 + 1, '\0');
    int32_t len = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, units.data(), n, kReplacement, nullptr,
                       &status);
    if (U_FAILURE(status)) return utf8_lossy(s);
    out.resize(static_cast<std::size_t>(len));
    return out;
}

std::string decode_name(std::string_view raw) {
    if (valid_utf8(raw)) return std::string(raw);
    if (raw.starts_with("\xEF\xBB\xBF")) return utf8_lossy(raw.substr(3));
    if (raw.starts_with("\xFF\xFE")) return utf16_lossy(raw.substr(2), false);
    if (raw.starts_with("\xFE\xFF")) return utf16_lossy(raw.substr(2), true);
    return decode_cp949(raw);
}

std::string with_slashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// ---------------------------------------------------------------------------
// ZIP listing and extraction

struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string zip_reason(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
}

// The reader's failures by class; the reason texts are the library's.
zipfmt::ZipError zip_failure(int code, int system_errno, std::uint16_t method) {
    switch (code) {
    case ZIP_ER_WRONGPASSWD: return zipfmt::ZipError::invalid_password();
    case ZIP_ER_NOPASSWD: return zipfmt::ZipError::unsupported_archive("Password required to decrypt file");
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_OPNOTSUPP: return zipfmt::ZipError::unsupported_archive(zip_reason(code));
    case ZIP_ER_COMPNOTSUPP: return zipfmt::ZipError::compression_method_not_supported(method);
    case ZIP_ER_NOENT:
    case ZIP_ER_DELETED: return zipfmt::ZipError::file_not_found();
    case ZIP_ER_MEMORY: return zipfmt::ZipError::from_io(io::Error::kind(io::ErrorKind::OutOfMemory));
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_OPEN:
        if (system_errno != 0) return zipfmt::ZipError::from_io(io::Error::os(system_errno));
        [[fallthrough]];
    default: return zipfmt::ZipError::invalid_archive(zip_reason(code));
    }
}

zipfmt::ZipError zip_failure(zip_error_t* e, std::uint16_t method) {
    const int sys = zip_error_system_type(e) == ZIP_ET_SYS ? zip_error_code_system(e) : 0;
    return zip_failure(zip_error_code_zip(e), sys, method);
}

// An entry's stored bytes, exactly `size` of them: the last read never goes
// to libzip, whose end-of-data CRC check is wrong for AE-2 entries; the
// decoders check the CRC themselves.
class ZipRawReader final : public io::Reader {
public:
    ZipRawReader(zip_file_t* file, std::uint64_t size) : file_(file), remaining_(size) {}

    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        if (remaining_ == 0 || buffer.empty()) return 0;
        const auto want = std::min<std::uint64_t>(buffer.size(), remaining_);
        const zip_int64_t n = zip_fread(file_.get(), buffer.data(), want);
        if (n >= 0) {
            remaining_ = n == 0 ? 0 : remaining_ - static_cast<std::uint64_t>(n);
            return static_cast<std::size_t>(n);
        }
        zip_error_t* e = zip_file_get_error(file_.get());
        const int code = zip_error_code_zip(e);
        if (zip_error_system_type(e) == ZIP_ET_SYS && zip_error_code_system(e) != 0)
            return io::fail(io::Error::os(zip_error_code_system(e)));
        if (code == ZIP_ER_EOF) return io::fail(io::Error::custom(io::ErrorKind::UnexpectedEof, zip_reason(code)));
        return io::fail(io::Error::custom(io::ErrorKind::InvalidData, zip_reason(code)));
    }

private:
    std::unique_ptr<zip_file_t, ZipFileClose> file_;
    std::uint64_t remaining_;
};

// 1, 2, 3 for WinZip AES-128, -192, -256; 0 otherwise.
int aes_strength(zip_uint16_t method) {
    switch (method) {
    case ZIP_EM_AES_128: return 1;
    case ZIP_EM_AES_192: return 2;
    case ZIP_EM_AES_256: return 3;
    default: return 0;
    }
}

Outcome<void> extract_zip_entry(const Request& request, zip_t* archive, zip_uint64_t index, const zip_stat_t& st,
                                bool locked) {
    if (locked && !request.has_password()) return word("password");
    const int strength = locked ? aes_strength(st.encryption_method) : 0;
    // WinZip AES is decrypted here from the stored bytes; libzip decrypts
    // ZipCrypto (whose 12-byte header it consumes) and nothing decompresses.
    zip_file_t* file = strength
                           ? zip_fopen_index(archive, index, ZIP_FL_ENCRYPTED)
                           : zip_fopen_index_encrypted(archive, index, ZIP_FL_COMPRESSED,
                                                       locked ? request.password->c_str() : nullptr);
    if (!file) return failed(zip_failure(zip_get_error(archive), st.comp_method));
    constexpr std::uint64_t kZipCryptoHeader = 12;
    const std::uint64_t stored = st.comp_size - (locked && !strength ? std::min(st.comp_size, kZipCryptoHeader) : 0);
    ZipRawReader raw(file, stored);

    std::unique_ptr<zipfmt::AesReader> aes;
    if (strength) {
        auto opened = zipfmt::AesReader::open(raw, stored, strength, *request.password);
        if (!opened) return failed(opened.error());
        aes = std::move(*opened);
    }
    // AE-2 entries store 0 for the CRC-32 (libzip hides the extra field
    // that names the version); their authentication code stands in for it.
    std::optional<std::uint32_t> crc = st.crc;
    if (strength && st.crc == 0) crc.reset();
    io::Reader& data = aes ? static_cast<io::Reader&>(*aes) : raw;
    auto decoder = zipfmt::open_decoder(st.comp_method, data, crc, st.size);
    if (!decoder) return failed(decoder.error());

    auto out = create_entry_file(request, index);
    if (!out) return failed(out.error());
    if (auto r = copy_exact(**decoder, *out, st.size); !r) return failed(r.error());
    if (auto r = out->close(); !r) return failed(r.error());
    return {};
}

Listing run_zip(const Request& request) {
    auto file = io::File::open_read(request.path);
    if (!file) return failed(file.error());
    // A folder opens fine but cannot be read.
    struct stat info;
    if (::fstat(file->fd(), &info) == 0 && S_ISDIR(info.st_mode)) return failed(io::Error::os(EISDIR));
    // libzip takes over a descriptor of its own.
    const int fd = ::fcntl(file->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return failed(io::Error::last_os());
    int code = 0;
    std::unique_ptr<zip_t, ZipDiscard> archive(zip_fdopen(fd, 0, &code));
    if (!archive) {
        const int sys = errno;
        ::close(fd);
        return failed(zip_failure(code, sys, 0));
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    auto raw_names = zipfmt::read_central_names(*file);
    if (raw_names && raw_names->size() != static_cast<std::size_t>(count)) raw_names.reset();
    std::vector<Item> items;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_RAW, &st) != 0)
            return failed(zip_failure(zip_get_error(archive.get()), 0));
        zip_uint8_t host = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), index, 0, &host, &attributes) != 0)
            return failed(zip_failure(zip_get_error(archive.get()), 0));

        std::string_view raw_name = st.name ? st.name : "";
        if (raw_names) {
            // libzip's name is ours with every NUL byte made a space.
            std::string spaced = (*raw_names)[index];
            std::replace(spaced.begin(), spaced.end(), '\0', ' ');
            if (spaced == raw_name) raw_name = (*raw_names)[index];
        }
        Item item;
        item.name = with_slashes(decode_name(raw_name));
        item.size = st.size;
        item.crc = st.crc;
        item.folder = raw_name.ends_with('/') || raw_name.ends_with('\\');
        item.locked = st.encryption_method != ZIP_EM_NONE;
        // A symbolic link made on a Unix-like host (mode bits 0120000 set).
        item.skip = host != 0 && attributes != 0 && ((attributes >> 16) & 0xA000) == 0xA000;

        if (request.chosen(index) && !item.folder && !item.skip)
            if (auto r = extract_zip_entry(request, archive.get(), index, st, item.locked); !r)
                return failed(r.error());
        items.push_back(std::move(item));
    }
    return items;
}

// ---------------------------------------------------------------------------
// 7z listing and extraction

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

sevenz::Error walk_failure(io::Error e) { return sevenz::Error::io(std::move(e), ""); }

sevenz::Result<void> extract_7z_entry(const Request& request, const std::vector<Item>& items, EntryKeys& keys,
                                      const sevenz::Entry& entry, io::Reader& data) {
    auto found = keys.find(EntryKey{with_slashes(entry.name), entry.is_directory, entry.size});
    if (found == keys.end() || found->second.empty())
        return std::unexpected(walk_failure(io::Error::kind(io::ErrorKind::InvalidData)));
    // Taken from the back: equal keys get their indexes in ascending order.
    const std::size_t index = found->second.back();
    found->second.pop_back();
    if (entry.is_directory) return {};
    if (!request.chosen(index) || items[index].skip) {
        std::vector<std::uint8_t> buffer(kCopyBuffer);
        for (;;) {
            auto n = data.read(buffer);
            if (!n) return std::unexpected(walk_failure(n.error()));
            if (*n == 0) return {};
        }
    }
    auto out = create_entry_file(request, index);
    if (!out) return std::unexpected(walk_failure(out.error()));
    if (auto r = copy_exact(data, *out, entry.size); !r) return std::unexpected(walk_failure(r.error()));
    if (auto r = out->close(); !r) return std::unexpected(walk_failure(r.error()));
    return {};
}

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

// ---------------------------------------------------------------------------
// ALZ listing and extraction

// The reader writes each chosen entry under its listing index, so a stored
// name never becomes a path here; the core checks the names on the listing.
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

// ---------------------------------------------------------------------------
// Password-protected ZIP writing

// Inputs over this size get Zip64 fields, so their entries may pass 4 GiB.
constexpr std::uint64_t kLargeFile = 0xEFFFFFFF;

Outcome<void> pack_file(zipfmt::ZipWriter& writer, const Input& input) {
    if (auto r = writer.start_file(input.name, input.size > kLargeFile); !r) return failed(r.error());
    auto copied = [&]() -> io::Result<void> {
        auto source = io::File::open_read(input.source);
        if (!source) return io::fail(source.error());
        return copy_exact(*source, writer, input.size);
    }();
    if (!copied) {
        writer.abandon_file();
        return failed(copied.error());
    }
    if (auto r = writer.finish_file(); !r) return failed(r.error());
    return {};
}

Listing run_pack(const Request& request) {
    if (!request.has_password()) return word("password");
    const std::vector<Input>& inputs = *request.inputs;
    if (std::none_of(inputs.begin(), inputs.end(), [](const Input& in) { return !in.folder; })) return word("empty");

    auto file = io::File::open(request.path, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (!file) return failed(file.error());
    auto writer = zipfmt::ZipWriter::create(*file, *request.password);
    if (!writer) return failed(writer.error());
    for (const Input& input : inputs) {
        if (input.folder) {
            if (auto r = writer->add_folder(input.name); !r) return failed(r.error());
        } else if (auto r = pack_file(*writer, input); !r) {
            return failed(r.error());
        }
    }
    if (auto r = writer->finish(); !r) return failed(r.error());
    if (auto r = file->sync(); !r) return failed(r.error());
    if (auto r = file->close(); !r) return failed(r.error());
    return std::vector<Item>{};
}

// ---------------------------------------------------------------------------
// RAR listing and extraction (UnRAR library)

// The callback's user data. out is the file of the entry being written;
// budget the bytes still expected for it.
struct RarCallbackState {
    std::vector<std::uint32_t> password_units;  // the password's scalar values, then 0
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

// The scalar values of valid UTF-8 text (request texts always are).
std::vector<std::uint32_t> scalar_values(std::string_view s) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int n = utf8_sequence(s, i);
        if (n < 0) {
            out.push_back(kReplacement);
            i += static_cast<std::size_t>(-n);
            continue;
        }
        std::uint32_t v = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(v);
        i += static_cast<std::size_t>(n);
    }
    return out;
}

Item rar_item(const RARHeaderDataEx& h) {
    Item item;
    constexpr std::size_t kNameUnits = sizeof h.FileNameW / sizeof h.FileNameW[0];
    for (std::size_t i = 0; i < kNameUnits && h.FileNameW[i] != 0; ++i) {
        const auto u = static_cast<std::uint32_t>(h.FileNameW[i]);
        append_utf8(item.name, (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF ? kReplacement : u);
    }
    item.name = with_slashes(std::move(item.name));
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

// One pass over the headers: with "ids" every regular entry is tested and
// the chosen ones are written, else every entry is skipped. volumes tells
// whether the archive is a volume set.
Listing rar_pass(const Request& request, bool extract, bool& volumes) {
    RarCallbackState state;
    if (request.password) state.password_units = scalar_values(*request.password);
    state.password_units.push_back(0);
    state.count = state.password_units.size();

    std::string path = request.path;
    RAROpenArchiveDataEx open;
    std::memset(&open, 0, sizeof open);
    open.ArcName = path.data();
    open.OpenMode = RAR_OM_EXTRACT;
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
        const int done = RARProcessFile(archive.get(), tested ? RAR_TEST : RAR_SKIP, nullptr, nullptr);
        if (!tested && (header->Flags & RHDF_SPLITAFTER)) continuing = name;
        if (state.write_error) return failed(*state.write_error);
        if (done == ERAR_BAD_DATA && item.locked) return word("password");
        if (auto f = rar_error(done)) return failed(*f);
        if (state.out.is_open()) {
            if (auto c = state.out.close(); !c) return failed(c.error());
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
    // the later parts' headers never show; a listing pass sees them.
    auto listed = rar_pass(request, false, volumes);
    if (!listed) return listed;
    if (listed->size() != items->size()) return word("rar");
    for (std::size_t i = 0; i < items->size(); ++i) (*items)[i].crc = (*listed)[i].crc;
    return items;
}

// ---------------------------------------------------------------------------
// EGG listing and extraction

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
    // The reader sees entries only by their listing index, so every entry
    // lands at <output>/<index> and no stored name becomes a path here.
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

// ---------------------------------------------------------------------------
// Dispatch

Listing dispatch(const Request& request) {
    if (request.inputs) return run_pack(request);
    const std::string& format = request.format;
    if (format == "zip") return run_zip(request);
    if (format == "7z") return run_7z(request);
    if (format == "rar") return process_rar(request);
    if (format == "alz") return run_alz(request);
    if (format == "egg") return run_egg(request);
    return word("unsupported");
}

int run_engine() {
    // A closed answer pipe must be a write error, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    const auto text = read_standard_input();
    if (!text) return 2;
    const auto request = read_request(*text);
    if (!request) return 2;
    const Listing listing = dispatch(*request);
    if (!listing) return exit_code_for(listing.error());
    return write_answer(*listing) ? 0 : 2;
}

}  // namespace

int main() {
    try {
        return run_engine();
    } catch (...) {
        // Out of memory, mostly; an orderly status is better than an abort.
        return 2;
    }
}
