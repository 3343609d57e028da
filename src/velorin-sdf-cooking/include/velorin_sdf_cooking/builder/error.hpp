/*
 * Carries one bake failure as a kind plus the fields that kind uses; the final text is put
 * together only when display() is called. Failures found in the mesh are built from a kind and
 * numbers, while octree failures, whether converted or made by octree(), bring their message with
 * them.
 */
#pragma once
// Why a signed-distance bake failed.

#include <cstddef>
#include <cstdint>
#include <string>

#include "morton_octree/error.hpp"

namespace velorin_sdf_cooking::builder {

inline constexpr const char kNoVerticesText[] = "SDF mesh has no vertices";
inline constexpr const char kNoTrianglesText[] = "SDF mesh has no triangles";
inline constexpr const char kInvalidVertexIndexText[] =
    "SDF mesh triangle {} references vertex {}, but vertex count is {}";
inline constexpr const char kNonFiniteVertexText[] = "SDF mesh triangle {} has non-finite vertex coordinates";
inline constexpr const char kDegenerateTriangleText[] = "SDF mesh triangle {} is degenerate";
inline constexpr const char kDegenerateMeshBoundText[] = "SDF octree mesh bound must have positive size on every axis";
inline constexpr const char kOctreeText[] = "Morton octree error: {}";

struct SdfBuildError {
    enum class Kind : uint8_t {
        NoVertices,
        NoTriangles,
        InvalidVertexIndex,
        NonFiniteVertex,
        DegenerateTriangle,
        DegenerateMeshBound,
        Octree,
    };
    Kind kind = Kind::NoVertices;
    size_t triangle = 0;      // InvalidVertexIndex, NonFiniteVertex, DegenerateTriangle
    uint32_t vertex = 0;      // InvalidVertexIndex
    size_t vertex_count = 0;  // InvalidVertexIndex
    std::string message;      // Octree

    SdfBuildError() = default;
    // Explicit, so a bare Kind does not convert by itself, whereas an octree error does.
    explicit SdfBuildError(Kind kind, size_t triangle = 0, uint32_t vertex = 0, size_t vertex_count = 0)
        : kind(kind), triangle(triangle), vertex(vertex), vertex_count(vertex_count) {}
    // The octree component's failures arrive as the Octree kind.
    SdfBuildError(const morton_octree::MortonOctreeError& error) : kind(Kind::Octree), message(error.display()) {}

    // For failures the baker finds itself, with no MortonOctreeError behind them, such as a leaf
    // without registered corners; display() still puts the octree prefix in front.
    static SdfBuildError octree(std::string message) {
        SdfBuildError error(Kind::Octree);
        error.message = std::move(message);
        return error;
    }

    std::string display() const;
};

}  // namespace velorin_sdf_cooking::builder
