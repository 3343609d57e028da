/*
 * Checks that object pools hand released objects out again, per type and per thread. A take gives
 * a guard that owns the object until it is released or destroyed, and the object then waits in its
 * type's free list for the next take. The tests follow object addresses, leftover values and free
 * counts to tell a reused object from a new one, for plain, sized, unzeroed and scratch takes.
 * Most use a local ObjectPools; the last two use the calling thread's pools through mem_pool().
 */
#include "velor_utils/mem/object.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <unordered_set>

namespace velor_utils::mem {
namespace {

// resets counts the calls of reset, which tells a recycled object (1 or more) from a fresh one
// (0).
struct Workspace {
    std::vector<int> items;
    int resets = 0;
    void reset() {
        items.clear();
        ++resets;
    }
};

TEST(ObjectPools, ReleasedObjectIsReusedResetWithItsStorage) {
    ObjectPools pools;
    Workspace* first = nullptr;
    const int* storage = nullptr;
    {
        auto guard = pools.take<Workspace>();
        EXPECT_EQ(guard->resets, 0);  // fresh object, default constructed
        guard->items.assign(100, 7);
        first = &*guard;
        storage = guard->items.data();
    }
    auto again = pools.take<Workspace>();
    EXPECT_EQ(&*again, first);
    // One trip through the pool calls reset once. Its clear() drops the items but keeps the
    // vector's buffer, hence the old capacity and address below.
    EXPECT_EQ(again->resets, 1);
    EXPECT_TRUE(again->items.empty());
    EXPECT_GE(again->items.capacity(), 100u);
    EXPECT_EQ(again->items.data(), storage);
}

TEST(ObjectPools, LastReleasedIsTakenFirst) {
    ObjectPools pools;
    auto a = pools.take<std::vector<float>>();
    auto b = pools.take<std::vector<float>>();
    auto* pa = &*a;
    auto* pb = &*b;
    EXPECT_NE(pa, pb);
    a.release();
    b.release();
    EXPECT_EQ(pools.free_count<std::vector<float>>(), 2u);
    auto c = pools.take<std::vector<float>>();
    // b went back after a, so it lies on top of the free list and c gets it.
    EXPECT_EQ(&*c, pb);
}

TEST(ObjectPools, SizedTakeZeroesAndKeepsCapacity) {
    ObjectPools pools;
    {
        auto big = pools.take_sized<float>(100);
        ASSERT_EQ(big->size(), 100u);
        for (float& v : *big) {
            EXPECT_EQ(v, 0.0f);
            // Leaves non-zero values behind, which the smaller take below would show if reused
            // storage were not zeroed.
            v = 3.0f;
        }
    }
    auto small = pools.take_sized<float>(5);
    EXPECT_EQ(small->size(), 5u);
    EXPECT_GE(small->capacity(), 100u);
    for (float v : *small) EXPECT_EQ(v, 0.0f);
    // Puts the used vector back, so that the take of size 0 can draw on one that held elements.
    small.release();
    auto empty = pools.take_sized<float>(0);
    EXPECT_TRUE(empty->empty());
}

TEST(ObjectPools, UnzeroedTakeReusesStorageAsItIs) {
    ObjectPools pools;
    {
        auto fresh = pools.take_unzeroed<float>(4);
        ASSERT_GE(fresh->size(), 4u);
        for (float& v : *fresh) {
            EXPECT_EQ(v, 0.0f);  // never written: value-initialised
            v = 3.0f;
        }
    }
    {
        auto again = pools.take_unzeroed<float>(2);
        ASSERT_GE(again->size(), 4u);
        // The request for 2 did not shrink the vector, and index 3 still holds the last user's
        // 3.0, so a caller must write an element before relying on it.
        EXPECT_EQ((*again)[3], 3.0f);
    }
    auto grown = pools.take_unzeroed<float>(10);
    ASSERT_GE(grown->size(), 10u);
    EXPECT_EQ((*grown)[0], 3.0f);
    // Growing keeps the old elements and value-initialises the added ones, so index 0 is stale
    // while index 9 is zero.
    EXPECT_EQ((*grown)[9], 0.0f);
}

TEST(ObjectPools, ScratchTakeKeepsItsOwnVectorsAndNeverShrinks) {
    ObjectPools pools;
    {
        auto first = pools.take_scratch<float>(8);
        ASSERT_GE(first->size(), 8u);
        std::fill(first->begin(), first->end(), 5.0f);
    }
    // A vector taken zeroed and given back goes to the plain vectors' list, not the scratch one.
    pools.take_sized<float>(2).release();
    {
        auto again = pools.take_scratch<float>(3);
        // The vector of 2 was released last, so if both kinds shared one list it would come out
        // here and fail this size check.
        ASSERT_GE(again->size(), 8u);
        EXPECT_EQ((*again)[7], 5.0f);
    }
    auto grown = pools.take_scratch<float>(20);
    ASSERT_GE(grown->size(), 20u);
    EXPECT_EQ((*grown)[0], 5.0f);
}

TEST(ObjectPools, ListIsCreatedByTheFirstRelease) {
    ObjectPools pools;
    EXPECT_FALSE(pools.has_list<Workspace>());
    auto guard = pools.take<Workspace>();
    // Taking from a type without a list makes a new object and leaves the table of lists as it
    // was.
    EXPECT_FALSE(pools.has_list<Workspace>());
    guard.release();
    EXPECT_TRUE(pools.has_list<Workspace>());
}

// Each N makes a distinct type, and number lets the test see that the object handed back is of
// that type.
template <int N>
struct Numbered {
    int number = N;
    void reset() {}
};

// Many types released in turn, the table of lists growing on the way: each type
// gets back exactly its own object, never another type's.
TEST(ObjectPools, EveryTypeKeepsItsOwnListWhileTheTableGrows) {
    ObjectPools pools;
    // The lambda unpacks 0 to 39, and the comma folds run their bodies in that order both times,
    // so released[i] in the second pass is the address recorded for the same N in the first.
    [&]<int... N>(std::integer_sequence<int, N...>) {
        std::vector<const void*> released;
        (
            [&] {
                auto guard = pools.take<Numbered<N>>();
                released.push_back(&*guard);
            }(),
            ...);
        size_t i = 0;
        (
            [&] {
                EXPECT_EQ(pools.free_count<Numbered<N>>(), 1u);
                auto guard = pools.take<Numbered<N>>();
                EXPECT_EQ(&*guard, released[i++]);
                EXPECT_EQ(guard->number, N);
                EXPECT_EQ(pools.free_count<Numbered<N>>(), 0u);
            }(),
            ...);
    }
    (std::make_integer_sequence<int, 40>{});
}

TEST(ObjectPools, EmptyGuardIsFatal) {
    ObjectPools pools;
    auto guard = pools.take<Workspace>();
    guard.release();
    try {
        (void)guard.get();
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "obj is None");
    }
    // A second release throws as well; it is not ignored.
    EXPECT_THROW(guard.release(), FatalError);
}

// Move-assigning into an empty guard (moved from, released, or the middle of
// std::swap) must not release twice; every object still goes back exactly once.
TEST(ObjectPools, GuardsMoveIntoEmptyGuardsAndSwap) {
    ObjectPools pools;
    {
        auto a = pools.take<Workspace>();
        auto b = pools.take<Workspace>();
        Workspace* held_a = &*a;
        // std::swap moves through a temporary, so both guards are assigned to while they are
        // empty.
        std::swap(a, b);
        EXPECT_EQ(&*b, held_a);

        auto released = pools.take<Workspace>();
        released.release();
        released = std::move(a);  // into a released guard
        auto moved_from = std::move(b);
        b = std::move(moved_from);  // into a moved-from guard
        EXPECT_EQ(&*b, held_a);
    }
    // The object first held by b returns through the guard named released, the one first held by a
    // returns through b, and the third went back by the explicit release. The guards left empty
    // add nothing.
    EXPECT_EQ(pools.free_count<Workspace>(), 3u);
}

TEST(ObjectPools, ThreadsNeverShareObjects) {
    const Workspace* released_here = nullptr;
    {
        auto guard = mem_pool().take<Workspace>();
        released_here = &*guard;
    }
    const Workspace* taken_there = nullptr;
    std::thread([&] {
        auto guard = mem_pool().take<Workspace>();
        taken_there = &*guard;
        // An object recycled from the outer thread would show 1 here.
        EXPECT_EQ(guard->resets, 0);
    }).join();
    // The first object stays alive in this thread's list all along, so an object made by the other
    // thread cannot have the same address.
    EXPECT_NE(released_here, taken_there);
    auto guard = mem_pool().take<Workspace>();
    EXPECT_EQ(&*guard, released_here);
}

// A thread-local destroyed after the thread's pools (built before them) must get
// a fatal error from mem_pool(), not the pools' dead storage.
TEST(ObjectPools, ThreadPoolsAreFatalOnceDestroyed) {
    struct LateUser {
        std::string* caught = nullptr;
        ~LateUser() {
            try {
                (void)mem_pool().take<Workspace>();
            } catch (const FatalError& e) {
                *caught = e.what();
            }
        }
    };
    std::string caught;
    // caught belongs to the outer thread and outlives this one; join waits for the thread-local
    // destructors too, so the message is written before it is compared.
    std::thread([&] {
        // Must be built before the first mem_pool() call in this thread: thread-locals are
        // destroyed in reverse order, so its destructor then runs after the pools are gone.
        thread_local LateUser late_user;
        late_user.caught = &caught;
        auto guard = mem_pool().take<Workspace>();
    }).join();
    EXPECT_EQ(caught, "object pools accessed after the thread's storage was destroyed");
}

}  // namespace
}  // namespace velor_utils::mem
