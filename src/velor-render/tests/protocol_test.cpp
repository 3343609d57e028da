// The client side of the protocol without a service: registries, tracked
// values, visibility, captures, cameras, gizmos and images.
#include <gtest/gtest.h>

#include <cmath>

#include "velor_app/asset/assets.hpp"
#include "velor_render/asset.hpp"
#include "velor_render/camera.hpp"
#include "velor_render/capture.hpp"
#include "velor_render/command_queue.hpp"
#include "velor_render/gizmos.hpp"
#include "velor_render/input.hpp"
#include "velor_render/load_model.hpp"
#include "velor_render/options.hpp"
#include "velor_render/render.hpp"
#include "support/log_capture.hpp"

namespace velor_render {
namespace {

using framework::state::ClientStateRegistry;
using framework::system::ClientSystemRegistry;

// Registries hold one entry per type. A second one is refused with the type's name, and the value
// already there stays, so 5 survives the attempt with 9.
TEST(ClientStates, DuplicateRegistrationKeepsTheFirstAndLookupsOfUnknownTypesAnswerNone) {
    ClientStateRegistry states;
    ASSERT_TRUE(states.register_state(render::DisplayGroupState{5}));
    const auto again = states.register_state(render::DisplayGroupState{9});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().type_name, "velor_render::render::DisplayGroupState");
    EXPECT_EQ(states.required<render::DisplayGroupState>().mask, 5u);
    // Two ways to look up: state() answers null for an unknown type, required() throws. Use the
    // second where absence is a programming error.
    EXPECT_EQ(states.state<command::CommandQueue>(), nullptr);
    EXPECT_THROW(states.required<command::CommandQueue>(), velor_utils::FatalError);
    // A wrapped value is registered under the full template type, and the error spells out both
    // the wrapper and its argument.
    ASSERT_TRUE(states.register_state(command::Tracked<options::AppOptions>(options::AppOptions{})));
    EXPECT_EQ(states.register_state(command::Tracked<options::AppOptions>(options::AppOptions{})).error().type_name,
              "velor_render::command::Tracked<velor_render::options::AppOptions>");

