/*
 * Compiles small scenes built in memory and checks what is refused, with which message, and what a
 * finished model holds. The refusals found before loading go through compile_kvr_with and an asset
 * source that fails the test when read, which pins the order: names come before splat references,
 * and both, like the memory budget, come before any read. The remaining tests use compile_kvr,
 * with a height field from a path or a buffer.
 */
#include "velorin/compile/compile_kvr.hpp"

#include <gtest/gtest.h>

#include <string>

#include "velorin/compile/components.hpp"
#include "velorin_core/model/hfield.hpp"

namespace {

namespace kvr = korvane_scene_descriptor;
using common_compiler::error::display;
using velorin::compile::compile_kvr;
using velorin::compile::compile_kvr_with;

kvr::multibody::body::Body free_body(std::string name) {
    kvr::multibody::body::Body body;
    body.link.name = std::move(name);
    body.free = kvr::multibody::joint::FreeJoint{};
    kvr::multibody::geom::Geometry sphere;
    sphere.shape = kvr::multibody::geom::ShapeType::Sphere;
    sphere.size = {{0.1f, 0.0f, 0.0f}};
    body.link.geoms.push_back(sphere);
    return body;
}

kvr::World one_body() {
    kvr::World world;
    world.hierarchy.bodies.push_back(free_body("ball"));
    return world;
}

// The grid's dimensions stay at their defaults: the test that uses this expects the read to fail,
// so no sample is ever placed.
kvr::assets::HFieldSource file_field(std::string path) {
    kvr::assets::HFieldSource source;
    source.source_type = kvr::assets::hfield_source_type::Path{std::move(path), std::nullopt};
    return source;
}

// An asset source that must never be asked: validation fails first.
class RefusingAssets final : public velorin::loader::LoadAsset {
public:
    velor_utils::Result<velorin::loader::AssetLoadOutput, common_compiler::error::LoadError> load_asset(
        kvr::assets::AssetSpecs) const override {
        // ADD_FAILURE records the failure but does not leave the function, so a value must still
        // be returned; the empty output lets the compile run on to the test's own checks.
        ADD_FAILURE() << "asset bytes read before validation finished";
        return velorin::loader::AssetLoadOutput{};
    }
};

TEST(CompileKvr, ValidationOrderStopsAtTheFirstFaultBeforeAnyRead) {
    kvr::World names_first = one_body();
    names_first.hierarchy.bodies.push_back(free_body("ball"));  // duplicate link name
    kvr::multibody::hierarchy::Hierarchy& h = names_first.hierarchy;
    kvr::gaussian_splat::GaussianSplat splat;
    splat.asset = "missing";
    // The scene now has two faults, a repeated link name and a splat whose asset does not exist;
    // only the first may be reported.
    h.gaussian_splats.push_back(splat);

    kvr::World splat_only = one_body();
    splat_only.hierarchy.gaussian_splats.push_back(splat);

    const RefusingAssets refusing;
    auto names = compile_kvr_with(names_first, refusing);
    ASSERT_FALSE(names);
    // The expected text comes from check_names itself, so rewording that message does not break
    // the test, while reporting the splat first would.
    auto expected_names = names_first.check_names();
    ASSERT_FALSE(expected_names);
    EXPECT_EQ(display(names.error()), expected_names.error());

    // With a single body the names pass, so this compile gets as far as the splat, and its error
    // must name the asset.
    auto splats = compile_kvr_with(splat_only, refusing);
    ASSERT_FALSE(splats);
    EXPECT_NE(display(splats.error()).find("missing"), std::string::npos) << display(splats.error());
}

// The totals of a scene from any source are held against the memory budget
// before an asset is read: 150,000 free spheres ask for about 1,073 MiB.
TEST(CompileKvr, AScenePastTheMemoryBudgetIsRefusedWithItsFigure) {
    kvr::World world;
    world.hierarchy.bodies.assign(150'000, free_body(""));
    auto model = compile_kvr_with(std::move(world), RefusingAssets{});
    ASSERT_FALSE(model);
    // A free joint has 6 degrees of freedom, so 150,000 bodies give the 900,000 in the message.
    EXPECT_EQ(display(model.error()),
              "the scene's 150000 bodies, 150000 geometries and 900000 degrees of freedom would take about 1073 MiB "
              "for the model and one world, more than the 1024 MiB a scene may take");
}

TEST(CompileKvr, AssetFailuresAreNamedAsAssetLoading) {
    kvr::World world = one_body();
    world.assets.hfields.emplace("terrain", file_field("no/such/terrain.hfield"));
    auto model = compile_kvr(std::move(world), "");
    ASSERT_FALSE(model);
    // The prefix names the stage that failed and the rest keeps the reader's own message; both are
    // checked so that neither hides the other.
    EXPECT_TRUE(display(model.error()).starts_with("Asset loading failed: ")) << display(model.error());
    EXPECT_NE(display(model.error()).find("read_to_buf failed"), std::string::npos);
}

TEST(CompileKvr, ComponentsIdsAndSourceFile) {
    kvr::World world = one_body();
    world.visual.z_far = 33.0f;
    kvr::assets::HFieldSource field;
    field.nrow = 2;
    field.ncol = 2;
    // A 2 by 2 grid takes exactly four samples; the last, 3, is also the largest.
    field.source_type = kvr::assets::hfield_source_type::Buffer{{0, 1, 2, 3}, "grid"};
    world.assets.hfields.emplace("grid", field);

    auto first = compile_kvr(world, "");
    auto second = compile_kvr(world, "");
    ASSERT_TRUE(first) << display(first.error());
    ASSERT_TRUE(second);
    // The uid belongs to a compile, not to the content: the same world compiled twice gives two
    // different ones.
    EXPECT_NE(first->uid(), second->uid());
    EXPECT_FALSE(first->contains<velorin::compile::FileInfo>());
    EXPECT_EQ(first->get<velorin::compile::Visuals>().visual.z_far, 33.0f);
    const auto& fields = first->get<velorin_core::model::hfield::HFieldAssets>();
    ASSERT_EQ(fields.assets.size(), 1u);
    // Heights are stored scaled, not as given: the largest sample, 3, becomes 1.
    EXPECT_EQ(fields.assets[0].heights[3], 1.0f);

    world.source_path = "scenes/ball.kvr.json";
    auto sourced = compile_kvr(world, "scenes");
    ASSERT_TRUE(sourced);
    // The path is kept as the world gives it, not made relative to the directory passed beside it.
    EXPECT_EQ(sourced->get<velorin::compile::FileInfo>().path, "scenes/ball.kvr.json");
}

}  // namespace
