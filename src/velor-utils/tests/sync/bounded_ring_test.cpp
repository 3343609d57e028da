#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "velor_utils/fatal.hpp"
#include "velor_utils/sync/bounded_ring.hpp"

namespace velor_utils::sync {
namespace {

// A value whose strings all say who pushed it, each longer than a short
// string's inline buffer, so a torn or freed value shows in any of them.
struct Numbered {
    size_t producer = 0, index = 0;
    std::string tag, text;

    static Numbered make(size_t producer, size_t index) {
        const std::string tag = "producer " + std::to_string(producer) + " value " + std::to_string(index);
        return {producer, index, tag, "text of " + tag + " with some padding"};
    }
    bool whole() const {
        const Numbered expected = make(producer, index);
        return tag == expected.tag && text == expected.text;
    }
};

template <class Ring>
class BoundedRingTest : public testing::Test {};
using Rings = testing::Types<BoundedRing<Numbered, SlotPadding::Packed>, BoundedRing<Numbered, SlotPadding::CacheLine>>;
TYPED_TEST_SUITE(BoundedRingTest, Rings);

TYPED_TEST(BoundedRingTest, AForcedPushOntoAFullRingKeepsTheNewestInOrder) {
    for (const size_t capacity : {size_t{1}, size_t{2}, size_t{5}}) {
        SCOPED_TRACE(capacity);
        TypeParam ring(capacity);
        // Three laps round the slots, then a drain and one more lap.
        const size_t pushed = 3 * capacity + 1;
        for (size_t i = 0; i < pushed; ++i) EXPECT_EQ(ring.force_push(Numbered::make(0, i)), i < capacity ? 0u : 1u);
        EXPECT_EQ(ring.size(), capacity);
        Numbered refused = Numbered::make(0, pushed);
        EXPECT_FALSE(ring.try_push(refused));
        EXPECT_EQ(refused.text, Numbered::make(0, pushed).text);  // left to the caller
        for (size_t i = pushed - capacity; i < pushed; ++i) {
            const std::optional<Numbered> value = ring.pop();
            ASSERT_TRUE(value);
            EXPECT_EQ(value->index, i);
            EXPECT_TRUE(value->whole());
        }
        EXPECT_FALSE(ring.pop());
        EXPECT_EQ(ring.size(), 0u);
        for (size_t i = 0; i < capacity; ++i) {
            Numbered value = Numbered::make(1, i);
            EXPECT_TRUE(ring.try_push(value));
        }
        EXPECT_EQ(ring.pop()->text, Numbered::make(1, 0).text);
        // The rest stay held when the ring goes.
    }
}

TYPED_TEST(BoundedRingTest, AZeroCapacityIsABrokenInvariant) {
    try {
        TypeParam ring(0);
        FAIL() << "a zero capacity was accepted";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "capacity must be non-zero");
    }
}

// Producers force values onto a small ring while consumers pop them: every
// value is popped whole or dropped, none twice, and each consumer sees each
// producer's values in the order they were pushed.
TYPED_TEST(BoundedRingTest, ProducersAndConsumersLoseNothingUncountedAndKeepOrder) {
    constexpr size_t kProducers = 4, kConsumers = 3, kValues = 20'000;
    for (const size_t capacity : {size_t{1}, size_t{7}}) {
        SCOPED_TRACE(capacity);
        TypeParam ring(capacity);
        std::atomic<size_t> producers_left{kProducers};
        std::vector<size_t> dropped(kProducers, 0);
        std::vector<std::vector<Numbered>> popped(kConsumers);
        std::atomic<bool> any_torn{false};

        std::vector<std::thread> threads;
        for (size_t c = 0; c < kConsumers; ++c) {
            threads.emplace_back([&, c] {
                for (;;) {
                    const bool last_round = producers_left.load() == 0;
                    std::optional<Numbered> value = ring.pop();
                    if (!value) {
                        if (last_round) return;
                        std::this_thread::yield();
                        continue;
                    }
                    if (!value->whole()) any_torn = true;
                    popped[c].push_back(std::move(*value));
                }
            });
        }
        for (size_t p = 0; p < kProducers; ++p) {
            threads.emplace_back([&, p] {
                for (size_t i = 0; i < kValues; ++i) dropped[p] += ring.force_push(Numbered::make(p, i));
                --producers_left;
            });
        }
        for (std::thread& thread : threads) thread.join();

        EXPECT_FALSE(any_torn);
        EXPECT_EQ(ring.size(), 0u);
        std::vector<std::vector<bool>> seen(kProducers, std::vector<bool>(kValues, false));
        size_t total_popped = 0;
        for (const std::vector<Numbered>& by_consumer : popped) {
            std::vector<size_t> next(kProducers, 0);  // one past the last index this consumer saw
            for (const Numbered& value : by_consumer) {
                ASSERT_LT(value.producer, kProducers);
                ASSERT_LT(value.index, kValues);
                EXPECT_FALSE(seen[value.producer][value.index]) << "popped twice";
                seen[value.producer][value.index] = true;
                EXPECT_GE(value.index, next[value.producer]) << "out of order";
                next[value.producer] = value.index + 1;
            }
            total_popped += by_consumer.size();
        }
        size_t total_dropped = 0;
        for (size_t d : dropped) total_dropped += d;
        EXPECT_EQ(total_popped + total_dropped, kProducers * kValues);
        EXPECT_GT(total_dropped, 0u);  // the ring did fill
    }
}

// Counts the values alive, so a dropped or left-over value that is never
// destroyed (or one destroyed twice) shows.
struct Counted {
    static inline int alive = 0;
    Counted() { ++alive; }
    Counted(Counted&&) noexcept { ++alive; }
    Counted(const Counted&) = delete;
    ~Counted() { --alive; }
};

TEST(BoundedRing, DestroysDroppedPoppedAndLeftOverValues) {
    {
        BoundedRing<Counted> ring(3);
        for (int i = 0; i < 5; ++i) ring.force_push(Counted());
        EXPECT_EQ(Counted::alive, 3);
        ring.pop();
        EXPECT_EQ(Counted::alive, 2);
    }
    EXPECT_EQ(Counted::alive, 0);
}

long long resident_bytes() {
    long pages_total = 0, pages_resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    if (std::fscanf(statm, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
    std::fclose(statm);
    return (long long)pages_resident * sysconf(_SC_PAGESIZE);
}

// A large ring takes address space when made and memory as its slots fill.
TEST(BoundedRing, ALargeRingTakesMemoryOnlyAsItFills) {
    constexpr size_t kSlots = 1'000'000;
    using Ring = BoundedRing<Numbered>;
    const long long ring_bytes = kSlots * Ring::slot_bytes();
    const long long before = resident_bytes();
    Ring ring(kSlots);
    const long long made = resident_bytes();
    EXPECT_LT(made - before, ring_bytes / 4);
    for (size_t i = 0; i < kSlots; ++i) ring.force_push(Numbered{0, i, {}, {}});
    EXPECT_GE(resident_bytes() - before, ring_bytes * 3 / 4);
    EXPECT_EQ(ring.pop()->index, 0u);
}

}  // namespace
}  // namespace velor_utils::sync
