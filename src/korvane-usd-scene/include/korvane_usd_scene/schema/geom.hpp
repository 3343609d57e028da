#pragma once
// UsdGeom: the shape and mesh prims the importer converts, their
// visibility, bindings and collision data; mesh arrays with texture
// coordinates; material GeomSubsets; and the source keys under which prims
// that share one mesh asset share one mesh.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korvane_usd_scene/schema/shade.hpp"

namespace korvane_usd_scene::schema::geom {

inline constexpr const char kInvalidAxis[] = "invalid UsdGeom axis {:?} on {}; expected X, Y, or Z";
inline constexpr const char kNegativeIndex[] = "primvar index {} for {} is negative";
inline constexpr const char kIndexOutOfBounds[] = "primvar index {} for {} is out of bounds for {} values";
inline constexpr const char kNegativeSubsetIndex[] = "negative GeomSubset face index {} on {}";

enum class UsdGeomAxis : std::uint8_t { X, Y, Z };

struct Cube { float size; };
struct Cylinder { float radius; float height; UsdGeomAxis axis; };
struct Capsule { float radius; float height; UsdGeomAxis axis; };
struct Sphere { float radius; };
struct Plane { float width; float length; UsdGeomAxis axis; };
struct Mesh { std::string source; };
using UsdGeometryKind = std::variant<Cube, Cylinder, Capsule, Sphere, Plane, Mesh>;

struct UsdGeomSubset {
    std::string path;
    std::vector<std::uint64_t> face_indices;
    std::string source;
    std::optional<shade::UsdMaterialBinding> material_binding;
};

struct UsdGeometry {
    std::string path;
    UsdGeometryKind kind;
    bool visible = true;
    std::vector<UsdGeomSubset> subsets;
    std::optional<shade::UsdMaterialBinding> material_binding;
    std::optional<physics::UsdPhysicsCollision> collision;

    static Result<std::optional<UsdGeometry>> read(const UsdStage& stage, std::string_view prim,
                                                   UsdSchemaReadContext& context);
};

struct UsdMesh {
    std::optional<std::vector<attribute::Vec3>> points;
    std::optional<std::vector<std::int64_t>> face_vertex_counts;
    std::optional<std::vector<std::int64_t>> face_vertex_indices;
    std::optional<std::vector<attribute::Vec2>> texcoords;

    static Result<std::optional<UsdMesh>> read(const UsdStage& stage, std::string_view prim);
};

Result<std::vector<UsdGeomSubset>> read_mesh_subsets(const UsdStage& stage, std::string_view prim);
// A layer identifier relative to the root file's folder when it lies under it.
std::string layer_identity(const std::filesystem::path& root_path, const std::string& layer_identifier);

}  // namespace korvane_usd_scene::schema::geom
