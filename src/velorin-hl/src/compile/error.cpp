/*
 * Builds compile errors and renders them as text. The factories fill typed fields such as link,
 * mass and geometry, and display() picks a format by kind when the text is wanted.
 */
#include "velorin_hl/compile/error.hpp"

#include <fmt/format.h>

#include "velor_utils/format.hpp"

namespace velorin_hl::compile {

// A missing name prints as kUnnamed in quotes, while a name that is present but empty is still
// printed as a name.
std::string quoted_name(const std::optional<std::string>& name) {
    return velor_utils::format::quoted(name ? std::string_view(*name) : kUnnamed);
}

CompileError CompileError::non_positive_mass(std::optional<std::string> link_name, float mass) {
    // The text stays empty because display() words this kind from link_name and mass.
    CompileError error{CompileErrorKind::NonPositiveMass, {}};
    error.link_name = std::move(link_name);
    error.mass = mass;
    return error;
}

// Whether geometry is set later selects the wording: one format blames a geometry within the link,
// the other the link itself.
CompileError CompileError::invalid_inertia(std::string message, uint64_t link_index,
                                           std::optional<std::string> link_name, std::optional<GeometryRef> geometry) {
    CompileError error{CompileErrorKind::InvalidInertia, std::move(message)};
    error.link_index = link_index;
    error.link_name = std::move(link_name);
    error.geometry = std::move(geometry);
    return error;
}

std::string CompileError::display() const {
    // The format arrives as a parameter, so fmt cannot check it at compile time. A constant passed
    // here may use one argument, the text; a placeholder beyond that throws when the error is
    // displayed.
    auto with = [this](std::string_view format) { return fmt::format(fmt::runtime(format), text); };
    switch (kind) {
        case CompileErrorKind::AssetLoading:
            return with(kAssetLoading);
        case CompileErrorKind::MissingDependency:
            return with(kMissingDependency);
        case CompileErrorKind::MeshNotFound:
            return with(kMeshNotFound);
        case CompileErrorKind::EmptyMesh:
            return with(kEmptyMesh);
        case CompileErrorKind::MeshCooking:
            return with(kMeshCooking);
        case CompileErrorKind::UnsupportedPrimitive:
            return with(kUnsupportedPrimitive);
        case CompileErrorKind::InvalidActuator:
            return with(kInvalidActuator);
        case CompileErrorKind::InvalidContactPair:
            return with(kInvalidContactPair);
        case CompileErrorKind::InvalidSensor:
            return with(kInvalidSensor);
        case CompileErrorKind::InvalidScene:
            return with(kInvalidScene);
        case CompileErrorKind::NonPositiveMass:
            return fmt::format(kNonPositiveMass, quoted_name(link_name), velor_utils::format::display(mass));
        case CompileErrorKind::InvalidInertia:
            if (geometry) {
                return fmt::format(kInvalidGeometryInertia, geometry->index, quoted_name(geometry->name), link_index,
                                   quoted_name(link_name), text);
            }
            return fmt::format(kInvalidLinkInertia, link_index, quoted_name(link_name), text);
    }
    // Reached for a kind that no case handles. Leaving out a default lets the compiler warn when
    // an enumerator is added without a case.
    return text;
}

}  // namespace velorin_hl::compile
