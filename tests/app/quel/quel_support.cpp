// The runtime folder is set before any test runs, so QuelSocket::path() (once
// per process) lands in it; ctest runs each test in a process of its own.
#include "quel_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace queltest {

namespace {

class RuntimeFolder : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<testsupport::TempDir>();
        // The XDG rules want the runtime folder open to its owner alone.
        chmod(dir_->path().c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", dir_->path().c_str(), 1);
    }
    void TearDown() override { dir_.reset(); }

private:
    std::unique_ptr<testsupport::TempDir> dir_;
};

// Registered during static initialisation, before main runs the tests; GoogleTest takes ownership
// and deletes it.
[[maybe_unused]] ::testing::Environment* const runtime = ::testing::AddGlobalTestEnvironment(new RuntimeFolder);

}  // namespace

HubCopy::HubCopy(uid_t owner, mode_t mode) {
    namespace fs = std::filesystem;
    const std::string target = dir_ / "quellmark-hub";
    fs::copy_file(hubProgram(), target);
    // path_ is set only after both calls succeed, so an empty path() means the copy lacks the
    // owner or mode asked for.
    if (chown(target.c_str(), owner, owner) != 0 || chmod(target.c_str(), mode) != 0) return;
    path_ = fs::canonical(target).string();
}

NamedHub::NamedHub() {
    namespace fs = std::filesystem;
    if (path_.empty()) {
        problem_ = "the build names no hub";
        return;
    }
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link counts as something already
    // there.
    if (fs::symlink_status(path_, error).type() != fs::file_type::not_found) {
        problem_ = "the build names " + path_ + ", which is there already; the stand-in does not replace it";
        return;
    }
    // For /a/b/c/hub with only /a present this notes /a/b/c, then /a/b; the loop below creates
    // them in reverse, parents first.
    for (fs::path folder = fs::path(path_).parent_path(); !fs::exists(folder, error); folder = folder.parent_path())
        madeFolders_.push_back(folder);
    for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it)
        if (!fs::create_directory(*it, error)) {
            problem_ = "cannot make " + *it + ": " + error.message();
            return;
        }
    // placed_ is set before the owner and mode, so the destructor removes the copy even when those
    // fail.
    placed_ = fs::copy_file(hubProgram(), path_, error);
    if (!placed_ || chown(path_.c_str(), 0, 0) != 0 || chmod(path_.c_str(), 0755) != 0) {
        problem_ = "cannot put the stand-in hub at " + path_;
        return;
    }
    if (fs::canonical(path_, error) != path_)
        problem_ = "the build names " + path_ + ", which the kernel names otherwise";
}

NamedHub::~NamedHub() {
    std::error_code error;
    if (placed_) std::filesystem::remove(path_, error);
    // Innermost first, since remove() takes only empty folders; one that holds something else
    // stays.
    for (const auto& folder : madeFolders_) std::filesystem::remove(folder, error);
}

void FakeItem::setVisible(bool on) {
    visible = on;
    log.push_back(on ? "show" : "hide");
}

bool FakeItem::showMenu(QPoint at) {
    if (!hasMenu) return false;
    log.push_back("menu " + std::to_string(at.x()) + "," + std::to_string(at.y()));
    return true;
}

void Rig::start(const QuelSocket::Hub& hub, bool withDrop) {
    QuelLink::Drop drop;
    // The callbacks hold this Rig's address, so it must stay where it is while the link lives.
    if (withDrop) drop = [this](const QList<QUrl>& urls) { drops.push_back(urls); };
    link = std::make_unique<QuelLink>(
        item, [this] { return status; }, drop, [this] { ++opens; }, hub);
}

std::string message(const std::string& kind, const std::string& extra, bool hide) {
    // Nothing is escaped here: kind and extra must already be valid JSON text.
    return R"({"kind":")" + kind + R"(","hide":)" + (hide ? "true" : "false") +
           R"(,"badge":"","warning":false,"hidden":false,"paths":[])" + extra + "}";
}

std::string dropOf(const std::vector<std::string>& paths) {
    nlohmann::json json = {{"kind", "drop"}, {"hide", false}, {"badge", ""}, {"warning", false}, {"hidden", false}, {"paths", paths}};
    return json.dump();
}

}  // namespace queltest
