#pragma once
// Mesh assets: where a triangle mesh comes from (a file or memory), the
// transform into geometry space and the default collision-cooking policy.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvane_scene_descriptor/math.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/tools/affine_trans.hpp"
#include "velor_utils/result.hpp"

namespace korvane_scene_descriptor::mesh {

inline constexpr const char kBadTexcoordLength[] = "Mesh '{}' has inconsistent texcoord length: {}, expected {}";
inline constexpr const char kBadNormalLength[] = "Mesh '{}' has inconsistent normal length: {}, expected {}";
inline constexpr const char kBadTangentsLength[] = "Mesh '{}' has inconsistent tangents length: {}, expected {}";
inline constexpr const char kTriangleIndexOutOfRange[] =
    "Mesh '{}' triangle {} references vertex {}, but the mesh has {} vertices";
inline constexpr std::string_view kTranslationNotFinite = "affine translation contains non-finite values";

// A triangle mesh in memory; every attribute is per vertex.
struct MeshData {
    std::vector<Vec3> vertices;
    std::optional<std::vector<Vector<std::uint32_t, 3>>> triangles;  // absent or empty: a convex point set
    std::optional<std::vector<Vector<float, 2>>> texcoord;
    std::optional<std::vector<Vec3>> normal;
    std::optional<std::vector<Vector<float, 4>>> tangents;  // direction x, y, z and handedness w
    std::string name;
    bool operator==(const MeshData&) const = default;

    // Attribute lengths equal the vertex count; every triangle index names a vertex.
    velor_utils::Result<void> validate() const;
    velor_utils::Result<MeshData> try_transform(const tools::affine_trans::AffineTransform& transform) const;
};

enum class MeshCollisionCookPolicy : std::uint8_t { Default, ConvexDecomposition, Sdf };

namespace mesh_source {
struct Path {
    std::string path;
    std::set<std::string> using_meshes;  // empty: every mesh of the file
    bool operator==(const Path&) const = default;
};
struct Buffer {
    MeshData data;
    bool operator==(const Buffer&) const = default;
};
}  // namespace mesh_source

// A new source is an empty mesh buffer.
struct MeshSource : std::variant<mesh_source::Path, mesh_source::Buffer> {
    using variant::variant;
    using variant::operator=;
    MeshSource() : variant(std::in_place_type<mesh_source::Buffer>) {}
    bool operator==(const MeshSource&) const = default;
};

struct MeshAsset {
    MeshSource source;
    tools::affine_trans::AffineTransform transform;
    MeshCollisionCookPolicy collision_cooking = MeshCollisionCookPolicy::Default;
    bool operator==(const MeshAsset&) const = default;
};

constexpr auto describe(std::type_identity<MeshData>) {
    using namespace schema;
    // The five arrays may also come as packed little-endian bytes.
    return record("MeshData", mesh_array("vertices", &MeshData::vertices, "Vec3"),
                  mesh_array("triangles", &MeshData::triangles, "Vec3u"),
                  mesh_array("texcoord", &MeshData::texcoord, "Vec2"), mesh_array("normal", &MeshData::normal, "Vec3"),
                  mesh_array("tangents", &MeshData::tangents, "Vec4"), required("name", &MeshData::name));
}
constexpr auto describe(std::type_identity<MeshCollisionCookPolicy>) {
    return schema::unit_enum("MeshCollisionCookPolicy", "Default", "ConvexDecomposition", "Sdf");
}
namespace mesh_source {
constexpr auto describe(std::type_identity<Path>) {
    using namespace schema;
    return record("MeshSource::Path", RecordForm::StructVariant, path(required("path", &Path::path)),
                  defaulted("using_meshes", &Path::using_meshes));
}
constexpr auto describe(std::type_identity<Buffer>) {
    using namespace schema;
    return record("MeshSource::Buffer", RecordForm::StructVariant, required("data", &Buffer::data));
}
}  // namespace mesh_source
constexpr auto describe(std::type_identity<MeshSource>) {
    using namespace schema;
    return variant_enum("MeshSource", structure("Path"), structure("Buffer"));
}
constexpr auto describe(std::type_identity<MeshAsset>) {
    using namespace schema;
    return record("MeshAsset", required("source", &MeshAsset::source), defaulted("transform", &MeshAsset::transform),
                  defaulted("collision_cooking", &MeshAsset::collision_cooking));
}

// Names one loaded mesh source in logs and errors: "path", "memory:name",
// either followed by "#sub" for a mesh inside the source.
struct AssetPath {
    struct Memory {
        std::string name;
        bool operator==(const Memory&) const = default;
    };
    struct File {
        std::string path;
        bool operator==(const File&) const = default;
    };
    std::variant<Memory, File> location;
    std::optional<std::string> sub_asset;
    bool operator==(const AssetPath&) const = default;
};

std::string display(const AssetPath& path);

}  // namespace korvane_scene_descriptor::mesh
