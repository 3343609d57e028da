// Prefilter jobs: handed over and recorded in the same frame, only the newest
// job survives, waiting on pipelines and images, repeating every frame, and a
// job whose source failed to load dropped with one warning.

#include "velor_app/render/env_prefilter.hpp"

#include <gtest/gtest.h>

#include <condition_variable>

#include "fake_backend.hpp"
#include "support/log_capture.hpp"
#include "velor_app/asset/plugin.hpp"

namespace {

using namespace velor_app;
using namespace velor_app::render;
using velor_image::ImageAsset;

// Reads block until the test opens the gate, so a load can stay in flight.
class GatedReader final : public asset::AssetReader {
public:
    // Sleeps on the condition variable until open is true, dropping the mutex while it waits so
    // that release() can take it. After that the path decides the result: "broken.exr" gives an
    // error, and other paths give a single byte, which is enough because ImageBytesLoader ignores
    // its input.
    velor_utils::Result<std::vector<uint8_t>, std::string> read(const std::string& path) const override {
        std::unique_lock lock(mutex);
        // The predicate is tested before sleeping, so a read that starts after release() passes
        // straight through instead of missing the notification.
        opened.wait(lock, [&] { return open; });
        if (path == "broken.exr") return velor_utils::error(std::string("cannot read asset \"broken.exr\""));
        return std::vector<uint8_t>{1};
    }
    bool exists(const std::string&) const override { return false; }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
    // Mutable because read() is const in the reader interface but still has to lock and wait.
    mutable std::mutex mutex;
    mutable std::condition_variable opened;
    // Guarded by mutex. It goes from false to true once and is not lowered again, so loads started
    // after release() do not block.
    bool open = false;
};

// Settings type for a loader that has none: from_json accepts whatever document it is given, and
// to_json writes an empty object.
struct NoSettings {
    static velor_utils::Result<NoSettings, std::string> from_json(const velor_app::asset::settings::Json&) {
        return NoSettings{};
    }
    velor_app::asset::settings::Json to_json() const { return velor_app::asset::settings::Json::object(); }
};

// Turns whatever bytes it gets into a default ImageAsset and cannot fail. A failed load in these
// tests therefore comes from GatedReader, not from decoding.
class ImageBytesLoader final : public asset::Loader<ImageAsset, NoSettings> {
public:
    std::string_view type_path() const override { return "tests::ImageBytesLoader"; }
    std::vector<std::string> extensions() const override { return {"exr"}; }
    velor_utils::Result<ImageAsset, std::string> load(std::span<const uint8_t>, const NoSettings&,
                                                      const asset::LoadContext&) const override {
        return ImageAsset{};
    }
};


class EnvPrefilterTest : public ::testing::Test {
protected:
    // The asset plugin goes in first because the next lines use the AssetServer resource, which is
    // dereferenced without a null check. The fake backend and one extracted view are put into the
    // render world after finish().
    void SetUp() override {
        app.add_plugin(std::make_unique<asset::AssetPlugin>(reader));
        asset::init_asset<ImageAsset>(app);
        app.world().resource_mut<asset::AssetServer>()->register_loader(std::make_shared<ImageBytesLoader>());
        app.add_plugin(std::make_unique<EnvPrefilterPlugin>());
        app.finish();
        render().insert_resource(RenderBackendRef{backend});
        render().spawn_with(ExtractedView3d{});
    }
    // Opens the gate even when a test ends early. This body runs before the members are destroyed,
    // so a load still blocked in read() can finish before app is torn down.
    ~EnvPrefilterTest() override { reader->release(); }

