#pragma once
// UsdShade: Material prims with the one shader describing their surface, and
// which material is bound to a prim for all purposes and for "physics".

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "korvane_usd_scene/schema/physics.hpp"

namespace korvane_usd_scene::schema::shade {

using stage::UsdAssetPath;

struct UsdShader {
    std::string path;
    std::optional<std::string> id;
    std::optional<attribute::Vec3> diffuse_color;
    std::optional<UsdAssetPath> diffuse_texture;
    std::optional<float> roughness;
    std::optional<UsdAssetPath> roughness_texture;
    std::optional<float> metallic;
    std::optional<UsdAssetPath> metallic_texture;
    std::optional<UsdAssetPath> mdl_source_asset;
    std::optional<std::string> mdl_sub_identifier;

    static Result<std::optional<UsdShader>> read(const UsdStage& stage, std::string_view prim);
};

struct UsdMaterial {
    std::string path;
    std::optional<UsdShader> shader;
    physics::UsdPhysicsMaterial physics;

    static Result<std::optional<UsdMaterial>> read(const UsdStage& stage, std::string_view prim,
                                                   UsdSchemaReadContext& context);
};

struct UsdMaterialBinding {
    std::optional<std::string> material;
    std::optional<std::string> physics_material;

    // The binding of a prim or GeomSubset; none when nothing is bound.
    static Result<std::optional<UsdMaterialBinding>> read(const UsdStage& stage, std::string_view prim);
    static Result<UsdMaterialBinding> read_local(const UsdStage& stage, std::string_view prim);
};

// The texture file of a UsdUVTexture shader connected to the input, if any.
Result<std::optional<UsdAssetPath>> connected_uv_texture_file(const UsdStage& stage, std::string_view shader,
                                                              std::string_view input);
bool composed_binding_strength(const UsdStage& stage, std::string_view prim, std::string_view relationship);

}  // namespace korvane_usd_scene::schema::shade
