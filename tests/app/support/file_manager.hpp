// The file manager as the application's tests see it: fake_file_manager made
// activatable on a private bus (the bus starts it on the first call, as it
// starts Nautilus), and what it was asked to select, call by call.
#pragma once

#include "support/desktop.hpp"

#include <QStringList>
#include <vector>

namespace apptest {

class FakeFileManager {
public:
    explicit FakeFileManager(const testsupport::SessionBus& bus);

    // Every ShowItems call since the last clear(), each its URIs in order.
    std::vector<QStringList> calls() const;
    // Waits (running the event loop) until at least `count` calls arrived.
    bool waitForCalls(std::size_t count, int ms = 30000) const;
    void clear() const;

private:
    testsupport::TempDir dir_;
    std::string record_;
};

}  // namespace apptest
