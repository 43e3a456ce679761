// PocletError texts and equality; Job's fraction, cancellation and its
// registered child, also under concurrent use (this file is what the
// thread-sanitized build exists for).
#include "PocletCore/Job.hpp"
#include "PocletCore/PocletError.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

// Checks errors as plain values first and then the state a Job shares between threads. The error
// tests compare whole messages and decide equality by case plus payload, which later lets the Job
// tests recognise a cancellation by comparing the caught error. The child tests start a real sleep
// process, hand it to a Job and read the wait status to learn whether SIGTERM ended it. The
// concurrent tests run the same calls from several threads, using atomics as start and stop
// signals and joining the threads before the final checks.
extern char** environ;

namespace {

// 한글 composed and decomposed (conjoining jamo), spelled out.
const std::string kComposed = "\uD55C\uAE00.txt";
// Six jamo that compose to the two syllables above: U+1112 U+1161 U+11AB make U+D55C, and U+1100
// U+1173 U+11AF make U+AE00. The two strings therefore differ in bytes but are canonically
// equivalent.
const std::string kDecomposed = "\u1112\u1161\u11AB\u1100\u1173\u11AF.txt";

struct Described {
    PocletError error;
    std::string text;
};

TEST(PocletError, DescriptionsAreTheFixedTexts) {
    const std::vector<Described> table = {
        {PocletError::partial(1234, "사진.jpg"),
         "항목 1234개를 푼 뒤 \u2018사진.jpg\u2019을 저장하지 못했습니다. 폴더를 확인하십시오."},
        {PocletError::partial(-1, "a"),
         "항목 -1개를 푼 뒤 \u2018a\u2019을 저장하지 못했습니다. 폴더를 확인하십시오."},
        {PocletError::cannotRead("사진.jpg"),
         "'사진.jpg'을(를) 읽을 수 없습니다. 파일이 있는지, 권한이 있는지 확인하십시오."},
        {PocletError::cannotWrite("암호 ZIP"), "'암호 ZIP'을(를) 저장할 수 없습니다."},
        {PocletError::damaged("a.zip"), "'a.zip'이(가) 손상되었습니다. 다시 받아 보십시오."},
        {PocletError::unsupported("a.7z"), "'a.7z'은(는) 꾸담이 모르는 방식으로 압축되어 있습니다."},
        {PocletError::unsafePath("../x (1).txt"),
         "바깥 폴더에 파일을 쓰려는 압축 파일이라 풀지 않았습니다. (../x (1).txt)"},
        {PocletError::archiveChanged(), "목록을 연 뒤 압축 파일이 바뀌었습니다. 다시 열어 주십시오."},
        {PocletError::cancelled(), "그만두었습니다."},
        {PocletError::noSpace(), "디스크에 남은 공간이 부족합니다."},
        {PocletError::notZip(), "zip 파일이 아니거나 앞부분만 받은 파일입니다."},
        {PocletError::encrypted(), "암호를 입력하십시오."},
        {PocletError::wrongPassword(), "암호가 맞지 않습니다. 다시 입력하십시오."},
        {PocletError::volume(), "분할 파일을 같은 폴더에 모두 모으고 첫 번째 파일을 여십시오."},
        {PocletError::emptyEncrypted(), "암호를 걸려면 파일을 한 개 이상 넣으십시오."},
        {PocletError::moduleMissing(), "압축 모듈을 열지 못했습니다. 꾸담을 다시 설치하십시오."},
        {PocletError::tooMany(), "압축 목록이 너무 커서 읽을 수 없습니다."},
        {PocletError::nothingToPack(), "압축할 파일이 없습니다."},
        {PocletError::nothingInside(), "압축 파일 안에 풀 파일이 없습니다."},
    };
    for (const auto& row : table) {
        EXPECT_EQ(row.error.description(), row.text);
        // Both accessors must give the same text, so a handler that only knows std::exception
        // shows the full message.
        EXPECT_STREQ(row.error.what(), row.text.c_str());
    }
}

TEST(PocletError, QuotesDifferBetweenCases) {
    // The plain apostrophe U+0027 in the four name cases, the curly pair in partial.
    EXPECT_TRUE(PocletError::cannotRead("n").description().starts_with("'n'"));
    std::string partial = PocletError::partial(1, "n").description();
    // The bytes E2 80 98 and E2 80 99 are U+2018 and U+2019 in UTF-8. The name here must not begin
    // with a hex digit: after \x98 a letter such as "a" would be read as part of the escape.
    EXPECT_NE(partial.find("\xE2\x80\x98n\xE2\x80\x99"), std::string::npos);
    EXPECT_EQ(partial.find('\''), std::string::npos);
}

TEST(PocletError, EqualityIsCaseAndPayloadUnderCanonicalEquivalence) {
    EXPECT_EQ(PocletError::cannotRead(kComposed), PocletError::cannotRead(kDecomposed));
    EXPECT_EQ(PocletError::partial(2, kDecomposed), PocletError::partial(2, kComposed));
    EXPECT_NE(PocletError::cannotRead("a"), PocletError::damaged("a"));
    EXPECT_NE(PocletError::cannotRead("a"), PocletError::cannotRead("A"));
    EXPECT_NE(PocletError::partial(1, "a"), PocletError::partial(2, "a"));
    EXPECT_EQ(PocletError::encrypted(), PocletError::encrypted());
    EXPECT_NE(PocletError::encrypted(), PocletError::wrongPassword());
    // Bytes that are not UTF-8 equal only themselves.
    EXPECT_NE(PocletError::cannotRead("a\xFF"), PocletError::cannotRead("a\xFE"));
}

// Catching through the base class by reference keeps the thrown object whole, so what() still
// gives the message with the name in it.
TEST(PocletError, IsThrownAndCaughtAsAnException) {
    try {
        throw PocletError::damaged("x.zip");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "'x.zip'이(가) 손상되었습니다. 다시 받아 보십시오.");
    }
}

