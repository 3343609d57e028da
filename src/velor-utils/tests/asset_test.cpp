/*
 * Checks how AssetSet keeps a sequence of assets in order and maps their names to indexes, how it
 * copies or takes over its source, and how it is recovered from a type-erased reference. HField
 * returns its name by value and can be copied, while Mesh returns a pointer and can only be moved,
 * so both name forms and both kinds of ownership are exercised. The last test covers the type ids
 * that such a reference reports.
 */
#include "velor_utils/asset.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

#include "velor_utils/any.hpp"
#include "velor_utils/merge.hpp"
#include "velor_utils/type_id.hpp"

namespace velor_utils::asset {
namespace {

struct HField {
    std::optional<std::string> label;
    int rows = 0;
    std::optional<std::string> name() const { return label; }
};

// Heavy sample data that must be moved, never copied, into the set.
struct Mesh {
    std::string label;
    // The unique_ptr deletes Mesh's copy constructor, so a copy made inside AssetSet would not
    // compile.
    std::unique_ptr<std::vector<float>> vertices;
    // An empty label counts as no name, which the null pointer tells the set.
    const std::string* name() const { return label.empty() ? nullptr : &label; }
};

TEST(AssetSet, EmptySequenceGivesEmptySet) {
    const AssetSet<HField> set(std::vector<HField>{});
    EXPECT_TRUE(set.assets.empty());
    EXPECT_TRUE(set.names.empty());
}

TEST(AssetSet, IndexesFollowOrderAndOnlyNamedAssetsAreMapped) {
    const std::vector<HField> fields{{"a", 1}, {"b", 2}, {std::nullopt, 3}, {"c", 4}};
    const AssetSet<HField> set(fields);
    ASSERT_EQ(set.assets.size(), 4u);
    for (size_t i = 0; i < set.assets.size(); ++i) EXPECT_EQ(set.assets[i].rows, static_cast<int>(i) + 1);
    EXPECT_EQ(set.names.size(), 3u);
    EXPECT_EQ(set.names.at("a"), 0u);
    EXPECT_EQ(set.names.at("b"), 1u);
    // The unnamed asset still takes up index 2, so "c" maps to 3.
    EXPECT_EQ(set.names.at("c"), 3u);
    EXPECT_EQ(fields[0].label, "a");  // the caller's sequence is copied, not consumed
}

TEST(AssetSet, DuplicateNameIsFatal) {
    try {
        AssetSet<HField> set(std::vector<HField>{{"a", 1}, {std::nullopt, 2}, {"a", 3}});
        FAIL() << "duplicate accepted";
    } catch (const FatalError& error) {
        EXPECT_STREQ(error.what(), "asset name already exists: a");
    }
}

TEST(AssetSet, ConsumesAnOwnedSequenceOrTableValues) {
    std::vector<Mesh> meshes;
    meshes.push_back({"hull", std::make_unique<std::vector<float>>(9, 1.0f)});
    meshes.push_back({"", std::make_unique<std::vector<float>>(3, 2.0f)});
    // Read before the move: finding the same address afterwards shows that the buffer changed
    // owner and was not copied.
    const float* data = meshes[0].vertices->data();
    const AssetSet<Mesh> from_vector(std::move(meshes));
    EXPECT_EQ(from_vector.assets[0].vertices->data(), data);
    // The second mesh has an empty label, so it is stored but not mapped.
    EXPECT_EQ(from_vector.names.size(), 1u);

    // The loader passes the values of its name-keyed table.
    merge::StringMap<HField> table{{"t1", {"t1", 1}}, {"t2", {"t2", 2}}};
    const AssetSet<HField> from_table(table | std::views::values);
    EXPECT_EQ(from_table.names.at("t2"), 1u);
}

TEST(AsAny, SetConvertsBackToItselfOnlyForItsOwnType) {
    AssetSet<HField> set(std::vector<HField>{{"a", 1}});
    any::AsAny& as_any = set;
    EXPECT_EQ(as_any.type_key(), type_id<AssetSet<HField>>());
    EXPECT_EQ(any::downcast<AssetSet<HField>>(as_any), &set);
    // A type that does not match gives null and no error, so callers must test the result.
    EXPECT_EQ(any::downcast<AssetSet<Mesh>>(as_any), nullptr);

    const any::AsAny& shared = set;
    const AssetSet<HField>* typed = any::downcast<AssetSet<HField>>(shared);
    ASSERT_EQ(typed, &set);
    EXPECT_EQ(typed->assets[0].rows, 1);
}

TEST(TypeId, OnePerTypeIgnoringQualifiers) {
    // Being a static_assert, this also requires type_id to be usable in constant expressions.
    static_assert(type_id<int>() == type_id<const int&>());
    EXPECT_NE(type_id<AssetSet<HField>>(), type_id<AssetSet<Mesh>>());
    EXPECT_NE(type_id<int>(), type_id<unsigned>());
}

}  // namespace
}  // namespace velor_utils::asset
