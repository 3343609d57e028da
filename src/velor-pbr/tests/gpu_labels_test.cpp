// The renderer's passes as a GPU debugger sees them: each effect a labelled
// group of labelled passes, and a time span of the same name while the
// device's spans are on (lavapipe offers debug labels and timestamps).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gpu_fixture.hpp"
#include "velor_pbr/outputs/id_depth.hpp"
#include "velor_pbr/primitives.hpp"

namespace velor_pbr::testing {
namespace {

// The labels as recorded: a name opens a region, "/" closes the latest.
std::vector<std::string>* g_recorded = nullptr;
// The calls as the device had them, copied in SetUp. The wrappers capture nothing, so they reach
// both this and the list through namespace scope.
velor_gpu::DebugLabelCalls g_real;

// The passes directly inside the first region named `group`, in order.
std::vector<std::string> passes_of(const std::vector<std::string>& labels, const std::string& group) {
    // Depth counts the regions open inside the group, and only names met at depth 0 are kept. For
    // the group g, the labels g, a, x, /, /, b, /, / give a and b: x opens at depth 1 and is
    // skipped, and the last "/" comes at depth 0 and so closes g itself.
    std::vector<std::string> passes;
    size_t i = 0;
    while (i < labels.size() && labels[i] != group) ++i;
    // A failure comes back as a list of one sentence, which matches no expected list of passes and
    // shows the reason in the test's output.
    if (i == labels.size()) return {"no group " + group};
    int depth = 0;
    for (++i; i < labels.size(); ++i) {
        if (labels[i] == "/") {
            // The test reads the depth before the decrement: 0 here means that no inner region is
            // open, so this "/" belongs to the group.
            if (depth-- == 0) return passes;
        } else if (depth++ == 0) {
            passes.push_back(labels[i]);
        }
    }
    return {"group " + group + " left open"};
}

// Puts recording wrappers in place of the device's label calls for the length of one test.
// Rendering then fills labels_ while the real calls still run, and the device's time spans are on
// from the start.
class LabelledPassesTest : public DeferredViewTest {
protected:
    void SetUp() override {
        DeferredViewTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so device_ may still be
        // null here.
        if (HasFatalFailure()) return;
        // A reference into the device: the assignments below change the calls the device itself
        // holds.
        velor_gpu::DebugLabelCalls& calls = device_->debug_labels();
        ASSERT_TRUE(calls.available()) << "the instance offers VK_EXT_debug_utils";
        ASSERT_TRUE(device_->time_spans().supported());
        // Copied before begin and end are replaced; a later copy would hold the wrappers, which
        // would then call themselves without end.
        g_real = calls;
        g_recorded = &labels_;
        calls.begin = [](VkCommandBuffer c, const VkDebugUtilsLabelEXT* label) {
            g_recorded->push_back(label->pLabelName);
            g_real.begin(c, label);
        };
        calls.end = [](VkCommandBuffer c) {
            g_recorded->push_back("/");
            g_real.end(c);
        };
        device_->time_spans().set_enabled(true);
    }
    void TearDown() override {
        // TearDown runs even after a failed SetUp, hence the null check. The real calls go back
        // before g_recorded is cleared, because the wrappers dereference it, and before the base
        // class destroys the device.
        if (device_) device_->debug_labels() = g_real;
        g_recorded = nullptr;
        DeferredViewTest::TearDown();
    }

    // The spans since the last call, by name.
    std::vector<std::pair<std::string, double>> spans() {
        std::vector<velor_gpu::TimeSpan> taken;
        // Taking drains the device's spans, so a caller that checks several names keeps one result
        // and searches that.
        device_->time_spans().take(taken);
        std::vector<std::pair<std::string, double>> out;
        for (const auto& span : taken) out.emplace_back(std::string(span.name), span.milliseconds);
        return out;
    }
    static void expect_timed(const std::vector<std::pair<std::string, double>>& spans, const std::string& name) {
        const auto it = std::find_if(spans.begin(), spans.end(), [&](const auto& s) { return s.first == name; });
        // ASSERT leaves only this helper, which protects the dereference below; the calling test
        // goes on with its next check.
        ASSERT_NE(it, spans.end()) << name;
        EXPECT_GT(it->second, 0.0) << name;
    }

