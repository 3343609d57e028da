// <asset> meshes read from files: the key (name, else the file's stem), the
// path, and the transform that scale, refpos and refquat make.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "mjcf2kvr/compile.hpp"
#include "vazo_vivaru/error.hpp"
#include "vazo_vivaru/model/accessors.hpp"
#include "vazo_vivaru/source_info.hpp"

namespace mjcf2kvr::compile {

namespace kvr = korvane_scene_descriptor;

// Builds a linear part that scales along the mesh's own axes first and then rotates by refquat,
// plus a translation that cancels refpos. compile_mesh calls it for file meshes and inline meshes
// alike.
kvr::tools::affine_trans::AffineTransform mesh_transform(const vazo_vivaru::model::Mesh& mesh) {
    kvr::tools::affine_trans::AffineTransform out;
    if (!mesh.scale && !mesh.refpos && !mesh.refquat) return out;
    // Past the first return at least one attribute is set, so with scale and refquat both absent
    // refpos must be present and can be dereferenced. The linear part keeps its default here.
    if (!mesh.scale && !mesh.refquat) {
        const auto& p = *mesh.refpos;
        out.translation = kvr::Vec3{{-p[0], -p[1], -p[2]}};
        return out;
    }
    // An absent attribute falls back to its neutral value, unit scale or the identity quaternion,
    // so one formula covers each remaining combination.
    const auto s = mesh.scale.value_or(std::array<float, 3>{1, 1, 1});
    auto [w, x, y, z] = mesh.refquat.value_or(std::array<float, 4>{1, 0, 0, 0});
    const float n = std::sqrt(w * w + x * x + y * y + z * z);
    // The matrix below is a pure rotation only for a unit quaternion. Without this division a
    // refquat of 2 0 0 0 would put 4 on the diagonal and enlarge the mesh fourfold; with n = 2 it
    // becomes 1 0 0 0.
    w /= n, x /= n, y /= n, z /= n;
    const float r[3][3] = {{w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y)},
                           {2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x)},
                           {2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z}};
    kvr::Mat3 m;
    // Column j is multiplied by s[j], which is the product of the rotation and the diagonal scale
    // matrix, in that order.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m(i, j) = r[i][j] * s[j];
    // The exact comparison with zero is enough for a mesh without refquat, whose off-diagonal
    // terms are exact zeros. A half turn also passes: refquat 0 1 0 0 with unit scale gives the
    // factors 1, -1, -1, so scale factors may be negative.
    const bool diagonal = m(0, 1) == 0 && m(0, 2) == 0 && m(1, 0) == 0 && m(1, 2) == 0 && m(2, 0) == 0 && m(2, 1) == 0;
    out.linear = diagonal ? kvr::tools::affine_trans::LinearTransform::scale(m(0, 0), m(1, 1), m(2, 2))
                          : kvr::tools::affine_trans::LinearTransform::linear(m);
    // The offset goes through the matrix as well, unlike in the shortcut above: scale 2 2 2 with
    // refpos 1 0 0 gives the translation -2 0 0, not -1 0 0.
    if (mesh.refpos) {
        const auto& p = *mesh.refpos;
        kvr::Vec3 t;
        for (int i = 0; i < 3; ++i) t[i] = -(p[0] * m(0, i) + p[1] * m(1, i) + p[2] * m(2, i));
        out.translation = t;
    }
    return out;
}

