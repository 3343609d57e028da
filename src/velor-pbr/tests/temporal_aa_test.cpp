// Temporal anti-aliasing of deferred views, and of forward ones through their
// motion-vector prepass: a still scene of hard edges over many frames, read
// back through PNG.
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

    // Each pixel of `image` against the 3x3 neighbourhood about it in
    // `plain`, channel by channel: the largest change where the neighbourhood
    // is of one value, the most a pixel leaves its neighbourhood's range where
    // it is not (an edge), and how many edge pixels there are.
    struct NeighbourhoodCheck {
        int interior = 0;
        int edge_outside = 0;
        size_t edges = 0;
    };
    static NeighbourhoodCheck against_neighbourhoods(const RenderedImage& plain, const RenderedImage& image) {
        NeighbourhoodCheck check;
        for (uint32_t y = 1; y + 1 < plain.height; ++y) {
            for (uint32_t x = 1; x + 1 < plain.width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    int low = 255;
                    int high = 0;
                    for (uint32_t dy = 0; dy < 3; ++dy) {
                        for (uint32_t dx = 0; dx < 3; ++dx) {
                            low = std::min<int>(low, plain.pixel(x + dx - 1, y + dy - 1)[c]);
                            high = std::max<int>(high, plain.pixel(x + dx - 1, y + dy - 1)[c]);
                        }
                    }
                    const int value = image.pixel(x, y)[c];
                    if (low == high) {
                        check.interior = std::max(check.interior, std::abs(value - low));
                    } else {
                        check.edges += c == 0 ? 1 : 0;
                        check.edge_outside = std::max({check.edge_outside, low - value, value - high});
                    }
                }
            }
        }
        return check;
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
    const NeighbourhoodCheck check = against_neighbourhoods(plain, last);
    EXPECT_LE(check.interior, 2);
    EXPECT_LE(check.edge_outside, 2);
    EXPECT_GT(check.edges, 100u);
    EXPECT_GT(largest_difference(plain, last), 2);  // the edges were smoothed
}

// Over the background, with either tone mapping: an edge blends the box with
// the colour the display shows behind it, not with an empty pixel that tone
// mapping fills in afterwards (which brightens or darkens such an edge past
// both colours), and the background keeps the clear colour.
TEST_F(TemporalAaTest, EdgesOverTheClearColourBlendWithIt) {
    frame_.instances.erase(frame_.instances.begin());  // the floor
    view_.clear_color = {40, 60, 200};
    for (const ToneMapping mapping : {ToneMapping::None, ToneMapping::AcesFitted}) {
        SCOPED_TRACE(static_cast<int>(mapping));
        view_.tone_mapping = mapping;
        const RenderedImage plain = render(std::nullopt);
        RenderedImage last;
        for (uint32_t frame = 0; frame <= 16; ++frame) last = render(TemporalAntiAliasing{.frame = frame});
        EXPECT_EQ(last.pixel(2, 2)[0], 40);
        EXPECT_EQ(last.pixel(2, 2)[2], 200);
        const NeighbourhoodCheck check = against_neighbourhoods(plain, last);
        EXPECT_LE(check.interior, 1);
        EXPECT_LE(check.edge_outside, 2);
        EXPECT_GT(check.edges, 100u);
        EXPECT_GT(largest_difference(plain, last), 2);
    }
}

// A forward view draws a motion-vector prepass for its anti-aliasing: over
// eight jittered frames each of its edge pixels takes the values the
// deferred view's takes, and the edges end up smoothed as the deferred ones.
// Without anti-aliasing the forward view is drawn as it was, before and after.
TEST_F(TemporalAaTest, AForwardViewIsAntiAliasedAsADeferredOne) {
    const RenderedImage plain = render(std::nullopt);
    View unaliased = view_;
    unaliased.deferred = false;
    const RenderedImage forward_plain = render_one(frame_, unaliased);
    EXPECT_LE(largest_difference(plain, forward_plain), 1);
    std::vector<std::pair<uint32_t, uint32_t>> edge;
    for (uint32_t y = 1; y + 1 < plain.height; ++y) {
        for (uint32_t x = 1; x + 1 < plain.width; ++x) {
            bool uniform = true;
            for (uint32_t dy = 0; dy < 3; ++dy) {
                for (uint32_t dx = 0; dx < 3; ++dx)
                    uniform = uniform && plain.pixel(x + dx - 1, y + dy - 1) == plain.pixel(x, y);
            }
            if (!uniform) edge.emplace_back(x, y);
        }
    }
    ASSERT_GT(edge.size(), 100u);
    const auto frames = [&](bool deferred, uint32_t slot) {
        View view = view_;
        view.deferred = deferred;
        view.history_slot = slot;
        std::vector<RenderedImage> images;
        for (uint32_t frame = 0; frame < 8; ++frame) {
            view.temporal_anti_aliasing = TemporalAntiAliasing{.frame = frame, .reset = frame == 0};
            images.push_back(render_one(frame_, view));
        }
        return images;
    };
    const std::vector<RenderedImage> forward = frames(false, 0);
    const std::vector<RenderedImage> deferred = frames(true, 1);
    int apart = 0;     // forward against deferred, on the edge, any frame
    int jittered = 0;  // forward frame against the one before, on the edge
    for (size_t f = 0; f < forward.size(); ++f) {
        for (const auto& [x, y] : edge) {
            for (int c = 0; c < 3; ++c) {
                apart = std::max(apart, std::abs(int{forward[f].pixel(x, y)[c]} - int{deferred[f].pixel(x, y)[c]}));
                if (f > 0) {
                    jittered = std::max(jittered, std::abs(int{forward[f].pixel(x, y)[c]} -
                                                           int{forward[f - 1].pixel(x, y)[c]}));
                }
            }
        }
    }
    EXPECT_LE(apart, 2);
    EXPECT_GT(jittered, 8) << "the forward view's frames were not jittered";
    const NeighbourhoodCheck check = against_neighbourhoods(plain, forward.back());
    EXPECT_LE(check.interior, 2);
    EXPECT_LE(check.edge_outside, 2);
    EXPECT_GT(largest_difference(plain, forward.back()), 2) << "the forward view's edges were not smoothed";
    EXPECT_EQ(largest_difference(forward_plain, render_one(frame_, unaliased)), 0);
}

