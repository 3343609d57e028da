/*
 * Turns a Collada document in memory into a mesh set, with Assimp doing the parsing. The text is
 * decoded and checked first, then imported, and the node tree is flattened into one instance per
 * mesh reference, each with its world transform. Each instance that has vertices becomes a
 * separate mesh with the transform baked into its positions and normals, plus a material and
 * perhaps a texture stored under their names. The first fault ends the read with a parse error,
 * and no partial set is returned.
 */
#include "common_compiler/mesh/collada.hpp"

#include <filesystem>
#include <unordered_set>

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fmt/format.h>
#include <assimp/Importer.hpp>

#include "common_compiler/mesh/collada_check.hpp"
#include "common_compiler/mesh/collada_materials.hpp"
#include "common_compiler/mesh/collada_text.hpp"
#include "velor_utils/format.hpp"
#include "velor_utils/path.hpp"

namespace common_compiler::mesh::collada {

using Triangle = korvane_scene_descriptor::Vector<std::uint32_t, 3>;
using Vec2f = korvane_scene_descriptor::Vector<float, 2>;
using Vec3f = korvane_scene_descriptor::Vec3;
using korvane_scene_descriptor::visuals::ColorSpace;
using korvane_scene_descriptor::visuals::Material;
using korvane_scene_descriptor::visuals::Texture;
using TextureFile = korvane_scene_descriptor::visuals::texture_source::File;
using korvane_scene_descriptor::visuals::TextureType;
using velor_utils::error;

namespace {

// The mesh pointer is borrowed from the scene, which the importer owns, so an instance must not
// outlive the importer.
struct Instance {
    const aiMesh* mesh;
    aiMatrix4x4 transform;
};

// Walks depth first, a node's own meshes before its children. Transforms multiply from the root
// down, so a mesh referenced by two nodes yields two instances with different placements.
void collect_instances(const aiScene& scene, const aiNode& node, const aiMatrix4x4& parent,
                       std::vector<Instance>& out) {
    const aiMatrix4x4 transform = parent * node.mTransformation;
    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
        if (node.mMeshes[i] < scene.mNumMeshes) out.push_back({scene.mMeshes[node.mMeshes[i]], transform});
    }
    for (unsigned i = 0; i < node.mNumChildren; ++i) collect_instances(scene, *node.mChildren[i], transform, out);
}

std::string debug_color(const aiColor4D& color) {
    const float values[4] = {color.r, color.g, color.b, color.a};
    return velor_utils::format::debug(std::span<const float>(values, 4));
}

}  // namespace

