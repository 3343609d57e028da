#pragma once
// The render assets' labels that the spawn hands to the selection view.

#include <array>
#include <map>
#include <optional>
#include <string>

#include "velor_app/asset/handle.hpp"

namespace dazoduda::ui::selection_info {

struct MaterialLabel {
    std::optional<std::array<float, 4>> override_color;  // sRGB with alpha
    std::string material;                               // the scene material's name
};

// Triggered once per spawned scene.
struct AssetsHandleKeyEvent {
    std::map<velor_app::asset::AssetKey, MaterialLabel> materials;
    std::map<velor_app::asset::AssetKey, std::string> meshes;  // the canonical mesh index as text
};

}  // namespace dazoduda::ui::selection_info