    World& render() { return app.render()->world(); }
    // Builds a job with its own pair of freshly added target images, so two jobs never share a
    // diffuse or specular handle. The targets go straight into the main world's image store and do
    // not pass through the gated reader.
    PendingEnvEntry job(ImageHandle source) {
        auto& images = app.world().init_resource<asset::Assets<ImageAsset>>();
        return {std::move(source), images.add(prefilter_diffuse_target()), images.add(prefilter_specular_target())};
    }
    // A source that is present at once: it is added to the store directly, so no load is started
    // and the gate does not matter.
    ImageHandle added_source() { return app.world().init_resource<asset::Assets<ImageAsset>>().add(ImageAsset{}); }
    // Inserting the resource again replaces the job that the main world held before.
    void hand_over(PendingEnvEntry entry) { app.world().insert_resource(PendingEnvPrefilter{std::move(entry)}); }

    // Declared before app, so app is destroyed first and this reference to the reader outlives it.
    std::shared_ptr<GatedReader> reader = std::make_shared<GatedReader>();
    std::shared_ptr<velor_app_test::FakeBackend> backend = std::make_shared<velor_app_test::FakeBackend>();
    App app;
};

TEST_F(EnvPrefilterTest, JobHandedOverIsRecordedInTheSameFrameThenRetired) {
    velor_log_test::LogCapture log{std::string(kEnvPrefilterTarget)};
    // Needed before the hand-over: with the flag already down, the recording below must come from
    // the new job and not from the start-up state.
    app.update();  // the start-up flag finds no job and is lowered
    EXPECT_FALSE(render().resource<EnvPrefilterModified>()->flag.raised());
    // Kept as a copy, since the pending entry is emptied once the job is recorded and the source
    // id is still needed for the comparison.
    const PendingEnvEntry entry = job(added_source());
    hand_over(entry);
    app.update();
    EXPECT_EQ(backend->prefilter_jobs, std::vector<asset::UntypedAssetId>{entry.source.untyped_id()});
    EXPECT_FALSE(render().resource<PendingEnvPrefilter>()->entry.has_value());
    EXPECT_FALSE(render().resource<EnvPrefilterModified>()->flag.raised());
    EXPECT_EQ(render().resource<EnvPrefilterBindGroups>()->sampler, env_prefilter_sampler());
    // One more frame without a hand-over: the count has to stay at 1, which shows that the job was
    // retired and not just recorded first.
    app.update();
    EXPECT_EQ(backend->prefilter_jobs.size(), 1u);
    if (log.active()) {
        EXPECT_EQ(log.messages(), std::vector<std::string>{kProcessedEntry});
    }
}

TEST_F(EnvPrefilterTest, OnlyTheNewestWaitingJobIsRecorded) {
    // With images_ready false and the prepared list empty, image_prepared() answers false for
    // every image, so the first job cannot be recorded and is still waiting when the second
    // arrives.
    backend->images_ready = false;
    const PendingEnvEntry first = job(added_source());
    hand_over(first);
    app.update();
    backend->pipelines_ready = false;
    const PendingEnvEntry second = job(added_source());
    hand_over(second);
    app.update();
    app.update();
    EXPECT_TRUE(backend->prefilter_jobs.empty());  // still waiting for pipelines and images
    backend->pipelines_ready = true;
    // images_ready is still false, so readiness now comes from this list alone. It names the
    // second job's source and both of its targets; the first job's images stay unprepared.
    backend->prepared = {second.source.untyped_id(), second.diffuse.untyped_id(), second.specular.untyped_id()};
    app.update();
    EXPECT_EQ(backend->prefilter_jobs, std::vector<asset::UntypedAssetId>{second.source.untyped_id()});
}

// Two parts. Setting the switch in the main world changes nothing, so two frames give one
// recording. Setting it in the render world makes the next job run in each of three frames, which
// brings the total to 1 + 3 = 4.
TEST_F(EnvPrefilterTest, RepeatEveryFrameIsReadInTheRenderWorldOnly) {
    app.world().resource_mut<EnvPrefilterSettings>()->repeat_every_frame = true;
    hand_over(job(added_source()));
    app.update();
    app.update();
    EXPECT_EQ(backend->prefilter_jobs.size(), 1u);
    render().resource_mut<EnvPrefilterSettings>()->repeat_every_frame = true;
    hand_over(job(added_source()));
    // The capture starts after the first job was recorded, so it covers just the repeating frames,
    // and those must log nothing.
    velor_log_test::LogCapture log{std::string(kEnvPrefilterTarget)};
    app.update();
    app.update();
    app.update();
    EXPECT_EQ(backend->prefilter_jobs.size(), 4u);
    if (log.active()) {
        EXPECT_TRUE(log.messages().empty());
    }
}

TEST_F(EnvPrefilterTest, JobWhoseSourceFailsIsDroppedWithOneWarningWhileALoadingOneWaits) {
    velor_log_test::LogCapture log{std::string(kEnvPrefilterTarget)};
    asset::AssetServer& server = *app.world().resource_mut<asset::AssetServer>();
    // The load stays in flight, because its read blocks on the gate until release() is called
    // further down.
    const ImageHandle broken = server.load<ImageAsset>(app.world(), "broken.exr");
    hand_over(job(broken));
    backend->images_ready = false;  // the source has not reached the GPU
    app.update();
    app.update();
    EXPECT_TRUE(render().resource<PendingEnvPrefilter>()->entry.has_value());  // loading: it waits
    // The gate must open before wait_for_loads(); the other way round, the wait would never end,
    // because the read it waits for is itself waiting for the gate.
    reader->release();
    server.wait_for_loads();
    // Several frames, so that a warning repeated per frame would show up as extra messages in the
    // exact comparison below.
    for (int i = 0; i < 3; ++i) app.update();
    EXPECT_EQ(server.load_state(broken).state, asset::LoadState::Failed);
    EXPECT_FALSE(render().resource<PendingEnvPrefilter>()->entry.has_value());
    EXPECT_FALSE(render().resource<EnvPrefilterModified>()->flag.raised());
    EXPECT_TRUE(backend->prefilter_jobs.empty());
    if (log.active()) {
        EXPECT_EQ(log.messages(), std::vector<std::string>{"env_prefilter: dropping the job: its source "
                                                           "\"broken.exr\" failed to load: cannot read asset "
                                                           "\"broken.exr\""});
    }
    // A later job with a good source still runs.
    backend->images_ready = true;
    // The gate is still open from before, so this load completes without another release().
    const ImageHandle good = server.load<ImageAsset>(app.world(), "good.exr");
    server.wait_for_loads();
    hand_over(job(good));
    app.update();
    EXPECT_EQ(backend->prefilter_jobs, std::vector<asset::UntypedAssetId>{good.untyped_id()});
}

TEST(EnvPrefilterTargets, CubeShapes) {
    const ImageAsset diffuse = prefilter_diffuse_target();
    EXPECT_EQ(diffuse.width, 16u);
    EXPECT_EQ(diffuse.layers, 6u);
    EXPECT_EQ(diffuse.mip_levels, 1u);
    // 16 x 16 texels, 8 bytes per texel and 6 faces make 12288 bytes, so the diffuse target
    // arrives with its pixel storage filled in.
    EXPECT_EQ(diffuse.bytes.size(), 16u * 16u * 8u * 6u);
    const ImageAsset specular = prefilter_specular_target();
    EXPECT_EQ(specular.width, 256u);
    // Five levels from 256 are 256, 128, 64, 32 and 16; the chain stops well short of 1 x 1.
    EXPECT_EQ(specular.mip_levels, 5u);
    // Unlike the diffuse target's byte count above, the specular one is declared without pixel
    // data. Its storage-binding usage is what lets a shader write the contents.
    EXPECT_FALSE(specular.data_present);
    EXPECT_TRUE(specular.cube_view);
    EXPECT_NE(specular.usages & velor_image::usage::kStorageBinding, 0u);
}

}  // namespace
