// <tendon> <fixed>: weighted joint sums with a limit, spring, spring length
// and friction.

#include <fmt/format.h>

#include "mjcf2kvr/compile.hpp"
#include "velor_utils/format.hpp"

namespace mjcf2kvr::compile {

namespace kvr = korvane_scene_descriptor;

// Converts each fixed tendon into a joint tendon, in document order. The first invalid value
// returns its error and discards the tendons already built.
LoadResult<kvr::tendon::TendonSet> compile_tendons(const std::vector<vazo_vivaru::model::Tendon>& sections,
                                                   const context::CompileOptions& options) {
    constexpr std::array<float, 5> kSolimp{0.9f, 0.95f, 0.001f, 0.5f, 2.0f};
    kvr::tendon::TendonSet out;
    for (const auto& section : sections) {
        for (const auto& fixed : section.fixed) {
            kvr::tendon::JointTendon t;
            // Computed before the limit is known, so bad limit parameters fail the load even for a
            // tendon that ends up without a limit.
            auto limit_force =
                impedance_spring(completed<2>(fixed.solreflimit, {0.02f, 1.0f}),
                                 completed<5>(fixed.solimplimit, kSolimp), {"fixed", "solimplimit", fixed.info});
            if (!limit_force) return velor_utils::error(limit_force.error());
            t.limit_force = *limit_force;
            const float s = fixed.stiffness.value_or(0.0f), c = fixed.damping.value_or(0.0f);
            // The spring stays unset only when both values are zero; a stiffness of 0 with a
            // damping of 2 still creates one. The negated tests below also reject NaN.
            if (s != 0.0f || c != 0.0f) {
                if (!(s >= 0.0f)) return velor_utils::error(LoadError::compile(kStiffnessNegative));
                if (!(c >= 0.0f)) return velor_utils::error(LoadError::compile(kDampingNegative));
                t.spring = kvr::force::StiffnessDamping{s, c};
            }
            namespace sl = kvr::tendon::spring_length_type;
            const auto& length = fixed.springlength;
            // No value leaves the length unset, one value fixes it, and two or more give a range
            // from the first two. Equal ends are accepted, while {0.2, 0.1} is an error.
            if (length.size() == 1) {
                t.spring_length = sl::Fixed{length[0]};
            } else if (length.size() >= 2) {
                if (!(length[0] <= length[1])) {
                    return velor_utils::error(LoadError::compile(
                        fmt::format(kInvertedRange, velor_utils::format::debug(std::span(length.data(), 2)))));
                }
                t.spring_length = sl::Range{kvr::physics::Range{length[0], length[1]}};
            }
            t.frictionloss = fixed.frictionloss.value_or(0.0f);
            auto friction =
                impedance_spring(completed<2>(fixed.solreffriction, {0.02f, 1.0f}),
                                 completed<5>(fixed.solimpfriction, kSolimp), {"fixed", "solimpfriction", fixed.info});
            if (!friction) return velor_utils::error(friction.error());
            // Friction takes only the damping of its spring and the impedance.
            t.friction_damping = {friction->spring.d, friction_impedance(friction->impedance)};
            auto limit = obtain_range(fixed.limited.value_or(vazo_vivaru::model::LimitedType::Auto), fixed.range,
                                      options.autolimits, "tendon ");
            if (!limit) return velor_utils::error(limit.error());
            // The outer result holds success or error, the inner one whether there is a limit at
            // all; without one, t.limit stays unset.
            if (*limit) t.limit = kvr::physics::Range{(**limit)[0], (**limit)[1]};
            // Keeps the order of the joints, which matters later: replicate_references takes the
            // first joint to decide how often the tendon is copied.
            for (const auto& node : fixed.joint) t.joints.push_back({node.joint, node.coef});
            t.name = fixed.name;
            out.joint_tendons.push_back(std::move(t));
        }
    }
    return out;
}

}  // namespace mjcf2kvr::compile