    std::vector<std::string> labels_;
};

TEST_F(LabelledPassesTest, AmbientOcclusionAndScreenSpaceLightAreGroupsOfTheirPasses) {
    const auto floor = renderer_->add_mesh(plane_mesh(6.0f, 6.0f));
    const auto box = renderer_->add_mesh(box_mesh(0.3f, 0.3f, 0.3f));
    const auto grey = renderer_->add_material(Material{.base_color = {0.8f, 0.8f, 0.8f, 1.0f}});
    ASSERT_TRUE(floor && box && grey);
    frame_.instances.push_back({*floor, *grey, Mat4::identity()});
    frame_.instances.push_back({*box, *grey, compose(Vec3{{0.0f, 0.0f, 0.3f}}, Quat::identity())});
    frame_.ambient = {{1.0f, 1.0f, 1.0f}, 0.3f};
    view_.camera.position = Vec3{{0.0f, -3.0f, 1.0f}};
    view_.camera.rotation = Quat::from_axis_angle(Vec3{{1, 0, 0}}, 1.35f);
    // Screen-space light brings its own occlusion: the two chains are drawn in views of their own.
    View occluded = view_;
    occluded.ambient_occlusion = AmbientOcclusion{};
    ssgi::ScreenSpaceGlobalIllumination settings;
    settings.r_denoise_offset = 0;
    settings.gi_denoise_offset = 0;
    view_.screen_space_gi = settings;
    render_one(frame_, view_);
    // Drops what the first frame timed, and the next line what it labelled, so that the checks
    // below see just one frame of each chain.
    spans();
    labels_.clear();
    render_one(frame_, view_);
    render_one(frame_, occluded);

    EXPECT_EQ(passes_of(labels_, "ssao"),
              (std::vector<std::string>{"ssao_preprocess_depth", "ssao", "ssao_spatial_denoise"}));
    // Without bilateral levels: 22 compute passes (each ray compaction two).
    EXPECT_EQ(passes_of(labels_, "ssgi"),
              (std::vector<std::string>{"ssgi_hi_z_depth", "ssgi_hi_z_depth", "surface_tags", "prepare",
                                        "tile_compact", "prepare_indirect_args", "ssr", "denoise_spatial",
                                        "denoise_temporal", "denoise_bilateral", "denoise_bilateral", "tile_compact",
                                        "prepare_indirect_args", "ssr", "denoise_spatial", "denoise_temporal",
                                        "tile_compact", "prepare_indirect_args", "ssid", "denoise_spatial",
                                        "denoise_temporal", "upsample"}));
    EXPECT_EQ(std::count(labels_.begin(), labels_.end(), "deferred_lighting"), 2) << "one a view";
    const auto timed = spans();
    expect_timed(timed, "ssao");
    expect_timed(timed, "ssgi");
    expect_timed(timed, "deferred_lighting");

    // Spans off: labelled as before, timed no more.
    device_->time_spans().set_enabled(false);
    // The spans were drained above, so any found after this render would have been taken while
    // they were off.
    labels_.clear();
    render_one(frame_, occluded);
    EXPECT_EQ(passes_of(labels_, "ssao").size(), 3u);
    EXPECT_TRUE(spans().empty());
}

TEST_F(LabelledPassesTest, EnvironmentCubesAreMadeInLabelledPassesOfTheNextFramesFirstView) {
    std::vector<float> texels(64 * 32 * 4, 0.5f);
    TextureData panorama{64, 32, TextureFormat::Rgba32Float, std::vector<uint8_t>(texels.size() * sizeof(float))};
    // The pixels are raw bytes, so the floats are copied in bit for bit: 64 x 32 x 4 values of 4
    // bytes, 32768 in all.
    std::memcpy(panorama.pixels.data(), texels.data(), panorama.pixels.size());
    spans();
    labels_.clear();
    // Neither call records a command by itself; the work waits for the next render.
    ASSERT_TRUE(renderer_->prefilter_environment(panorama));
    ASSERT_TRUE(renderer_->fill_uniform_environment({0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_TRUE(labels_.empty()) << "nothing recorded before a frame";

    // Two views: the first one's commands write both jobs, ahead of its own passes; the second finds none.
    View plain = view_;
    plain.screen_space_gi.reset();
    // Both views go into one render call, so a count of 1 below shows that the second view does
    // not repeat the jobs.
    const View views[] = {plain, plain};
    ASSERT_TRUE(renderer_->render(frame_, views));
    EXPECT_EQ(std::count(labels_.begin(), labels_.end(), "env_prefilter"), 1);
    EXPECT_EQ(std::count(labels_.begin(), labels_.end(), "simple_env"), 1);
    ASSERT_FALSE(labels_.empty());
    EXPECT_EQ(labels_.front(), "env_prefilter");
    const auto first_lighting = std::find(labels_.begin(), labels_.end(), "deferred_lighting");
    // Iterators into one vector compare by position, and the count above has already shown that
    // simple_env is present.
    EXPECT_LT(std::find(labels_.begin(), labels_.end(), "simple_env"), first_lighting);
    // The expected passes in the order of recording: 6 + 24 + 1 + 5 = 36.
    std::vector<std::string> prefilter(6, "equirect_to_cubemap");
    prefilter.insert(prefilter.end(), 24, "mip_downsample");
    prefilter.push_back("diffuse_convolution");
    prefilter.insert(prefilter.end(), 5, "specular_convolution");
    EXPECT_EQ(passes_of(labels_, "env_prefilter"), prefilter);
    const auto filled = passes_of(labels_, "simple_env");
    // Fatal, because the checks below index up to 35.
    ASSERT_EQ(filled.size(), 36u) << "6 diffuse faces, 5 specular levels of 6";
    EXPECT_EQ(filled[0], "env_diffuse_face_0");
    EXPECT_EQ(filled[5], "env_diffuse_face_5");
    // The specular passes follow the 6 diffuse ones, so level 4, face 5 is at 6 + 4 x 6 + 5 = 35.
    // The checks pin both ends of each run.
    EXPECT_EQ(filled[6], "env_specular_mip_0_face_0");
    EXPECT_EQ(filled[35], "env_specular_mip_4_face_5");
    const auto timed = spans();
    expect_timed(timed, "env_prefilter");
    expect_timed(timed, "simple_env");

    labels_.clear();
    render_one(frame_, plain);
    EXPECT_EQ(std::count(labels_.begin(), labels_.end(), "env_prefilter"), 0) << "a job is written once";
    EXPECT_EQ(std::count(labels_.begin(), labels_.end(), "simple_env"), 0);
}

TEST_F(LabelledPassesTest, DepthAndSegmentationViewsDrawInTimedOverridePasses) {
    // A renderer of its own on the fixture's device, so its passes go through the same label
    // wrappers and time spans.
    auto ids = outputs::IdDepthRenderer::create(*device_);
    ASSERT_TRUE(ids) << ids.error();
    const auto box = (*ids)->add_mesh(box_mesh(0.3f, 0.3f, 0.3f));
    ASSERT_TRUE(box);
    const outputs::LabeledInstance instance{*box, Mat4::identity(), 0, 7};
    ASSERT_TRUE((*ids)->render(std::span(&instance, 1), down_from(0, 0, 3), 64, 48));
    // At least one: the test does not fix how many such passes a render takes.
    EXPECT_GE(std::count(labels_.begin(), labels_.end(), "Override Pass"), 1);
    expect_timed(spans(), "Override Pass");
}

}  // namespace
}  // namespace velor_pbr::testing