velor_utils::Result<InFileMeshSet, error::LoadError> read_collada_buf(std::span<const uint8_t> bytes,
                                                                      const std::string& path_text) {
    const std::string quoted_path = velor_utils::format::quoted(path_text);
    // The checks and the platform's reader both read UTF-8 only.
    std::vector<uint8_t> decoded;
    const auto text = utf8_text(bytes, decoded);
    if (!text) return error(error::LoadError::parse(fmt::format(kReadFailed, quoted_path, text.error())));
    // This must come before the import: check_document refuses input the importer would not stop
    // at by itself, such as a chain of controllers that returns to itself.
    if (auto fault = check_document(*text)) {
        return error(error::LoadError::parse(fmt::format(kReadFailed, quoted_path, *fault)));
    }
    Assimp::Importer importer;
    // Triangulation leaves points and lines as they are. Sorting by primitive type splits them
    // into meshes of their own, and this property makes that step drop them.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene* scene =
        importer.ReadFileFromMemory(text->data(), text->size(), aiProcess_Triangulate | aiProcess_SortByPType, "dae");
    if (scene == nullptr || scene->mRootNode == nullptr) {
        return error(error::LoadError::parse(fmt::format(kReadFailed, quoted_path, importer.GetErrorString())));
    }
    const std::unordered_set<std::string> with_diffuse = materials_with_diffuse(*text);
    std::vector<Instance> instances;
    collect_instances(*scene, *scene->mRootNode, aiMatrix4x4(), instances);
    size_t material_count = 0;
    // The conversion loop indexes mMaterials without a check, so an instance whose material index
    // is out of range must end the read here. With 3 instances and 2 valid indices, the counts
    // differ and the error reports both.
    for (const Instance& instance : instances) {
        if (instance.mesh->mMaterialIndex < scene->mNumMaterials) ++material_count;
    }
    if (material_count != instances.size()) {
        return error(
            error::LoadError::parse(fmt::format(kCountMismatch, instances.size(), material_count, quoted_path)));
    }

    const std::filesystem::path dir = std::filesystem::path(path_text).parent_path();
    InFileMeshSet set;
    set.name = path_text;
    // Names are gathered from all instances before the first key is made, so that naming an early
    // mesh can take account of names that come later.
    std::unordered_set<std::string> reserved;
    for (const Instance& instance : instances) {
        if (instance.mesh->mName.length > 0) reserved.insert(instance.mesh->mName.C_Str());
    }
    std::unordered_set<std::string> used;
    for (size_t i = 0; i < instances.size(); ++i) {
        const aiMesh& source = *instances[i].mesh;
        const aiMaterial& source_material = *scene->mMaterials[source.mMaterialIndex];
        // Skipped instances still advance i, so the number passed to unique_in_file_path is the
        // position among all instances, not among the meshes kept.
        if (source.mNumVertices == 0) continue;
        const std::string mesh_name = source.mName.C_Str();

        MeshData mesh;
        const aiMatrix4x4& transform = instances[i].transform;
        aiMatrix3x3 normal_transform(transform);
        // The inverse transpose keeps normals perpendicular to their surface under uneven scaling:
        // a scale of (2, 1, 1) takes the normal (1, 1, 0) to (0.5, 1, 0). Its length changes too,
        // hence the Normalize below.
        normal_transform.Inverse().Transpose();
        mesh.vertices.resize(source.mNumVertices);
        for (unsigned v = 0; v < source.mNumVertices; ++v) {
            const aiVector3D p = transform * source.mVertices[v];
            mesh.vertices[v] = {p.x, p.y, p.z};
        }
        // Exactly one of the first two coordinate sets may be present. With 100 vertices, two sets
        // total 200 and are refused, while one set totals 100 and passes.
        const size_t texcoord_total =
            (source.mTextureCoords[0] ? source.mNumVertices : 0) + (source.mTextureCoords[1] ? source.mNumVertices : 0);
        if (texcoord_total > 0) {
            if (texcoord_total != source.mNumVertices) {
                return error(error::LoadError::parse(fmt::format(kTexcoordCount, velor_utils::format::quoted(mesh_name),
                                                                 quoted_path, texcoord_total, source.mNumVertices)));
            }
            const aiVector3D* set_coords =
                source.mTextureCoords[0] ? source.mTextureCoords[0] : source.mTextureCoords[1];
            std::vector<Vec2f> texcoords(source.mNumVertices);
            // Flips v, as the OBJ reader does: 0.25 becomes 0.75.
            for (unsigned v = 0; v < source.mNumVertices; ++v) texcoords[v] = {set_coords[v].x, 1.0f - set_coords[v].y};
            mesh.texcoord = std::move(texcoords);
        }
        if (source.mNormals) {
            std::vector<Vec3f> normals(source.mNumVertices);
            for (unsigned v = 0; v < source.mNumVertices; ++v) {
                aiVector3D n = normal_transform * source.mNormals[v];
                n.Normalize();
                normals[v] = {n.x, n.y, n.z};
            }
            mesh.normal = std::move(normals);
        }
        std::vector<Triangle> triangles;
        triangles.reserve(source.mNumFaces);
        for (unsigned f = 0; f < source.mNumFaces; ++f) {
            const aiFace& face = source.mFaces[f];
            // Faces with any other number of corners are left out, so there may be fewer triangles
            // than mNumFaces.
            if (face.mNumIndices == 3) triangles.push_back({face.mIndices[0], face.mIndices[1], face.mIndices[2]});
        }
        mesh.triangles = std::move(triangles);

        Material material;
        material.name = source_material.GetName().C_Str();
        aiColor4D diffuse;
        // The reader's colour for a material without one (its own default
        // material included) is its grey, not the defaults' grey.
        if (with_diffuse.contains(material.name) &&
            aiGetMaterialColor(&source_material, AI_MATKEY_COLOR_DIFFUSE, &diffuse) == AI_SUCCESS) {
            for (float component : {diffuse.r, diffuse.g, diffuse.b, diffuse.a}) {
                // Written as a negated range test so that NaN, which fails both comparisons, is
                // refused as well.
                if (!(component >= 0.0f && component <= 1.0f)) {
                    return error(error::LoadError::parse(fmt::format(kColorOutOfRange, debug_color(diffuse))));
                }
            }
            material.color = {diffuse.r, diffuse.g, diffuse.b, diffuse.a};
        }
        float reflectivity = 0.0f;
        // Without this property in the source, the material keeps its default reflectance.
        if (aiGetMaterialFloat(&source_material, AI_MATKEY_REFLECTIVITY, &reflectivity) == AI_SUCCESS) {
            material.reflectance = reflectivity;
        }
        aiString texture_path;
        if (source_material.GetTexture(aiTextureType_DIFFUSE, 0, &texture_path) == AI_SUCCESS) {
            const std::string reference = texture_path.C_Str();
            material.texture_name = reference;
            const std::filesystem::path reference_path(reference);
            // A relative reference is resolved against the document's directory: "tex/a.png" in
            // "/m/b.dae" gives "/m/tex/a.png". The map key and texture_name stay as written, so
            // the material finds its texture by the same string.
            const std::filesystem::path file =
                reference_path.is_absolute() ? reference_path : velor_utils::path::normalize_path(dir / reference_path);
            set.textures[reference] =
                Texture{reference, TextureFile{file.string()}, TextureType::D2, ColorSpace::Srgb, true, false, {}};
        }

        std::string key = unique_in_file_path(mesh_name, kMeshPrefix, i, used, reserved);
        mesh.name = key;
        // Copied before the material is moved from, since the mesh entry needs the name too.
        // Instances with the same material name share one entry, and the last one written stands.
        std::string material_name = material.name;
        set.materials[material_name] = std::move(material);
        set.meshes.emplace(std::move(key), InFileMesh{std::move(mesh), std::move(material_name)});
    }
    return set;
}

}  // namespace common_compiler::mesh::collada
