#pragma once
// A compiled model's render assets, built once per spawn before any visual
// entity exists: the scene's textures loaded (io/texture_loading), its
// materials as textured standard materials (one copy per world for materials
// that show a per-world tile of a dynamic texture, narrowed to that tile), a
// material per geometry colour, every geometry's shape as mesh assets
// shared between geometries (the three unit meshes sized by a part's scale
// for primitives, one asset per canonical mesh of a mesh file, drawn as one
// part per sub-mesh in the geometry's material or the one its file binds,
// placed by the part's transform; one per capsule size; the parts of every
// variant of a geometry's mesh variant set), the labels the selection view
// names them by, and separate roughness and metallic maps as a white
// placeholder each with its entry for packing. Everything is added to the
// world's asset stores.

#include <cstdint>
#include <string>
#include <string_view>

#include "render_toolkit/scene/scene_data.hpp"
#include "velor_app/asset/server.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/model/model.hpp"

namespace render_toolkit::scene {

inline constexpr float kSpawnedInfinitePlaneHalf = 500.0f;
inline constexpr std::string_view kMaterialNotFound = "Material {} not found in assets";

// `asset_root`: the scene file's directory as an asset path; `simplify`:
// mesh assets drawn simplified. Fails on a model without the geometry views.
velor_utils::Result<SceneRenderAssets> create_render_assets(const velorin_core::model::Model& model,
                                                            velor_app::World& world,
                                                            velor_app::asset::AssetServer& server,
                                                            const std::string& asset_root, uint32_t world_count,
                                                            bool simplify = false);

}  // namespace render_toolkit::scene
