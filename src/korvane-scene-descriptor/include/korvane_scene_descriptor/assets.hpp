#pragma once
// The asset set of a World: named meshes, materials, textures, height fields
// and Gaussian clouds, and the skybox texture's name. Items elsewhere refer
// to assets by these names only.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_scene_descriptor/gaussian_splat.hpp"
#include "korvane_scene_descriptor/mesh.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/tools/name.hpp"
#include "korvane_scene_descriptor/visuals/material.hpp"
#include "korvane_scene_descriptor/visuals/texture.hpp"
#include "velor_utils/merge.hpp"
#include "velor_utils/result.hpp"

namespace korvane_scene_descriptor::assets {

inline constexpr const char kDuplicateMesh[] = "Mesh with name '{}' already exists in Assets.";
inline constexpr std::string_view kMeshTransformInvalid = "mesh asset transform is invalid: ";

namespace hfield_source_type {
struct Path {
    std::string path;
    std::optional<std::string> content_type;
    bool operator==(const Path&) const = default;
};
// Samples row-major, ncol per row, row 0 on the −Y side.
struct Buffer {
    std::vector<float> hfield;
    std::string name;
    bool operator==(const Buffer&) const = default;
};
}  // namespace hfield_source_type

KORVANE_VARIANT_ENUM(HFieldSourceType, hfield_source_type::Path, hfield_source_type::Buffer);

// A terrain height field: a regular grid of height samples.
struct HFieldSource {
    std::uint64_t ncol = 0;
    std::uint64_t nrow = 0;
    std::array<float, 2> size{1.0f, 1.0f};  // extent along x and y
    float height_scale = 1.0f;
    HFieldSourceType source_type = hfield_source_type::Buffer{};
    bool operator==(const HFieldSource&) const = default;
};

struct AssetSpecs {
    std::map<std::string, mesh::MeshAsset> meshes;
    // User materials by name; materials of model files by "path#name".
    std::map<std::string, visuals::Material> materials;
    std::map<std::string, visuals::Texture> textures;
    std::optional<std::string> skybox;  // a texture name
    std::map<std::string, HFieldSource> hfields;
    std::map<std::string, gaussian_splat::GaussianCloudSpec> gaussian_clouds;
    bool operator==(const AssetSpecs&) const = default;

    // Fails on a taken name and leaves the set unchanged.
    velor_utils::Result<void> add_mesh(std::string name, mesh::MeshAsset mesh);
    // Mesh transforms and in-memory data, then materials, then cloud sources.
    velor_utils::Result<void> validate() const;
    // Every file path: file meshes, file textures, file height fields, clouds.
    void for_each_path(const std::function<void(std::string&)>& visit);
    // Every file path becomes the normalised join of the directory and itself.
    void add_base_dir(std::string_view directory);
    // Paths of file meshes, then of file height fields.
    std::vector<std::string> get_to_load_paths() const;
    // Every conflict is looked for before anything is merged, so a failed
    // merge leaves this set as it was.
    velor_utils::merge::MergeResult merge(AssetSpecs&& other, velor_utils::merge::MergeStrategy strategy);
};

namespace hfield_source_type {
constexpr auto describe(std::type_identity<Path>) {
    using namespace schema;
    return record("HFieldSourceType::Path", RecordForm::StructVariant, path(required("path", &Path::path)),
                  optional("content_type", &Path::content_type));
}
constexpr auto describe(std::type_identity<Buffer>) {
    using namespace schema;
    return record("HFieldSourceType::Buffer", RecordForm::StructVariant, required("hfield", &Buffer::hfield),
                  required("name", &Buffer::name));
}
}  // namespace hfield_source_type
constexpr auto describe(std::type_identity<HFieldSourceType>) {
    using namespace schema;
    return variant_enum("HFieldSourceType", structure("Path"), structure("Buffer"));
}
constexpr auto describe(std::type_identity<HFieldSource>) {
    using namespace schema;
    return record("HFieldSource", required("ncol", &HFieldSource::ncol), required("nrow", &HFieldSource::nrow),
                  required("size", &HFieldSource::size), required("height_scale", &HFieldSource::height_scale),
                  required("source_type", &HFieldSource::source_type));
}
constexpr auto describe(std::type_identity<AssetSpecs>) {
    using namespace schema;
    return record("AssetSpecs", defaulted("meshes", &AssetSpecs::meshes),
                  defaulted("materials", &AssetSpecs::materials), defaulted("textures", &AssetSpecs::textures),
                  defaulted("skybox", &AssetSpecs::skybox), defaulted("hfields", &AssetSpecs::hfields),
                  defaulted("gaussian_clouds", &AssetSpecs::gaussian_clouds));
}

// Every key, every item's own name and the names items refer to; with
// skip_assets the names inside mesh data, textures and height-field buffers
// stay.
void modify_name_with_kind(AssetSpecs& assets, NameKind kind, std::string_view affix, bool skip_assets);

}  // namespace korvane_scene_descriptor::assets
