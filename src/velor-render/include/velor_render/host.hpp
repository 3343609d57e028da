#pragma once
// What the render service needs of the application it runs in: its world,
// one frame update at a time, whether it asked to exit, and the three hooks
// the render delegate installs (the request dispatcher before the update,
// the per-frame report, the end of a scene spawn). The service's own
// headless and windowed hosts implement it; another application host can.

#include <cstdint>
#include <functional>

#include "velor_render/world.hpp"

namespace velor_render::host {

struct ServiceHooks {
    std::function<void(ServiceWorld&)> pre_update;
    std::function<void(ServiceWorld&)> on_update;
    std::function<void(ServiceWorld&, uint64_t load_id)> on_scene_spawned;
};

class ServiceHost {
public:
    virtual ~ServiceHost() = default;
    virtual ServiceWorld& world() = 0;
    virtual bool exit_requested() const = 0;
    // Pre-update hook, deferred commands, scene spawns, the per-frame hook, then the frame's captures.
    virtual void update() = 0;
    virtual void install(ServiceHooks hooks) = 0;
};

}  // namespace velor_render::host
