// One handler for the process, set and called on the main thread only.
#include "platform/MainWindowShow.hpp"

namespace MainWindowShow {

namespace {
std::function<void()>& handler() {
    static std::function<void()> value;
    return value;
}
}  // namespace

void set(std::function<void()> h) { handler() = std::move(h); }

void show() {
    if (auto h = handler()) h();  // a copy, so the handler may replace itself
}

}  // namespace MainWindowShow
