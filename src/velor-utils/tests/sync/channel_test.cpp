/*
 * Runs the channel through blocking, timing out, refusing and disconnecting, then covers the
 * one-value channel, the joinable thread handle and the cell that is set once. Where a send must
 * block, a second thread makes it and a short sleep gives that thread time to get there. That
 * thread is joined before the final state is checked, so a sender that is never woken shows as a
 * hang.
 */
#include "velor_utils/sync/channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "velor_utils/sync/join_handle.hpp"
#include "velor_utils/sync/once_cell.hpp"

namespace velor_utils::sync {
namespace {

using namespace std::chrono_literals;

TEST(Channel, BoundedSendBlocksUntilTheReceiverTakesOne) {
    auto [tx, rx] = channel<int>(2);
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx.send(2));
    std::atomic<bool> third_sent{false};
    // The thread gets its own copy of the sender, and mutable lets it call send on that copy as a
    // non-const object.
    std::thread sender([&, tx = tx]() mutable {
        (void)tx.send(3);
        third_sent = true;
    });
    // A thread slow to start cannot fail the next check, because the flag is still false then too.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(third_sent);
    EXPECT_EQ(*rx.recv(), 1);
    sender.join();
    EXPECT_TRUE(third_sent);
    EXPECT_EQ(*rx.recv(), 2);
    EXPECT_EQ(*rx.recv(), 3);
}

TEST(Channel, ReceiveErrorsAfterTheLastSenderOrOnTimeout) {
    auto [tx, rx] = channel<int>();
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
    EXPECT_EQ(rx.recv_timeout(5ms).error(), RecvError::Timeout);
    ASSERT_TRUE(tx.send(7));
    // Drops the only sender. The queued 7 must still come out before Disconnected is reported.
    tx.reset();
    EXPECT_EQ(*rx.recv(), 7);  // queued values outlive the senders
    EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
    EXPECT_EQ(recv_error_text(RecvError::Timeout), "timed out waiting on channel");
    EXPECT_EQ(recv_error_text(RecvError::Disconnected), "channel is empty and sending half is closed");
    EXPECT_EQ(recv_error_text(RecvError::Empty), "receiving on an empty channel");
}

TEST(Channel, ClosingTheReceiverFailsSendsAndWakesABlockedSender) {
    auto [tx, rx] = channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    // A failed send hands the unsent value back as its error, so the 2 compared here is the value
    // itself.
    std::thread sender([tx = tx]() mutable { EXPECT_EQ(tx.send(2).error(), 2); });
    std::this_thread::sleep_for(20ms);
    rx.close();
    sender.join();
    EXPECT_FALSE(tx.connected());
}

TEST(Channel, TrySendRefusesAFullChannelAndAGoneReceiverWithoutWaiting) {
    auto [tx, rx] = channel<int>(1);
    ASSERT_TRUE(tx.try_send(1));
    EXPECT_EQ(tx.try_send(2).error(), TrySendError::Full);
    EXPECT_EQ(*rx.try_recv(), 1);  // the refused value was not queued
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
    ASSERT_TRUE(tx.try_send(3));
    rx.close();
    EXPECT_EQ(tx.try_send(4).error(), TrySendError::Disconnected);

    auto [open_tx, open_rx] = channel<int>();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(open_tx.try_send(i));  // unbounded: never full
    EXPECT_EQ(*open_rx.recv(), 0);
    // A default-constructed sender belongs to no channel and reports the same error as one whose
    // receiver is gone.
    EXPECT_EQ(Sender<int>().try_send(5).error(), TrySendError::Disconnected);
}

TEST(Oneshot, OneValueOrTheSendersEnd) {
    {
        auto [tx, rx] = oneshot<int>();
        ASSERT_TRUE(std::move(tx).send(5));
        EXPECT_EQ(*rx.recv(), 5);
        EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
    }
    {
        auto [tx, rx] = oneshot<int>();
        { auto dropped = std::move(tx); }
        // The sender was destroyed at the end of the inner block, so the wait must end with
        // Disconnected; running out the full second would give Timeout and fail.
        EXPECT_EQ(rx.recv_timeout(1s).error(), RecvError::Disconnected);
    }
}

TEST(JoinHandle, JoinReraisesTheThreadsFailureOnce) {
    auto handle = JoinHandle::spawn([] { throw std::runtime_error("service failed"); });
    while (!handle.is_finished()) std::this_thread::sleep_for(1ms);
    EXPECT_THROW(
        {
            try {
                handle.join();
            } catch (const std::runtime_error& e) {
                // The message is checked here, then the exception is thrown again so that
                // EXPECT_THROW can see its type.
                EXPECT_STREQ(e.what(), "service failed");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_TRUE(handle.is_finished());
    // The first join already passed the failure on, so a second one returns quietly.
    EXPECT_NO_THROW(handle.join());
}

// The result of set is true when the cell was already filled, the reverse of a success flag.
TEST(OnceCell, KeepsTheFirstValue) {
    OnceCell<int> cell;
    EXPECT_FALSE(cell.get());
    EXPECT_FALSE(cell.set(1));
    EXPECT_TRUE(cell.set(2));
    EXPECT_EQ(cell.get(), 1);
}

}  // namespace
}  // namespace velor_utils::sync
