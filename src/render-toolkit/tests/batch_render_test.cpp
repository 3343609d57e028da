// Batch rendering in the ECS app: four worlds, each with its own camera and
// its copy of one box, drawn into the four tiles of one batched camera's
// image; drawing once on request, saving to files, depth and segmentation
// products and the display in the window (needs a Vulkan device; lavapipe
// on CI).

#include "render_toolkit/batch_render/plugin.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "render_toolkit/app/segmentation_tag.hpp"
#include "render_toolkit/batch_render/display.hpp"
#include "render_toolkit/batch_render/event.hpp"
#include "render_toolkit/batch_render/linearization.hpp"
#include "render_toolkit/batch_render/render_once.hpp"
#include "render_toolkit/batch_render/save_images.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "render_toolkit/render_utils/bake.hpp"
#include "render_toolkit/scene/scene_data.hpp"
#include "device_buffers.hpp"
#include "gpu_ext/extension/raw_vulkan.hpp"
#include "rendered_app.hpp"
#include "velor_pbr/tonemap.hpp"
#include "velor_log/runtime.hpp"
#include "velor_log/sink/registry.hpp"

namespace render_toolkit::batch_render {
namespace {

using namespace types;
using velor_app::Entity;

constexpr uint32_t kWorlds = 4;
constexpr uint32_t kTile = 64;
// World w lies 10 w along X; its box sits this far right of its camera's axis.
constexpr float kBoxX[kWorlds] = {-0.6f, 0.6f, 0.6f, -0.6f};
constexpr uint32_t kBoxTag = 7;

// The tile pixel column a point x to the side of the axis lands on at depth 3 (fov 45°, square view).
uint32_t column_of(float x) { return uint32_t(32.0f + 32.0f * x / (3.0f * std::tan(0.3926991f))); }

struct BatchScene {
    app::RenderedApp scene;
    std::vector<Entity> boxes;
    uint64_t built_outputs = 0;

