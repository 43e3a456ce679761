// The bus questions go through gdbus in a child process: the test process
// then holds no connection of its own to a bus that ends with the test, and
// every answer is parsed from gdbus's text form of the reply.
#include "finder_support.hpp"

#include <csignal>
#include <filesystem>
#include <sstream>

using namespace testsupport;

namespace findertest {

namespace {

// Spliced in after the fixed gdbus options, so these calls go to the bus daemon itself rather than
// to a service on it.
const char* const kBus[] = {"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus"};

// gdbus's answer parsed as a value of `type`; nothing when the call failed.
GVariant* gdbusCall(const std::vector<std::string>& target, const std::string& method,
                    const std::vector<std::string>& args, const char* type) {
    // The timeout is in seconds and bounds how long a test can block on a service that never
    // replies.
    std::vector<std::string> argv = {"gdbus", "call", "--session", "--timeout", "20"};
    argv.insert(argv.end(), target.begin(), target.end());
    argv.push_back("--method");
    argv.push_back(method);
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult result = run(argv);
    if (result.status != 0) return nullptr;
    // The caller owns the returned reference and must unref it. Text that does not parse as `type`
    // also gives null, so callers see one kind of failure.
    return g_variant_parse(G_VARIANT_TYPE(type), result.out.c_str(), nullptr, nullptr, nullptr);
}

std::vector<std::string> busTarget() { return {std::begin(kBus), std::end(kBus)}; }

// The bus reads its service folder again before it answers, rather than on a
// file notice of its own some time later.
void reloadServices() {
    if (GVariant* reply = gdbusCall(busTarget(), "org.freedesktop.DBus.ReloadConfig", {}, "()"))
        g_variant_unref(reply);
}

}  // namespace

// `file_` is declared before `name_` and so is initialised first, while `name` still holds its
// text. With the members swapped, the path would be built from a moved-from string.
StartableService::StartableService(const SessionBus& bus, std::string name, const std::string& exec)
    : file_(bus.services() + "/" + name + ".service"), name_(std::move(name)) {
    bus.addService(name_, exec);
    reloadServices();
}

StartableService::~StartableService() {
    // The file goes and the bus reloads before the process is stopped; in the other order, a call
    // arriving in between could start the service again.
    std::filesystem::remove(file_);
    reloadServices();
    // Whatever the bus started for the name goes too, so the name is free.
    if (GVariant* reply = gdbusCall(busTarget(), "org.freedesktop.DBus.GetConnectionUnixProcessID", {name_}, "(u)")) {
        guint32 pid = 0;
        g_variant_get(reply, "(u)", &pid);
        g_variant_unref(reply);
        // A pid of 0 would make kill signal the test's own process group.
        if (pid > 0) kill(pid_t(pid), SIGTERM);
        // The signal only asks the process to end, so this polls until the bus drops the name,
        // giving up after waitFor's default 10 seconds.
        waitFor([&] { return !nameHasOwner(name_); });
    }
}

// `dir_` is declared before `service_`: its path exists when the command line is built, and on
// destruction the service is stopped before its directory goes.
ServicesRecorder::ServicesRecorder(const SessionBus& bus)
    : service_(bus, "com.qmor.Poclet", std::string(POCLET_SERVICES_RECORDER) + " " + dir_.path()) {}

ServicesRecorder::~ServicesRecorder() = default;

void ServicesRecorder::setReply(const std::string& text) const { write_file(dir_ / "reply", text); }

std::vector<RecordedCall> ServicesRecorder::calls() const {
    std::vector<RecordedCall> calls;
    if (!exists(dir_ / "calls")) return calls;
    std::istringstream lines(read_file(dir_ / "calls"));
    for (std::string line; std::getline(lines, line);) {
        RecordedCall call;
        std::istringstream fields(line);
        std::getline(fields, call.title, '\t');
        for (std::string uri; std::getline(fields, uri, '\t');) call.uris.push_back(uri);
        calls.push_back(call);
    }
    return calls;
}

void PrintTo(const RecordedCall& call, std::ostream* out) {
    *out << "\"" << call.title << "\" on {";
    for (const auto& uri : call.uris) *out << " " << uri;
    *out << " }";
}

// A failed query also answers false, so false alone does not prove that the name is free.
bool nameHasOwner(const std::string& name) {
    GVariant* reply = gdbusCall(busTarget(), "org.freedesktop.DBus.NameHasOwner", {name}, "(b)");
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// An empty list means the call succeeded with nothing selected; nullopt means it failed.
std::optional<std::vector<std::string>> lastSelection() {
    GVariant* reply = gdbusCall({"--dest", "com.qmor.Poclet.Finder", "--object-path", "/com/qmor/Poclet/Finder"},
                                "com.qmor.Poclet.Finder.LastSelection", {}, "(as)");
    if (!reply) return std::nullopt;
    std::vector<std::string> uris = uriList(reply);
    g_variant_unref(reply);
    return uris;
}

std::optional<std::string> serviceAnswer(const std::string& method, const std::vector<std::string>& uris) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string& uri : uris) g_variant_builder_add(&list, "s", uri.c_str());
    GVariant* argument = g_variant_ref_sink(g_variant_builder_end(&list));
    // Printed with type annotations, so that an empty list becomes "@as []" and keeps its element
    // type.
    gchar* text = g_variant_print(argument, TRUE);
    g_variant_unref(argument);
    GVariant* reply = gdbusCall({"--dest", "com.qmor.Poclet", "--object-path", "/com/qmor/Poclet"},
                                "com.qmor.Poclet.Services." + method, {text}, "(s)");
    g_free(text);
    if (!reply) return std::nullopt;
    const gchar* answer = nullptr;
    // "&s" borrows the string from `reply`, so it is copied before the unref.
    g_variant_get(reply, "(&s)", &answer);
    std::string out = answer;
    g_variant_unref(reply);
    return out;
}

// The reply stays the caller's; the borrowed strings are copied into the vector.
std::vector<std::string> uriList(GVariant* reply) {
    std::vector<std::string> uris;
    GVariantIter* iter = nullptr;
    const char* uri = nullptr;
    g_variant_get(reply, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &uri)) uris.push_back(uri);
    g_variant_iter_free(iter);
    return uris;
}

// A path that cannot be converted, such as a relative one, gives an empty string.
std::string fileUri(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

}  // namespace findertest