namespace {

namespace model = vazo_vivaru::model;

// Turns a parser error into a compile error that keeps only its display text, so callers in this
// file return a single error type.
LoadError compile_error(const vazo_vivaru::error::ParseError& error) {
    return LoadError::compile(vazo_vivaru::error::display(error));
}

// Numbers grouped into items of N; a count that does not group evenly fails.
template <class Item, std::size_t N, class T>
LoadResult<std::vector<Item>> grouped(const std::vector<T>& numbers, const char* what, const std::string& mesh) {
    // An empty list passes, since 0 % N is 0, and yields no items. Seven numbers with N = 3 leave
    // a remainder of 1 and fail.
    if (numbers.size() % N != 0)
        return velor_utils::error(LoadError::compile(fmt::format(kInlineMeshGrouping, mesh, what, numbers.size(), N)));
    std::vector<Item> out(numbers.size() / N);
    // Item i starts at i * N: with N = 3, six numbers make two items, and the second takes numbers
    // 3 to 5.
    for (std::size_t i = 0; i < out.size(); ++i)
        for (std::size_t k = 0; k < N; ++k) out[i][k] = numbers[i * N + k];
    return out;
}

// Builds mesh data from the numbers written in the element itself. Vertices are checked before the
// name, so a mesh lacking both reports the missing vertices. The name is required because there is
// no file stem to fall back on, and compile_mesh uses it as the asset key.
LoadResult<kvr::mesh::MeshData> inline_mesh(const model::Mesh& mesh) {
    if (!mesh.vertex) return velor_utils::error(LoadError::compile(kMeshWithoutVertices));
    if (!mesh.name)
        return velor_utils::error(
            LoadError::compile(fmt::format(kInlineMeshWithoutName, vazo_vivaru::display(mesh.info))));
    const std::string& name = *mesh.name;
    kvr::mesh::MeshData data;
    data.name = name;
    auto vertex = model::parse_vertex(mesh);
    if (!vertex) return velor_utils::error(compile_error(vertex.error()));
    auto vertices = grouped<kvr::Vec3, 3>(*vertex, "vertex", name);
    if (!vertices) return velor_utils::error(vertices.error());
    data.vertices = std::move(*vertices);
    // Texture coordinates, faces and normals are optional: an absent attribute leaves its field at
    // the default, while one that is present but fails to parse or group fails the whole mesh.
    if (mesh.texcoord) {
        auto numbers = model::parse_texcoord(mesh);
        if (!numbers) return velor_utils::error(compile_error(numbers.error()));
        auto texcoord = grouped<kvr::Vector<float, 2>, 2>(*numbers, "texcoord", name);
        if (!texcoord) return velor_utils::error(texcoord.error());
        data.texcoord = std::move(*texcoord);
    }
    if (mesh.face) {
        auto numbers = model::parse_face(mesh);
        if (!numbers) return velor_utils::error(compile_error(numbers.error()));
        auto faces = grouped<kvr::Vector<std::uint32_t, 3>, 3>(*numbers, "face", name);
        if (!faces) return velor_utils::error(faces.error());
        data.triangles = std::move(*faces);
    }
    if (mesh.normal) {
        auto numbers = model::parse_normal(mesh);
        if (!numbers) return velor_utils::error(compile_error(numbers.error()));
        auto normals = grouped<kvr::Vec3, 3>(*numbers, "normal", name);
        if (!normals) return velor_utils::error(normals.error());
        data.normal = std::move(*normals);
    }
    return data;
}

// A file takes precedence: when the element has one, its inline vertex data is never looked at.
LoadResult<void> compile_mesh(const model::Mesh& mesh, kvr::assets::AssetSpecs& assets) {
    kvr::mesh::MeshSource source;
    std::string key;
    if (mesh.file) {
        source = kvr::mesh::mesh_source::Path{*mesh.file, {}};
        // The stem is computed even when the mesh has a name, so a file whose stem cannot be
        // obtained fails either way.
        auto stem = model::mesh_file_stem(mesh);
        if (!stem) return velor_utils::error(compile_error(stem.error()));
        key = mesh.name.value_or(*stem);
    } else {
        auto data = inline_mesh(mesh);
        if (!data) return velor_utils::error(data.error());
        // The key must be copied out before the next line moves the data, name included, into the
        // source.
        key = data->name;
        source = kvr::mesh::mesh_source::Buffer{std::move(*data)};
    }
    kvr::mesh::MeshAsset asset{std::move(source), mesh_transform(mesh),
                               mesh.acd.value_or(false) ? kvr::mesh::MeshCollisionCookPolicy::ConvexDecomposition
                                                        : kvr::mesh::MeshCollisionCookPolicy::Default};
    // add_mesh can refuse the asset, and its message then becomes the compile error. The other
    // asset kinds are stored with insert_or_assign, where a repeated key replaces the earlier
    // entry.
    if (auto added = assets.add_mesh(key, std::move(asset)); !added)
        return velor_utils::error(LoadError::compile(added.error()));
    return {};
}

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a newly added role; until it is handled, such a role would come out as Rgb.
kvr::visuals::MaterialRole role_of(model::MaterialRole role) {
    using R = kvr::visuals::MaterialRole;
    switch (role) {
        case model::MaterialRole::Normal:
            return R::Normal;
        case model::MaterialRole::Orm:
            return R::Orm;
        case model::MaterialRole::Emissive:
            return R::Emissive;
        case model::MaterialRole::Rgba:
            return R::Rgba;
        case model::MaterialRole::DetailNormal:
            return R::DetailNormal;
        // Unknown is deliberately handled like Rgb and raises no error.
        case model::MaterialRole::Rgb:
        case model::MaterialRole::Unknown:
            break;
    }
    return R::Rgb;
}

// The name is mandatory because compile_assets stores the material under it. Both colours must
// pass check_color, and the first failure ends the conversion.
LoadResult<kvr::visuals::Material> compile_material(const model::Material& m) {
    if (!m.name) return velor_utils::error(LoadError::compile(kMaterialWithoutName));
    kvr::visuals::Material out;
    out.name = *m.name;
    const std::array<float, 4> rgba = m.rgba.value_or(std::array<float, 4>{1, 1, 1, 1});
    if (auto valid = check_color(rgba); !valid) return velor_utils::error(valid.error());
    out.color = {rgba};
    // Blending is chosen only for an explicit alpha below 1: 0.5 blends, while 1 or an absent rgba
    // keeps the default mode.
    if (m.rgba && (*m.rgba)[3] < 1.0f) out.alpha_mode = kvr::visuals::alpha_mode::Blend{};
    const std::array<float, 4> emission = m.emission.value_or(std::array<float, 4>{});
    if (auto valid = check_color(emission); !valid) return velor_utils::error(valid.error());
    out.emissive = {emission};
    // MJCF values replace the scene defaults even where those differ.
    out.emissive_intensity = m.emissionintensity.value_or(0.0f);
    out.reflectance = m.reflectance.value_or(0.0f);
    out.metallic = m.metallic.value_or(0.0f);
    out.roughness = m.roughness.value_or(0.0f);
    // The clamp has to come before the cast, as -1 converted directly to a 32-bit unsigned value
    // would become 4294967295.
    out.depth_bias = static_cast<std::uint32_t>(std::max(0, m.depth_bias.value_or(0)));
    out.tex_repeat = m.tex_repeat.value_or(std::array<float, 2>{1, 1});
    // The first two numbers are the repeat along each axis and the third is the strength; without
    // the attribute both fields keep their defaults.
    if (m.detail_para) {
        out.detail_repeat = {(*m.detail_para)[0], (*m.detail_para)[1]};
        out.detail_strength = (*m.detail_para)[2];
    }
    out.tex_uniform = m.tex_uniform.value_or(false);
    out.cast_shadow = m.castshadow.value_or(true);
    out.texture_name = m.texture;
    for (const model::Layer& layer : m.layers) out.layers.push_back({layer.texture, role_of(layer.role)});
    return out;
}

}  // namespace

