/*
 * Rewrites the file names held by a model's assets into paths that were found to exist in the byte
 * source. The model's compiler settings supply the directory for each kind of asset, and each name
 * is tried first under the primary directory, then beside the file that declared it. The first
 * name found in neither place ends the pass with an error.
 */
#include "vazo_vivaru/post_parse.hpp"

#include <fmt/format.h>

#include "vazo_vivaru/model/validate.hpp"

namespace vazo_vivaru::post_parse {

namespace fs = std::filesystem;

velor_utils::Result<fs::path, error::ParseError> resolve_file_path(const std::optional<std::string>& directory,
                                                                   const std::string& file,
                                                                   const common_compiler::Load2Buf& byte_source,
                                                                   const SourceInfo& info,
                                                                   const fs::path& primary_directory) {
    // An absolute file replaces the directory here, as the path operator / does.
    const fs::path relative = directory ? fs::path(*directory) / file : fs::path(file);
    const fs::path primary = primary_directory.empty() ? relative : primary_directory / relative;
    // The test uses the full path, but the result leaves out the primary directory: with primary
    // directory /m, directory meshes and file a.obj, /m/meshes/a.obj is tested and meshes/a.obj
    // returned.
    if (byte_source.exists(primary)) return velor_utils::path::normalize_path(relative);

    // Beside the file that declared the asset (an included file may live
    // elsewhere); the directory setting does not apply there.
    if (info.file) {
        auto declaring_directory = velor_utils::path::parent_path(*info.file);
        if (!declaring_directory) return velor_utils::error(error::ParseError::other(declaring_directory.error()));
        const fs::path beside = *declaring_directory / file;
        if (byte_source.exists(beside)) {
            // Expressed from the primary directory again, so both branches return paths with the
            // same base.
            auto found = velor_utils::path::relative_from(beside, primary_directory);
            if (!found) return velor_utils::error(error::ParseError::io(found.error()));
            return *found;
        }
    }
    return velor_utils::error(error::ParseError::invalid_path(primary, fmt::format(kAssetNotFound, file)));
}

// Run once per model: names are replaced in place, so a second pass would put the directory in
// front again and look for meshes/meshes/a.obj. After an error, the assets handled before it keep
// their new names.
velor_utils::Result<void, error::ParseError> resolve_asset_paths(model::Mujoco& model,
                                                                 const fs::path& primary_directory,
                                                                 const common_compiler::Load2Buf& byte_source) {
    const std::optional<model::Compiler> compiler = model::compiler(model);
    std::optional<std::string> asset_dir, mesh_dir, texture_dir;
    if (compiler) {
        asset_dir = compiler->asset_dir;
        // A specific directory replaces the general one; the two are not joined.
        mesh_dir = compiler->mesh_dir ? compiler->mesh_dir : asset_dir;
        texture_dir = compiler->texture_dir ? compiler->texture_dir : asset_dir;
    }
    const auto resolve = [&](const std::optional<std::string>& directory, std::string& file,
                             const SourceInfo& info) -> velor_utils::Result<void, error::ParseError> {
        auto found = resolve_file_path(directory, file, byte_source, info, primary_directory);
        if (!found) return velor_utils::error(std::move(found.error()));
        file = found->native();
        return {};
    };
    const std::optional<std::string> no_directory;
    for (model::Asset& section : model.asset) {
        for (model::Mesh& mesh : section.mesh) {
            if (!mesh.file) continue;
            if (auto done = resolve(mesh_dir, *mesh.file, mesh.info); !done) return done;
        }
        for (model::Texture& texture : section.texture) {
            if (!texture.file) continue;
            if (auto done = resolve(texture_dir, *texture.file, texture.info); !done) return done;
        }
        for (model::HField& hfield : section.hfield) {
            if (!hfield.file) continue;
            // Height fields share the mesh directory.
            if (auto done = resolve(mesh_dir, *hfield.file, hfield.info); !done) return done;
        }
        for (model::GaussianCloud& cloud : section.gsplat) {
            if (auto done = resolve(asset_dir, cloud.file, cloud.info); !done) return done;
        }
        for (model::asset::Model& file_model : section.model) {
            // Model files ignore the compiler's directories.
            if (auto done = resolve(no_directory, file_model.file, file_model.info); !done) return done;
        }
    }
    return {};
}

}  // namespace vazo_vivaru::post_parse