    explicit BatchScene(BatchOutputMode mode = BatchOutputMode::Rgb, bool active = true) {
        scene.app.add_plugin(std::make_unique<BatchRenderPlugin>());
        auto& world = scene.world();
        world.despawn(scene.camera);  // only the batched camera draws
        world.resource_mut<BatchWorldInfo>()->expected_world_count = kWorlds;
        world.add_observer<event::BatchWorldEvent>(
            [this](velor_app::World&, const event::BatchWorldEvent& e, auto) { built_outputs = e.built.output_count; });
        for (uint32_t w = 0; w < kWorlds; ++w) {
            const Vec3 offset{{10.0f * float(w), 0.0f, 0.0f}};
            const Entity box = scene.spawn_red_box(offset + Vec3{{kBoxX[w], 0.0f, 0.0f}});
            world.insert(box, BatchableMesh{w, 0, 0});
            world.insert(box, app::SegmentationTag{kBoxTag});
            boxes.push_back(box);
            world.spawn_with(Transform{offset + Vec3{{0.0f, 0.0f, 3.0f}}},
                             Projection{PerspectiveProjection{0.785398f, 1.0f, 0.1f, 100.0f}},
                             BatchableCamera{kTile, kTile, w, 0, mode, active});
        }
    }
    Entity batched_camera() {
        const auto* batched = scene.world().resource<BatchedWorld>();
        EXPECT_EQ(batched->cameras.size(), 1u);
        return batched->cameras.empty() ? Entity{} : batched->cameras[0];
    }
    // The batched camera's image of the frame just run.
    velor_pbr::RenderedImage frame() {
        scene.app.update();
        return scene.drawn(batched_camera());
    }
    const app::RenderedViews& rendered() { return *scene.app.render()->world().resource<app::RenderedViews>(); }
    velor_gpu::Device& device() {
        return *scene.app.render()->world().resource<gpu_ext::extension::RenderDevice>()->device;
    }
    const velor_gpu::Buffer& storage_buffer() {
        const auto* storage = scene.app.render()->world().resource<linearization::ComputeStorageBuffer>();
        EXPECT_NE(storage, nullptr);
        EXPECT_EQ(storage->buffers.size(), 1u);
        return *storage->buffers.at(0).buffer;
    }
    // Output 0's storage buffer as the device holds it.
    std::vector<uint32_t> storage_words() { return testing::device_values<uint32_t>(device(), storage_buffer()); }
};

// The batch plug-in's log records (and the directory checks' of its saves) while it lives.
class BatchLog {
public:
    BatchLog() {
        (void)velor_log::runtime::initialize(velor_log::Level::Info);
        if (auto* process = velor_log::runtime::controller()) guard_ = process->register_sink(sink_);
    }
    bool owned() const { return velor_log::runtime::controller() != nullptr; }
    std::vector<std::string> messages(velor_log::Level level) {
        std::lock_guard lock(sink_->mutex);
        std::vector<std::string> out;
        for (const auto& r : sink_->records) {
            const bool ours = r.target == kLogTarget || r.target == linearization::kLogTarget;
            if ((ours || r.target == "velor_pbr::batch_save") && r.level == level) {
                out.push_back(r.message);
            }
        }
        return out;
    }

private:
    struct Sink : velor_log::sink::LogSink {
        void on_record(const velor_log::sink::LogRecord& record) override {
            std::lock_guard lock(mutex);
            records.push_back(record);
        }
        std::mutex mutex;
        std::vector<velor_log::sink::LogRecord> records;
    };
    std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
    velor_log::sink::SinkGuard guard_;
};

bool red(std::array<uint8_t, 4> p) { return p[0] > 150 && p[1] < 40 && p[2] < 40 && p[3] == 255; }

// Tile k of the 2x2 grid shows world k's box where its own camera sees it, and nothing where the others' are.
void expect_boxes(const velor_pbr::RenderedImage& image, const std::array<float, kWorlds>& box_x) {
    ASSERT_EQ(image.width, 2 * kTile);
    ASSERT_EQ(image.height, 2 * kTile);
    for (uint32_t k = 0; k < kWorlds; ++k) {
        const uint32_t x0 = (k % 2) * kTile, y0 = (k / 2) * kTile;
        const uint32_t at = column_of(box_x[k]), away = column_of(-box_x[k]);
        EXPECT_TRUE(red(image.pixel(x0 + at, y0 + 32))) << "world " << k;
        EXPECT_EQ(image.pixel(x0 + away, y0 + 32)[3], 0) << "world " << k;
    }
}

TEST(BatchRender, EachTileShowsItsWorldsBoxThroughItsWorldsCameraAndFollowsItsTransform) {
    BatchScene batch;
    const velor_pbr::RenderedImage first = batch.frame();
    EXPECT_EQ(batch.built_outputs, 1u);
    const auto& outputs = *batch.scene.world().resource<BatchRenderOutputs>();
    ASSERT_EQ(outputs.outputs.size(), 1u);
    EXPECT_EQ(outputs.world_count, kWorlds);
    EXPECT_EQ(outputs.outputs[0].layout.texture_size, 2 * kTile);
    expect_boxes(first, {kBoxX[0], kBoxX[1], kBoxX[2], kBoxX[3]});

    // World 2's box crosses to the other side: only its tile changes, without a rebuild.
    batch.scene.world().get_mut<Transform>(batch.boxes[2])->translation = Vec3{{20.0f - 0.6f, 0.0f, 0.0f}};
    batch.built_outputs = 0;
    expect_boxes(batch.frame(), {kBoxX[0], kBoxX[1], -0.6f, kBoxX[3]});
    EXPECT_EQ(batch.built_outputs, 0u);
}

// A world's part respawned after the build in another shape (here world 2's
// box as a slab 0.2 wide) takes over its row's entry: the build stands (no
// new outputs, the same batched camera, whose buffers a client holds) and
// that world's tile draws the slab, the other tiles their boxes.
TEST(BatchRender, APartThatTakesOverItsWorldsEntryDrawsItsOwnMeshInItsTileWithoutARebuild) {
    BatchScene batch;
    expect_boxes(batch.frame(), {kBoxX[0], kBoxX[1], kBoxX[2], kBoxX[3]});
    const Entity camera = batch.batched_camera();
    auto& world = batch.scene.world();
    const uint64_t generation = world.resource<BatchRenderOutputs>()->generation;
    batch.built_outputs = 0;

    const Entity box = batch.boxes[2];
    const auto material = *world.get<velor_app::material::MeshMaterial<StandardMaterial>>(box);
    const Transform at = *world.get<Transform>(box);
    world.despawn(box);
    auto& meshes = *world.resource_mut<velor_app::asset::Assets<app::MeshAsset>>();
    const Entity slab = world.spawn_with(app::Mesh3d{meshes.add(velor_pbr::box_mesh(0.1f, 0.5f, 0.5f))}, material, at,
                                         BatchableMesh{2, 0, 0}, app::SegmentationTag{kBoxTag});
    const velor_pbr::RenderedImage image = batch.frame();
    EXPECT_EQ(batch.built_outputs, 0u);
    EXPECT_EQ(batch.batched_camera(), camera);
    EXPECT_EQ(world.resource<BatchRenderOutputs>()->generation, generation);
    EXPECT_EQ(world.resource<BatchWorldInfo>()->mesh_table.at(0).at(2), slab);
    for (uint32_t k = 0; k < kWorlds; ++k) {
        SCOPED_TRACE(k);
        const uint32_t x0 = (k % 2) * kTile, y0 = (k / 2) * kTile;
        // The box reaches 0.5 either side of its centre, the slab 0.1.
        const float inner = kBoxX[k] > 0.0f ? kBoxX[k] - 0.3f : kBoxX[k] + 0.3f;
        EXPECT_TRUE(red(image.pixel(x0 + column_of(kBoxX[k]), y0 + 32)));
        EXPECT_EQ(red(image.pixel(x0 + column_of(inner), y0 + 32)), k != 2);
    }
}

// A rough ball in every world under its camera's uniform sky (world w's
// ball and camera 10 w along X); each tile's centre shows its ball.
struct LitBalls {
    static constexpr std::array<float, 3> kSky{0.2f, 0.4f, 0.6f}, kBase{0.8f, 0.6f, 0.4f};
    static constexpr float kIntensity = 1.5f, kExposure = 0.5f;
    app::RenderedApp scene;

