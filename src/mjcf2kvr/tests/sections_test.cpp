// The viewer settings, free camera, statistic and plug-in declarations.

#include <gtest/gtest.h>

#include "mjcf2kvr/compile.hpp"

namespace {

namespace kvr = korvane_scene_descriptor;

// A failed load is recorded and an empty World returned, so the calling test runs on and may
// report further mismatches; the first failure holds the cause.
kvr::World load(const std::string& text) {
    auto world = mjcf2kvr::load_mjcf_str(text);
    EXPECT_TRUE(world.has_value()) << (world ? "" : common_compiler::error::display(world.error()));
    return world ? std::move(*world) : kvr::World{};
}

// The document is empty, so these values all come from the compiler's own defaults. A change to a
// default has to be made here as well.
TEST(VisualSection, DefaultsWithoutAVisualElement) {
    const kvr::World world = load("<mujoco/>");
    const kvr::visuals::Visual& v = world.visual;
    EXPECT_EQ(v.fog_color, (std::array<float, 4>{0.75f, 0.75f, 0.75f, 1}));
    EXPECT_EQ(v.fog_start, 5000.0f);
    EXPECT_EQ(v.fog_end, 5000.0f);
    EXPECT_EQ(v.z_near, 0.01f);
    EXPECT_EQ(v.z_far, 50.0f);
    EXPECT_EQ(v.dir_shadow_size, 1024u);
    EXPECT_EQ(v.point_shadow_size, 512u);
    EXPECT_EQ(v.env_map_intensity, 1000.0f);
    EXPECT_FALSE(v.haze.has_value());
    EXPECT_FALSE(v.ssao);
    EXPECT_FALSE(v.ssgi.active);
    EXPECT_EQ(v.tonemapping.method, kvr::visuals::ToneMappingMethod::None_);
    EXPECT_EQ(v.ambient_light.brightness, 1000.0f);
    // The first two values are the orthographic flag and the vertical field of view, as the next
    // test shows by setting both.
    EXPECT_EQ(world.free_camera, (kvr::visuals::FreeCamera{false, 45, 90, -45}));
    EXPECT_EQ(world.statistic, kvr::others::SceneStatistic{});
    EXPECT_TRUE(world.extension.plugins.empty());
}

TEST(VisualSection, SettingsAndTheirBounds) {
    const kvr::World world = load(
        "<mujoco><visual><headlight active='0' ambient='1 0 0'/><quality shadowsize='2048'/>"
        "<global fovy='60' orthographic='true'/><ssao active='true'/>"
        "<ssgi active='true' resolutionscale='3' raycount='40' stepcount='0' thickness='-1' rraycount='8'/>"
        "<tonemapping method='aces'/></visual><statistic extent='2' center='1 0 0'/></mujoco>");
    const kvr::visuals::Visual& v = world.visual;
    // The headlight is written as inactive, and its ambient of 1 0 0 doesn't show up in either
    // colour.
    EXPECT_EQ(v.ambient_light.color, (std::array<float, 3>{0.1f, 0.1f, 0.1f}));
    EXPECT_EQ(v.head_light.color, (std::array<float, 3>{0.4f, 0.4f, 0.4f}));
    // shadowsize reaches only the directional shadow map; the point light map keeps its default of
    // 512.
    EXPECT_EQ(v.dir_shadow_size, 2048u);
    EXPECT_EQ(v.point_shadow_size, 512u);
    // Expected off although the text turns it on, in a scene that also turns on ssgi.
    EXPECT_FALSE(v.ssao);
    // Values out of range are pulled to the nearest bound instead of failing the load:
    // resolutionscale 3 becomes 2, raycount 40 becomes 16, stepcount 0 becomes 1 and thickness -1
    // becomes 0.
    EXPECT_EQ(v.ssgi, (kvr::visuals::SsgiSettings{true, 2, 16, 1, 0.0f, 1.0f, 3, 32, 3}));
    EXPECT_EQ(v.tonemapping.method, kvr::visuals::ToneMappingMethod::Aces);
    EXPECT_EQ(world.free_camera, (kvr::visuals::FreeCamera{true, 60, 90, -45}));
    // The single number 2 is spread over all three axes.
    EXPECT_EQ(world.statistic.extent, (std::array<float, 3>{2, 2, 2}));
    EXPECT_EQ(world.statistic.center, (std::array<float, 3>{1, 0, 0}));
}

// A later <visual> (say from an included file) changes only the children it
// writes; probes join.
TEST(VisualSection, RepeatedSectionsFold) {
    const kvr::World world = load(
        "<mujoco><visual><global azimuth='120'/><map znear='0.2'/><ssgi active='true'/>"
        "<probe texture='sky' position='1 2 3'/></visual>"
        "<visual><map znear='0.5'/><quality shadowsize='64'/><probe/></visual></mujoco>");
    const kvr::visuals::Visual& v = world.visual;
    // Written only in the first section, so it must survive the second, as ssgi does. znear is in
    // both, and the later 0.5 wins over 0.2.
    EXPECT_EQ(world.free_camera.azimuth, 120.0f);
    EXPECT_EQ(v.z_near, 0.5f);
    EXPECT_EQ(v.dir_shadow_size, 64u);
    EXPECT_TRUE(v.ssgi.active);
    // Probes are appended in document order. The one without attributes has no texture and sits at
    // the origin.
    EXPECT_EQ(v.probes,
              (std::vector<kvr::visuals::Probe>{{"sky", {1, 2, 3}, {1, 1, 1}}, {std::nullopt, {0, 0, 0}, {1, 1, 1}}}));
}

TEST(VisualSection, SkyboxLayoutCells) {
    using L = kvr::visuals::SkyboxLayout;
    // One cell per character, in reading order: a dot is a cell to ignore, and each of the six
    // letters names a face.
    EXPECT_EQ(mjcf2kvr::compile::convert_skybox_layout("..U..LFRB.D."),
              (std::vector<L>{L::Ignore, L::Ignore, L::Up, L::Ignore, L::Ignore, L::Left, L::Front, L::Right, L::Back,
                              L::Ignore, L::Down, L::Ignore}));
    // Cells are counted by character, not by byte: the two-byte UTF-8 letter gives one Unsupported
    // cell, so five bytes make four cells. Lower case isn't accepted for a face.
    EXPECT_EQ(mjcf2kvr::compile::convert_skybox_layout("r \xC3\xA9U"),
              (std::vector<L>{L::Unsupported, L::Unsupported, L::Unsupported, L::Up}));
}

TEST(ExtensionSection, LaterDeclarationsReplaceEarlierOnes) {
    const kvr::World world = load(
        "<mujoco><extension><plugin plugin='a'><instance name='x'><config key='k' value='1'/>"
        "<config key='k' value='2'/></instance></plugin><plugin plugin='b'><instance name='y'/></plugin></extension>"
        "<extension><plugin plugin='a'><instance name='z'/></plugin></extension></mujoco>");
    using kvr::extension::Plugin;
    // The second declaration of plugin a replaces the first as a whole: instance x is gone and
    // only z remains. Plugin b isn't declared again and stays.
    EXPECT_EQ(world.extension.plugins,
              (std::map<std::string, Plugin>{{"a", Plugin{"a", {{"z", {}}}}}, {"b", Plugin{"b", {{"y", {}}}}}}));
    // Loaded separately because instance x doesn't survive in the world above. Within one instance
    // a repeated key keeps its last value, here 2.
    const kvr::World single = load(
        "<mujoco><extension><plugin plugin='a'><instance name='x'><config key='k' value='1'/>"
        "<config key='k' value='2'/></instance></plugin></extension></mujoco>");
    EXPECT_EQ(single.extension.plugins.at("a").instances.at(0).config,
              (std::map<std::string, std::string>{{"k", "2"}}));
}

}  // namespace
