#pragma once
// The latest scan of every lidar as a point cloud coloured by distance,
// from blue (near) through cyan and yellow to red (far). The viewer fills
// RenderLidarPoints from world 0 of the simulator every frame (the render
// service fills it from its sync frames); one system keeps one cloud entity
// per lidar from it.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane_math/vec.hpp"
#include "velor_app/app.hpp"
#include "velor_pbr/outputs/point_cloud.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"

namespace dazoduda::lidar_point_cloud {

inline constexpr float kMinPointSize = 0.5f;
inline constexpr float kMaxPointSize = 128.0f;
inline constexpr float kMinColorDistance = 1.1920929e-7f;

struct LidarPointCloudSettings {
    float max_color_distance = 50.0f;  // mapped to the far end of the ramp
    float point_size_px = 3.0f;
    bool enabled = true;
    bool show_misses = false;
};

struct LidarPoint {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float distance = 0.0f;
    bool hit = false;
};

struct LidarCloud {
    std::optional<uint64_t> link;  // the link whose visual carries it; none: the world's root
    std::vector<LidarPoint> points;  // per beam, in beam order
    uint64_t lidar = 0;              // in the model's lidar list
    korvane_math::Quat rotation = korvane_math::Quat::identity();  // relative to the parent
    korvane_math::Vec3 translation = korvane_math::Vec3::zero();
    float max_distance = 0.0f;  // the lidar's cutoff
};

// Point size, then colour distance.
using VisualOverrides = std::pair<std::optional<float>, std::optional<float>>;

struct RenderLidarPoints {
    std::vector<LidarCloud> clouds;
    std::optional<float> point_size_px;
    std::optional<float> max_color_distance;
    uint64_t world = 0;

    void set(std::vector<LidarCloud> new_clouds, uint64_t new_world, VisualOverrides overrides);
    void clear();
};

// On a cloud entity.
struct LidarCloudKey {
    uint64_t world = 0;
    uint64_t lidar = 0;
};
// The entity a cloud entity hangs under (the framework has no hierarchy:
// the cloud's Transform is kept as the parent's with the cloud's pose applied).
struct LidarCloudParent {
    velor_app::Entity parent;
};

// Linear RGB at `distance` for colour distance D.
std::array<float, 3> ramp_color(float distance, float color_distance);
// The drawn point size: the override or the setting, within [0.5, 128].
float point_size(std::optional<float> override_size, float setting);
// The colour distance: the override or the setting, at least 1.1920929e-7 (NaN counts as absent).
float color_distance(std::optional<float> override_distance, float setting);

// Refills the buffer and advances its revision (never to 0).
void fill_cloud(bool show_misses, const LidarCloud& cloud, velor_pbr::outputs::PointCloud& buffer, float size,
                float color_distance);

// The model's lidar visual values, when it has visuals.
VisualOverrides lidar_visual_overrides(const velorin_core::model::Model& model);
// Every lidar on a site with point output, from one world's sensor values; points in the world frame.
std::vector<LidarCloud> compute_render_lidar_clouds(const velorin_core::model::Model& model,
                                                     const velorin_core::data::InstanceState& data);

void produce_managed_lidar_points(velor_app::World& world);
void sync_lidar_point_clouds(velor_app::World& world);

class LidarPointCloudPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "dazoduda::lidar_point_cloud::LidarPointCloudPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace dazoduda::lidar_point_cloud
