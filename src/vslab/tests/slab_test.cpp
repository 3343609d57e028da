/*
 * Exercises the slab through its ids, which carry a slot index in the low 32 bits and a generation
 * in the high 32. The tests follow a slot through insert, remove, reuse and clear, and check that
 * an id from an earlier generation no longer finds a value.
 */
#include "vslab/slab.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(Slab, IdsCountUpWithGenerationOne) {
    vslab::Slab<uint64_t, std::string> slab;
    EXPECT_EQ(slab.insert("a"), 0x1'0000'0000u);
    EXPECT_EQ(slab.insert("b"), 0x1'0000'0001u);
    EXPECT_EQ(slab.insert("c"), 0x1'0000'0002u);
    EXPECT_EQ(slab.len(), 3u);
    EXPECT_EQ(*slab.get(0x1'0000'0001u), "b");
}

TEST(Slab, StaleOrForeignIdsFindNothing) {
    vslab::Slab<uint64_t, int> slab;
    slab.insert(7);
    // Slot 0 is occupied at generation 1, so only the generation comparison rejects this key.
    EXPECT_EQ(slab.get(vslab::make_key(0, 2)), nullptr);  // wrong generation
    EXPECT_EQ(slab.get(vslab::make_key(1, 1)), nullptr);  // beyond the slots
    EXPECT_EQ(slab.get(vslab::make_key(5, 1)), nullptr);
}

TEST(Slab, CopiesAreIndependent) {
    using Values = std::vector<int>;
    vslab::Slab<uint64_t, Values> slab;
    const uint64_t id = slab.insert(Values{1});
    // The copy takes the slots with their generations, so the same id works in both. One side is
    // then edited and the other grown, to show that neither change crosses over.
    vslab::Slab<uint64_t, Values> copy = slab;
    EXPECT_EQ(*copy.get(id), Values{1});
    copy.get_mut(id)->push_back(2);
    slab.insert(Values{3});
    EXPECT_EQ(*slab.get(id), Values{1});
    EXPECT_EQ(copy.len(), 1u);
}

TEST(Slab, RemovedSlotIsReusedWithTheNextGeneration) {
    vslab::Slab<uint64_t, int> slab;
    const uint64_t a = slab.insert(1);
    const uint64_t b = slab.insert(2);
    EXPECT_EQ(slab.remove(a), 1);
    EXPECT_FALSE(slab.remove(a).has_value());  // stale: nothing happens
    EXPECT_EQ(slab.get(a), nullptr);
    EXPECT_EQ(slab.len(), 1u);
    // Slot 0 heads the free list after the removal, so it is filled before the storage grows.
    const uint64_t c = slab.insert(3);
    EXPECT_EQ(c, vslab::make_key(0, 2));
    EXPECT_EQ(*slab.get(b), 2);
    int visited = 0;
    slab.for_each([&](uint64_t, int value) { visited += value; });
    // 2 + 3: the removed 1 is not visited.
    EXPECT_EQ(visited, 5);
}

}  // namespace

namespace {

TEST(SlabClear, VacatesEverythingAndReusesSlotsFromZeroWithNewGenerations) {
    vslab::Slab<uint64_t, int> slab;
    const uint64_t a = slab.insert(1);
    const uint64_t b = slab.insert(2);
    const uint64_t c = slab.insert(3);
    // Leaves slot 1 vacant at generation 2 before the clear, which raises only occupied slots.
    slab.remove(b);
    slab.clear();
    EXPECT_EQ(slab.len(), 0u);
    EXPECT_EQ(slab.get(a), nullptr);
    EXPECT_EQ(slab.get(c), nullptr);
    const uint64_t first = slab.insert(10);
    const uint64_t second = slab.insert(20);
    EXPECT_EQ(vslab::key_index(first), 0u);
    EXPECT_EQ(vslab::key_generation(first), 2u);  // raised by the clear
    EXPECT_EQ(vslab::key_index(second), 1u);
    EXPECT_EQ(vslab::key_generation(second), 2u);  // raised by the earlier remove, kept by the clear
    EXPECT_NE(first, a);
    EXPECT_EQ(*slab.get(first), 10);
    // Takes slot 2, the last one on the rebuilt free list.
    slab.insert(30);
    EXPECT_EQ(vslab::key_index(slab.insert(40)), 3u);  // appended after the reused slots
}

}  // namespace