// A forward view's motion-vector prepass lays down the depth its lit pass
// then tests for equality, in place of the depth prepass when the view asks
// for one: the first, unjittered frame shows every surface the plain frame
// shows, a cut-out box's holes included.
TEST_F(TemporalAaTest, AForwardViewsFirstFrameShowsItsOpaqueAndCutOutSurfaces) {
    std::vector<uint8_t> holes;
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) holes.insert(holes.end(), {255, 230, 200, uint8_t((x + y) % 2 ? 255 : 0)});
    }
    const auto texture = renderer_->add_texture({4, 4, TextureFormat::Rgba8Linear, holes});
    ASSERT_TRUE(texture);
    const auto cut_out = renderer_->add_material(
        Material{.alpha_mode = AlphaMode::Mask, .unlit = true, .base_color_texture = *texture});
    ASSERT_TRUE(cut_out);
    frame_.instances[1].material = *cut_out;
    for (const bool depth_prepass : {false, true}) {
        SCOPED_TRACE(depth_prepass ? "with the depth prepass" : "without it");
        View view = view_;
        view.deferred = false;
        view.depth_prepass = depth_prepass;
        view.history_slot = depth_prepass ? 1 : 0;
        const RenderedImage plain = render_one(frame_, view);
        view.temporal_anti_aliasing = TemporalAntiAliasing{.frame = 0, .reset = true};
        EXPECT_LE(largest_difference(plain, render_one(frame_, view)), 1);
        size_t box = 0, floor = 0;
        for (uint32_t y = 0; y < plain.height; ++y) {
            for (uint32_t x = 0; x < plain.width; ++x) (plain.pixel(x, y)[0] > 200 ? box : floor) += 1;
        }
        EXPECT_GT(box, 500u);
        EXPECT_GT(floor, 500u);
    }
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

// A checkered box that moves between two frames: its history follows it (the
// instance's motion, not only the camera's), so the frame after the move is
// about what the box converged to where it now stands; a forward view follows
// it through its motion-vector prepass as a deferred one through its G-buffer.
TEST_F(TemporalAaTest, AMovingInstancesHistoryFollowsIt) {
    std::vector<uint8_t> checker;
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const uint8_t v = (x + y) % 2 ? 255 : 30;
            checker.insert(checker.end(), {v, uint8_t(255 - v / 2), uint8_t(v / 3), 255});
        }
    }
    const auto texture = renderer_->add_texture({8, 8, TextureFormat::Rgba8Linear, checker});
    ASSERT_TRUE(texture);
    const auto checkered = renderer_->add_material(Material{.unlit = true, .base_color_texture = *texture});
    ASSERT_TRUE(checkered);
    frame_.instances[1].material = *checkered;
    const Mat4 here = frame_.instances[1].transform;
    const Mat4 there = compose(Vec3{{0.3f, 0.2f, 0.0f}}, Quat::identity()) * here;
    for (const bool deferred : {true, false}) {
        SCOPED_TRACE(deferred ? "deferred" : "forward");
        const uint32_t slots = deferred ? 0 : 3;
        const auto sequence = [&](uint32_t slot, const Mat4& first, const Mat4& last, uint32_t frames) {
            View view = view_;
            view.deferred = deferred;
            view.history_slot = slots + slot;
            RenderedImage image;
            for (uint32_t frame = 0; frame < frames; ++frame) {
                frame_.instances[1].transform = frame + 1 < frames ? first : last;
                view.temporal_anti_aliasing = TemporalAntiAliasing{.frame = frame};
                image = render_one(frame_, view);
            }
            return image;
        };
        const RenderedImage settled = sequence(0, there, there, 17);
        const RenderedImage moved = sequence(1, here, there, 17);
        const RenderedImage unblended = [&] {
            View view = view_;
            view.deferred = deferred;
            view.history_slot = slots + 2;
            view.temporal_anti_aliasing = TemporalAntiAliasing{.frame = 16, .reset = true};
            return render_one(frame_, view);
        }();
        // On the box where the settled image and this frame's jittered input agree
        // (away from edges), the moved box shows the settled one: its pattern
        // kept, not smeared along the move.
        size_t stable = 0, off = 0;
        for (uint32_t y = 0; y < settled.height; ++y) {
            for (uint32_t x = 0; x < settled.width; ++x) {
                int input = 0, after_move = 0;
                for (int c = 0; c < 3; ++c) {
                    input = std::max(input, std::abs(int{settled.pixel(x, y)[c]} - int{unblended.pixel(x, y)[c]}));
                    after_move =
                        std::max(after_move, std::abs(int{settled.pixel(x, y)[c]} - int{moved.pixel(x, y)[c]}));
                }
                if (input > 8 || unblended.pixel(x, y)[0] < 120) continue;  // an edge, or the floor
                ++stable;
                off += after_move > 24;
            }
        }
        EXPECT_GT(stable, 400u);
        EXPECT_LT(off, 20u);
    }
}

}  // namespace
}  // namespace velor_pbr::testing
