/*
 * Checks how the accessors complete short, empty or unset MJCF values, how assets get their names,
 * and how two records merge under each strategy. Records are filled in directly instead of being
 * read from XML, so each expectation depends only on the accessor or merge called.
 */
#include "vazo_vivaru/model/accessors.hpp"

#include <gtest/gtest.h>

#include "vazo_vivaru/model/merge.hpp"

namespace vazo_vivaru::model {
namespace {

using V = std::vector<float>;

TEST(AccessorsTest, OptionContactParametersCompleteFromTheFront) {
    MjcfOption option;
    // An unset list gives no value at all, while the set but empty list below gives the full
    // defaults.
    EXPECT_FALSE(o_friction(option));
    option.o_solref = V{0.05f};
    option.o_solimp = V{0.8f, 0.9f};
    option.o_friction = V{};
    EXPECT_EQ(o_solref(option), (std::array<float, 2>{0.05f, 1}));
    // The two given values take the first two places, and 0.001, 0.5 and 2 complete the rest.
    EXPECT_EQ(o_solimp(option), (std::array<float, 5>{0.8f, 0.9f, 0.001f, 0.5f, 2}));
    EXPECT_EQ(o_friction(option), (std::array<float, 3>{1, 0.005f, 0.0001f}));
    // The result holds two values, so the third one given is dropped.
    option.o_solref = V{1, 2, 3};
    EXPECT_EQ(o_solref(option), (std::array<float, 2>{1, 2}));
}

TEST(AccessorsTest, GeneralGearAndDynprmKeepLongerListsWhole) {
    General general;
    EXPECT_EQ(general_gear(general), (V{1, 0, 0, 0, 0, 0}));
    general.gear = V{2};
    // The given 2 replaces the leading default 1, and the other five places stay zero.
    EXPECT_EQ(general_gear(general), (V{2, 0, 0, 0, 0, 0}));
    // Unlike the solver lists, gear comes back as a vector, so eight values are all kept and six
    // is only a minimum.
    general.gear = V{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(general_gear(general).size(), 8u);
    general.dynprm = V{0.5f};
    // One value is completed with ten zeros.
    V expected(11, 0.0f);
    expected[0] = 0.5f;
    EXPECT_EQ(general_dynprm(general), expected);
}

TEST(AccessorsTest, SizesHaveThreeValues) {
    Geom geom;
    geom.size = V{2};
    // Missing geom sizes become 0, while missing site sizes below become 0.005.
    EXPECT_EQ(geom_size(geom), (std::array<float, 3>{2, 0, 0}));
    Site site;
    site.size = V{1, 2, 3, 4, 5};  // longer lists are not overrun
    EXPECT_EQ(site_size(site), (std::array<float, 3>{1, 2, 3}));
    site.size = V{0.1f};
    EXPECT_EQ(site_size(site), (std::array<float, 3>{0.1f, 0.005f, 0.005f}));
}

TEST(AccessorsTest, AssetsAreNamedByNameOrFileStem) {
    struct Case {
        const char* file;
        const char* stem;  // nullptr: no stem
    };
    // Only the last extension is cut, so "a.tar.gz" gives "a.tar". A leading dot starts no
    // extension, and a trailing slash is ignored.
    const Case cases[] = {
        {"meshes/arm.obj", "arm"}, {"a.tar.gz", "a.tar"}, {"base", "base"},  {".part", ".part"},
        {"dir/", "dir"},           {"", nullptr},         {"a/..", nullptr}, {"/", nullptr},
    };
    for (const Case& c : cases) {
        Mesh mesh;
        mesh.file = c.file;
        auto stem = mesh_file_stem(mesh);
        if (c.stem == nullptr) {
            // This has to stop the test on failure, because the next line reads the error, which
            // exists only when there is no stem.
            ASSERT_FALSE(stem) << c.file;
            EXPECT_EQ(error::display(stem.error()), std::string("invalid file ") + c.file);
        } else {
            EXPECT_EQ(stem.value_or("?"), c.stem) << c.file;
        }
    }
    HField hfield;
    // With neither name nor file set the height field is named by an empty string, which is a
    // success and not an error. A texture whose file is set to an empty string fails instead, as
    // checked at the end.
    EXPECT_EQ(hfield_name(hfield).value_or("?"), "");
    hfield.file = "terrain/h.png";
    EXPECT_EQ(hfield_name(hfield).value_or("?"), "h");
    hfield.name = "";
    EXPECT_EQ(hfield_name(hfield).value_or("?"), "");  // a set name wins, also when empty
    Texture texture;
    texture.file = "";
    EXPECT_FALSE(texture_name(texture));
}

TEST(AccessorsTest, InlineMeshDataReadsAnyWhiteSpace) {
    Mesh mesh;
    mesh.vertex = "0 0 0\n1 0 0\t0 1 0  0 0 1";
    mesh.face = "+1 2 3";
    // Four vertices of three numbers each, split by newline, tab and double space, give 12 floats.
    EXPECT_EQ(parse_vertex(mesh).value_or(V{}).size(), 12u);
    EXPECT_EQ(parse_face(mesh).value_or(std::vector<uint32_t>{}), (std::vector<uint32_t>{1, 2, 3}));
    // The fallback holds one item, so a failed parse could not pass for the empty list expected
    // here.
    EXPECT_TRUE(parse_normal(mesh).value_or(V{1}).empty());
    // Face indices are unsigned, so the minus sign is refused, and the message names only the
    // offending item.
    mesh.face = "1 -2";
    EXPECT_EQ(error::display(parse_face(mesh).error()), "faild to parse vec from:-2 invalid digit found in string");
}

TEST(MergeTest, StrategiesFollowTheFieldKinds) {
    using velor_utils::merge::MergeStrategy;
    MjcfOption first, second;
    first.timestep = 0.002;
    first.iterations = 50;
    first.info.line = 1;
    second.timestep = 0.001;
    second.info.line = 2;
    // Overwrite replaces only what the second record sets: its timestep wins, while the 50
    // iterations survive because it has none.
    ASSERT_TRUE(merge(first, MjcfOption(second), MergeStrategy::Overwrite));
    EXPECT_EQ(first.timestep, 0.001);
    EXPECT_EQ(first.iterations, 50u);
    EXPECT_EQ(first.info.line, 2u);

    Mesh a, b;
    a.name = "a";
    b.name = "b";
    EXPECT_EQ(merge(a, Mesh(b), MergeStrategy::NoConflict).error(),
              "Conflict found during merge_no_conflict for Option");
    Mesh c, d;
    // The two meshes set different fields, yet the merge still fails on info, which neither of
    // them touched.
    c.scale = std::array<float, 3>{1, 1, 1};
    d.refpos = std::array<float, 3>{0, 0, 1};
    EXPECT_EQ(merge(c, Mesh(d), MergeStrategy::NoConflict).error(),
              "Conflict found during merge_no_conflict for field info");
    EXPECT_TRUE(c.refpos);  // fields before the failing one stay merged

    Custom custom, more;
    custom.numeric.push_back({"a", {}, {}, {}});
    more.numeric.push_back({"b", {}, {}, {}});
    // Lists are joined under KeepExisting too: the new items go behind the present ones instead of
    // being dropped.
    ASSERT_TRUE(merge(custom, Custom(more), MergeStrategy::KeepExisting));
    ASSERT_EQ(custom.numeric.size(), 2u);
    EXPECT_EQ(custom.numeric[1].name, "b");
}

}  // namespace
}  // namespace vazo_vivaru::model
