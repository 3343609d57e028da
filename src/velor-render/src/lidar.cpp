/*
 * Puts a client's lidar clouds into the world's shown points: given clouds replace what was shown,
 * and an update without clouds clears it.
 */
#include "velor_render/lidar.hpp"

#include "velorin/simulator/velorin.hpp"

namespace velor_render::lidar {

void UpdateLidarPoints::apply(ServiceWorld& world) {
    auto* shown = world.resource_mut<dazoduda::lidar_point_cloud::RenderLidarPoints>();
    if (shown == nullptr) velor_utils::fatal(kLidarPointsMissing);
    if (!clouds) {
        shown->clear();
        return;
    }
    const auto* sim = world.resource<velorin::simulator::Velorin>();
    // With no simulator or no model loaded the default overrides are used, so the clouds are shown
    // all the same.
    const dazoduda::lidar_point_cloud::VisualOverrides overrides =
        sim != nullptr && sim->model() != nullptr ? dazoduda::lidar_point_cloud::lidar_visual_overrides(*sim->model())
                                                  : dazoduda::lidar_point_cloud::VisualOverrides{};
    shown->set(std::move(*clouds), 0, overrides);
}

}  // namespace velor_render::lidar