// Job ---------------------------------------------------------------------

struct FractionCase {
    std::int64_t total, done;
    double fraction;
};

// A total of zero or less gives 0.0 whatever was done, and progress past the total is capped: 250
// of 100 would be 2.5 but reads 1.0, while 50 of 200 reads 0.25.
TEST(Job, FractionIsDoneOverTotalCappedAtOne) {
    EXPECT_EQ(Job().fraction(), 0.0);
    const FractionCase table[] = {
        {100, 250, 1.0}, {0, 5, 0.0}, {-1, 5, 0.0}, {200, 50, 0.25}, {3, 3, 1.0}, {4, 0, 0.0},
    };
    for (const auto& c : table) {
        // A new Job for each row, because advance adds to what is already done.
        Job job;
        job.setTotal(c.total);
        job.advance(c.done);
        EXPECT_DOUBLE_EQ(job.fraction(), c.fraction) << c.done << "/" << c.total;
    }
}

TEST(Job, CancelSetsTheFlagOnceAndForAll) {
    Job job;
    EXPECT_FALSE(job.isCancelled());
    EXPECT_NO_THROW(job.check());
    job.cancel();
    job.cancel();
    EXPECT_TRUE(job.isCancelled());
    EXPECT_THROW(job.check(), PocletError);
    // Progress still counts, then the caller learns it must stop.
    job.setTotal(10);
    // Caught by hand rather than with EXPECT_THROW, so that the error's value can be compared as
    // well as its type.
    try {
        job.advance(5);
        FAIL() << "advance after cancel must throw";
    } catch (const PocletError& e) {
        EXPECT_EQ(e, PocletError::cancelled());
    }
    // 5 of 10 is 0.5, which shows that advance adds its amount before it throws.
    EXPECT_DOUBLE_EQ(job.fraction(), 0.5);
}

// Returns null when the spawn fails, so callers assert the result first. The sleep of 600 seconds
// far outlasts a test, which means a child that ends early was ended by a signal. Each test must
// see its child terminated, or wait() would block for that time.
std::shared_ptr<platform::ChildProcess> startSleep() {
    pid_t pid;
    char arg0[] = "sleep", arg1[] = "600";
    char* argv[] = {arg0, arg1, nullptr};
    if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0) return nullptr;
    return platform::ChildProcess::adopt(pid);
}

// WTERMSIG has meaning only when WIFSIGNALED holds, so that is tested first; a child that exits
// normally gives false.
bool endedBySigterm(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM; }

