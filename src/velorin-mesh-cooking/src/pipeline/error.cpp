/*
 * Renders a cooking error as text. The kind picks the format string, and the error's fields fill
 * its placeholders by position. Which fields carry meaning depends on the kind, so a new kind
 * needs both a format string and a case that passes the matching fields.
 */
#include "velorin_mesh_cooking/pipeline/error.hpp"

#include <fmt/format.h>

#include "velor_utils/format.hpp"

namespace velorin_mesh_cooking::pipeline::error {

namespace {
std::string_view policy_name(korvane_scene_descriptor::mesh::MeshCollisionCookPolicy policy) {
    using korvane_scene_descriptor::schema::schema_of;
    // The enumerator's value is used as an index, so the schema's name table has to follow the
    // order of the enum and cover its values.
    return schema_of<korvane_scene_descriptor::mesh::MeshCollisionCookPolicy>.names[static_cast<size_t>(policy)];
}
}  // namespace

namespace {
inline constexpr char kUnregistered[] = "mesh source {} was not registered in MeshCookingBuilder";
inline constexpr char kConflicting[] = "mesh source {} was registered with conflicting cooking config";
inline constexpr char kCanonicalize[] = "failed to canonicalize mesh source {} submesh {}: {}";
inline constexpr char kInvalidHulls[] = "invalid cooked convex hulls for mesh id {}: {}";
inline constexpr char kUnsupported[] = "collision cooking policy {} for mesh asset {} is not supported yet";
// The slots are geom, source and policy, in that order; the arguments in display() must follow it.
inline constexpr char kIncompatible[] =
    "mesh geom {} references mesh source {} whose default collision cooking policy {} does not provide a compatible "
    "convex path";
inline constexpr char kSingleConvex[] = "failed to build single convex fallback for cooked mesh {}: {}";
inline constexpr char kSdf[] = "failed to cook SDF octree for mesh {}: {}";
}  // namespace

// Names that come from assets go through quoted(), while nested error texts are inserted as they
// are.
std::string MeshCookingError::display() const {
    switch (kind) {
        case Kind::UnregisteredSource:
            return fmt::format(kUnregistered, velor_utils::format::quoted(source));
        case Kind::ConflictingCookingConfig:
            return fmt::format(kConflicting, velor_utils::format::quoted(source));
        case Kind::Canonicalize:
            // For this kind detail holds the submesh and message the canonicalization error's own
            // text.
            return fmt::format(kCanonicalize, velor_utils::format::quoted(source), velor_utils::format::quoted(detail),
                               message);
        case Kind::InvalidCookedHulls:
            return fmt::format(kInvalidHulls, mesh_id, message);
        case Kind::UnsupportedPolicy:
            return fmt::format(kUnsupported, policy_name(policy), velor_utils::format::quoted(source));
        case Kind::IncompatibleConvexPath:
            // Here detail fills the geom slot and is printed without quotes, unlike the source
            // name.
            return fmt::format(kIncompatible, detail, velor_utils::format::quoted(source), policy_name(policy));
        case Kind::SingleConvexFallback:
            return fmt::format(kSingleConvex, velor_utils::format::quoted(source), message);
        case Kind::SdfCook:
            return fmt::format(kSdf, velor_utils::format::quoted(source), message);
        case Kind::MeshPathNotSpecified:
            // The text has no placeholders, so it is returned without formatting.
            return kMeshPathNotSpecified;
    }
    // Reached only if kind holds a value outside the cases above; the text is then empty.
    return {};
}

}  // namespace velorin_mesh_cooking::pipeline::error
