#pragma once
// Canonicalisation: welding on bit-identical vertex keys (position and every
// attribute present), dropping triangles that weld to fewer than three
// vertices and vertices no triangle uses; a mesh without triangles becomes
// the convex hull of its points.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velor_utils/result.hpp"
#include "velorin_mesh_cooking/toolkit/canonical_mesh.hpp"

namespace velorin_mesh_cooking::toolkit::canonicalize {

using canonical_mesh::CanonicalMesh;

inline constexpr char kCanonicalizeLogTarget[] = "velorin_mesh_cooking::toolkit::canonicalize";

struct CanonicalizeInput {
    std::vector<canonical_mesh::Vec3f> vertices;
    std::string name;
    std::optional<std::vector<canonical_mesh::Triangle>> triangles = std::nullopt;
    std::optional<std::vector<canonical_mesh::Vec2f>> texcoord = std::nullopt;
    std::optional<std::vector<canonical_mesh::Vec3f>> normal = std::nullopt;
    std::optional<std::vector<canonical_mesh::Vec4f>> tangents = std::nullopt;
};

struct CanonicalizeStats {
    uint64_t input_vertices = 0;
    uint64_t output_vertices = 0;
    uint64_t input_triangles = 0;
    uint64_t output_triangles = 0;
    uint64_t removed_degenerate_triangles = 0;
};

struct CanonicalizeError {
    enum class Kind : uint8_t {
        InconsistentAttributeLength,
        NoVertices,
        NonFiniteValues,
        TriangleIndexOutOfRange,
        EmptyAfterRemoval,
        PointCloudHull,
    };
    Kind kind;
    std::string mesh;
    std::string attribute;  // InconsistentAttributeLength
    uint64_t first = 0;     // attribute length, non-finite count, triangle position
    uint64_t second = 0;    // vertex count, offending index
    uint64_t third = 0;     // vertex count (out of range)
    std::string message;    // PointCloudHull

    std::string display() const;
};

struct Canonicalized {
    CanonicalMesh mesh;
    CanonicalizeStats stats;
};

velor_utils::Result<Canonicalized, CanonicalizeError> canonicalize_mesh(CanonicalizeInput input);

}  // namespace velorin_mesh_cooking::toolkit::canonicalize
