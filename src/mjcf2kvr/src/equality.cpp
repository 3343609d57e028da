// <equality>: connects, joint couplings and welds between bodies or sites.

#include <fmt/format.h>

#include "mjcf2kvr/compile.hpp"
#include "vazo_vivaru/source_info.hpp"

namespace mjcf2kvr::compile {

namespace {

namespace kvr = korvane_scene_descriptor;
namespace c = kvr::constraint;

// Fills the world's equality constraint set from the parsed sections: connects, joint couplings,
// then welds, each in its own pass, so each list keeps the order of the document. An entry first
// gets its spring through spring_of. For a connect or a weld, the combination of attributes
// present then selects either the link form or the site-pair form. The first bad entry ends the
// compile, and records appended before it stay in the world.
inline constexpr const char kBadConnect[] = "invalid configuration for equality connect: {}";
inline constexpr const char kBadWeld[] = "invalid configuration for equality weld: {}";

LoadResult<kvr::force::ImpedanceSpring> spring_of(const vazo_vivaru::model::EqualityAttrs& e, std::string_view element,
                                                  const vazo_vivaru::SourceInfo& info) {
    // Of the two, solimp alone can be refused, since solref_spring accepts every pair. That is why
    // the error source names solimp.
    return impedance_spring(completed<2>(e.solref, {0.02f, 1.0f}),
                            completed<5>(e.solimp, {0.9f, 0.95f, 0.001f, 0.5f, 2.0f}), {element, "solimp", info});
}

LoadError invalid(const char* message, const vazo_vivaru::SourceInfo& info) {
    // The message arrives as a plain pointer, so fmt can't check it while compiling and needs
    // fmt::runtime. A message passed here must have exactly one placeholder, for the source
    // position.
    return LoadError::compile(fmt::format(fmt::runtime(message), vazo_vivaru::display(info)));
}

}  // namespace

LoadResult<void> compile_equality(const std::vector<vazo_vivaru::model::EqualitySet>& sections, kvr::World& world) {
    c::EqualityConstraintSet& out = world.equality_constraint_set;
    for (const auto& section : sections) {
        for (const auto& e : section.connect) {
            auto spring = spring_of(e, "connect", e.info);
            if (!spring) return velor_utils::error(spring.error());
            c::ConnectConstraintType type;
            if (e.body1 && e.anchor && !e.site1 && !e.site2) {
                // body2 may be absent and is passed on as an empty optional, while body1 and
                // anchor are both required.
                type = c::ConnectLinkAnchor{*e.body1, e.body2, vec3(*e.anchor)};
            } else if (!e.body1 && !e.anchor && e.site1 && e.site2) {
                type = c::ConnectSitePair{*e.site1, *e.site2};
            } else {
                return velor_utils::error(invalid(kBadConnect, e.info));
            }
            out.connects.push_back({e.name, e.active.value_or(true), *spring, type});
        }
    }
    for (const auto& section : sections) {
        for (const auto& e : section.joint) {
            auto spring = spring_of(e, "joint", e.info);
            if (!spring) return velor_utils::error(spring.error());
            // The fallback polynomial 0 1 0 0 0 has only a linear term of 1, which couples joint1
            // one to one with joint2.
            out.joints.push_back({e.name, e.active.value_or(true), *spring, e.joint1, e.joint2,
                                  completed<5>(e.polycoef, {0.0f, 1.0f, 0.0f, 0.0f, 0.0f})});
        }
    }
    for (const auto& section : sections) {
        for (const auto& e : section.weld) {
            auto spring = spring_of(e, "weld", e.info);
            if (!spring) return velor_utils::error(spring.error());
            const float torque_scale = e.torquescale.value_or(1.0f);
            c::WeldConstraintType type;
            if (e.body1 && !e.site1 && !e.site2) {
                std::optional<std::array<float, 7>> relative_pose;
                if (e.relpose) {
                    const auto& p = *e.relpose;
                    // In MJCF an all-zero quaternion in relpose asks for the relative pose of the
                    // initial configuration. So 0 1 0 0 0 0 0 leaves relative_pose empty and drops
                    // its position part too; one non-zero number among the last four keeps all
                    // seven.
                    if (p[3] != 0.0f || p[4] != 0.0f || p[5] != 0.0f || p[6] != 0.0f) relative_pose = p;
                }
                type = c::WeldLinkAnchor{*e.body1, e.body2, vec3(e.anchor.value_or(std::array<float, 3>{})),
                                         relative_pose, torque_scale};
            } else if (!e.body1 && e.site1 && e.site2) {
                type = c::WeldSitePair{*e.site1, *e.site2, torque_scale};
            } else {
                return velor_utils::error(invalid(kBadWeld, e.info));
            }
            out.welds.push_back({e.name, e.active.value_or(true), *spring, type});
        }
    }
    return {};
}

}  // namespace mjcf2kvr::compile
