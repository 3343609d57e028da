#pragma once
// Which camera the window shows, and the scene-instance entities of the
// current spawn in world order (written by every spawn).

#include <cstdint>
#include <variant>
#include <vector>

#include "velor_app/ecs/entity.hpp"

namespace dazoduda::render {

struct SystemCameraIndex {
    bool operator==(const SystemCameraIndex&) const = default;
};
struct SceneCameraIndex {
    uint64_t scene_index = 0;
    uint64_t camera_index = 0;
    bool operator==(const SceneCameraIndex&) const = default;
};
using MainCameraIndex = std::variant<SystemCameraIndex, SceneCameraIndex>;

struct RenderWorld {
    MainCameraIndex main_camera = SystemCameraIndex{};
    std::vector<velor_app::Entity> scenes;  // world order
};

}  // namespace dazoduda::render
