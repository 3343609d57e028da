// Screen-space reflections of deferred views: a red box standing on a
// mirror-smooth metal floor, with and without reflections, read back
// through PNG.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "gpu_fixture.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_pbr/primitives.hpp"

namespace velor_pbr::testing {
namespace {

// The height equals the box's half side, so the box rests on the floor at z = 0 and its mirror
// image begins right below it.
constexpr Vec3 kBoxCentre{{0.0f, 0.8f, 0.3f}};

// Builds the scene once per test in frame_ and view_. The tests vary copies of the view, so every
// pair of images differs only in the setting under test.
class ReflectionsTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone. Without this check
        // the lines below would go on to use a renderer that may not exist.
        if (HasFatalFailure()) return;
        const auto floor = renderer_->add_mesh(plane_mesh(6.0f, 6.0f));
        const auto box = renderer_->add_mesh(box_mesh(0.3f, 0.3f, 0.3f));
        const auto mirror = renderer_->add_material(
            Material{.base_color = {0.9f, 0.9f, 0.9f, 1.0f}, .metallic = 1.0f, .perceptual_roughness = 0.05f});
        // Unlit, so the box shows the same red whatever the lighting.
        const auto red = renderer_->add_material(Material{.base_color = {1.0f, 0.0f, 0.0f, 1.0f}, .unlit = true});
        ASSERT_TRUE(floor && box && mirror && red);
        frame_.instances.push_back({*floor, *mirror, Mat4::identity()});
        frame_.instances.push_back({*box, *red, compose(kBoxCentre, Quat::identity())});
        // The frame has no lights: this ambient term is what gives the floor its own grey.
        frame_.ambient = {{1.0f, 1.0f, 1.0f}, 0.2f};
        view_.camera.position = Vec3{{0.0f, -3.0f, 1.0f}};
        // A turn of pi / 2 would look level along +Y, so 1.35 looks about 13 degrees down, towards
        // the box and the floor before it.
        view_.camera.rotation = Quat::from_axis_angle(Vec3{{1, 0, 0}}, 1.35f);
        view_.width = 128;
        view_.height = 128;
        view_.deferred = true;
        view_.tone_mapping = ToneMapping::None;
    }

    RenderedImage render(std::optional<ScreenSpaceReflections> reflections, const std::string& name) {
        View view = view_;
        view.screen_space_reflections = reflections;
        const RenderedImage image = render_one(frame_, view);
        const auto path = std::filesystem::path(::testing::TempDir()) / (name + ".png");
        EXPECT_TRUE(write_png(path.string(), image));
        auto read = read_png(path.string());
        EXPECT_TRUE(read);
        // A failed read yields an empty image, which the caller must rule out before it reads
        // pixels.
        return read ? std::move(*read) : RenderedImage{};
    }

    // Projects a world point to its column and row in view_. The point must lie in front of the
    // camera and inside the image, as a negative value does not fit the unsigned result. An ndc x
    // of 0 gives 0.5 x 128 = column 64.
    std::pair<uint32_t, uint32_t> pixel_of(Vec3 point) const {
        const float aspect = static_cast<float>(view_.width) / static_cast<float>(view_.height);
        const Mat4 view_projection = perspective_infinite_reversed(view_.camera.fovy, aspect, view_.camera.near) *
                                     rigid_inverse(view_.camera.position, view_.camera.rotation);
        const Vec3 ndc = transform_point(view_projection, point);
        return {static_cast<uint32_t>((ndc[0] + 1.0f) * 0.5f * view_.width),
                static_cast<uint32_t>((1.0f - ndc[1]) * 0.5f * view_.height)};
    }

    Frame frame_;
    View view_;
};

TEST_F(ReflectionsTest, TheFloorMirrorsTheBoxAndNothingElse) {
    const RenderedImage plain = render(std::nullopt, "ssr_off");
    const RenderedImage reflected = render(ScreenSpaceReflections{}, "ssr_on");
    ASSERT_EQ(reflected.width, 128u);

    // The box itself is red either way; below it the floor shows its mirror image only with reflections.
    const auto [bx, by] = pixel_of(kBoxCentre);
    EXPECT_GT(plain.pixel(bx, by)[0], 200);
    // A flat mirror at z = 0 shows a point as if it lay equally far below, so negating z finds
    // where the box's centre appears in the floor.
    const Vec3 mirrored{{kBoxCentre[0], kBoxCentre[1], -kBoxCentre[2]}};
    const auto [mx, my] = pixel_of(mirrored);
    ASSERT_LT(my, 128u);
    const auto off = plain.pixel(mx, my);
    const auto on = reflected.pixel(mx, my);
    EXPECT_LE(std::abs(int{off[0]} - int{off[1]}), 4) << "a grey floor without reflections";
    EXPECT_GT(on[0], off[0] + 60) << "red at the reflected spot";
    // The box has no green or blue to reflect, so only the red channel may rise.
    EXPECT_LE(std::abs(int{on[1]} - int{off[1]}), 4);
    EXPECT_LE(std::abs(int{on[2]} - int{off[2]}), 4);

    // Away from the box's columns the floor reflects only the background, which adds nothing.
    const auto [left, top] = pixel_of(Vec3{{kBoxCentre[0] - 0.3f, kBoxCentre[1], 0.6f}});
    const auto [right, bottom] = pixel_of(Vec3{{kBoxCentre[0] + 0.3f, kBoxCentre[1], 0.6f}});
    (void)top;
    (void)bottom;
    for (uint32_t y = 0; y < 128; ++y) {
        for (uint32_t x = 0; x < 128; ++x) {
            // Mirroring in the floor leaves x unchanged, so the reflection stays near the box's
            // columns. The margin of 4 leaves room for the front face, which is nearer and looks
            // wider. Adding 4 to x avoids an unsigned subtraction that could wrap below zero.
            if (x + 4 >= left && x <= right + 4) continue;
            ASSERT_EQ(plain.pixel(x, y), reflected.pixel(x, y)) << x << ", " << y;
        }
    }
}

TEST_F(ReflectionsTest, RoughFloorsAndForwardViewsReflectNothing) {
    // The floor's roughness of 0.05 lies above the limit of 0.01 set below, so the whole image
    // must equal this one byte for byte.
    const RenderedImage plain = render(std::nullopt, "ssr_rough_off");
    // Only surfaces up to the roughness limit reflect.
    EXPECT_EQ(render(ScreenSpaceReflections{.max_roughness = 0.01f}, "ssr_rough_on").rgba, plain.rgba);
    // Forward views ignore the setting.
    View forward = view_;
    forward.deferred = false;
    // Compared with another forward image and not with plain, because the forward and deferred
    // paths need not agree to the byte.
    const RenderedImage forward_plain = render_one(frame_, forward);
    forward.screen_space_reflections = ScreenSpaceReflections{};
    EXPECT_EQ(render_one(frame_, forward).rgba, forward_plain.rgba);
}

}  // namespace
}  // namespace velor_pbr::testing
