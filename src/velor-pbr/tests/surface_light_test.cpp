// What a point light's radius and a material's tint, transmission, index of
// refraction and multiplicative blending do to the picture, by its pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "gpu_fixture.hpp"
#include "velor_pbr/outputs/batch_color.hpp"
#include "velor_pbr/primitives.hpp"

namespace velor_pbr::testing {
namespace {

View down_view(float height) {
    View view;
    view.camera = down_from(0.0f, 0.0f, height);
    view.tone_mapping = ToneMapping::None;
    return view;
}

int brightness(const std::array<uint8_t, 4>& pixel) { return int{pixel[0]} + pixel[1] + pixel[2]; }

// Pixels of a row at least half as bright as the row's brightest.
int bright_pixels(const RenderedImage& image, uint32_t y) {
    int peak = 0;
    for (uint32_t x = 0; x < image.width; ++x) peak = std::max(peak, brightness(image.pixel(x, y)));
    int count = 0;
    for (uint32_t x = 0; x < image.width; ++x) count += 2 * brightness(image.pixel(x, y)) >= peak ? 1 : 0;
    return count;
}

class SphereLightTest : public GpuTest {
protected:
    // A glossy metal floor under a point light 1 above it, seen from 4 above.
    RenderedImage glossy_floor_under(float radius) {
        const auto floor = renderer_->add_mesh(plane_mesh(3.0f, 3.0f));
        const auto metal = renderer_->add_material(
            Material{.base_color = {0.9f, 0.9f, 0.9f, 1.0f}, .metallic = 1.0f, .perceptual_roughness = 0.25f});
        EXPECT_TRUE(floor && metal);
        Frame frame;
        frame.instances.push_back({*floor, *metal});
        frame.lights.push_back({.kind = LightKind::Point,
                                .intensity = 2.0f,
                                .position = Vec3{{0.0f, 0.0f, 1.0f}},
                                .range = 0.0f,
                                .radius = radius});
        View view = down_view(4.0f);
        view.width = 96;
        view.height = 96;
        return render_one(frame, view);
    }
};

// The highlight of a sphere is the sphere's mirror image blurred by the
// surface: a radius of 0.4 spreads it over more of the floor, at a lower
// peak (the light's power is kept); a radius of 0 draws the point light's.
TEST_F(SphereLightTest, ARadiusWidensTheHighlightAndLowersItsPeak) {
    const RenderedImage point = glossy_floor_under(0.0f);
    const RenderedImage sphere = glossy_floor_under(0.4f);
    const RenderedImage unset = glossy_floor_under(-1.0f);  // no radius below 0
    EXPECT_EQ(largest_difference(point, unset), 0);
    const int point_width = bright_pixels(point, 48);
    const int sphere_width = bright_pixels(sphere, 48);
    EXPECT_GE(point_width, 2);
    EXPECT_GT(sphere_width, 2 * point_width) << point_width;
    EXPECT_LT(brightness(sphere.pixel(48, 48)) + 30, brightness(point.pixel(48, 48)));
}

// A 0.3 block 0.6 over the ground, the light 2 above at x = -1: the shadow's
// edges, sharp under a point, become penumbrae that widen away from the
// block under a sphere of radius 0.3, while its middle stays dark.
TEST_F(SphereLightTest, ARadiusSoftensTheShadowsEdges) {
    const auto ground = renderer_->add_mesh(plane_mesh(2.0f, 2.0f));
    const auto block = renderer_->add_mesh(box_mesh(0.3f, 0.3f, 0.3f));
    const auto material = renderer_->add_material(
        Material{.base_color = {0.8f, 0.8f, 0.8f, 1.0f}, .perceptual_roughness = 1.0f, .reflectance = 0.0f});
    ASSERT_TRUE(ground && block && material);
    Frame frame;
    frame.instances.push_back({*ground, *material});
    frame.instances.push_back({*block, *material, compose(Vec3{{0.0f, 0.0f, 0.6f}}, Quat::identity())});
    const auto render_with = [&](float radius) {
        frame.lights = {{.kind = LightKind::Point,
                         .intensity = 300.0f,
                         .position = Vec3{{-1.0f, 0.0f, 2.0f}},
                         .radius = radius,
                         .shadows = true,
                         .shadow_depth_bias = 0.08f,
                         .shadow_normal_bias = 0.6f}};
        View view = down_view(4.0f);
        view.width = 128;
        view.height = 96;
        return render_one(frame, view);
    };
    const RenderedImage sharp = render_with(0.0f);
    const RenderedImage soft = render_with(0.3f);
    // Across the shadow's far edge (the row y = 0, x from 0.5 to 1.9) and its sides (the column x = 1.04):
    // pixels between the shadow's and the lit ground's brightness.
    const auto between = [](const RenderedImage& image) {
        const int dark = brightness(image.pixel(89, 48));  // the shadow's middle, x = 1.04
        const int lit = brightness(image.pixel(108, 48));
        const auto soft_pixel = [&](uint32_t x, uint32_t y) {
            const int b = brightness(image.pixel(x, y));
            return b > dark + 20 && b + 20 < lit ? 1 : 0;
        };
        int count = 0;
        for (uint32_t x = 76; x < 112; ++x) count += soft_pixel(x, 48);
        for (uint32_t y = 10; y < 86; ++y) count += soft_pixel(89, y);
        return count;
    };
    EXPECT_GT(between(soft), between(sharp) + 6) << between(sharp);
    EXPECT_LT(brightness(soft.pixel(89, 48)) + 60, brightness(soft.pixel(108, 48)));
    // Ground far from the block and the block's top are lit as under the point.
    for (auto [x, y] : {std::pair{24u, 48u}, {64u, 48u}, {64u, 16u}, {40u, 80u}}) {
        EXPECT_NEAR(brightness(soft.pixel(x, y)), brightness(sharp.pixel(x, y)), 6) << x << ", " << y;
    }
}

// A 1 x 1 plate 1 above a red unlit ground, seen from 4 above: the plate's
// material against the baseline's, one row per field.
struct SurfaceCase {
    const char* name;
    Material baseline;
    Material changed;
    std::optional<Light> light;
    // What the plate's centre pixel shows with the field, and with the baseline.
    std::function<void(const std::array<uint8_t, 4>& changed, const std::array<uint8_t, 4>& baseline)> check;
};

class SurfaceFieldTest : public GpuTest, public ::testing::WithParamInterface<SurfaceCase> {};

TEST_P(SurfaceFieldTest, ChangesThePlateAsTheFieldSays) {
    const SurfaceCase& c = GetParam();
    const auto ground = renderer_->add_mesh(plane_mesh(3.0f, 3.0f));
    const auto plate = renderer_->add_mesh(plane_mesh(0.5f, 0.5f));
    const auto red = renderer_->add_material(Material{.base_color = {0.8f, 0.0f, 0.0f, 1.0f}, .unlit = true});
    ASSERT_TRUE(ground && plate && red);
    const auto plate_frame = [&](const Material& material) {
        const auto id = renderer_->add_material(material);
        EXPECT_TRUE(id) << id.error();
        Frame frame;
        frame.instances.push_back({*ground, *red});
        frame.instances.push_back({*plate, id ? *id : 0, compose(Vec3{{0.0f, 0.0f, 1.0f}}, Quat::identity())});
        if (c.light) frame.lights.push_back(*c.light);
        return frame;
    };
    const auto render_plate = [&](const Material& material) {
        return through_png(render_one(plate_frame(material), down_view(4.0f)), std::string("surface_") + c.name);
    };
    c.check(render_plate(c.changed).pixel(32, 24), render_plate(c.baseline).pixel(32, 24));
    {
        // A deferred view lights what its G-buffer cannot hold forward, after the rest.
        SCOPED_TRACE("deferred");
        View deferred = down_view(4.0f);
        deferred.deferred = true;
        c.check(render_one(plate_frame(c.changed), deferred).pixel(32, 24),
                render_one(plate_frame(c.baseline), deferred).pixel(32, 24));
    }
    // A batched tile of the world draws the field as the single view does.
    const auto tile_centre = [&](const Material& material) {
        const auto batch = renderer_->render_batch(
            plate_frame(material), std::vector<Camera>{down_from(0, 0, 4)},
            outputs::BatchColorRequest{64, 48, 1, outputs::BatchOutputMode::Rgb, ToneMapping::None});
        EXPECT_TRUE(batch) << batch.error();
        return batch ? batch->target.pixel(24, 24) : std::array<uint8_t, 4>{};
    };
    SCOPED_TRACE("batched");
    c.check(tile_centre(c.changed), tile_centre(c.baseline));
}

const Light kSunAbove{.kind = LightKind::Directional, .intensity = 3.0f, .direction = Vec3{{0.0f, 0.0f, -1.0f}}};
const Light kSunBelow{.kind = LightKind::Directional, .intensity = 3.0f, .direction = Vec3{{0.0f, 0.0f, 1.0f}}};
const Light kLampAbove{
    .kind = LightKind::Point, .intensity = 60.0f, .position = Vec3{{0.0f, 0.0f, 2.0f}}, .range = 0.0f};
const Material kWhite{.base_color = {0.8f, 0.8f, 0.8f, 1.0f}, .perceptual_roughness = 1.0f, .reflectance = 0.0f};
const Material kGlass{.base_color = {1.0f, 1.0f, 1.0f, 1.0f},
                      .perceptual_roughness = 1.0f,
                      .reflectance = 0.0f,
                      .specular_transmission = 1.0f,
                      .ior = 1.0f};
const Material kShiny{.base_color = {0.0f, 0.0f, 0.0f, 1.0f}, .perceptual_roughness = 0.4f, .reflectance = 1.0f};
const Material kGrey{.base_color = {0.5f, 0.5f, 0.5f, 1.0f}, .unlit = true};

Material with(Material m, const std::function<void(Material&)>& change) {
    change(m);
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, SurfaceFieldTest,
    ::testing::Values(
        // The red ground shows through a glass plate, not through an opaque one.
        SurfaceCase{"specular_transmission", kWhite, with(kWhite, [](Material& m) { m.specular_transmission = 1.0f; }),
                    kSunAbove,
                    [](const auto& changed, const auto& baseline) {
                        EXPECT_GT(changed[0], 3 * changed[1] + 30);
                        EXPECT_GT(baseline[1], 100);
                    }},
        // A glass plate of index 2.4 reflects 17 % at normal incidence where one of 1 reflects nothing: less red
        // comes through.
        SurfaceCase{"ior", kGlass, with(kGlass, [](Material& m) { m.ior = 2.4f; }), std::nullopt,
                    [](const auto& changed, const auto& baseline) {
                        EXPECT_GT(baseline[0], 150);
                        EXPECT_LT(changed[0] + 8, baseline[0]);
                        EXPECT_GT(changed[0], 100);
                    }},
        // A tinted glass plate lets the ground through in its own colour: a blue plate stops the red.
        SurfaceCase{"transmission_tint", kGlass,
                    with(kGlass,
                         [](Material& m) {
                             m.base_color = {0.0f, 0.0f, 1.0f, 1.0f};
                         }),
                    std::nullopt,
                    [](const auto& changed, const auto& baseline) { EXPECT_LT(changed[0] + 100, baseline[0]); }},
        // Lit only from below, the plate's top is dark unless it lets the light through.
        SurfaceCase{"diffuse_transmission", kWhite, with(kWhite, [](Material& m) { m.diffuse_transmission = 1.0f; }),
                    kSunBelow,
                    [](const auto& changed, const auto& baseline) {
                        EXPECT_LT(brightness(baseline), 10);
                        EXPECT_GT(brightness(changed), 150);
                        EXPECT_NEAR(changed[0], changed[2], 3);  // white light through a white plate
                    }},
        // A black dielectric's highlight is the light's colour times its specular tint.
        SurfaceCase{"specular_tint", kShiny,
                    with(kShiny,
                         [](Material& m) {
                             m.specular_tint = {0.0f, 0.0f, 1.0f};
                         }),
                    kLampAbove,
                    [](const auto& changed, const auto& baseline) {
                        EXPECT_GT(baseline[0], 40);
                        EXPECT_NEAR(baseline[0], baseline[2], 3);
                        EXPECT_LT(changed[0], 3);
                        EXPECT_NEAR(changed[2], baseline[2], 3);
                    }},
        // Multiplying by a grey of 0.5 halves the red ground behind (linear); blending draws the grey over it.
        SurfaceCase{"multiply", with(kGrey, [](Material& m) { m.alpha_mode = AlphaMode::Blend; }),
                    with(kGrey, [](Material& m) { m.alpha_mode = AlphaMode::Multiply; }), std::nullopt,
                    [](const auto& changed, const auto& baseline) {
                        EXPECT_GT(baseline[1], 150);
                        EXPECT_LT(changed[1], 3);
                        // 0.8 x 0.5 linear is 0.4: sRGB 170.
                        EXPECT_NEAR(changed[0], 170, 3);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velor_pbr::testing
