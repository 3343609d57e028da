#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "korvane_editor/log/panel_queue.hpp"
#include "korvane_editor/log/record_ring.hpp"
#include "velor_utils/fatal.hpp"

namespace korvane_editor::log {
namespace {

using velor_log::Level;

// Every string of the record says who pushed it, each longer than a short
// string's inline buffer, so a torn or freed record shows in any of them.
LogRecord numbered(size_t producer, size_t index) {
    const std::string tag = "producer " + std::to_string(producer) + " record " + std::to_string(index);
    LogRecord record = LogRecord::synthetic(Level::Info, "test::ring " + tag, tag);
    record.fields = "producer = " + std::to_string(producer) + " index = " + std::to_string(index) + " tag = \"" + tag + '"';
    record.module_path = "module of " + tag;
    record.line = uint32_t(index);
    return record;
}

TEST(LogRecordRing, AForcedPushOntoAFullRingKeepsTheNewestInOrder) {
    for (const size_t capacity : {size_t{1}, size_t{2}, size_t{5}}) {
        SCOPED_TRACE(capacity);
        LogRecordRing ring(capacity);
        // Three laps round the slots, then a drain and one more lap.
        const size_t pushed = 3 * capacity + 1;
        for (size_t i = 0; i < pushed; ++i) EXPECT_EQ(ring.force_push(numbered(0, i)), i < capacity ? 0u : 1u);
        EXPECT_EQ(ring.size(), capacity);
        LogRecord refused = numbered(0, pushed);
        EXPECT_FALSE(ring.try_push(refused));
        EXPECT_EQ(refused.message, numbered(0, pushed).message);  // left to the caller
        for (size_t i = pushed - capacity; i < pushed; ++i) EXPECT_EQ(ring.pop()->message, numbered(0, i).message);
        EXPECT_FALSE(ring.pop());
        EXPECT_EQ(ring.size(), 0u);
        for (size_t i = 0; i < capacity; ++i) {
            LogRecord record = numbered(1, i);
            EXPECT_TRUE(ring.try_push(record));
        }
        EXPECT_EQ(ring.pop()->fields, numbered(1, 0).fields);
        // The rest stay held when the ring goes.
    }
}

TEST(LogRecordRing, AZeroCapacityIsABrokenInvariant) {
    auto refusal = [](auto make) {
        try {
            make();
        } catch (const velor_utils::FatalError& e) {
            return std::string(e.what());
        }
        return std::string("accepted");
    };
    EXPECT_EQ(refusal([] { LogRecordRing ring(0); }), "capacity must be non-zero");
    EXPECT_EQ(refusal([] { PanelQueue queue(0); }), "capacity must be non-zero");
}

// Producers force records onto a small ring while consumers pop them: every
// record is popped whole or dropped, none twice, and each consumer sees each
// producer's records in the order they were pushed.
TEST(LogRecordRing, ProducersAndConsumersLoseNothingUncountedAndKeepOrder) {
    constexpr size_t kProducers = 4, kConsumers = 3, kRecords = 20'000, kCapacity = 7;
    LogRecordRing ring(kCapacity);
    std::atomic<size_t> producers_left{kProducers};
    std::vector<size_t> dropped(kProducers, 0);
    struct Popped {
        size_t producer, index;
    };
    std::vector<std::vector<Popped>> popped(kConsumers);
    std::atomic<bool> any_torn{false};

    std::vector<std::thread> threads;
    for (size_t c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&, c] {
            for (;;) {
                const bool last_round = producers_left.load() == 0;
                std::optional<LogRecord> record = ring.pop();
                if (!record) {
                    if (last_round) return;
                    std::this_thread::yield();
                    continue;
                }
                const size_t producer = std::stoul(record->fields.substr(11));
                const size_t index = size_t(*record->line);
                const LogRecord expected = numbered(producer, index);
                if (record->target != expected.target || record->message != expected.message ||
                    record->fields != expected.fields || record->module_path != expected.module_path) {
                    any_torn = true;
                }
                popped[c].push_back({producer, index});
            }
        });
    }
    for (size_t p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (size_t i = 0; i < kRecords; ++i) dropped[p] += ring.force_push(numbered(p, i));
            --producers_left;
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_FALSE(any_torn);
    EXPECT_EQ(ring.size(), 0u);
    std::vector<std::vector<bool>> seen(kProducers, std::vector<bool>(kRecords, false));
    size_t total_popped = 0;
    for (const std::vector<Popped>& by_consumer : popped) {
        std::vector<size_t> next(kProducers, 0);  // one past the last index this consumer saw
        for (const Popped& record : by_consumer) {
            ASSERT_LT(record.producer, kProducers);
            ASSERT_LT(record.index, kRecords);
            EXPECT_FALSE(seen[record.producer][record.index]) << "popped twice";
            seen[record.producer][record.index] = true;
            EXPECT_GE(record.index, next[record.producer]) << "out of order";
            next[record.producer] = record.index + 1;
        }
        total_popped += by_consumer.size();
    }
    size_t total_dropped = 0;
    for (size_t d : dropped) total_dropped += d;
    EXPECT_EQ(total_popped + total_dropped, kProducers * kRecords);
    EXPECT_GT(total_dropped, 0u);  // the ring did fill
}

}  // namespace
}  // namespace korvane_editor::log
