// Type-erased materials: edits stay in their box, added boxes get distinct
// ids, cloned handles keep the id, and attaching replaces the component.

#include "velor_app/material/boxed_material.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace velor_app;
using namespace velor_app::material;

struct TestMaterial {
    std::array<float, 4> base_color{1, 1, 1, 1};
    int alpha_mode = 0;
    float perceptual_roughness = 0.5f;
    std::array<float, 6> uv_transform{1, 0, 0, 1, 0, 0};
};

TEST(BoxedMaterial, EditsStayInTheirBoxAndAddsGetDistinctIds) {
    World world;
    std::unique_ptr<CommonOf<TestMaterial>> a = std::make_unique<BoxedMaterialOf<TestMaterial>>(TestMaterial{});
    std::unique_ptr<BoxedMaterial> b_box = a->clone_box();
    auto& b = dynamic_cast<BoxedMaterialOf<TestMaterial>&>(*b_box);
    b.roughness_mut() = 0.9f;
    EXPECT_EQ(dynamic_cast<BoxedMaterialOf<TestMaterial>&>(*a).material().perceptual_roughness, 0.5f);
    EXPECT_EQ(a->type(), velor_utils::type_id<TestMaterial>());
    auto ha = std::move(*a).add_to(world);
    auto hb = std::move(*b_box).add_to(world);
    EXPECT_NE(ha->id(), hb->id());
    EXPECT_EQ(ha->id().type, velor_utils::type_id<TestMaterial>());
    const auto* stored = world.resource<asset::Assets<TestMaterial>>();
    EXPECT_EQ(stored->get(dynamic_cast<BoxedHandleOf<TestMaterial>&>(*hb).handle().id())->perceptual_roughness, 0.9f);
    EXPECT_EQ(ha->clone_box()->id(), ha->id());
}

TEST(BoxedMaterial, InsertToReplacesTheEntitysMaterial) {
    World world;
    auto first = BoxedMaterialOf<TestMaterial>(TestMaterial{}).clone_box();
    auto h1 = std::move(*first).add_to(world);
    auto h2 = std::move(*BoxedMaterialOf<TestMaterial>(TestMaterial{}).clone_box()).add_to(world);
    const Entity mesh = world.spawn();
    Commands commands(world);
    std::move(*h1->clone_box()).insert_to(commands, mesh);
    std::move(*h2->clone_box()).insert_to(commands, mesh);
    commands.apply();
    EXPECT_EQ(world.get<MeshMaterial<TestMaterial>>(mesh)->handle.untyped_id(), h2->id());
}

}  // namespace
