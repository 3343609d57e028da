// Per-world geometry shapes drawn: worlds synced with another size or
// primitive of a geometry show it in their captures, the others the model's.
// Needs a Vulkan device (lavapipe on CI).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_folder.hpp"
#include "camera_box_worlds.hpp"
#include "slab_variant.hpp"
#include "mjcf2kvr/compile.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_render/client.hpp"
#include "velorin/compile/compile_kvr.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin_hl/model/view/geometry.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace velor_render {
namespace {

namespace geometry = velorin_hl::model::geometry;

TEST(SyncedShapes, AWorldsOverriddenSizeOrPrimitiveShowsInItsCaptureAndOnlyThere) {
    auto app = test_support::start_headless(320, 240);
    const auto model = test_support::camera_box();
    auto worlds = test_support::launch_worlds(*app, model, 3);

    // The box under the camera in every world; world 1's three times its
    // size, world 2's a sphere of its half extent.
    for (auto& world : worlds) test_support::put_box_under_camera(*model, world);
    const auto viewer = velorin_hl::model::view::SceneTreeViewer::create(*model);
    const auto geom = viewer->get_geom_by_name("box_geom");
    ASSERT_TRUE(geom);
    ASSERT_TRUE(geom->set_size_override(worlds[1], geometry::Size{0.6f, 0.6f, 0.6f}));
    ASSERT_TRUE(geom->set_shape_override(worlds[2], geometry::selection::Primitive{geometry::PrimitiveKind::Sphere},
                                         geometry::Size{0.2f, 0.0f, 0.0f}));
    test_support::sync_at_rest(*app, *model, worlds, true);
    std::vector<capture::CaptureTask> tasks;
    for (uint64_t w = 0; w < 3; ++w) tasks.push_back(app->capture_scene_camera(w, 0));
    ASSERT_TRUE(app->sync(true));
    auto& captures = app->states().required<capture::Captures>();
    std::vector<velor_pbr::RenderedImage> images;
    for (const auto& task : tasks) {
        images.push_back(test_support::take_image(captures, task));
        (void)velor_pbr::write_png(::test_support::test_file("synced_shape_" + std::to_string(images.size() - 1) + ".png"),
                                   images.back());
    }
    using test_support::is_red;
    // The box's top (half 0.2 at 2.6 below the camera) spans about 22 pixels
    // a side of the centre; three times its size, about 79.
    for (const auto& image : images) EXPECT_TRUE(is_red(image.pixel(160, 120)));
    EXPECT_FALSE(is_red(images[0].pixel(160 + 50, 120))) << "world 0: the model's box";
    EXPECT_TRUE(is_red(images[1].pixel(160 + 50, 120))) << "world 1: the larger box";
    EXPECT_FALSE(is_red(images[2].pixel(160 + 50, 120)));
    EXPECT_TRUE(is_red(images[0].pixel(160 + 17, 120 + 17))) << "the box's corner";
    EXPECT_FALSE(is_red(images[2].pixel(160 + 17, 120 + 17))) << "world 2: a sphere has no corner there";
}

// The camera box with a variant set for the box: one slab mesh of half
// extents 0.8, 0.1, 0.1.
std::shared_ptr<const velorin_core::model::Model> box_with_a_slab_variant() {
    namespace kd = korvane_scene_descriptor;
    std::ifstream file(std::filesystem::path(VELORIN_SCENES_DIR) / "camera_box.xml");
    std::stringstream xml;
    xml << file.rdbuf();
    auto world = mjcf2kvr::load_mjcf_str(xml.str());
    if (!world) throw std::runtime_error("camera_box did not load");
    test_support::add_slab_variant_set(*world);
    for (auto& body : world->hierarchy.bodies) {
        for (auto& geom : body.link.geoms) {
            if (geom.name == std::optional<std::string>("box_geom")) geom.mesh_variant_set = "vs";
        }
    }
    auto compiled = velorin::compile::compile_kvr(std::move(*world), "");
    if (!compiled) throw std::runtime_error("camera_box with a slab did not compile");
    return std::make_shared<const velorin_core::model::Model>(std::move(*compiled));
}

TEST(SyncedShapes, AWorldsMeshVariantOfAPrimitiveShowsInItsCapture) {
    auto app = test_support::start_headless(320, 240);
    const auto model = box_with_a_slab_variant();
    auto worlds = test_support::launch_worlds(*app, model, 2);
    for (auto& world : worlds) test_support::put_box_under_camera(*model, world);
    const auto viewer = velorin_hl::model::view::SceneTreeViewer::create(*model);
    const auto geom = viewer->get_geom_by_name("box_geom");
    ASSERT_TRUE(geom);
    ASSERT_TRUE(geom->set_shape_override(worlds[1], geometry::selection::Mesh{0}));
    test_support::sync_at_rest(*app, *model, worlds, true);
    auto in_world0 = app->capture_scene_camera(0, 0);
    auto in_world1 = app->capture_scene_camera(1, 0);
    ASSERT_TRUE(app->sync(true));
    auto& captures = app->states().required<capture::Captures>();
    const auto image0 = test_support::take_image(captures, in_world0);
    const auto image1 = test_support::take_image(captures, in_world1);
    (void)velor_pbr::write_png(::test_support::test_file("synced_variant_1.png"), image1);
    using test_support::is_red;
    // The slab (0.8 along X at about 2.7 below the camera) reaches some 86 pixels along X and 11 along Y.
    EXPECT_TRUE(is_red(image1.pixel(160 + 60, 120)));
    EXPECT_FALSE(is_red(image1.pixel(160, 120 + 17)));
    EXPECT_FALSE(is_red(image0.pixel(160 + 60, 120))) << "world 0: the model's box";
    EXPECT_TRUE(is_red(image0.pixel(160, 120 + 17)));
}

}  // namespace
}  // namespace velor_render