    ClientSystemRegistry systems;
    ASSERT_TRUE(systems.register_system<command::CommandQueueSyncSystem>());
    EXPECT_EQ(systems.register_system<command::CommandQueueSyncSystem>().error().type_name,
              "velor_render::command::CommandQueueSyncSystem");
}

TEST(TrackedOptions, TwoChangesBetweenSyncsSendOneCommandWithTheLatestValues) {
    ClientStateRegistry states;
    ASSERT_TRUE(states.register_state(command::Tracked<options::AppOptions>(options::AppOptions{})));
    ClientSystemRegistry systems;
    ASSERT_TRUE(systems.register_system<options::TrackedOptionsSyncSystem>());
    std::vector<command::SyncCommandBox> frame;
    // The value given at registration does not count as a change, so the first flush adds nothing.
    systems.flush(states, frame);
    EXPECT_TRUE(frame.empty());
    auto& tracked = states.required<command::Tracked<options::AppOptions>>();
    // Each get_mut() opens the value for writing. The panel goes to true and back to false, and
    // the command carries the state found at the flush, not the steps in between.
    tracked.get_mut().left_panel_visible = true;
    tracked.get_mut().lidar_points_visible = true;
    tracked.get_mut().left_panel_visible = false;
    systems.flush(states, frame);
    ASSERT_EQ(frame.size(), 1u);
    auto* command = dynamic_cast<command::TrackedSyncCmd<options::AppOptions>*>(frame[0].get());
    ASSERT_NE(command, nullptr);
    EXPECT_FALSE(command->value.left_panel_visible);
    EXPECT_TRUE(command->value.lidar_points_visible);
    // Emptied by the test, so that the next flush is judged on its own output.
    frame.clear();
    systems.flush(states, frame);
    EXPECT_TRUE(frame.empty());
}

TEST(GroupVisibility, MaskOfOneGroupSetOrCleared) {
    // Setting a group that is already in the mask changes nothing: 7 is groups 0, 1 and 2.
    EXPECT_EQ(render::with_group(7, 1, true), 7u);
    EXPECT_EQ(render::with_group(7, 3, true), 15u);
    EXPECT_EQ(render::with_group(7, 0, false), 6u);
    // 35 modulo 32 is 3, and bit 3 alone is 8.
    EXPECT_EQ(render::with_group(0, 35, true), 8u);  // modulo 32
}

TEST(Captures, RejectionsAreDoneAtOnceAndDuplicatesOnlyWithinOneSync) {
    capture::Captures captures;
    const auto first = captures.req_capture(capture::CaptureTarget::scene(0, 1));
    // A duplicate means the same world and the same camera; camera 1 of another world, requested
    // next, is accepted.
    const auto duplicate = captures.req_capture(capture::CaptureTarget::scene(0, 1));
    const auto other_world = captures.req_capture(capture::CaptureTarget::scene(1, 1));
    const auto system_one = captures.req_capture(capture::CaptureTarget::system(1));
    EXPECT_EQ(captures.status(first), capture::TaskStatus::Pending);
    EXPECT_EQ(captures.status(other_world), capture::TaskStatus::Pending);
    // Takes the message out of a finished task, which closes the task for later takes.
    const auto failure = [&](const capture::CaptureTask& task) {
        auto taken = captures.try_take(task);
        EXPECT_EQ(taken.kind, capture::TakeStatus::Kind::Result);
        return std::get<capture::CaptureFailure>(*taken.result).message;
    };
    // No sync has run yet: a rejection is answered inside the request call itself.
    EXPECT_EQ(failure(duplicate), capture::kDuplicateCapture);
    EXPECT_EQ(failure(system_one), capture::kSystemIndexOnlyZero);
    EXPECT_EQ(captures.try_take(duplicate).kind, capture::TakeStatus::Kind::Closed);  // taken once
    // Two of the four requests remain, one for each world. The returned list is destroyed at the
    // end of this line, so both go unanswered.
    EXPECT_EQ(captures.take_requests().size(), 2u);  // the rejected never reach the service
    // A sync that does not wait succeeds even though those requests were dropped. It also starts a
    // new period for duplicates, which lets the first target be requested again below.
    ASSERT_TRUE(captures.sync(false));
    const auto again = captures.req_capture(capture::CaptureTarget::scene(0, 1));
    EXPECT_EQ(captures.status(again), capture::TaskStatus::Pending);
}

// The texts a capture's caller and the service's log show, word for word.
TEST(Captures, FailureAndLogTextsReadAsDocumented) {
    // The braces belong to the constants and are filled in later: the export failure for an index
    // of 3 ends in "InvalidIndex(3)". A changed word, or the missing space after a colon, fails
    // here.
    const std::pair<std::string_view, std::string_view> texts[] = {
        {capture::kSystemIndexOnlyZero, "System camera capture only supports camera_index 0"},
        {capture::kDuplicateCapture, "Duplicate capture request for the same camera in the same frame"},
        {capture::kOneSystemCapture, "Only one system camera capture request is allowed per frame"},
        {capture::kNoSystemCamera, "System camera is not available or is not unique"},
        {capture::kNoBatchImage, "Res<BatchRenderOutputs> is not available, can not capture batch image"},
        {capture::kNoBatchBuffer, "Res<SyncRequest> is not available, can not capture batch buffer"},
        {capture::kRenderFailed, "Failed to convert screenshot to dynamic image: {}"},
        {capture::kSendFailed, "Failed to send capture result: {}"},
        {capture::kExportMissing, "Batch capture is not available because export data is missing"},
        {capture::kExportNotAvailable, "Export data is not available:{}"},
    };
    for (const auto& [code, documented] : texts) EXPECT_EQ(code, documented);
}

TEST(Captures, AnswerLostByTheServiceReadsDoneWithTheErrorAndDoesNotStopTheNextWait) {
    capture::Captures captures;
    const auto task = captures.req_capture(capture::CaptureTarget::system(0));
    { auto dropped = captures.take_requests(); }  // the service drops the request unanswered
    // Waiting on a request whose sending end is gone returns the channel's error instead of
    // blocking for good.
    const auto synced = captures.sync(true);
    ASSERT_FALSE(synced);
    EXPECT_EQ(synced.error(), "receiving on a closed channel");
    // The failed task was settled by the first wait, so nothing is outstanding and the same error
    // is not reported again.
    EXPECT_TRUE(captures.sync(true));
    // The error is also stored as this task's result, so a caller that ignored the sync still
    // finds out.
    auto taken = captures.try_take(task);
    ASSERT_EQ(taken.kind, capture::TakeStatus::Kind::Result);
    EXPECT_EQ(std::get<capture::CaptureFailure>(*taken.result).message, "receiving on a closed channel");
}

TEST(Captures, IdsWrapAndADroppedTaskIsForgottenAtTheNextSync) {
    capture::Captures captures;
    // Starts at the largest 32-bit id, so the next request wraps to 0.
    captures.set_next_id(0xFFFFFFFFu);
    const auto last = captures.req_capture(capture::CaptureTarget::scene(0, 0));
    const auto wrapped = captures.req_capture(capture::CaptureTarget::scene(0, 1));
    EXPECT_EQ(last.id(), 0xFFFFFFFFu);
    EXPECT_EQ(wrapped.id(), 0u);
    {
        // The task ends with this block but its request stays queued, which is why three requests
        // are taken below.
        const auto dropped = captures.req_capture(capture::CaptureTarget::scene(0, 2));
        EXPECT_EQ(captures.status(dropped), capture::TaskStatus::Pending);
    }
    ASSERT_TRUE(captures.sync(false));
    auto requests = captures.take_requests();
    ASSERT_EQ(requests.size(), 3u);
    // Answering consumes the request, hence the move. The abandoned one goes first, to show that
    // it does not disturb the answer that follows.
    std::move(requests[2]).dyn_image({});  // answered after its task went: only a warning
    std::move(requests[0]).dyn_image({1, 1, {1, 2, 3, 4}});
    auto taken = captures.try_take(last);
    ASSERT_EQ(taken.kind, capture::TakeStatus::Kind::Result);
    // One pixel of four bytes came in, and index 2 is its third byte.
    EXPECT_EQ(std::get<velor_pbr::RenderedImage>(*taken.result).rgba[2], 3);
}

TEST(Cameras, ClientEffectsChangeTheMirrorAtOnceAndNeverAddUnknownCameras) {
    ClientStateRegistry states;
    camera::CameraStateManager mirror;
    mirror.scene_active[{0, 0}] = true;
    ASSERT_TRUE(states.register_state(std::move(mirror)));
    // Applied to the client's states with no service present: readers of the mirror see the change
    // before any sync.
    camera::SetCameraActive({camera::CameraKey{0, 0}}, false).apply_to_client(states);
    // Camera 7 is not in the mirror. The size check below would read 2 if the command inserted it.
    camera::SetCameraActive({camera::CameraKey{0, 7}}, false).apply_to_client(states);
    // An empty position means leave it as it is, so the rotation alone changes.
    camera::ChangeSystemCameraPose({std::nullopt, std::array<float, 4>{0.0f, 0.0f, 1.0f, 0.0f}}).apply_to_client(states);
    const auto& after = states.required<camera::CameraStateManager>();
    EXPECT_FALSE(after.scene_active.at({0, 0}));
    EXPECT_EQ(after.scene_active.size(), 1u);
    EXPECT_EQ(after.system_position, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(after.system_rotation, (std::array<float, 4>{0.0f, 0.0f, 1.0f, 0.0f}));
}

TEST(Gizmos, LineWidthIsClampedAndTheGridDrawsItsInteriorLines) {
    gizmos::GizmosCommands commands;
    // Widths are held to the range 0 to 50: -3 becomes 0, 80 becomes 50, and 50 itself passes
    // unchanged. Each call is recorded, even when the resulting value repeats.
    commands.set_line_width(-3.0f);
    commands.set_line_width(80.0f);
    commands.set_line_width(50.0f);
    ASSERT_EQ(commands.settings.size(), 3u);
    EXPECT_EQ(std::get<float>(commands.settings[0].value), 0.0f);
    EXPECT_EQ(std::get<float>(commands.settings[1].value), 50.0f);
    EXPECT_EQ(std::get<float>(commands.settings[2].value), 50.0f);

    commands.draw_grid(10, 10, 1, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f},
                       {1.0f, 1.0f, 1.0f, 1.0f});
    std::vector<gizmos::GizmoLine> lines;
    gizmos::primitive_lines(commands.primitives.back(), lines);
    // Ten cells have nine dividers between them, so there are 9 lines in each of the two flat
    // directions and 9 x 9 = 81 upright ones where they cross; the outer border is not drawn.
    ASSERT_EQ(lines.size(), 9u + 9u + 81u);
    // Relies on the order of the output: the 18 flat lines come first, the upright ones after
    // them.
    for (size_t i = 0; i < 18; ++i) {
        EXPECT_FLOAT_EQ(lines[i].from[2], 0.5f);
        EXPECT_FLOAT_EQ(lines[i].to[2], 0.5f);
    }
    for (size_t i = 18; i < lines.size(); ++i) EXPECT_FLOAT_EQ(lines[i].to[2] - lines[i].from[2], 1.0f);
}

TEST(Gizmos, CylinderStandsAlongZAndAxesKeepTheirColours) {
    gizmos::GizmosCommands commands;
    // The rotation passed in is the identity, so the one stored afterwards is the turn the call
    // itself adds.
    commands.draw_cylinder({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0.1f, {1.0f, 1.0f, 1.0f, 1.0f});
    const auto r = commands.primitives[0].rotation;
    // Turning the y axis by the stored rotation has to give z: the shape runs along its own y and
    // is stood upright.
    const auto axis = korvane_math::Quat{r[0], r[1], r[2], r[3]}.rotation_matrix() * korvane_math::Vec3{{0.0f, 1.0f, 0.0f}};
    EXPECT_NEAR(axis[2], 1.0f, 1e-6f);
    commands.draw_axes({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, 2.0f);
    std::vector<gizmos::GizmoLine> lines;
    gizmos::primitive_lines(commands.primitives[1], lines);
    ASSERT_FALSE(lines.empty());
    // The first line is the x axis, in red, and reaches x = 2, the length asked for.
    EXPECT_EQ(lines.front().color, (gizmos::Color{1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_NEAR(lines.front().to[0], 2.0f, 1e-6f);
}

TEST(Images, ValidationOrderOfDimensionsSizeAndChannels) {
    const std::vector<uint8_t> none;
    // An empty buffer matches 0 x 5 x 4 = 0 bytes, so the size check would let this through; the
    // dimension check has to catch it.
    EXPECT_EQ(asset::Image::from_pixels(none, 0, 5, 4, true, false).error().kind,
              asset::ImageError::Kind::InvalidDimensions);
    EXPECT_EQ(asset::Image::from_pixels(none, 0, 5, 4, true, false).error().display(),
              "Image dimensions must be non-zero, got 0x5");
    // 3 x 2 x 2 = 12 bytes is the right size, which leaves the channel count as the one thing to
    // refuse.
    const std::vector<uint8_t> two(2 * 3 * 2, 0);
    EXPECT_EQ(asset::Image::from_pixels(two, 3, 2, 2, true, false).error().kind, asset::ImageError::Kind::InvalidChannels);
    // Both the size and the channel count are wrong here: five channels need 30 bytes and 24 are
    // given. The size is what gets reported, so it is checked before the channels.
    const std::vector<uint8_t> four(4 * 3 * 2, 0);
    const auto wrong = asset::Image::from_pixels(four, 3, 2, 5, true, false).error();
    EXPECT_EQ(wrong.kind, asset::ImageError::Kind::InvalidDataSize);
    EXPECT_EQ(wrong.display(), "Pixel data size mismatch for 3x2 image with 5 channels: expected 30 bytes, got 24 bytes");
    const std::vector<uint8_t> rgb{1, 2, 3};
    // Three channels are accepted, and rgba() fills in an opaque alpha of 255.
    EXPECT_EQ(asset::Image::from_pixels(rgb, 1, 1, 3, true, false)->rgba(), (std::vector<uint8_t>{1, 2, 3, 255}));
}

TEST(Images, ChangesBetweenSyncsCollapse) {
    asset::AssetSet<asset::Image> set;
    const std::vector<uint8_t> px{0, 0, 0, 0};
    // The handle has to stay in scope: an image whose handle is gone before the changes are taken
    // is never sent.
    auto [kept, kept_id] = set.add(*asset::Image::from_pixels(px, 1, 1, 4, true, false));
    // Written after the add but before the changes are taken, so it travels inside the create and
    // causes no separate update.
    set.get_mut(kept_id)->data->bytes[0] = 9;
    { auto dropped = set.add(*asset::Image::from_pixels(px, 1, 1, 4, true, false)); }
    // An untracked image produces no create, which is why the list below has one entry although
    // two images are still held.
    auto [untracked, untracked_id] = set.add_untracked(*asset::Image::from_pixels(px, 1, 1, 4, true, false));
    auto changes = set.take_changes();
    ASSERT_EQ(changes.size(), 1u);  // one create with the changed pixels; the dropped one never sent
    EXPECT_EQ(changes[0].status, asset::ModificationStatus::Add);
    EXPECT_EQ(changes[0].asset->data->bytes[0], 9);
    // Dropping the handle does produce a remove, even though the set never announced the image.
    untracked.reset();
    changes = set.take_changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].status, asset::ModificationStatus::Remove);
    EXPECT_EQ(changes[0].id, untracked_id);
    // Taking the changes empties the list, so a removal is reported once.
    EXPECT_TRUE(set.take_changes().empty());
    EXPECT_EQ(asset::debug(asset::Id{7}), "Id { id: 7 }");
}

TEST(LoadModel, DynamicTexturePlaceholderCoversTheAtlas) {
    load_model::DynamicTextureEntry entry;
    entry.tile_width = 64;
    entry.tile_height = 32;
    entry.tiles_per_row = 2;
    entry.tile_rows = 2;
    entry.channels = 3;
    const auto image = load_model::create_placeholder_image(entry);
    ASSERT_TRUE(image.data);
    // 2 tiles x 64 = 128 wide and 2 rows x 32 = 64 high, in the entry's three channels and not
    // widened to four.
    EXPECT_EQ(image.data->width, 128u);
    EXPECT_EQ(image.data->height, 64u);
    EXPECT_EQ(image.data->channels, 3);
    // 128 x 64 x 3 = 24,576 zero bytes.
    EXPECT_EQ(std::count(image.data->bytes.begin(), image.data->bytes.end(), 0), 128 * 64 * 3);
}

}  // namespace
}  // namespace velor_render

namespace velor_render {
namespace {

TEST(InputRecord, DrainsMergeReportsAndKeepPressedKeysAndToggleStates) {
    input::Input in;
    input::ButtonRecord held;
    // The report lists held keys without naming new presses. The record works those out by
    // comparing with what it held before, so 1 and 2 both count as just pressed.
    held.pressed = {1, 2};
    in.record_keyboard(held);
    EXPECT_EQ(in.keyboard.just_pressed, (std::unordered_set<uint32_t>{1, 2}));
    input::ButtonRecord up;
    up.pressed = {2};
    // Key 1 was held and is released; key 9 was not, so its release is ignored. Key 2 is still
    // listed and stays down.
    up.just_released = {1, 9};  // 9 was never pressed here
    in.record_keyboard(up);
    EXPECT_EQ(in.keyboard.pressed, (std::unordered_set<uint32_t>{2}));
    EXPECT_EQ(in.keyboard.just_released, (std::unordered_set<uint32_t>{1}));
    input::InspectorEvents first, second;
    first.changed[5] = true;
    second.changed[5] = false;
    second.clicked = {3};
    in.record_ctrl_events(first);
    // Two reports before a clear are merged: the later value of control 5 replaces the earlier
    // one, in the events and in the lasting state alike.
    in.record_ctrl_events(second);
    EXPECT_FALSE(in.control_events.changed.at(5));
    EXPECT_FALSE(in.control_state.at(5));
    // Clearing ends what belongs to one frame, the presses, releases and clicks, and keeps what
    // lasts: the held key 2 and the last state of control 5.
    in.clear();
    EXPECT_TRUE(in.keyboard.just_pressed.empty());
    EXPECT_TRUE(in.keyboard.just_released.empty());
    EXPECT_EQ(in.keyboard.pressed, (std::unordered_set<uint32_t>{2}));
    EXPECT_TRUE(in.control_events.clicked.empty());
    EXPECT_EQ(in.control_state.size(), 1u);
}

// The button is already up when the report is made, so the held set is empty and a comparison
// alone would miss the click. The press has to come from the report, and the release counts
// although the button was never seen held.
TEST(InputRecord, AClickWithinOneServiceFrameIsPressedAndReleased) {
    input::Input in;
    input::ButtonRecord click;
    click.just_pressed = {0};
    click.just_released = {0};
    in.record_mouse(click);
    EXPECT_EQ(in.mouse.just_pressed, (std::unordered_set<uint32_t>{0}));
    EXPECT_EQ(in.mouse.just_released, (std::unordered_set<uint32_t>{0}));
    EXPECT_TRUE(in.mouse.pressed.empty());
}

TEST(ImageAssets, TheServiceKeepsRgbaAssetsAndLogsWhatItCannotApply) {
    ServiceWorld world;
    // The commands work on these two resources, the map from client ids to handles and the
    // engine's image store, so the test provides both.
    world.insert_resource(asset::IdAssetMap{});
    world.insert_resource(velor_app::asset::Assets<velor_image::ImageAsset>{});
    const std::vector<uint8_t> rgb{10, 20, 30, 40, 50, 60};
    // Two pixels of three bytes go in and are stored as four bytes each with alpha 255.
    asset::CreateAsset(*asset::Image::from_pixels(rgb, 2, 1, 3, false, false), asset::Id{4}).apply(world);
    // A reference into the world, so the checks below see what later commands do to the map;
    // replacing the resource would break it.
    const auto& images = required<asset::IdAssetMap>(world).images;
    ASSERT_TRUE(images.contains(asset::Id{4}));
    const auto& assets = *world.resource<velor_app::asset::Assets<velor_image::ImageAsset>>();
    const auto* stored = assets.get(images.at(asset::Id{4}).id());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->bytes, (std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));
    EXPECT_EQ(stored->format, velor_image::TextureFormat::Rgba8Unorm);
    const std::vector<uint8_t> rgba{1, 2, 3, 4, 5, 6, 7, 8};
    // The id stays mapped, and the new pixels are found through the same lookup as before.
    asset::UpdateAsset(*asset::Image::from_pixels(rgba, 2, 1, 4, true, false), asset::Id{4}).apply(world);
    EXPECT_EQ(assets.get(images.at(asset::Id{4}).id())->bytes, rgba) << "new pixels under the same asset";
    asset::RemoveAsset(asset::Id{4}).apply(world);
    asset::RemoveAsset(asset::Id{4}).apply(world);  // unknown: a warning, nothing else
    // The id is gone by now. The update carries a complete image, yet the map has to stay empty.
    asset::UpdateAsset(*asset::Image::from_pixels(rgb, 2, 1, 3, false, false), asset::Id{4}).apply(world);
    EXPECT_TRUE(required<asset::IdAssetMap>(world).images.empty());  // an update never recreates
}

TEST(ImageAssets, KeepInCpuSetsTheUsageAndAnUpdateOfADroppedEngineImageIsSkipped) {
    ServiceWorld world;
    world.insert_resource(asset::IdAssetMap{});
    world.insert_resource(velor_app::asset::Assets<velor_image::ImageAsset>{});
    const std::vector<uint8_t> rgba{1, 2, 3, 4};
    asset::CreateAsset(*asset::Image::from_pixels(rgba, 1, 1, 4, true, false), asset::Id{1}).apply(world);
    // Differs from the first image in the last argument alone, which decides whether the pixels
    // stay in main memory as well as on the render side.
    asset::CreateAsset(*asset::Image::from_pixels(rgba, 1, 1, 4, true, true), asset::Id{2}).apply(world);
    const auto& images = required<asset::IdAssetMap>(world).images;
    // Taken as mutable because the test removes an image behind the map's back further down.
    auto& assets = *world.resource_mut<velor_app::asset::Assets<velor_image::ImageAsset>>();
    EXPECT_EQ(assets.get(images.at(asset::Id{1}).id())->asset_usage, velor_image::AssetUsage::RenderOnly);
    EXPECT_EQ(assets.get(images.at(asset::Id{2}).id())->asset_usage, velor_image::AssetUsage::MainAndRender);

    (void)assets.remove(images.at(asset::Id{2}).id());
    // From here on id 2 is still mapped but its engine image is gone, a different case from an
    // unknown id. The log is captured after the setup, so the update's message is the one
    // compared.
    velor_log_test::LogCapture log{std::string(asset::kAssetTarget)};
    asset::UpdateAsset(*asset::Image::from_pixels(rgba, 1, 1, 4, true, true), asset::Id{2}).apply(world);
    // Skipped means that the image is not put back under its old handle.
    EXPECT_EQ(assets.get(images.at(asset::Id{2}).id()), nullptr);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "UpdateAsset<Image>: no engine image found for image id Id { id: 2 }, skipping update"}));
}

}  // namespace
}  // namespace velor_render
