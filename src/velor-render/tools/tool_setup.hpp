#pragma once
// What the render tools share: their command line (a scene file, counts
// checked against their ranges, a camera name, an output), the scene file's
// model with every camera drawing at the asked size, the worlds at their
// initial state, a headless render service (the viewer core under the
// render delegate, as Python's RenderApp runs it) showing them, and the count
// of scene assets that service failed to load, for the tools' exit status.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velor_log/sink/registry.hpp"
#include "velor_pbr/scene.hpp"
#include "velor_render/capture.hpp"
#include "velor_render/client.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"

namespace velor_render::tools {

inline constexpr std::string_view kCameraNotFound = "camera {} not found";
inline constexpr std::string_view kAssetsFailed = "{} asset(s) of the scene failed to load; the image lacks them";

struct ToolArguments {
    std::vector<std::string> positional;
    std::string camera;  // --camera NAME
    std::string out;     // --out DIR, for tools that take it
    uint32_t worlds = 1;
    uint32_t width = 1280;
    uint32_t height = 720;
    uint32_t msaa = 4;  // --msaa 1|4, for tools that take it
};

struct ToolOptions {
    bool msaa = false;
    bool out = false;
};

// A whole decimal count from low to high into out; false for anything else.
bool parse_count(const char* text, uint32_t low, uint32_t high, uint32_t& out);

// Fills arguments, which holds the tool's defaults; a message ending in the
// usage when the command line is not one the tool takes.
std::optional<std::string> parse_tool_arguments(int argc, char** argv, const ToolOptions& options, const char* usage,
                                                ToolArguments& arguments);

// The scene file's path as Python's loader takes it: canonical where it
// resolves, so that the scene's relative asset paths name files beside it
// whatever the working folder (the render service reads them by that path).
std::filesystem::path scene_path(const std::string& path);

// Counts, while it lives, the assets the render service fails to load (each
// one error record of the asset server).
class AssetFailures {
public:
    AssetFailures();
    uint64_t count() const { return counter_->failures.load(); }
    // kAssetsFailed with the count, when any failed.
    std::optional<std::string> failed() const;

private:
    struct Counter final : velor_log::sink::LogSink {
        std::atomic<uint64_t> failures{0};
        void on_record(const velor_log::sink::LogRecord& record) override;
    };
    std::shared_ptr<Counter> counter_ = std::make_shared<Counter>();
    velor_log::sink::SinkGuard registration_;
};

// The scene file (through scene_path) loaded through the user's loader, the free camera and every
// scene camera drawing width x height images (the tools' size wins over a
// camera's own resolution).
velor_utils::Result<std::shared_ptr<const velorin_core::model::Model>> open_scene(const std::string& path,
                                                                                  uint32_t width, uint32_t height);

// The index of the model's scene camera of that name.
velor_utils::Result<uint64_t> scene_camera(const velorin_core::model::Model& model, std::string_view name);

// The model's worlds at their initial state, forward kinematics applied.
std::vector<velorin_core::data::InstanceState> initial_worlds(const velorin_core::model::Model& model, uint32_t worlds);

// Offsets that lay n worlds out side by side on a grid, apart by one world's bound.
std::vector<std::array<float, 3>> grid_offsets(const velorin_core::model::Model& model, uint32_t n);

// The system camera's orbit, seen from the model's free-camera azimuth and
// elevation, around the bound of every world at its offset.
velor_render::camera::OrbitView framing(const velorin_core::model::Model& model,
                                        const std::vector<std::array<float, 3>>& offsets);

struct ServiceSettings {
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t msaa = 1;
    bool batch = false;
};

// A headless service that launched the model's worlds (one per state, each
// at its offset; none: all at the origin) and learnt their poses.
velor_utils::Result<std::unique_ptr<velor_render::client::RenderApp>> show_worlds(
    const std::shared_ptr<const velorin_core::model::Model>& model,
    const std::vector<velorin_core::data::InstanceState>& worlds, const std::vector<std::array<float, 3>>& offsets,
    const ServiceSettings& settings);

// The image a capture answers after one synchronisation, or why there is none.
velor_utils::Result<velor_pbr::RenderedImage> take_capture(velor_render::client::RenderApp& app,
                                                           const velor_render::capture::CaptureTask& task);

// The name of the Vulkan device a service picks.
std::string device_name();

}  // namespace velor_render::tools