    LitBalls() {
        scene.app.add_plugin(std::make_unique<BatchRenderPlugin>());
        auto& world = scene.world();
        world.despawn(scene.camera);
        world.resource_mut<BatchWorldInfo>()->expected_world_count = kWorlds;
        const velor_app::render::EnvironmentMapLight light{cube(kSky), cube({0, 0, 0}), kIntensity};
        for (uint32_t w = 0; w < kWorlds; ++w) {
            const Vec3 offset{{10.0f * float(w), 0.0f, 0.0f}};
            const Entity ball = scene.spawn_rough_ball({kBase[0], kBase[1], kBase[2], 1.0f});
            world.get_mut<Transform>(ball)->translation = offset;
            world.insert(ball, BatchableMesh{w, 0, 0});
            app::ViewSettings settings;
            settings.exposure = kExposure;
            world.spawn_with(Transform{offset + Vec3{{0.0f, 0.0f, 3.0f}}},
                             Projection{PerspectiveProjection{0.785398f, 1.0f, 0.1f, 100.0f}}, settings, light,
                             BatchableCamera{kTile, kTile, w, 0, BatchOutputMode::Rgb, true});
        }
    }
    velor_app::render::ImageHandle cube(std::array<float, 3> colour) {
        auto& images = *scene.world().resource_mut<velor_app::asset::Assets<velor_image::ImageAsset>>();
        return images.add(app::uniform_cube(colour));
    }
    // Tile k's ball is lit by sky[k] (diffuse only, at the scene's intensity), in the frame just run.
    void expect_lit_by(const std::array<std::array<float, 3>, kWorlds>& sky, const char* name) {
        const auto* batched = scene.world().resource<BatchedWorld>();
        ASSERT_EQ(batched->cameras.size(), 1u) << name;
        const velor_pbr::RenderedImage image = scene.drawn(batched->cameras[0]);
        ASSERT_EQ(image.width, 2 * kTile) << name;
        for (uint32_t k = 0; k < kWorlds; ++k) {
            const auto lit = image.pixel((k % 2) * kTile + kTile / 2, (k / 2) * kTile + kTile / 2);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(lit[c], velor_pbr::linear_to_srgb_byte(kBase[c] * sky[k][c] * kIntensity * kExposure), 2)
                    << name << ": world " << k << " channel " << c;
            }
        }
    }
};

// The tiles are lit by the environment their row's cameras see by, as the
// cameras' own views are.
TEST(BatchRender, EachTileIsLitByTheEnvironmentOfItsWorldsCamera) {
    LitBalls balls;
    balls.scene.app.update();  // the batch is built and the cubes uploaded
    balls.expect_lit_by({LitBalls::kSky, LitBalls::kSky, LitBalls::kSky, LitBalls::kSky}, "sky");
}

// A light the row's cameras are given after the build (the ambient's uniform light reaches new
// cameras a frame late) lights the tiles from then on.
TEST(BatchRender, TheTilesFollowTheEnvironmentTheirCamerasAreGivenLater) {
    LitBalls balls;
    balls.scene.app.update();
    constexpr std::array<float, 3> kLater{0.6f, 0.3f, 0.1f};
    auto& world = balls.scene.world();
    const velor_app::render::EnvironmentMapLight later{balls.cube(kLater), balls.cube({0, 0, 0}), LitBalls::kIntensity};
    for (const Entity camera : world.with<BatchableCamera>()) world.insert(camera, later);
    balls.scene.app.update();
    balls.expect_lit_by({kLater, kLater, kLater, kLater}, "given later");
}

// A light probe lights the balls in its box in their tiles, and only those;
// a spawned scene's probe stands in each world at that world's offset.
TEST(BatchRender, ALightProbeLightsTheTilesOfTheBallsInItsBox) {
    LitBalls balls;
    auto& world = balls.scene.world();
    constexpr std::array<float, 3> kProbe{0.7f, 0.5f, 0.1f};
    constexpr auto kSky = LitBalls::kSky;
    velor_app::Commands commands(world);
    const Entity probe = render_utils::bake::spawn_probe(commands, balls.cube(kProbe), balls.cube({0, 0, 0}),
                                                         Vec3{{10.0f, 0.0f, 0.0f}}, Vec3{{2.0f, 2.0f, 2.0f}},
                                                         LitBalls::kIntensity);
    commands.apply();
    balls.scene.app.update();
    balls.expect_lit_by({kSky, kProbe, kSky, kSky}, "about world 1's ball");

    // The scene's box about its origin, placed in worlds 1 and 2 by their offsets
    // (world 0's copy lands between the balls).
    world.get_mut<Transform>(probe)->translation = Vec3::zero();
    world.spawn_with(scene::SceneMeta{0, Vec3{{5.0f, 0.0f, 0.0f}}});
    world.spawn_with(scene::SceneMeta{1, Vec3{{10.0f, 0.0f, 0.0f}}});
    world.spawn_with(scene::SceneMeta{2, Vec3{{20.0f, 0.0f, 0.0f}}});
    balls.scene.app.update();
    balls.expect_lit_by({kSky, kProbe, kProbe, kSky}, "in every spawned world");
}

TEST(BatchRender, FiveCamerasAWorldBuildNothingAndShutDownDropsTheBatch) {
    BatchScene batch;
    for (uint32_t w = 0; w < kWorlds; ++w) {
        for (size_t c = 1; c < 5; ++c) {
            batch.scene.world().spawn_with(Transform{},
                                           BatchableCamera{kTile, kTile, w, c, BatchOutputMode::Rgb, true});
        }
    }
    batch.scene.app.update();
    EXPECT_TRUE(batch.scene.world().resource<BatchedWorld>()->cameras.empty());
    EXPECT_TRUE(batch.scene.world().resource<BatchRenderOutputs>()->outputs.empty());

    BatchScene shut;
    shut.frame();
    shut.scene.world().trigger(event::ShutDownBatchRenderEvent{});
    shut.scene.app.update();
    EXPECT_TRUE(shut.scene.world().resource<BatchedWorld>()->cameras.empty());
    EXPECT_TRUE(shut.scene.world().resource<BatchWorldInfo>()->shut_down);
}

TEST(BatchRender, AnInactiveCameraDrawsOnceOnRequestAndAnIndexPastTheCamerasDrawsNothing) {
    BatchLog log;
    BatchScene batch(BatchOutputMode::Rgb, false);
    batch.scene.app.update();
    const Entity camera = batch.batched_camera();
    EXPECT_FALSE(batch.rendered().images.count(camera)) << "an inactive batched camera drew";

    batch.scene.world().trigger(event::RenderBatchWorldEvent{1});
    batch.scene.app.update();
    EXPECT_FALSE(batch.rendered().images.count(camera));
    if (log.owned()) {
        EXPECT_EQ(log.messages(velor_log::Level::Error),
                  std::vector<std::string>{"Failed to render batch world once. The camera index : 1 is invalid or the "
                                           "camera cannot be acquired."});
    }

    batch.scene.world().trigger(event::RenderBatchWorldEvent{0});
    expect_boxes(batch.scene.drawn(camera), {kBoxX[0], kBoxX[1], kBoxX[2], kBoxX[3]});
    batch.scene.app.update();
    EXPECT_FALSE(batch.rendered().images.count(camera)) << "drawn for more than one frame";
    EXPECT_FALSE(batch.scene.world().get<BatchedCamera>(camera)->active);

    // A request made by a system during a frame draws that frame only.
    bool ask = false;
    batch.scene.app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "test::ask_once",
                               [&ask](velor_app::SystemContext& c) {
                                   if (std::exchange(ask, false)) c.world.trigger(event::RenderBatchWorldEvent{0});
                               });
    ask = true;
    EXPECT_TRUE(batch.scene.drawn(camera).width > 0) << "not drawn in the frame of the request";
    batch.scene.app.update();
    EXPECT_FALSE(batch.rendered().images.count(camera)) << "drawn for more than one frame";