// All sections feed one AssetSpecs, so keys are shared between them and, except for meshes, a
// later section overrides an earlier one. The first error abandons the whole result.
LoadResult<kvr::assets::AssetSpecs> compile_assets(const std::vector<model::Asset>& sections,
                                                   const context::CompileOptions& options) {
    kvr::assets::AssetSpecs out;
    for (const model::Asset& section : sections) {
        for (const model::Mesh& mesh : section.mesh)
            if (auto done = compile_mesh(mesh, out); !done) return velor_utils::error(done.error());
        for (const model::Texture& texture : section.texture) {
            auto converted = compile_texture(texture, options);
            if (!converted) return velor_utils::error(converted.error());
            // A conversion can succeed without producing a texture; such an element is skipped,
            // not reported.
            if (!*converted) continue;
            // Copied because the texture is moved into the map below. Textures without a name
            // share one fallback key, so the later one replaces the earlier.
            const std::string key = (*converted)->name.value_or("");
            // Holds the key of the skybox's entry in textures; with several skyboxes the last one
            // wins.
            if ((*converted)->type_ == kvr::visuals::TextureType::Skybox) out.skybox = key;
            out.textures.insert_or_assign(key, std::move(**converted));
        }
        for (const model::Material& material : section.material) {
            auto converted = compile_material(material);
            if (!converted) return velor_utils::error(converted.error());
            // A separate copy, since a reference to the name would point into the very object
            // being moved into the map.
            std::string key = converted->name;
            out.materials.insert_or_assign(std::move(key), std::move(*converted));
        }
        for (const model::HField& hfield : section.hfield) {
            auto key = model::hfield_name(hfield);
            if (!key) return velor_utils::error(compile_error(key.error()));
            auto converted = compile_hfield(hfield);
            if (!converted) return velor_utils::error(converted.error());
            out.hfields.insert_or_assign(std::move(*key), std::move(*converted));
        }
        for (const model::GaussianCloud& cloud : section.gsplat) {
            out.gaussian_clouds.insert_or_assign(
                cloud.name, kvr::gaussian_splat::GaussianCloudSpec{{cloud.file, cloud.content_type}});
        }
    }
    return out;
}

// Compiles each model asset into a complete World, keyed by the name that compile_attach looks up.
// Two models with the same name leave only the later one.
LoadResult<AttachModels> compile_attach_models(const std::vector<vazo_vivaru::model::Asset>& sections,
                                               const SourceContext& source) {
    AttachModels out;
    for (const auto& section : sections) {
        for (const auto& file_model : section.model) {
            // Checked per model, so a scene that declares no model assets compiles without a
            // loader.
            if (!source.loader)
                return velor_utils::error(
                    LoadError::compile(fmt::format(kNoModelLoader, file_model.name.value_or(file_model.file))));
            std::filesystem::path path = file_model.file;
            // A relative file is resolved against the directory of the file that names it: arm.xml
            // in a/b/scene.xml becomes a/b/arm.xml. An absolute file replaces the directory, as
            // the path operator does. With no source path the file is used as written.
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
            // The directory comes from the file attribute as written, not from the joined path:
            // parts/arm.xml adds parts, which is still relative to the outer file.
            world->assets.add_base_dir(model_directory->string());
            // The name must be settled before the World is moved, because the fallback is the
            // model's own name.
            std::string name = file_model.name.value_or(world->name);
            out.insert_or_assign(std::move(name), std::move(*world));
        }
    }
    return out;
}

}  // namespace mjcf2kvr::compile
