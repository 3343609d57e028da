#pragma once
// CompileError: the error of every compile step, displayed to users as is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velor_utils/result.hpp"

namespace velorin_hl::compile {

enum class CompileErrorKind : uint8_t {
    AssetLoading,
    MissingDependency,
    MeshNotFound,
    EmptyMesh,
    MeshCooking,
    UnsupportedPrimitive,
    InvalidActuator,
    InvalidContactPair,
    InvalidSensor,
    NonPositiveMass,
    InvalidInertia,
    // A scene no model can be built from (a time step that is not positive, a
    // joint combination the tree cannot hold): the message alone.
    InvalidScene,
};

inline constexpr std::string_view kAssetLoading = "Asset loading failed: {}";
inline constexpr std::string_view kMissingDependency = "Missing required dependency: {}";
inline constexpr std::string_view kMeshNotFound = "Mesh not found in assets: {}";
inline constexpr std::string_view kEmptyMesh = "Mesh has no vertices, cannot compute primitive shape: {}";
inline constexpr std::string_view kMeshCooking = "Mesh cooking failed: {}";
inline constexpr std::string_view kUnsupportedPrimitive = "Unsupported primitive shape type: {}";
inline constexpr std::string_view kInvalidActuator = "Invalid actuator configuration: {}";
inline constexpr std::string_view kInvalidContactPair = "Invalid contact-pair configuration: {}";
inline constexpr std::string_view kInvalidSensor = "Invalid sensor configuration: {}";
inline constexpr std::string_view kNonPositiveMass = "Dynamic link {} must have positive mass, got {}";
inline constexpr std::string_view kInvalidLinkInertia = "Invalid inertia for Link at link index {} ({}): {}";
inline constexpr std::string_view kInvalidGeometryInertia =
    "Invalid inertia for Geometry index {} ({}) on Link at link index {} ({}): {}";
inline constexpr std::string_view kInvalidScene = "{}";
// How an absent name is shown (quoted like a present one).
inline constexpr std::string_view kUnnamed = "<unnamed>";

struct CompileError {
    struct GeometryRef {
        uint64_t index = 0;
        std::optional<std::string> name;
    };

    CompileErrorKind kind = CompileErrorKind::AssetLoading;
    std::string text;  // the payload of the text variants; the message of InvalidInertia
    std::optional<std::string> link_name;
    float mass = 0.0f;
    uint64_t link_index = 0;
    std::optional<GeometryRef> geometry;

    static CompileError with_text(CompileErrorKind kind, std::string text) { return {kind, std::move(text)}; }
    static CompileError non_positive_mass(std::optional<std::string> link_name, float mass);
    static CompileError invalid_inertia(std::string message, uint64_t link_index, std::optional<std::string> link_name,
                                        std::optional<GeometryRef> geometry = std::nullopt);

    std::string display() const;
};

// A name in quoted, escaped form; an absent one as "<unnamed>", quoted too.
std::string quoted_name(const std::optional<std::string>& name);

template <class T>
using CompileResult = velor_utils::Result<T, CompileError>;

// The error value of a scene the compile cannot use.
inline auto scene_error(std::string text) {
    return velor_utils::error(CompileError::with_text(CompileErrorKind::InvalidScene, std::move(text)));
}

}  // namespace velorin_hl::compile
