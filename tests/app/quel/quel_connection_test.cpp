// One connection against a stand-in hub process: a hub that stops reading,
// or reads too slowly, is cut off by the one deadline of the message rather
// than held on to write by write; a write to a hub that shut its reading side
// raises no signal; every message comes before the end notice; letting go of
// the connection closes the socket. The main thread only ever queues.
#include "model/QuelConnection.hpp"
#include "quel_support.hpp"
#include "test_hub.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace queltest;

class QuelConnectionTest : public WithServedHub {
protected:
    void SetUp() override {
        WithServedHub::SetUp();
        if (stopped()) return;
        QuelFd socket = QuelSocket::attempt(served_->accepted());
        ASSERT_TRUE(socket);
        ASSERT_TRUE(hub_->waitUntil([&] { return hub_->accepts() == 1; }));
        connection_ = std::make_unique<QuelConnection>(
            std::move(socket), [this](QuelConnection& c, std::optional<QuelMessage> m) {
                EXPECT_EQ(&c, connection_.get());
                events_.push_back(m ? std::string(QuelMessage::text(m->kind)) + (m->paths.isEmpty() ? "" : " " + m->paths[0].toStdString())
                                    : "end");
            });
    }

    // Queued behind everything the connection handed over so far: when it
    // comes before "end", the main thread got on before the worker finished.
    void mark() {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [this] { events_.push_back("marker"); }, Qt::QueuedConnection);
    }
    bool ended() {
        return hub_->waitUntil([&] { return !events_.empty() && events_.back() == "end"; });
    }
    static QuelMessage sized(std::size_t badge) {
        QuelMessage m;
        m.badge = QString(qsizetype(badge), QLatin1Char('x'));
        return m;
    }

    std::unique_ptr<QuelConnection> connection_;
    std::vector<std::string> events_;
};

TEST_F(QuelConnectionTest, AHubThatStopsReadingIsCutOff) {
    hub_->command("stop");
    ASSERT_TRUE(hub_->sync());
    connection_->send(sized(3 * 1024 * 1024));
    mark();
    ASSERT_TRUE(ended());
    EXPECT_EQ(events_, (std::vector<std::string>{"marker", "end"}));
}

TEST_F(QuelConnectionTest, OneDeadlineForAMessageHoweverMuchEachWriteGetsThrough) {
    // Reading 32 KiB every 0.2 s lets every single write go on well within
    // the bound; the whole message would take half a minute.
    hub_->command("trickle 32768 200");
    ASSERT_TRUE(hub_->sync());
    const QuelMessage big = sized(QuelLines::limit - 200);
    const std::size_t size = big.encode()->size() + 1;
    ASSERT_LE(size, QuelLines::limit + 1);
    connection_->send(big);
    mark();
    ASSERT_TRUE(ended());
    EXPECT_EQ(events_, (std::vector<std::string>{"marker", "end"}));
    ASSERT_TRUE(hub_->waitUntil([&] { return hub_->closed(1); }));
    EXPECT_LT(hub_->total(1), (long long)size);
}

TEST_F(QuelConnectionTest, AMessageTooLongToSendEndsTheConnectionUnsent) {
    connection_->send(sized(QuelLines::limit));
    ASSERT_TRUE(ended());
    ASSERT_TRUE(hub_->waitUntil([&] { return hub_->closed(1); }));
    EXPECT_EQ(hub_->total(1), 0);
}

TEST_F(QuelConnectionTest, AWriteToAHubThatStoppedReadingRaisesNoSignal) {
    // Writing to a peer that shut its reading side fails with EPIPE, and
    // without MSG_NOSIGNAL the signal would end this test program.
    hub_->command("shutrd");
    ASSERT_TRUE(hub_->sync());
    connection_->send(QuelMessage{});
    EXPECT_TRUE(ended());
}

TEST_F(QuelConnectionTest, TheEndComesAfterTheLastMessage) {
    std::string lines;
    std::vector<std::string> want;
    for (int i = 0; i < 50; ++i) {
        lines += dropOf({"/" + std::to_string(i)}) + "\n";
        want.push_back("drop /" + std::to_string(i));
    }
    want.push_back("end");
    hub_->send(lines);
    hub_->closeClient();
    ASSERT_TRUE(ended());
    EXPECT_EQ(events_, want);
}

TEST_F(QuelConnectionTest, LettingGoClosesTheSocketAndEndsTheNotices) {
    hub_->send(dropOf({"/late"}) + "\n");
    connection_.reset();
    ASSERT_TRUE(hub_->waitUntil([&] { return hub_->closed(1); }));
    ASSERT_TRUE(hub_->sync());
    QCoreApplication::processEvents();
    EXPECT_TRUE(events_.empty());
}

}  // namespace