TEST(Job, CancelTerminatesTheAttachedChild) {
    auto child = startSleep();
    ASSERT_TRUE(child);
    Job job;
    // False means the job was not cancelled before the registration, so the caller has nothing to
    // end.
    EXPECT_FALSE(job.attach(child));
    EXPECT_TRUE(child->running());
    job.cancel();
    EXPECT_TRUE(endedBySigterm(child->wait()));
    EXPECT_FALSE(child->running());
    // Once reaped, nothing is signalled again and a second wait reports it.
    job.cancel();
    child->terminate();
    EXPECT_EQ(child->wait(), -1);
}

TEST(Job, DetachedChildIsNotSignalled) {
    auto child = startSleep();
    ASSERT_TRUE(child);
    Job job;
    EXPECT_FALSE(job.attach(child));
    job.detach();
    job.cancel();
    EXPECT_TRUE(child->running());
    // The job no longer knows the child, so the test ends it itself before waiting.
    child->terminate();
    EXPECT_TRUE(endedBySigterm(child->wait()));
}

TEST(Job, AttachAfterCancelTellsTheCaller) {
    auto child = startSleep();
    ASSERT_TRUE(child);
    Job job;
    job.cancel();
    EXPECT_TRUE(job.attach(child));
    child->terminate();
    EXPECT_TRUE(endedBySigterm(child->wait()));
}

// The total is set before the reader starts and only this thread advances, so successive readings
// may never fall. The reader records a drop as well as a value outside 0 to 1.
TEST(JobConcurrency, FractionStaysInRangeWhileTheWorkerAdvances) {
    Job job;
    constexpr std::int64_t kSteps = 20000;
    job.setTotal(kSteps);
    std::atomic<bool> stop{false};
    std::atomic<bool> outOfRange{false};
    std::thread reader([&] {
        double previous = 0;
        while (!stop.load()) {
            double f = job.fraction();
            if (f < previous || f < 0.0 || f > 1.0) outOfRange = true;
            previous = f;
        }
    });
    for (std::int64_t i = 0; i < kSteps; ++i) job.advance(1);
    stop = true;
    reader.join();
    EXPECT_FALSE(outOfRange.load());
    EXPECT_DOUBLE_EQ(job.fraction(), 1.0);
}

TEST(JobConcurrency, CancelFromAnotherThreadStopsTheWorker) {
    Job job;
    job.setTotal(1);
    std::atomic<bool> started{false};
    std::thread worker([&] {
        try {
            for (;;) {
                // Advancing by 0 leaves the progress alone and serves only as a cancellation
                // point; the exception it throws is the sole way out of this loop.
                job.advance(0);
                // Set only after one advance has returned, so the cancels below reach a worker
                // that is already in its loop.
                started = true;
            }
        } catch (const PocletError& e) {
            EXPECT_EQ(e, PocletError::cancelled());
        }
    });
    while (!started.load()) std::this_thread::yield();
    std::thread a([&] { job.cancel(); });
    std::thread b([&] { job.cancel(); });
    a.join();
    b.join();
    worker.join();
    EXPECT_TRUE(job.isCancelled());
}

// Whichever comes first, the registration or the cancel, the child is
// terminated: by cancel() when it finds the child, else by the registering
// side, which learns that the job was already cancelled.
TEST(JobConcurrency, ACancelRacingTheRegistrationIsNeverLost) {
    // The order of the two threads varies from run to run, so the race is repeated with a new
    // child and Job each round.
    for (int round = 0; round < 40; ++round) {
        auto child = startSleep();
        ASSERT_TRUE(child);
        Job job;
        // Both threads spin on this flag, so they are let go together and the two calls come close
        // in time.
        std::atomic<bool> go{false};
        std::thread canceller([&] {
            while (!go.load()) {}
            job.cancel();
        });
        std::thread registrar([&] {
            while (!go.load()) {}
            // If attach returns true the cancel came first, and this side must end the child; if
            // false, a later cancel() finds it registered. The running() test skips a child that
            // has already been reaped.
            if (job.attach(child) && child->running()) child->terminate();
        });
        go = true;
        canceller.join();
        registrar.join();
        // Had neither side signalled, wait() would last until the sleep ran out and report a
        // normal exit, which fails here.
        EXPECT_TRUE(endedBySigterm(child->wait())) << "round " << round;
        job.detach();
    }
}

}  // namespace
