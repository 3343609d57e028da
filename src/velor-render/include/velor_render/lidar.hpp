#pragma once
// Lidar hits shown by the service: the clouds of one world's lidars in world
// coordinates, the command that replaces or clears them, and the service's
// copy the renderer draws as discs.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velor_render/command.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"

namespace velor_render::lidar {

// Hits as the renderer draws them: pixels across, linear colour.
inline constexpr float kPointSize = 4.0f;
inline constexpr std::array<float, 4> kPointColor{1.0f, 0.15f, 0.05f, 1.0f};

struct LidarCloud {
    std::vector<std::array<float, 3>> points;  // world positions of the hits
};

// Every lidar of the world that reports points: its hits as the last step left them.
std::vector<LidarCloud> compute_render_lidar_clouds(const velorin_core::model::Model& model,
                                                    const velorin_core::data::InstanceState& world);

class UpdateLidarPoints final : public command::SyncCommand {
public:
    explicit UpdateLidarPoints(std::optional<std::vector<LidarCloud>> c) : clouds(std::move(c)) {}
    void apply(ServiceWorld& world) override;
    std::optional<std::vector<LidarCloud>> clouds;  // none: clear
};

struct RenderLidarPoints {
    static constexpr std::string_view kTypePath = "velor_render::lidar::RenderLidarPoints";
    std::vector<LidarCloud> clouds;
    uint64_t revision = 0;
};

}  // namespace velor_render::lidar
