/*
 * Exercises a container that holds at most one object per type, the typed queries that borrow
 * several of its entries at once, and a small pair type that orders its two indices. Failing calls
 * are wrapped in fatal_text, which hands back the failure message as a string, so a test can pin
 * the exact text and then go on using the same set. The sets are local to their tests, so no state
 * passes from one test to the next.
 */
#include "velorin_core/anyset/any_set.hpp"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fatal_text.hpp"
#include "velorin_core/data/any_data.hpp"
#include "velorin_core/query/query.hpp"
#include "velorin_core/utils/ordered_pair.hpp"

namespace {

using velorin_core::anyset::AnySet;
using velorin_core::data::AnyData;
using velorin_core::data::DataImpl;

// The kTypePath strings matter here: failed lookups and duplicate inserts quote them, so changing
// one breaks the expected messages below.
struct Positions final : DataImpl<Positions> {
    static constexpr std::string_view kTypePath = "velorin_core::data::kinematics::Positions";
    std::vector<float> values;
};
struct Velocities final : DataImpl<Velocities> {
    static constexpr std::string_view kTypePath = "velorin_core::data::kinematics::Velocities";
    float scale = 1.0f;
};
// No test inserts this type, which makes lookups of it fail. The messages show its path, not the
// C++ name Absent.
struct Absent final : DataImpl<Absent> {
    static constexpr std::string_view kTypePath = "velorin_core::model::ModelUid";
};
using velorin_test::fatal_text;

TEST(AnySet, EmptySetLookupsFailAsAbsent) {
    AnySet<AnyData> set;
    EXPECT_FALSE(set.contains<Absent>());
    EXPECT_EQ(set.try_get<Absent>(), nullptr);
    EXPECT_EQ(fatal_text([&] { set.get<Absent>(); }), R"(Data not found: "velorin_core::model::ModelUid")");
    // A query reports a missing type with "Type not found", while get says "Data not found", so
    // the two texts are not interchangeable.
    EXPECT_EQ(fatal_text([&] { velorin_core::query::query<const Absent&>(set); }),
              R"(Type not found: "velorin_core::model::ModelUid")");
    EXPECT_EQ(fatal_text([&] { velorin_core::query::query<Absent&>(set); }),
              R"(Type not found: "velorin_core::model::ModelUid")");
}

TEST(AnySet, InsertGetRemoveReplace) {
    AnySet<AnyData> set;
    // insert returns a reference to the stored object, so the assignment changes the entry inside
    // the set and not the temporary.
    set.insert(Positions{}).values = {1.0f, 2.0f};
    set.insert(Velocities{}).scale = 3.0f;
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(set.get<Positions>().values.size(), 2u);
    EXPECT_EQ(set.try_get_mut<Velocities>()->scale, 3.0f);

    // remove passes ownership to the caller. Removing a type that is no longer there gives null
    // and is not fatal.
    std::unique_ptr<Positions> taken = set.remove<Positions>();
    ASSERT_NE(taken, nullptr);
    EXPECT_FALSE(set.contains<Positions>());
    EXPECT_EQ(set.remove<Positions>(), nullptr);
    EXPECT_EQ(set.get<Velocities>().scale, 3.0f);

    auto replacement = std::make_unique<Velocities>();
    replacement->scale = 5.0f;
    // replace covers both cases: Velocities is present and gets overwritten (3 becomes 5), then
    // Positions is absent and gets added, so the size goes from 1 to 2.
    set.replace(std::move(replacement));
    set.replace(std::move(taken));
    EXPECT_EQ(set.get<Velocities>().scale, 5.0f);
    EXPECT_EQ(set.size(), 2u);
}

TEST(AnySet, DuplicateInsertFailsAndKeepsTheFirstValue) {
    AnySet<AnyData> set;
    set.insert(Velocities{}).scale = 2.0f;
    Velocities second;
    second.scale = 9.0f;
    // A second insert of a type is fatal and does not overwrite: the stored 2 stays and the 9
    // never reaches the set.
    EXPECT_EQ(fatal_text([&] { set.insert(second); }),
              "data already exists velorin_core::data::kinematics::Velocities");
    EXPECT_EQ(set.get<Velocities>().scale, 2.0f);
}

TEST(AnySet, CopyIsDeep) {
    AnySet<AnyData> set;
    set.insert(Positions{}).values = {1.0f};
    AnySet<AnyData> copy = set;
    // The vector would reveal shared storage: after the push the copy has two values and the
    // source must still have one.
    copy.get_mut<Positions>().values.push_back(2.0f);
    EXPECT_EQ(set.get<Positions>().values.size(), 1u);
    EXPECT_EQ(copy.get<Positions>().values.size(), 2u);
    EXPECT_NE(&set.get<Positions>(), &copy.get<Positions>());
}

// Many types force growth and removals exercise the probe-run repair.
template <int N>
struct Numbered final : DataImpl<Numbered<N>> {
    // Every N has the same path, yet 40 of these types fit in one set, so entries are told apart
    // by C++ type and not by path text.
    static constexpr std::string_view kTypePath = "test::Numbered";
    int value = N;
};

template <int... N>
void insert_all(AnySet<AnyData>& set, std::integer_sequence<int, N...>) {
    (set.insert(Numbered<N>{}), ...);
}
template <int... N>
int sum_present(const AnySet<AnyData>& set, std::integer_sequence<int, N...>) {
    // get is fatal on an absent type, so contains guards it and a removed type adds 0 to the sum.
    return ((set.contains<Numbered<N>>() ? set.get<Numbered<N>>().value : 0) + ...);
}

TEST(AnySet, GrowsAndSurvivesRemovals) {
    AnySet<AnyData> set;
    constexpr auto all = std::make_integer_sequence<int, 40>();
    insert_all(set, all);
    EXPECT_EQ(set.size(), 40u);
    // The values 0 to 39 add up to 39 * 40 / 2 = 780.
    EXPECT_EQ(sum_present(set, all), 780);
    set.remove<Numbered<3>>();
    set.remove<Numbered<17>>();
    set.remove<Numbered<39>>();
    // Expected is 721. If a removal made another entry unreachable, the sum would drop by more
    // than the removed values.
    EXPECT_EQ(sum_present(set, all), 780 - 3 - 17 - 39);
    int visited = 0;
    set.for_each([&](const AnyData&) { ++visited; });
    EXPECT_EQ(visited, 37);
}

TEST(Query, SharedAndExclusiveReferToTheSameObject) {
    AnySet<AnyData> set;
    set.insert(Positions{});
    set.insert(Velocities{});
    const Positions& shared = velorin_core::query::query<const Positions&>(set);
    // With several types the query gives a tuple of references, so the bindings name the stored
    // objects themselves and their addresses can be compared.
    auto [exclusive, velocities] = velorin_core::query::query<Positions&, const Velocities&>(set);
    EXPECT_EQ(&shared, &exclusive);
    EXPECT_EQ(&velocities, &set.get<Velocities>());
    const AnySet<AnyData>& shared_set = set;
    auto [p, v] = velorin_core::query::query<const Positions&, const Velocities&>(shared_set);
    EXPECT_EQ(&p, &shared);
    EXPECT_EQ(&v, &velocities);
}

TEST(Query, DuplicateTypeFailsBeforeAnyLookup) {
    AnySet<AnyData> set;  // Positions absent: the duplicate check must come first
    // Constness does not make types distinct: const Positions& and Positions& count as the same
    // type, even with Velocities between them.
    const std::string text =
        fatal_text([&] { velorin_core::query::query<const Positions&, Velocities&, Positions&>(set); });
    EXPECT_THAT(text, testing::HasSubstr("Duplicate type is not allowed in query"));
    // Two different absent types: the first in tuple order is named.
    EXPECT_EQ(fatal_text([&] { velorin_core::query::query<Velocities&, const Positions&>(set); }),
              R"(Type not found: "velorin_core::data::kinematics::Velocities")");
}

TEST(OrderedPair, StoresSmallerFirst) {
    using velorin_core::utils::OrderedPair;
    EXPECT_EQ(OrderedPair::of(7, 3), (OrderedPair{3, 7}));
    EXPECT_EQ(OrderedPair::of(3, 7), (OrderedPair{3, 7}));
    // Equal indices have no smaller one and are fatal.
    EXPECT_EQ(fatal_text([] { OrderedPair::of(4, 4); }), "OrderedPair cannot have the same indices");
}

}  // namespace
