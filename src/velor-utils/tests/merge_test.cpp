/*
 * Checks how settings values are merged under the three strategies, from optionals, lists and maps
 * up to records merged field by field. Limits and Section list their fields in a table and hand it
 * to merge_record, which visits them in that order, so the order decides what is already merged
 * when an error stops the work. filled_section and other_section supply a pair that overlaps in
 * some fields and not in others. The last tests cover merge_missing and merge_all, which choose
 * the strategy themselves and treat a failure as fatal.
 */
#include "velor_utils/merge.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace velor_utils::merge {
namespace {

using Strategy = MergeStrategy;

// A nested record and a record with one field of every kind, both merged from
// their field tables.
struct Limits {
    std::optional<float> lower;
    std::optional<float> upper;

    static constexpr auto fields() {
        // Each entry ties a member to the name used in error messages. A member left out of this
        // table would not take part in the merge.
        return std::make_tuple(field("lower", &Limits::lower), field("upper", &Limits::upper));
    }
    MergeResult merge(Limits&& incoming, MergeStrategy strategy) {
        return merge_record(*this, std::move(incoming), strategy, fields());
    }
    bool operator==(const Limits&) const = default;
};

struct Section {
    std::optional<float> timestep;
    // A string has no unset state, so an empty one counts as a value of its own, unlike an empty
    // optional.
    std::string info;
    std::vector<int> flags;
    StringMap<int> sizes;
    // Limits has a merge of its own, so this record is merged inside and not replaced as a whole.
    Limits limits;
    std::optional<int> iterations;

    static constexpr auto fields() {
        return std::make_tuple(field("timestep", &Section::timestep), field("info", &Section::info),
                               field("flags", &Section::flags), field("sizes", &Section::sizes),
                               field("limits", &Section::limits), field("iterations", &Section::iterations));
    }
    MergeResult merge(Section&& incoming, MergeStrategy strategy) {
        return merge_record(*this, std::move(incoming), strategy, fields());
    }
};

static_assert(Merge<std::optional<int>>);
static_assert(Merge<std::vector<std::string>>);
static_assert(Merge<StringMap<int>>);
static_assert(Merge<std::unordered_map<std::string, int>>);
static_assert(Merge<Section>);
// Plain values have no merge of their own. As record fields they are kept, replaced or reported as
// a conflict by merge_record.
static_assert(!Merge<int>);
static_assert(!Merge<std::string>);
// Pins the numbers and the one-byte size, so that reordering the enumerators or changing their
// type stops the build.
static_assert(static_cast<int>(Strategy::KeepExisting) == 0 && static_cast<int>(Strategy::Overwrite) == 1 &&
              static_cast<int>(Strategy::NoConflict) == 2 && sizeof(Strategy) == 1);

// expected is the receiver after the merge, in failing cases too: a conflict must leave the old
// value in place.
struct OptionCase {
    std::optional<int> receiver;
    std::optional<int> incoming;
    Strategy strategy;
    std::optional<int> expected;
    bool fails;
};

TEST(MergeOptional, FollowsTheStrategyTable) {
    const OptionCase cases[] = {
        {1, std::nullopt, Strategy::KeepExisting, 1, false},
        {1, std::nullopt, Strategy::Overwrite, 1, false},
        {1, std::nullopt, Strategy::NoConflict, 1, false},
        {std::nullopt, std::nullopt, Strategy::NoConflict, std::nullopt, false},
        {std::nullopt, 2, Strategy::KeepExisting, 2, false},
        {std::nullopt, 2, Strategy::Overwrite, 2, false},
        {std::nullopt, 2, Strategy::NoConflict, 2, false},
        {1, 2, Strategy::KeepExisting, 1, false},
        {1, 2, Strategy::Overwrite, 2, false},
        {1, 2, Strategy::NoConflict, 1, true},
        {3, 3, Strategy::NoConflict, 3, true},  // equal values conflict too
    };
    for (const OptionCase& c : cases) {
        std::optional<int> receiver = c.receiver;
        // c is const, so a copy supplies the rvalue that merge takes, and c.incoming stays intact
        // for the trace.
        const MergeResult result = merge(receiver, std::optional<int>(c.incoming), c.strategy);
        // An unset optional shows as -1 in the trace; no case uses -1 as a value.
        SCOPED_TRACE(testing::Message() << "strategy " << static_cast<int>(c.strategy) << " receiver "
                                        << c.receiver.value_or(-1) << " incoming " << c.incoming.value_or(-1));
        EXPECT_EQ(receiver, c.expected);
        if (c.fails) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), "Conflict found during merge_no_conflict for Option");
        } else {
            EXPECT_TRUE(result.has_value());
        }
    }
}

