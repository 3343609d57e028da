// Type-erased materials: edits stay in their box, added boxes get distinct
// ids, cloned handles keep the id, and attaching replaces the component;
// through the world's and the commands' interfaces as scene code uses them.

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

// Scene code names no material type: a box added twice (as a clone) is two
// assets, its edits before adding reach the asset (adding consumes the box),
// and one handle's clones on two entities share the asset.
TEST(BoxedMaterial, TheWorldAndCommandInterfacesAddAndAttachWithoutTheType) {
    World world;
    std::unique_ptr<CommonOf<TestMaterial>> box = std::make_unique<BoxedMaterialOf<TestMaterial>>(TestMaterial{});
    box->color_mut() = {1, 0, 0, 1};
    box->uv_transform_mut()[4] = 0.25f;
    std::unique_ptr<BoxedMaterial> twin = box->clone_box();
    std::unique_ptr<BoxedMaterialHandle> handle = add_boxed_material(world, std::move(box));
    const std::unique_ptr<BoxedMaterialHandle> other = add_boxed_material(world, std::move(twin));
    EXPECT_NE(handle->id(), other->id());
    const auto& stored = *world.resource<asset::Assets<TestMaterial>>();
    const auto& typed = dynamic_cast<BoxedHandleOf<TestMaterial>&>(*handle);
    EXPECT_EQ(stored.get(typed.handle().id())->base_color, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(stored.get(typed.handle().id())->uv_transform[4], 0.25f);

    const Entity a = world.spawn();
    const Entity b = world.spawn();
    Commands commands(world);
    insert_boxed_material_handle(commands, a, handle->clone_box());
    insert_boxed_material_handle(commands, b, std::move(handle));
    EXPECT_EQ(world.get<MeshMaterial<TestMaterial>>(a), nullptr) << "queued";
    commands.apply();
    ASSERT_NE(world.get<MeshMaterial<TestMaterial>>(a), nullptr);
    EXPECT_EQ(world.get<MeshMaterial<TestMaterial>>(a)->handle.untyped_id(),
              world.get<MeshMaterial<TestMaterial>>(b)->handle.untyped_id());
}

}  // namespace
