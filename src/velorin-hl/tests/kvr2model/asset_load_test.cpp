/*
 * Settles when two asset paths count as the same source, and checks that hashing and map lookup
 * follow the same rule. A table of path pairs goes through SourceKeyEqual and SourceKeyHash, then
 * a MeshesBySource map is searched with a differently spelled key.
 */
#include "velorin_hl/kvr2model/asset_load.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velorin_hl::kvr2model {
namespace {

AssetPath file(std::string path, std::optional<std::string> sub = std::nullopt) {
    return {AssetPath::File{std::move(path)}, std::move(sub)};
}
AssetPath memory(std::string name, std::optional<std::string> sub = std::nullopt) {
    return {AssetPath::Memory{std::move(name)}, std::move(sub)};
}

TEST(SourceKeyTest, EqualityAndHashAgree) {
    struct Case {
        AssetPath a, b;
        bool equal;
    };
    const Case cases[] = {
        {file("meshes/a.obj"), file("meshes/a.obj"), true},
        {file("meshes//a.obj"), file("meshes/a.obj"), true},  // one separator or two: the same components
        {file("meshes/a.obj"), file("meshes/b.obj"), false},
        {file("meshes/./a.obj"), file("meshes/a.obj"), false},  // "." is a component of its own
        {file("/abs/a.obj"), file("abs/a.obj"), false},
        {memory("cube"), memory("cube"), true},
        {memory("cube"), memory("ball"), false},
        {file("cube"), memory("cube"), false},  // a file never equals a buffer of the same name
        {file("a.glb", "arm"), file("a.glb", "arm"), true},
        {file("a.glb", "arm"), file("a.glb", "leg"), false},
        {file("a.glb", "arm"), file("a.glb"), false},
        {memory("cube", "x"), memory("cube"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(display(c.a) + " vs " + display(c.b));
        EXPECT_EQ(SourceKeyEqual{}(c.a, c.b), c.equal);
        // The arguments are swapped as well, since a key comparison has to be symmetric.
        EXPECT_EQ(SourceKeyEqual{}(c.b, c.a), c.equal);
        // Hashes are compared for equal keys alone: unequal keys may collide, so a difference
        // cannot be demanded.
        if (c.equal) {
            EXPECT_EQ(SourceKeyHash{}(c.a), SourceKeyHash{}(c.b));
        }
    }
}

TEST(SourceKeyTest, MapFindsASourceUnderAnEqualKey) {
    MeshesBySource by_source;
    InFileMeshMaterial mesh;
    mesh.mesh.name = "body";
    by_source[file("meshes/robot.obj")].push_back(mesh);
    // Indexing by itself creates an empty entry. Its text matches the file key above, so a size of
    // 2 shows that the kind of path is part of the key.
    by_source[memory("meshes/robot.obj")];
    ASSERT_EQ(by_source.size(), 2u);
    // The doubled separator differs from the stored spelling, so this finds the entry only if the
    // map compares path components and not text.
    const auto found = by_source.find(file("meshes//robot.obj"));
    ASSERT_NE(found, by_source.end());
    ASSERT_EQ(found->second.size(), 1u);
    EXPECT_EQ(found->second[0].mesh.name, "body");
    EXPECT_TRUE(by_source.at(memory("meshes/robot.obj")).empty());
}

}  // namespace
}  // namespace velorin_hl::kvr2model
