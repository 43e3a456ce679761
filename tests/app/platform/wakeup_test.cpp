// The wake-up hand-over the work queue, the preview's listing and the stop
// signals share: rings from worker threads and from a signal handler counted
// exactly, and the watch calling back on the main loop only while a ring
// waits to be taken.
#include "platform/Wakeup.hpp"
#include "support/app_support.hpp"

#include <QSocketNotifier>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <vector>

namespace {

const Wakeup* signalled = nullptr;

extern "C" void ringOnSignal(int) { signalled->ring(); }

}  // namespace

TEST(Wakeup, CountsEveryRingFromAnyThreadAndATakeClearsThem) {
    Wakeup wakeup;
    ASSERT_EQ(wakeup.error(), 0);
    EXPECT_EQ(wakeup.take(), 0u);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) wakeup.ring();
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wakeup.take(), 1000u);
    EXPECT_EQ(wakeup.take(), 0u);
}

TEST(Wakeup, RingsFromASignalHandlerAreCountedToo) {
    Wakeup wakeup;
    signalled = &wakeup;
    struct sigaction action {}, before {};
    action.sa_handler = ringOnSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &before), 0);
    ::raise(SIGUSR1);
    ::raise(SIGUSR1);
    ::sigaction(SIGUSR1, &before, nullptr);
    signalled = nullptr;
    EXPECT_EQ(wakeup.take(), 2u);
}

TEST(Wakeup, TheWatchCallsBackOnTheMainLoopWhileARingWaits) {
    Wakeup wakeup;
    int calls = 0;
    std::uint64_t taken = 0;
    QSocketNotifier* watch = wakeup.watch(nullptr, [&] {
        ++calls;
        taken += wakeup.take();
    });
    EXPECT_FALSE(apptest::waitFor([&] { return calls > 0; }, 200));
    std::thread([&] { wakeup.ring(); }).join();
    ASSERT_TRUE(apptest::waitFor([&] { return calls > 0; }));
    EXPECT_EQ(taken, 1u);
    // Taken, the ring no longer calls back.
    EXPECT_FALSE(apptest::waitFor([&] { return calls > 1; }, 200));
    EXPECT_EQ(calls, 1);
    delete watch;
}
