/*
 * Builds the message for a failed bake from its kind, passing only the fields that kind uses, in
 * the order of the placeholders in its template.
 */
#include "velorin_sdf_cooking/builder/error.hpp"

#include <fmt/format.h>

namespace velorin_sdf_cooking::builder {

std::string SdfBuildError::display() const {
    switch (kind) {
        case Kind::NoVertices:
            return kNoVerticesText;
        case Kind::NoTriangles:
            return kNoTrianglesText;
        case Kind::InvalidVertexIndex:
            return fmt::format(kInvalidVertexIndexText, triangle, vertex, vertex_count);
        case Kind::NonFiniteVertex:
            return fmt::format(kNonFiniteVertexText, triangle);
        case Kind::DegenerateTriangle:
            return fmt::format(kDegenerateTriangleText, triangle);
        case Kind::DegenerateMeshBound:
            return kDegenerateMeshBoundText;
        case Kind::Octree:
            return fmt::format(kOctreeText, message);
    }
    // Reached only if kind holds a value outside the enumeration; a new kind needs its own case
    // above.
    return {};
}

}  // namespace velorin_sdf_cooking::builder