TEST(MergeOptional, ContainedRecordIsTakenWholeNeverMergedInside) {
    std::optional<Limits> receiver = Limits{1.0f, std::nullopt};
    ASSERT_TRUE(merge(receiver, std::optional<Limits>(Limits{std::nullopt, 2.0f}), Strategy::KeepExisting));
    // Merging inside would have given {1, 2}; the receiver's record stays whole, with its upper
    // still unset.
    EXPECT_EQ(receiver, (Limits{1.0f, std::nullopt}));
    ASSERT_TRUE(merge(receiver, std::optional<Limits>(Limits{std::nullopt, 2.0f}), Strategy::Overwrite));
    // The incoming record replaces the old one completely, so lower is lost although the incoming
    // side never set it.
    EXPECT_EQ(receiver, (Limits{std::nullopt, 2.0f}));
}

TEST(MergeList, AppendsInOrderUnderEveryStrategy) {
    for (Strategy strategy : {Strategy::KeepExisting, Strategy::Overwrite, Strategy::NoConflict}) {
        // unique_ptr elements cannot be copied, so this compiles only if the merge moves them
        // over.
        std::vector<std::unique_ptr<int>> receiver;
        receiver.push_back(std::make_unique<int>(1));
        std::vector<std::unique_ptr<int>> incoming;
        incoming.push_back(std::make_unique<int>(1));
        incoming.push_back(std::make_unique<int>(2));
        ASSERT_TRUE(merge(receiver, std::move(incoming), strategy));
        ASSERT_EQ(receiver.size(), 3u);
        EXPECT_EQ(*receiver[0], 1);
        EXPECT_EQ(*receiver[1], 1);  // equal elements are not detected
        EXPECT_EQ(*receiver[2], 2);
    }
}

// Both map kinds that settings tables use follow the same rules.
template <class Map>
class MergeMap : public testing::Test {};
using MapTypes = testing::Types<StringMap<std::optional<int>>, std::unordered_map<std::string, std::optional<int>>>;
// Gives the two typed runs readable names in the test output in place of bare numbers.
struct MapNames {
    template <class Map>
    static std::string GetName(int) {
        return std::is_same_v<Map, std::unordered_map<std::string, std::optional<int>>> ? "UnorderedMap" : "StringMap";
    }
};
TYPED_TEST_SUITE(MergeMap, MapTypes, MapNames);

