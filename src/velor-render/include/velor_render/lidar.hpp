#pragma once
// Lidar scans shown by the service: the client computes the clouds of one
// world's lidars (the viewer core's clouds: every beam with its distance and
// whether it hit) and sends them with its sync; the service hands them to
// the viewer core's point clouds, which colour them by distance.

#include <optional>
#include <vector>

#include "dazoduda/lidar_point_cloud.hpp"
#include "velor_render/command.hpp"

namespace velor_render::lidar {

using dazoduda::lidar_point_cloud::compute_render_lidar_clouds;
using dazoduda::lidar_point_cloud::LidarCloud;

inline constexpr std::string_view kLidarPointsMissing = "lidar point update system params should be valid";

// The clouds of world 0 with the shown model's visual overrides; none: cleared.
class UpdateLidarPoints final : public command::SyncCommand {
public:
    explicit UpdateLidarPoints(std::optional<std::vector<LidarCloud>> c) : clouds(std::move(c)) {}
    void apply(ServiceWorld& world) override;
    std::optional<std::vector<LidarCloud>> clouds;
};

}  // namespace velor_render::lidar