    // A camera that draws every frame keeps doing so after a request.
    BatchScene every;
    every.frame();
    every.scene.world().trigger(event::RenderBatchWorldEvent{0});
    every.frame();
    EXPECT_TRUE(every.frame().width > 0) << "a request switched an always-on camera off";
}

TEST(BatchRender, SavedImagesShowEachWorldsBoxInItsTileAndPathProblemsSaveNothing) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / fmt::format("batch_save_{}", ::getpid());
    fs::remove_all(root);
    BatchLog log;
    BatchScene batch;
    batch.frame();

    const fs::path file = root / "a_file";
    fs::create_directories(root);
    { std::ofstream(file) << "x"; }
    const fs::path nested = root / "made" / "here";
    batch.scene.world().trigger(event::SaveBatchImageEvent{file, true});
    batch.scene.world().trigger(event::SaveBatchImageEvent{root / "missing", false});
    batch.scene.world().trigger(event::SaveBatchImageEvent{nested, true});
    const fs::path saved = nested / "batch_world_capture_0.png";
    for (int n = 0; n < 10 && !fs::exists(saved); ++n) batch.scene.app.update();
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_FALSE(fs::exists(root / "missing"));
    if (log.owned()) {
        const auto errors = log.messages(velor_log::Level::Error);
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0],
                  fmt::format("Path :{:?} is not a directory. Please provide a valid directory path.", file.string()));
        EXPECT_EQ(errors[1],
                  fmt::format("Path :{:?} does not exist, failed to save image", (root / "missing").string()));
    }

    auto image = velor_pbr::read_png(saved.string());
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, 2 * kTile);
    const auto red_rgb = [](std::array<uint8_t, 4> p) { return p[0] > 150 && p[1] < 40 && p[2] < 40; };
    for (uint32_t k = 0; k < kWorlds; ++k) {
        const uint32_t x0 = (k % 2) * kTile, y0 = (k / 2) * kTile;
        EXPECT_TRUE(red_rgb(image->pixel(x0 + column_of(kBoxX[k]), y0 + 32))) << "world " << k;
        EXPECT_FALSE(red_rgb(image->pixel(x0 + column_of(-kBoxX[k]), y0 + 32))) << "world " << k;
    }
    fs::remove_all(root);
}

