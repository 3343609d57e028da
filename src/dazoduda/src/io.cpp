/*
 * Pairs each scene instance's settings with the parent entity at the same index and drops the
 * surplus of the longer list.
 */
#include "dazoduda/io.hpp"

namespace dazoduda::io {

std::vector<InstanceSpawnContext> instance_contexts(const SceneLoadingSettings& settings,
                                                    const std::vector<velor_app::Entity>& parents,
                                                    bool camera_limit) {
    std::vector<InstanceSpawnContext> out;
    const size_t n = std::min(settings.instances.size(), parents.size());
    out.reserve(n);
    for (size_t w = 0; w < n; ++w) {
        const SceneInstanceSettings& world = settings.instances[w];
        // With shared lights only instance 0 may spawn them: three instances that ask for lights
        // get one set, not three.
        out.push_back({w, n, parents[w], world.offset, world.spawn_cameras,
                       world.spawn_lights && (w == 0 || !settings.share_lights_between_envs), world.extra,
                       camera_limit});
    }
    return out;
}

}  // namespace dazoduda::io
