#pragma once
// A model launch: the client sends a copy of the compiled model as a load
// request; the service has the viewer core spawn one visual instance per
// world (none simulated) and, once the spawn is done, answers over a
// one-shot channel with the camera state and the dynamic textures of the
// spawned scene.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velor_gpu/external_memory.hpp"
#include "velor_render/world.hpp"
#include "velor_render/asset.hpp"
#include "velor_render/camera.hpp"
#include "velor_render/command.hpp"
#include "velor_render/scene.hpp"
#include "velor_utils/sync/channel.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin_core/model/model.hpp"

namespace velor_render::load_model {

inline constexpr std::string_view kLoadTarget = "velor_render::load_model";
inline constexpr std::string_view kLaunchInFlight = "another launch is already in flight; await its completion first";
inline constexpr std::string_view kRepeatZero = "repeat must be greater than 0";
inline constexpr std::string_view kRepeatMismatch = "repeat and scene_options length must be same";
inline constexpr std::string_view kLoadFailed = "Failed to load model, error: {}";
inline constexpr std::string_view kLoading = "Loading model: {}, repeat:{}";
inline constexpr std::string_view kLoaded = "Model loaded";
inline constexpr std::string_view kNoSender = "No finished signal sender found in ModelsOnLoading";
inline constexpr std::string_view kReplyDropped = "LoadModelResponse receiver was dropped before scene spawned";
inline constexpr std::string_view kSpawnFailed = "Failed to spawn the scene: {}";
inline constexpr std::string_view kPlaceholderFailed = "Failed to create placeholder image for dynamic texture";
inline constexpr std::string_view kDynamicChannels = "Skipping Dynamic texture '{}': {} channels, not 3 or 4";
inline constexpr auto kLaunchTimeout = std::chrono::seconds(15);

struct DynamicTextureEntry {
    uint32_t tile_width = 0;
    uint32_t tile_height = 0;
    uint32_t tiles_per_row = 0;
    uint32_t tile_rows = 0;
    uint32_t instance_count = 0;
    bool srgb = true;
    bool per_instance = false;
    uint8_t channels = 4;
};

// The model's textures whose pixels the client supplies, by name.
std::vector<std::string> dynamic_texture_names(const velorin_core::model::Model& model);

// Zero pixels of the whole atlas; an entry of no size or bad channels is fatal.
asset::Image create_placeholder_image(const DynamicTextureEntry& entry);

struct LoadModelResponse {
    camera::CameraStateManager camera_state;
    std::map<std::string, DynamicTextureEntry> dynamic_textures;
};

struct LaunchRequest {
    std::optional<std::vector<std::array<float, 3>>> scene_options;  // one render offset per instance
    std::shared_ptr<const velorin_core::model::Model> model;          // a copy the service owns
    uint64_t repeat = 1;
    scene::RenderSettings render_settings;  // handed to the spawn
};

// The load request's payload; applied on the service as a deferred world command.
class RenderLoadModelCmd {
public:
    uint64_t load_id = 0;
    std::optional<std::vector<std::array<float, 3>>> scene_options;
    std::shared_ptr<const velorin_core::model::Model> model;
    uint64_t repeat = 1;
    scene::RenderSettings render_settings;
    std::map<std::string, asset::Id> texture_ids;
    std::optional<velor_utils::sync::OneshotSender<LoadModelResponse>> reply;

    void apply(ServiceWorld& world);
};

// Service: the load in progress until its spawn is done.
struct ModelsOnLoading {
    static constexpr std::string_view kTypePath = "velor_render::load_model::ModelsOnLoading";
    struct Loading {
        std::map<std::string, asset::Id> texture_ids;
        velor_utils::sync::OneshotSender<LoadModelResponse> reply;
    };
    std::optional<Loading> loading;
};

// Service: the size of the images a headless service draws its cameras into
// when the model gives them none (the system camera; a scene camera takes
// its resolution first).
struct CameraImageSize {
    static constexpr std::string_view kTypePath = "velor_render::load_model::CameraImageSize";
    uint32_t width = 640;
    uint32_t height = 480;
    bool headless = true;
};

// The model as the service spawns it: a headless service's window cameras
// draw into images (the system camera at the service's size, a scene camera
// at its resolution, else the service's size), and a scene camera without a
// resolution takes its image's (its batch tiles then match its captures).
velorin_core::model::Model service_model(const velorin_core::model::Model& model, const CameraImageSize& size);
// A scene camera's target in such a service: its own, or the image a window camera draws into.
velorin::plugins::camera::RenderTarget service_target(const velorin::plugins::camera::Camera& camera,
                                                      const CameraImageSize& size);

// The end of a spawn on the service: once the scene's files are read, the
// camera state and the dynamic textures of the spawned scene answer the
// load in progress.
void on_scene_spawned(ServiceWorld& world, uint64_t instances);

// Client: the exported buffers the service reported, none until its init message.
struct ExportBuffers {
    static constexpr std::string_view kTypePath = "velor_render::load_model::ExportBuffers";
    std::optional<std::vector<velor_gpu::ExportedBuffer>> buffers;
};

}  // namespace velor_render::load_model