// Each world's tile holds its box's front face 2.5 m away (box of half side
// 0.5 at 3 m) and its id, and nothing where the box is not.
TEST(BatchRender, DepthAndSegmentationTilesGiveEachWorldsBoxDistanceAndId) {
    const struct {
        BatchOutputMode mode;
        bool depth, ids, colour;
    } cases[] = {
        {BatchOutputMode::LinearUnnormalizedDepth, true, false, false},
        {BatchOutputMode::Segmentation, false, true, false},
        {BatchOutputMode::IdColor, false, true, false},
        {BatchOutputMode::RgbDepth, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(velor_pbr::outputs::mode_name(c.mode));
        BatchScene batch(c.mode);
        const velor_pbr::RenderedImage shown = batch.frame();
        ASSERT_EQ(shown.width, 2 * kTile);
        const auto products = batch.rendered().batch_products.find(batch.batched_camera());
        ASSERT_NE(products, batch.rendered().batch_products.end());
        const velor_pbr::outputs::IdDepthImage& p = products->second;
        ASSERT_EQ(p.width, 2 * kTile);
        // The flat buffer of a depth or id camera holds its product, tile after tile.
        const auto& layout = batch.scene.world().resource<BatchRenderOutputs>()->outputs[0].layout;
        const std::vector<uint32_t> flat = batch.storage_words();
        ASSERT_EQ(flat.size(), layout.elements());
        for (uint32_t k = 0; k < kWorlds; ++k) {
            SCOPED_TRACE(k);
            const uint32_t x0 = (k % 2) * kTile, y0 = (k / 2) * kTile;
            const uint32_t at = x0 + column_of(kBoxX[k]), away = x0 + column_of(-kBoxX[k]), y = y0 + 32;
            if (!c.colour) {
                const uint32_t stored = flat[layout.element(at, y, 0)];
                if (c.ids) {
                    EXPECT_EQ(stored, p.id_at(at, y));
                } else {
                    EXPECT_EQ(std::bit_cast<float>(stored), p.depth_at(at, y));
                }
            } else {
                EXPECT_NEAR(std::bit_cast<float>(flat[layout.element(at, y, 3)]), 2.5f, 0.01f);
            }
            if (c.depth) {
                EXPECT_NEAR(p.depth_at(at, y), 2.5f, 0.01f);
                EXPECT_TRUE(std::isinf(p.depth_at(away, y)));
            }
            if (c.ids) {
                EXPECT_EQ(p.id_at(at, y), velor_pbr::outputs::segmentation_value(kBoxTag));
                EXPECT_EQ(p.id_at(away, y), 0u);
            }
            // The shown image tells the box from the background.
            EXPECT_NE(shown.pixel(at, y), shown.pixel(away, y));
            if (c.colour) {
                EXPECT_TRUE(red(shown.pixel(at, y)));
            }
        }
    }
}

// The flat buffer goes to the output's storage buffer, or, while CpuReadBack
// is on, to the read-back buffer the main world names, where the CPU reads
// it; the buffer not chosen is left alone.
TEST(BatchRender, CpuReadBackMovesTheFlatBufferIntoTheReadBackBufferAndBack) {
    for (const BatchOutputMode mode : {BatchOutputMode::Rgb, BatchOutputMode::RgbDepth,
                                       BatchOutputMode::LinearUnnormalizedDepth, BatchOutputMode::Segmentation}) {
        SCOPED_TRACE(velor_pbr::outputs::mode_name(mode));
        BatchScene batch(mode);
        auto& world = batch.scene.world();
        ASSERT_NE(world.resource<linearization::CpuReadBack>(), nullptr);
        EXPECT_FALSE(world.resource<linearization::CpuReadBack>()->enabled);
        batch.frame();
        const velor_pbr::outputs::BatchOutputLayout layout = world.resource<BatchRenderOutputs>()->outputs[0].layout;
        const std::vector<uint32_t> drawn = batch.storage_words();
        ASSERT_EQ(drawn.size(), layout.elements());
        // World 0's box, in its tile: red, 2.5 m away or its id.
        const uint32_t box = drawn[layout.element(column_of(kBoxX[0]), 32, 0)];
        if (mode == BatchOutputMode::Segmentation) {
            EXPECT_EQ(box, velor_pbr::outputs::segmentation_value(kBoxTag));
        } else if (mode == BatchOutputMode::LinearUnnormalizedDepth) {
            EXPECT_NEAR(std::bit_cast<float>(box), 2.5f, 0.01f);
        } else {
            EXPECT_GT(std::bit_cast<float>(box), 0.5f);
        }
        const auto* exported = world.resource<linearization::ComputeStorageBuffer>();
        ASSERT_NE(exported, nullptr) << "the main world has the storage buffers";
        EXPECT_EQ(exported->buffers.at(0).buffer.get(), &batch.storage_buffer());

        auto& assets = *world.resource_mut<velor_app::asset::Assets<app::ShaderStorageBuffer>>();
        const auto handle = assets.add({std::vector<std::byte>(layout.bytes())});
        world.insert_resource(linearization::ComputeReadbackBuffers{{handle}});
        world.resource_mut<linearization::CpuReadBack>()->enabled = true;
        testing::fill_unwritten(batch.device(), batch.storage_buffer());
        batch.frame();
        const auto read_back =
            batch.scene.app.render()->world().resource<app::GpuStorageBuffers>()->find(handle.id());
        ASSERT_NE(read_back, nullptr);
        std::vector<uint32_t> seen(layout.elements());
        std::memcpy(seen.data(), read_back->data(), layout.bytes());
        EXPECT_EQ(seen, drawn) << "the CPU reads the frame in the read-back buffer";
        EXPECT_TRUE(testing::unwritten(batch.storage_words())) << "the storage buffer is left alone";

        world.resource_mut<linearization::CpuReadBack>()->enabled = false;
        std::memset(read_back->data(), 0xFF, layout.bytes());
        batch.frame();
        EXPECT_EQ(batch.storage_words(), drawn);
        std::memcpy(seen.data(), read_back->data(), layout.bytes());
        EXPECT_TRUE(testing::unwritten(seen)) << "the read-back buffer is left alone";
    }
}

// A read-back buffer smaller than its output would be written past its end:
// it is refused, and the frames stay in the storage buffer until the asset
// is given the output's size.
TEST(BatchRender, AReadBackBufferSmallerThanItsOutputIsRefusedUntilItGrows) {
    BatchLog log;
    BatchScene batch;
    auto& world = batch.scene.world();
    batch.frame();
    const uint64_t bytes = world.resource<BatchRenderOutputs>()->outputs[0].layout.bytes();
    auto& assets = *world.resource_mut<velor_app::asset::Assets<app::ShaderStorageBuffer>>();
    const auto handle = assets.add({std::vector<std::byte>(bytes - 4)});
    world.insert_resource(linearization::ComputeReadbackBuffers{{handle}});
    world.insert_resource(linearization::CpuReadBack{true});
    testing::fill_unwritten(batch.device(), batch.storage_buffer());
    batch.frame();
    EXPECT_FALSE(testing::unwritten(batch.storage_words()));
    const auto read_back = batch.scene.app.render()->world().resource<app::GpuStorageBuffers>()->find(handle.id());
    ASSERT_NE(read_back, nullptr);
    const auto* words = static_cast<const uint32_t*>(read_back->data());
    EXPECT_TRUE(std::all_of(words, words + (bytes - 4) / 4, [](uint32_t w) { return w == 0; }));
    batch.frame();
    if (log.owned()) {
        EXPECT_EQ(log.messages(velor_log::Level::Error),
                  std::vector<std::string>{fmt::format(fmt::runtime(linearization::kReadBackTooSmall), 0, bytes - 4,
                                                       0, bytes)})
            << "once";
    }

    const std::vector<uint32_t> drawn = batch.storage_words();
    world.resource_mut<velor_app::asset::Assets<app::ShaderStorageBuffer>>()->get_mut(handle.id())->data.resize(bytes);
    testing::fill_unwritten(batch.device(), batch.storage_buffer());
    batch.frame();
    const auto grown = batch.scene.app.render()->world().resource<app::GpuStorageBuffers>()->find(handle.id());
    ASSERT_EQ(grown->size(), bytes);
    std::vector<uint32_t> seen(bytes / 4);
    std::memcpy(seen.data(), grown->data(), bytes);
    EXPECT_EQ(seen, drawn);
    EXPECT_TRUE(testing::unwritten(batch.storage_words()));
}

// A display camera fills the primary window with the batch image, stretched,
// and draws it over the window's cameras below it.
TEST(BatchRender, ShowPutsTheBatchImageIntoTheWindowAndHideTakesItAway) {
    BatchScene batch;
    auto& world = batch.scene.world();
    constexpr uint32_t kWidth = 256, kHeight = 192;
    world.spawn_with(Window{kWidth, kHeight}, PrimaryWindow{});
    // A window camera looking at world 0's box from 3 m: red in its middle, clear at its corner.
    const Entity pane = world.spawn_with(Camera{true, RenderTargetInfo{64, 48, 1.0f, std::nullopt}}, WindowCamera{},
                                         Transform{Vec3{{kBoxX[0], 0.0f, 3.0f}}},
                                         Projection{PerspectiveProjection{0.785398f, 64.0f / 48.0f, 0.1f, 100.0f}});
    EXPECT_TRUE(red(batch.scene.drawn(pane).pixel(32, 24)));
    batch.frame();
    world.trigger(event::MultiViewEvent{event::MultiViewEvent::Show{0}});
    const auto display = world.resource<DisplayCameraCache>()->camera;
    ASSERT_TRUE(display);
    const velor_pbr::RenderedImage shown = batch.scene.drawn(*display);
    ASSERT_EQ(shown.width, kWidth);
    ASSERT_EQ(shown.height, kHeight);
    EXPECT_EQ(world.get<Camera>(*display)->order, kDisplayCameraOrder);
    for (uint32_t k = 0; k < kWorlds; ++k) {
        const uint32_t x0 = (k % 2) * kWidth / 2, y0 = (k / 2) * kHeight / 2;
        const uint32_t at = x0 + column_of(kBoxX[k]) * kWidth / (2 * kTile);
        const uint32_t away = x0 + column_of(-kBoxX[k]) * kWidth / (2 * kTile);
        EXPECT_TRUE(red(shown.pixel(at, y0 + kHeight / 4))) << "world " << k;
        EXPECT_EQ(shown.pixel(away, y0 + kHeight / 4), (std::array<uint8_t, 4>{0, 0, 0, 255})) << "world " << k;
    }
    // The pane shows the 2 x 2 tiles too: nothing drawn in its middle, between the tiles.
    const velor_pbr::RenderedImage covered = batch.scene.drawn(pane);
    ASSERT_EQ(covered.width, 64u);
    EXPECT_EQ(covered.pixel(32, 24), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_TRUE(red(covered.pixel(column_of(kBoxX[0]) / 2, 12)));
    // A second Show keeps the one display camera; Hide takes it away.
    world.trigger(event::MultiViewEvent{event::MultiViewEvent::Show{0}});
    EXPECT_EQ(world.resource<DisplayCameraCache>()->camera, display);
    EXPECT_EQ(world.with<DisplayMultiView>().size(), 1u);
    world.trigger(event::MultiViewEvent{event::MultiViewEvent::Hide{}});
    batch.scene.app.update();
    EXPECT_FALSE(world.alive(*display));
    EXPECT_FALSE(batch.rendered().images.count(*display));
    EXPECT_TRUE(red(batch.rendered().images.at(pane).pixel(32, 24))) << "the pane still shows the batch";

    // A Show past the batched cameras draws nothing and says which index.
    BatchLog log;
    world.trigger(event::MultiViewEvent{event::MultiViewEvent::Show{5}});
    const auto wrong = world.resource<DisplayCameraCache>()->camera;
    ASSERT_TRUE(wrong);
    batch.scene.app.update();
    EXPECT_FALSE(batch.rendered().images.count(*wrong));
    if (log.owned()) {
        const auto errors = log.messages(velor_log::Level::Error);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), "Failed to get camera entity by camera_index :5 in `BatchedWorld`.");
    }
    world.trigger(event::MultiViewEvent{event::MultiViewEvent::Hide{}});

    // Shutting the batch down hides the display too.
    world.trigger(event::MultiViewEvent{event::MultiViewEvent::Show{0}});
    const auto again = world.resource<DisplayCameraCache>()->camera;
    world.trigger(event::ShutDownBatchRenderEvent{});
    EXPECT_FALSE(world.alive(*again));
}

}  // namespace
}  // namespace render_toolkit::batch_render
