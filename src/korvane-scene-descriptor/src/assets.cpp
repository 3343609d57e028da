/*
 * Looks after a scene's asset tables: adding meshes, validating, rewriting file paths, merging two
 * sets and renaming. The tables are maps keyed by asset name, beside one optional skybox. Failures
 * come back as a Result holding the first error found, so callers must look at it. File paths and
 * names are handled apart: add_base_dir changes paths through for_each_path, while
 * modify_name_with_kind changes keys and embedded names and leaves paths alone.
 */
#include "korvane_scene_descriptor/assets.hpp"

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "velor_utils/path.hpp"

namespace korvane_scene_descriptor::assets {
namespace {

using velor_utils::merge::MergeResult;
using velor_utils::merge::MergeStrategy;

constexpr std::string_view kTranslationNotFinite = "affine translation contains non-finite values";

// Both parts are optional, and a transform with neither is valid. Errors from either part get the
// same prefix.
velor_utils::Result<void> validate_transform(const tools::affine_trans::AffineTransform& transform) {
    if (transform.translation) {
        for (std::size_t i = 0; i < 3; ++i) {
            if (!std::isfinite((*transform.translation)[i])) {
                return velor_utils::error(fmt::format("{}{}", kMeshTransformInvalid, kTranslationNotFinite));
            }
        }
    }
    if (transform.linear) {
        if (auto valid = transform.linear->validate(); !valid) {
            return velor_utils::error(fmt::format("{}{}", kMeshTransformInvalid, valid.error()));
        }
    }
    return {};
}

// The first key of incoming that receiver already holds.
template <class Map>
const std::string* first_shared_key(const Map& receiver, const Map& incoming) {
    // The pointer refers to a key inside incoming, so it must be used before that map is moved
    // from or changed.
    for (const auto& [key, value] : incoming) {
        if (receiver.contains(key)) return &key;
    }
    return nullptr;
}

// Every entry under its key with the affix; distinct keys stay distinct.
template <class Map, class Rename>
void rekey(Map& map, NameKind kind, std::string_view affix, Rename&& rename_value) {
    // A second map keeps new keys apart from old ones. With prefix "a" and keys "b" and "ab",
    // renaming in place would make "b" clash with the existing "ab"; here they become "ab" and
    // "aab". Extracting nodes makes the keys writable and moves entries without copying the
    // assets.
    Map renamed;
    while (!map.empty()) {
        auto node = map.extract(map.begin());
        tools::name::affix_name(node.key(), kind, affix);
        rename_value(node.mapped());
        renamed.insert(std::move(node));
    }
    map = std::move(renamed);
}

}  // namespace

velor_utils::Result<void> AssetSpecs::add_mesh(std::string name, mesh::MeshAsset mesh) {
    // A duplicate leaves the stored mesh untouched. The name is read here before the next line
    // moves it.
    if (meshes.contains(name)) return velor_utils::error(fmt::format(kDuplicateMesh, name));
    meshes.emplace(std::move(name), std::move(mesh));
    return {};
}

velor_utils::Result<void> AssetSpecs::validate() const {
    for (const auto& [name, asset] : meshes) {
        if (auto valid = validate_transform(asset.transform); !valid) return valid;
        // A mesh given by path has just its transform checked, since its data is not held here; a
        // buffer's data is checked as well.
        if (const auto* buffer = std::get_if<mesh::mesh_source::Buffer>(&asset.source)) {
            if (auto valid = buffer->data.validate(); !valid) return valid;
        }
    }
    for (const auto& [name, material] : materials) {
        if (auto valid = material.validate(); !valid) return valid;
    }
    for (const auto& [name, cloud] : gaussian_clouds) {
        if (auto valid = cloud.source.validate(); !valid) return valid;
    }
    return {};
}

// The visitor gets the stored string itself, so assigning to it edits the asset. Assets held as
// buffers have no path and are skipped.
void AssetSpecs::for_each_path(const std::function<void(std::string&)>& visit) {
    for (auto& [name, asset] : meshes) {
        if (auto* path = std::get_if<mesh::mesh_source::Path>(&asset.source)) visit(path->path);
    }
    for (auto& [name, texture] : textures) {
        if (auto* file = std::get_if<visuals::texture_source::File>(&texture.source)) visit(file->value);
    }
    for (auto& [name, hfield] : hfields) {
        if (auto* path = std::get_if<hfield_source_type::Path>(&hfield.source_type)) visit(path->path);
    }
    for (auto& [name, cloud] : gaussian_clouds) visit(cloud.source.path);
}

void AssetSpecs::add_base_dir(std::string_view directory) {
    const std::filesystem::path base(directory);
    // An empty path names no file: joined, it would name the folder and fail
    // its own check (a cloud's "must not be empty") with another text.
    for_each_path([&](std::string& path) {
        // Joining to an absolute path drops the base: with base "/m", "a/b.obj" becomes
        // "/m/a/b.obj" before it is normalised, while "/x/c.obj" keeps its own root.
        if (!path.empty()) path = velor_utils::path::normalize_path(base / path).string();
    });
}

// Lists mesh files and then hfield files, a narrower set than for_each_path visits. A file named
// by two assets appears twice.
std::vector<std::string> AssetSpecs::get_to_load_paths() const {
    std::vector<std::string> paths;
    for (const auto& [name, asset] : meshes) {
        if (const auto* path = std::get_if<mesh::mesh_source::Path>(&asset.source)) paths.push_back(path->path);
    }
    for (const auto& [name, hfield] : hfields) {
        if (const auto* path = std::get_if<hfield_source_type::Path>(&hfield.source_type)) {
            paths.push_back(path->path);
        }
    }
    return paths;
}

MergeResult AssetSpecs::merge(AssetSpecs&& other, MergeStrategy strategy) {
    // Under this strategy the merge is all or nothing. If a shared texture were found only after
    // the meshes had moved, the caller would get an error and a half-merged set; checking first
    // leaves both sides as they were.
    if (strategy == MergeStrategy::NoConflict) {
        // Conflicts in collection order, all found before anything moves.
        const std::string* shared = first_shared_key(meshes, other.meshes);
        if (!shared) shared = first_shared_key(materials, other.materials);
        if (!shared) shared = first_shared_key(textures, other.textures);
        if (shared) return velor_utils::error(fmt::format(velor_utils::merge::kKeyConflict, *shared));
        // The skybox test stands between textures and hfields to match the merge order below, so
        // the conflict reported is the first in that order. Key conflicts found so far must return
        // before it.
        if (skybox && other.skybox) return velor_utils::error(std::string(velor_utils::merge::kOptionConflict));
        shared = first_shared_key(hfields, other.hfields);
        if (!shared) shared = first_shared_key(gaussian_clouds, other.gaussian_clouds);
        if (shared) return velor_utils::error(fmt::format(velor_utils::merge::kKeyConflict, *shared));
    }
    using velor_utils::merge::merge;
    MergeResult result = merge(meshes, std::move(other.meshes), strategy);
    if (result) result = merge(materials, std::move(other.materials), strategy);
    if (result) result = merge(textures, std::move(other.textures), strategy);
    if (result) result = merge(skybox, std::move(other.skybox), strategy);
    if (result) result = merge(hfields, std::move(other.hfields), strategy);
    if (result) result = merge(gaussian_clouds, std::move(other.gaussian_clouds), strategy);
    // By now entries may have moved, so a failure could not be undone and is treated as fatal
    // instead of being handed back as an ordinary conflict.
    if (!result) velor_utils::fatal(velor_utils::merge::kUnreachable);
    return result;
}

// The keys and the skybox name take the affix whatever skip_assets says. The flag holds back the
// names stored inside mesh buffers, textures and hfield buffers, and is passed on for materials to
// apply.
void modify_name_with_kind(AssetSpecs& assets, NameKind kind, std::string_view affix, bool skip_assets) {
    rekey(assets.meshes, kind, affix, [&](mesh::MeshAsset& asset) {
        if (skip_assets) return;
        if (auto* buffer = std::get_if<mesh::mesh_source::Buffer>(&asset.source)) {
            tools::name::affix_name(buffer->data.name, kind, affix);
        }
    });
    rekey(assets.materials, kind, affix,
          [&](visuals::Material& material) { visuals::modify_name_with_kind(material, kind, affix, skip_assets); });
    rekey(assets.textures, kind, affix, [&](visuals::Texture& texture) {
        if (!skip_assets) tools::name::affix_name(texture.name, kind, affix);
    });
    tools::name::affix_name(assets.skybox, kind, affix);
    rekey(assets.hfields, kind, affix, [&](HFieldSource& hfield) {
        if (skip_assets) return;
        if (auto* buffer = std::get_if<hfield_source_type::Buffer>(&hfield.source_type)) {
            tools::name::affix_name(buffer->name, kind, affix);
        }
    });
    // A cloud has no embedded name to change here, so its key alone is renamed and its source path
    // stays.
    rekey(assets.gaussian_clouds, kind, affix, [](gaussian_splat::GaussianCloudSpec&) {});
}

}  // namespace korvane_scene_descriptor::assets