TYPED_TEST(MergeMap, MissingKeysAreAddedPresentOnesFollowTheStrategy) {
    using Map = TypeParam;
    // Values are optionals set to nothing on the incoming side, so merging
    // values inside (instead of replacing them whole) would show.
    const Map receiver_before{{"b", 5}};
    const Map incoming_before{{"a", 1}, {"b", std::nullopt}};

    Map keep = receiver_before;
    ASSERT_TRUE(merge(keep, Map(incoming_before), Strategy::KeepExisting));
    // The key "b" exists, so its 5 stays, while the missing "a" is added.
    EXPECT_EQ(keep, (Map{{"b", 5}, {"a", 1}}));

    Map overwrite = receiver_before;
    ASSERT_TRUE(merge(overwrite, Map(incoming_before), Strategy::Overwrite));
    // An unset value still replaces the 5, because the map swaps whole values. Merging the two
    // optionals would have kept 5, as the strategy table above shows.
    EXPECT_EQ(overwrite, (Map{{"b", std::nullopt}, {"a", 1}}));

    Map conflict = receiver_before;
    const MergeResult result = merge(conflict, Map(incoming_before), Strategy::NoConflict);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Conflict key found during merge_no_conflict: b");
    // Only "b" is checked, since an unordered_map may reach "b" before or after "a", so whether
    // "a" was added before the stop is not fixed.
    EXPECT_EQ(conflict.at("b"), 5);

    Map empty;
    ASSERT_TRUE(merge(empty, Map(incoming_before), Strategy::NoConflict));
    // With no keys in common, NoConflict succeeds and the result equals the incoming map.
    EXPECT_EQ(empty, incoming_before);
}

TEST(MergeMap, ConflictStopsTheMergeAndKeepsWhatCameBefore) {
    StringMap<int> receiver{{"b", 5}};
    const MergeResult result = merge(receiver, StringMap<int>{{"a", 1}, {"b", 2}, {"c", 3}}, Strategy::NoConflict);
    ASSERT_FALSE(result.has_value());
    // StringMap reaches "a" first and adds it, then stops at "b"; the old 5 stays and "c" is never
    // added. A failed merge is thus not undone.
    EXPECT_EQ(receiver, (StringMap<int>{{"b", 5}, {"a", 1}}));
}

// Meets other_section with timestep, info and "x" set on both sides, while limits.upper,
// iterations and "y" come from the other side alone and limits.lower from this side alone.
Section filled_section() {
    Section section;
    section.timestep = 0.002f;
    section.info = "first";
    section.flags = {1};
    section.sizes = {{"x", 1}};
    section.limits.lower = -1.0f;
    return section;
}

Section other_section() {
    Section section;
    section.timestep = 0.01f;
    section.info = "second";
    section.flags = {2};
    section.sizes = {{"x", 10}, {"y", 20}};
    section.limits.upper = 1.0f;
    section.iterations = 50;
    return section;
}

TEST(MergeRecord, KeepExistingFillsOnlyWhatIsUnset) {
    Section section = filled_section();
    ASSERT_TRUE(merge(section, other_section(), Strategy::KeepExisting));
    EXPECT_EQ(section.timestep, 0.002f);
    EXPECT_EQ(section.info, "first");
    // Lists have no conflict to settle, so they are joined under this strategy just as under
    // Overwrite.
    EXPECT_EQ(section.flags, (std::vector<int>{1, 2}));
    // "x" is present and keeps 1 against the incoming 10; "y" is missing and comes in as 20.
    EXPECT_EQ(section.sizes, (StringMap<int>{{"x", 1}, {"y", 20}}));
    EXPECT_EQ(section.limits, (Limits{-1.0f, 1.0f}));  // nested record merged field by field
    EXPECT_EQ(section.iterations, 50);
}

TEST(MergeRecord, OverwriteLetsTheIncomingValuesWin) {
    Section section = filled_section();
    ASSERT_TRUE(merge(section, other_section(), Strategy::Overwrite));
    EXPECT_EQ(section.timestep, 0.01f);
    EXPECT_EQ(section.info, "second");
    EXPECT_EQ(section.flags, (std::vector<int>{1, 2}));
    EXPECT_EQ(section.sizes, (StringMap<int>{{"x", 10}, {"y", 20}}));
    // Overwrite keeps lower at -1 because the incoming record leaves it unset; an unset optional
    // does not erase a set one.
    EXPECT_EQ(section.limits, (Limits{-1.0f, 1.0f}));
}

