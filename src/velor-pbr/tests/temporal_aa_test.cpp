// Temporal anti-aliasing of deferred views: a still scene of hard edges over
// many frames, read back through PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "gpu_fixture.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_pbr/primitives.hpp"

namespace velor_pbr::testing {
namespace {

class TemporalAaTest : public DeferredViewTest {
protected:
    void SetUp() override {
        DeferredViewTest::SetUp();
        if (HasFatalFailure()) return;
        const auto box = renderer_->add_mesh(box_mesh(0.6f, 0.6f, 0.6f));
        const auto bright = renderer_->add_material(Material{.base_color = {1.0f, 0.9f, 0.8f, 1.0f}, .unlit = true});
        const auto floor = renderer_->add_mesh(plane_mesh(3.0f, 3.0f));
        const auto dark = renderer_->add_material(Material{.base_color = {0.05f, 0.1f, 0.2f, 1.0f}, .unlit = true});
        ASSERT_TRUE(box && bright && floor && dark);
        frame_.instances.push_back({*floor, *dark, Mat4::identity()});
        frame_.instances.push_back(
            {*box, *bright, compose(Vec3{{0.0f, 0.0f, 0.6f}}, Quat::from_axis_angle(Vec3{{0, 0, 1}}, 0.37f))});
        view_.camera.position = Vec3{{0.0f, 0.0f, 5.0f}};
    }

    RenderedImage render(std::optional<TemporalAntiAliasing> temporal, uint32_t width = 128) {
        View view = view_;
        view.temporal_anti_aliasing = temporal;
        view.width = width;
        view.height = width;
        return render_one(frame_, view);
    }

    static long total_difference(const RenderedImage& a, const RenderedImage& b) {
        long total = 0;
        for (size_t i = 0; i < std::min(a.rgba.size(), b.rgba.size()); ++i)
            total += std::abs(int{a.rgba[i]} - int{b.rgba[i]});
        return total;
    }
};

TEST_F(TemporalAaTest, FirstFrameIsTheInputAndAStillSceneConvergesToTheUnjitteredImage) {
    const RenderedImage plain = through_png(render(std::nullopt), "taa_plain");
    const RenderedImage first = through_png(render(TemporalAntiAliasing{.frame = 0}), "taa_first");
    EXPECT_LE(largest_difference(plain, first), 1);
    RenderedImage last;
    for (uint32_t frame = 1; frame <= 16; ++frame) last = render(TemporalAntiAliasing{.frame = frame});
    last = through_png(last, "taa_converged");
    // Away from edges the unjittered image within 2/255; on edges a blend of
    // the colours about them, which the unjittered image does not have.
    int interior = 0;
    int edge_outside = 0;
    size_t edges = 0;
    for (uint32_t y = 1; y + 1 < 128; ++y) {
        for (uint32_t x = 1; x + 1 < 128; ++x) {
            for (int c = 0; c < 3; ++c) {
                int low = 255;
                int high = 0;
                for (uint32_t dy = 0; dy < 3; ++dy) {
                    for (uint32_t dx = 0; dx < 3; ++dx) {
                        low = std::min<int>(low, plain.pixel(x + dx - 1, y + dy - 1)[c]);
                        high = std::max<int>(high, plain.pixel(x + dx - 1, y + dy - 1)[c]);
                    }
                }
                const int value = last.pixel(x, y)[c];
                if (low == high) {
                    interior = std::max(interior, std::abs(value - low));
                } else {
                    edges += c == 0 ? 1 : 0;
                    edge_outside = std::max({edge_outside, low - value, value - high});
                }
            }
        }
    }
    EXPECT_LE(interior, 2);
    EXPECT_LE(edge_outside, 2);
    EXPECT_GT(edges, 100u);
    EXPECT_GT(largest_difference(plain, last), 2);  // the edges were smoothed
}

TEST_F(TemporalAaTest, EdgesChangeLessFromFrameToFrameThanUnblendedJitter) {
    // Reset every frame: the jittered input as it is.
    long unblended = 0;
    long blended = 0;
    RenderedImage previous_unblended = render(TemporalAntiAliasing{.frame = 16, .reset = true});
    for (uint32_t frame = 17; frame < 25; ++frame) {
        const RenderedImage image = render(TemporalAntiAliasing{.frame = frame, .reset = true});
        unblended += total_difference(previous_unblended, image);
        previous_unblended = image;
    }
    RenderedImage previous = render(TemporalAntiAliasing{.frame = 0});
    for (uint32_t frame = 1; frame < 25; ++frame) {
        const RenderedImage image = render(TemporalAntiAliasing{.frame = frame});
        if (frame >= 17) blended += total_difference(previous, image);
        previous = image;
    }
    EXPECT_GT(unblended, 0);
    EXPECT_LT(blended * 4, unblended);
}

TEST_F(TemporalAaTest, AResizeOrAFrameWithoutThePassStartsTheHistoryAgain) {
    for (uint32_t frame = 0; frame < 6; ++frame) (void)render(TemporalAntiAliasing{.frame = frame});
    // The new size renders frame 6 as a reset would.
    const RenderedImage resized = render(TemporalAntiAliasing{.frame = 6}, 96);
    const RenderedImage reset = render(TemporalAntiAliasing{.frame = 6, .reset = true}, 96);
    EXPECT_EQ(largest_difference(resized, reset), 0);
    (void)render(std::nullopt, 96);
    const RenderedImage after_gap = render(TemporalAntiAliasing{.frame = 7}, 96);
    const RenderedImage reset_again = render(TemporalAntiAliasing{.frame = 7, .reset = true}, 96);
    EXPECT_EQ(largest_difference(after_gap, reset_again), 0);
}

TEST_F(TemporalAaTest, ViewsDrawnInSeparateCallsKeepTheirOwnHistoriesByTheirSlots) {
    View box_view = view_;
    View floor_view = view_;  // turned away from the box: floor and background only
    floor_view.camera.rotation = Quat::from_axis_angle(Vec3{{1, 0, 0}}, 0.9f);
    const auto sequence = [&](const std::vector<View*>& cameras, uint32_t frames) {
        RenderedImage last;
        for (uint32_t frame = 0; frame < frames; ++frame) {
            for (View* camera : cameras) {
                camera->temporal_anti_aliasing = TemporalAntiAliasing{.frame = frame};
                const RenderedImage image = render_one(frame_, *camera);
                if (camera == &box_view) last = image;
            }
        }
        return last;
    };
    box_view.history_slot = 5;
    const RenderedImage alone = sequence({&box_view}, 9);
    // Each frame the box view and the floor view in calls of their own, as a
    // renderer's caller splitting its cameras by environment light draws them.
    box_view.history_slot = 0;
    floor_view.history_slot = 1;
    const RenderedImage beside = sequence({&box_view, &floor_view}, 9);
    EXPECT_EQ(largest_difference(alone, beside), 0) << "the floor view's history blended into the box view's";
    // Without slots both take position 0's history: the box view's image is not its own.
    box_view.history_slot.reset();
    floor_view.history_slot.reset();
    EXPECT_GT(largest_difference(alone, sequence({&box_view, &floor_view}, 9)), 8);
}

}  // namespace
}  // namespace velor_pbr::testing
