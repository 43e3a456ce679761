// What the link's tests stand on: a private runtime folder for the whole test
// program (the socket's path is computed once per process), installed copies
// of the stand-in hub owned and moded as a test asks, the status item as the
// application would hand it in, and the link with its three callbacks.
#pragma once

#include "model/QuelLink.hpp"
#include "support/support.hpp"
#include "test_hub.hpp"

#include <gtest/gtest.h>

#include <QList>
#include <QPoint>
#include <QUrl>

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace queltest {

// Root is needed to make an executable owned by root, which is what the peer
// check accepts (CI runs as root).
#define REQUIRE_ROOT() \
    do { \
        if (geteuid() != 0) GTEST_SKIP() << "needs root: the hub it accepts is an executable owned by root"; \
    } while (0)

inline constexpr uid_t nobody = 65534;

// The stand-in hub copied into a folder of its own, with the owner and mode
// asked for; path() is canonical, as the kernel names a running executable.
class HubCopy {
public:
    explicit HubCopy(uid_t owner = 0, mode_t mode = 0755);
    const std::string& path() const { return path_; }

private:
    testsupport::TempDir dir_;
    std::string path_;
};

// The stand-in hub put where the build names the hub's executable (a copy
// owned by root) for the object's lifetime. problem() says why not: the build
// names none, something is there already (a real hub is never replaced), or
// the name is not the one the kernel gives the running program.
class NamedHub {
public:
    NamedHub();
    ~NamedHub();
    NamedHub(const NamedHub&) = delete;
    NamedHub& operator=(const NamedHub&) = delete;
    const std::string& path() const { return path_; }
    const std::string& problem() const { return problem_; }

private:
    std::string path_ = QUEL_BUILD_HUB;
    std::string problem_;
    bool placed_ = false;
    std::vector<std::string> madeFolders_;  // innermost first
};

// The stand-in hub installed (a copy owned by root) and listening on the
// runtime folder's socket, with the settings that make the link accept it.
struct ServedHub {
    HubCopy installed;
    TestHub hub{{.socket = QuelSocket::path(), .program = installed.path()}};
    QuelSocket::Hub accepted() const { return {QuelSocket::path(), installed.path(), QuelSocket::Route::automatic}; }
};

// Tests served by a ServedHub; a derived SetUp() calls this one first and
// stops when it skipped or failed.
class WithServedHub : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_ROOT();
        served_ = std::make_unique<ServedHub>();
        hub_ = &served_->hub;
        ASSERT_TRUE(hub_->ok());
    }
    bool stopped() const { return IsSkipped() || HasFatalFailure(); }

    std::unique_ptr<ServedHub> served_;
    TestHub* hub_ = nullptr;
};

// The status item: visible or not, with or without a menu; records what the
// link did to it.
class FakeItem : public QuelItem {
public:
    bool visible = true;
    bool hasMenu = true;
    std::vector<std::string> log;  // "hide", "show", "menu X,Y"

    bool isVisible() const override { return visible; }
    void setVisible(bool on) override;
    bool showMenu(QPoint at) override;
};

// The link with callbacks that record, on a private session bus.
struct Rig {
    testsupport::SessionBus bus;
    FakeItem item;
    QuelLink::Status status;
    std::vector<QList<QUrl>> drops;
    int opens = 0;
    std::unique_ptr<QuelLink> link;

    void start(const QuelSocket::Hub& hub, bool withDrop = true);
};

// A message line as a hub writes it: the six required keys, then `extra`
// (more members, each with its leading comma).
std::string message(const std::string& kind, const std::string& extra = "", bool hide = false);
std::string dropOf(const std::vector<std::string>& paths);

}  // namespace queltest
