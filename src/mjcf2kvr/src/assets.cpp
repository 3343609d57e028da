// <asset> meshes read from files: the key (name, else the file's stem), the
// path, and the transform that scale, refpos and refquat make.

#include <fmt/format.h>

#include <cmath>

#include "mjcf2kvr/compile.hpp"
#include "vazo_vivaru/error.hpp"
#include "vazo_vivaru/model/accessors.hpp"

namespace mjcf2kvr::compile {

namespace kvr = korvane_scene_descriptor;

kvr::tools::affine_trans::AffineTransform mesh_transform(const vazo_vivaru::model::Mesh& mesh) {
    kvr::tools::affine_trans::AffineTransform out;
    if (!mesh.scale && !mesh.refpos && !mesh.refquat) return out;
    if (!mesh.scale && !mesh.refquat) {
        const auto& p = *mesh.refpos;
        out.translation = kvr::Vec3{{-p[0], -p[1], -p[2]}};
        return out;
    }
    const auto s = mesh.scale.value_or(std::array<float, 3>{1, 1, 1});
    auto [w, x, y, z] = mesh.refquat.value_or(std::array<float, 4>{1, 0, 0, 0});
    const float n = std::sqrt(w * w + x * x + y * y + z * z);
    w /= n, x /= n, y /= n, z /= n;
    const float r[3][3] = {{w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y)},
                           {2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x)},
                           {2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z}};
    kvr::Mat3 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m(i, j) = r[i][j] * s[j];
    const bool diagonal = m(0, 1) == 0 && m(0, 2) == 0 && m(1, 0) == 0 && m(1, 2) == 0 && m(2, 0) == 0 && m(2, 1) == 0;
    out.linear = diagonal ? kvr::tools::affine_trans::LinearTransform::scale(m(0, 0), m(1, 1), m(2, 2))
                          : kvr::tools::affine_trans::LinearTransform::linear(m);
    if (mesh.refpos) {
        const auto& p = *mesh.refpos;
        kvr::Vec3 t;
        for (int i = 0; i < 3; ++i) t[i] = -(p[0] * m(0, i) + p[1] * m(1, i) + p[2] * m(2, i));
        out.translation = t;
    }
    return out;
}

LoadResult<void> compile_mesh_files(const std::vector<vazo_vivaru::model::Asset>& sections, kvr::World& world) {
    for (const auto& section : sections) {
        for (const auto& mesh : section.mesh) {
            // Inline meshes are not compiled yet; geometries naming them fail validation.
            if (!mesh.file) continue;
            auto stem = vazo_vivaru::model::mesh_file_stem(mesh);
            if (!stem) return velor_utils::error(LoadError::compile(vazo_vivaru::error::display(stem.error())));
            const std::string key = mesh.name.value_or(*stem);
            kvr::mesh::MeshAsset asset{kvr::mesh::mesh_source::Path{*mesh.file, {}}, mesh_transform(mesh),
                                       mesh.acd.value_or(false)
                                           ? kvr::mesh::MeshCollisionCookPolicy::ConvexDecomposition
                                           : kvr::mesh::MeshCollisionCookPolicy::Default};
            if (auto added = world.assets.add_mesh(key, std::move(asset)); !added)
                return velor_utils::error(LoadError::compile(added.error()));
        }
    }
    return {};
}

LoadResult<AttachModels> compile_attach_models(const std::vector<vazo_vivaru::model::Asset>& sections,
                                               const SourceContext& source) {
    AttachModels out;
    for (const auto& section : sections) {
        for (const auto& file_model : section.model) {
            if (!source.loader)
                return velor_utils::error(
                    LoadError::compile(fmt::format(kNoModelLoader, file_model.name.value_or(file_model.file))));
            std::filesystem::path path = file_model.file;
            if (source.source_path) {
                auto directory = velor_utils::path::parent_path(*source.source_path);
                if (!directory)
                    return velor_utils::error(LoadError::invalid_path(*source.source_path, directory.error()));
                path = velor_utils::path::normalize_path(*directory / path);
            }
            auto world = compile_from_file(path, *source.loader, source.include_checker);
            if (!world) return velor_utils::error(world.error());
            // The model's asset paths are relative to its own file.
            auto model_directory = velor_utils::path::parent_path(file_model.file);
            if (!model_directory)
                return velor_utils::error(LoadError::invalid_path(file_model.file, model_directory.error()));
            world->assets.add_base_dir(model_directory->string());
            std::string name = file_model.name.value_or(world->name);
            out.insert_or_assign(std::move(name), std::move(*world));
        }
    }
    return out;
}

}  // namespace mjcf2kvr::compile
