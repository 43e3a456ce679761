// Reading the request: a SAX pass builds the value while refusing nesting
// deeper than 128 levels and noting every object that names a key twice,
// then the decoder takes the object or the array form field by field. Any
// refusal is "no request"; the caller ends with status 2.
#include "request.hpp"

#include "io/io.hpp"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace engine {

namespace {

using Json = nlohmann::json;
constexpr std::size_t kMaxDepth = 128;

// Builds the value while refusing nesting deeper than kMaxDepth, and notes
// every object that names a key twice (only the request's own objects care).
class RequestSax {
public:
    Json& root() { return root_; }
    // Looks the object up by the address of its contents, so it must be asked about values inside
    // root(), not copies. The value has to be an object already, as get_ref throws on another
    // type; both callers test is_object first.
    bool duplicated(const Json& object) const {
        return duplicated_.contains(&object.get_ref<const Json::object_t&>());
    }

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool v) { return add(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return add(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return add(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return add(Json(v)); }
    bool string(Json::string_t& v) { return add(Json(std::move(v))); }
    // JSON text has no binary values, but the parser's handler interface requires this method.
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(Json::string_t& k) {
        auto& object = stack_.back()->get_ref<Json::object_t&>();
        // Has to come before the indexing below, which creates the key if it is absent and would
        // make every key look repeated.
        if (object.contains(k)) duplicated_.insert(&object);
        // The new member starts as null and is filled by the next place(). On a repeated key the
        // slot is the old member, so the later value replaces the earlier one and the object stays
        // marked.
        slot_ = &object[k];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    // Returning false ends the parse with a plain false from sax_parse, so malformed text becomes
    // "no request" rather than an exception.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // An open container is always the last thing added to its parent, so
    // the pointers on the stack stay valid.
    Json* place(Json v) {
        // The stack is empty only for the outermost value, which may itself be a scalar; the
        // decoder refuses that later.
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json& top = *stack_.back();
        if (top.is_array()) {
            auto& array = top.get_ref<Json::array_t&>();
            // Growing the array may move its earlier elements. The marks in duplicated_ survive
            // this because a Json holds its object through a pointer, so the object_t keeps its
            // address when the Json moves.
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
        // The outermost container counts as level one: the 128th nested container finds 127 open
        // and passes, the 129th finds 128 and stops the parse.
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
    // Where the value of the latest key goes. A nested object overwrites it with its own keys,
    // which is harmless because the outer member was placed before the nested one opened.
    Json* slot_ = nullptr;
    std::set<const Json::object_t*> duplicated_;
};

class RequestDecoder {
public:
    // Keeps only a reference, so the RequestSax must outlive the decoder.
    explicit RequestDecoder(const RequestSax& sax) : sax_(sax) {}

    std::optional<Request> request(const Json& v) const {
        Request r;
        if (v.is_array()) {
            const auto& a = v.get_ref<const Json::array_t&>();
            // The array form is positional and needs all six places; an absent optional field is
            // written as null.
            if (a.size() != 6) return std::nullopt;
            if (!text(a[0], r.path) || !text(a[1], r.format) || !optional_text(a[2], r.password) ||
                !optional_text(a[3], r.output) || !ids(a[4], r.ids) || !inputs(a[5], r.inputs))
                return std::nullopt;
            return r;
        }
        if (!v.is_object() || sax_.duplicated(v)) return std::nullopt;
        bool path = false, format = false;
        // Unknown keys are ignored, whatever they hold. Only path and format are required; the
        // other fields stay unset when their key is missing.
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
        // The parser stores an integer without a minus sign as unsigned, so 18446744073709551615
        // passes, while one more arrives as floating point and fails.
        if (v.is_number_unsigned()) {
            out = v.get<std::uint64_t>();
            return true;
        }
        // Reached by -0, which the parser stores as a signed zero; it is taken as 0, while -1
        // fails.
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
            // Repeated ids collapse and order is lost: [3,1,3] gives {1,3}. An empty array gives a
            // set that is present but empty, which process_rar treats as an extraction, whereas
            // null makes it list.
            set.insert(id);
        }
        out = std::move(set);
        return true;
    }
    bool input(const Json& v, Input& in) const {
        if (v.is_array()) {
            const auto& a = v.get_ref<const Json::array_t&>();
            // The chain stops at the first wrong element. The comma expression stores the flag and
            // yields true, so a folder value of false does not count as a failure.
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
        // All four keys are required here; none has a default.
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

}  // namespace

std::optional<std::string> read_standard_input() {
    std::string data;
    std::vector<std::uint8_t> buffer(65536);
    while (true) {
        auto n = io::sys::read(STDIN_FILENO, buffer);
        if (!n) return std::nullopt;
        if (*n == 0) return data;
        // Appends only the bytes this read returned, since a pipe may deliver the request in
        // pieces; NUL bytes are kept.
        data.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
}

std::optional<Request> read_request(const std::string& text) {
    // The parser would skip a byte-order mark; a request never starts with one.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    RequestSax sax;
    // The last two arguments refuse anything but whitespace after the value, and refuse comments.
    // A false from any handler, such as the depth limit, also ends up here.
    if (!Json::sax_parse(text, &sax, Json::input_format_t::json, true, false)) return std::nullopt;
    return RequestDecoder(sax).request(sax.root());
}

}  // namespace engine
