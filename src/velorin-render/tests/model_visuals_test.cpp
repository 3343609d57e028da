// A models/ scene through the user's loader (every compile plug-in), drawn on
// the GPU: these cases need a Vulkan device and fail without one.
#include "velorin_render/model_visuals.hpp"

#include <gtest/gtest.h>

#include <set>

#include "velor_gpu/device.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace velorin_render {
namespace {

TEST(ModelVisuals, FourWorldsOfBoxesAndCapsulesSideBySide) {
    auto model = velorin::loader::load_model(std::string(VELORIN_MODELS_DIR) + "/boxes_capsules.kvr.json");
    ASSERT_TRUE(model);
    auto device = velor_gpu::Device::create();
    ASSERT_TRUE(device) << device.error();
    auto renderer = velor_pbr::Renderer::create(**device);
    ASSERT_TRUE(renderer) << renderer.error();
    auto visuals = ModelVisuals::create(*model, **renderer);
    ASSERT_TRUE(visuals) << visuals.error();
    EXPECT_EQ(visuals->drawn_geometry_count(), 5u);

    constexpr uint32_t kWorlds = 4;
    std::vector<velorin_core::data::InstanceState> worlds;
    for (uint32_t w = 0; w < kWorlds; ++w) {
        worlds.push_back(velorin_hl::data::make_data(*model));
        velorin::simulator::forward_kinematic(*model, worlds.back());
    }
    const auto offsets = visuals->grid_offsets(worlds[0], kWorlds);
    ASSERT_EQ(offsets.size(), kWorlds);
    EXPECT_EQ(std::set<float>({offsets[0][0], offsets[1][0]}).size(), 2u);
    EXPECT_EQ(std::set<float>({offsets[0][1], offsets[2][1]}).size(), 2u);
    const velor_pbr::Frame frame = visuals->frame(worlds, offsets);
    ASSERT_EQ(frame.instances.size(), 5u * kWorlds);
    // The first box of world 2 sits at its scene position, moved by nothing yet: offsets apply when drawn.
    EXPECT_FLOAT_EQ(frame.instances[2 * 5 + 1].transform(2, 3), frame.instances[1].transform(2, 3));
    EXPECT_EQ(frame.lights.size(), 1u);  // the scene has none: one default sun

    velor_pbr::View view = visuals->system_view(frame, kWorlds, 64, 48);
    auto images = (*renderer)->render(frame, std::span(&view, 1));
    ASSERT_TRUE(images) << images.error();
    std::set<std::array<uint8_t, 4>> colours;
    for (uint32_t y = 0; y < 48; ++y) {
        for (uint32_t x = 0; x < 64; ++x) colours.insert(images->front().pixel(x, y));
    }
    EXPECT_GT(colours.size(), 10u);  // ground, lit and shaded sides, shadows
}

}  // namespace
}  // namespace velorin_render