TEST(MergeRecord, NoConflictReportsThePlainFieldByNameAfterMergingTheFieldsBefore) {
    Section section;
    section.info = "same";
    Section incoming;
    incoming.timestep = 0.5f;
    // The same text on both sides still conflicts: for a plain field the values are not compared.
    incoming.info = "same";
    incoming.flags = {7};
    const MergeResult result = merge(section, std::move(incoming), Strategy::NoConflict);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Conflict found during merge_no_conflict for field info");
    EXPECT_EQ(section.timestep, 0.5f);   // merged before the failure, not rolled back
    EXPECT_TRUE(section.flags.empty());  // after the failure, not merged
}

TEST(MergeRecord, FirstErrorWins) {
    Section section = filled_section();
    const MergeResult result = merge(section, other_section(), Strategy::NoConflict);
    ASSERT_FALSE(result.has_value());
    // Both timestep and info would conflict. timestep comes first in fields(), so its error,
    // worded for an optional, is returned and not the one that names info.
    EXPECT_EQ(result.error(), "Conflict found during merge_no_conflict for Option");
}

TEST(MergeMissing, FillsUnsetFieldsFromDefaults) {
    Section element;
    element.limits.upper = 3.0f;
    Section defaults = other_section();
    // Works like KeepExisting, with the element as receiver: what it has set wins over the
    // defaults.
    merge_missing(element, std::move(defaults));
    EXPECT_EQ(element.timestep, 0.01f);
    EXPECT_EQ(element.info, "");  // a plain field keeps the element's own value
    // upper is 3 in the element and 1 in the defaults, so 3 stays; lower is unset on both sides
    // and remains so.
    EXPECT_EQ(element.limits, (Limits{std::nullopt, 3.0f}));
    EXPECT_EQ(element.iterations, 50);
}

TEST(MergeAll, LaterElementsWinFieldByField) {
    std::vector<Section> sections(3);
    sections[0].timestep = 1.0f;
    sections[2].timestep = 3.0f;
    sections[1].iterations = 20;
    sections[0].info = "a";
    sections[2].info = "c";
    const std::optional<Section> folded = merge_all(std::move(sections));
    ASSERT_TRUE(folded.has_value());
    EXPECT_EQ(folded->timestep, 3.0f);
    // Set in the middle element alone; the later element leaves it unset and so does not clear it.
    EXPECT_EQ(folded->iterations, 20);
    // The plain field ends with the last element's value, although the middle element's info is
    // empty.
    EXPECT_EQ(folded->info, "c");
}

// With no element to start from there is no record to return, hence an empty optional and not a
// default Section.
TEST(MergeAll, EmptySequenceGivesNothing) { EXPECT_FALSE(merge_all(std::vector<Section>{}).has_value()); }

TEST(MergeAll, SequenceKeptByTheCallerIsLeftIntact) {
    std::vector<std::vector<int>> lists{{1}, {2}, {3}};
    // lists is passed without std::move, so the fold has to work on copies; the next line would
    // fail if elements were moved out.
    EXPECT_EQ(merge_all(lists), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(lists, (std::vector<std::vector<int>>{{1}, {2}, {3}}));
}

// Has a merge that fails whatever the strategy, which the well-behaved types above cannot do for
// merge_missing and merge_all.
struct Broken {
    MergeResult merge(Broken&&, MergeStrategy) { return error(std::string("broken")); }
};

TEST(MergeConvenience, FailureUnderARecordConventionStrategyIsFatal) {
    Broken receiver;
    EXPECT_THROW(
        {
            try {
                // merge_missing returns no result for the caller to test, so the error can only
                // surface as a FatalError.
                merge_missing(receiver, Broken{});
            } catch (const FatalError& fatal) {
                EXPECT_STREQ(fatal.what(), "unreachable");
                // Rethrown after the message check, because the surrounding EXPECT_THROW must
                // still see the exception.
                throw;
            }
        },
        FatalError);
    // Two elements give the fold one merge to run, and that merge fails.
    EXPECT_THROW(merge_all(std::vector<Broken>(2)), FatalError);
}

}  // namespace
}  // namespace velor_utils::merge
