/*
 * Translates a scene's simulation settings into the core model's Options module and copies its
 * keyframes into a second module with a name index. compile_options rejects a bad timestep or
 * gravity before it fills anything, so CompileSolverOptions adds a module only on success. The two
 * build steps share no state beyond the BuildContext: both read its world and add to its model.
 */
#include "velorin_hl/compile/options.hpp"

#include <cmath>

#include <fmt/format.h>

#include "velor_utils/format.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_hl/compile/force.hpp"

namespace velorin_hl::compile::options {

using korvane_scene_descriptor::physics::SolverType;
using velorin_core::model::Options;

namespace {
// The gravity of a scene that sets none; the zero components are negative.
constexpr korvane_math::Vec3 kDefaultGravity{{-0.0f, -0.0f, -9.81f}};
}  // namespace

// The core takes the solver as a plain number, and Newton is 3, not 2, so the enum must not be
// cast directly.
uint8_t core_solver_type(SolverType type) {
    switch (type) {
        case SolverType::PGS:
            return 0;
        case SolverType::PGSIMPR:
            return 1;
        case SolverType::Newton:
            return 3;
    }
    // A value outside the enumerators ends up here and gets the same number as PGS.
    return 0;
}

velor_utils::Result<Options, CompileError> compile_options(
    const korvane_scene_descriptor::physics::SimulateOption& option) {
    // Written as a negated "finite and positive" test: NaN fails isfinite, infinity fails it too,
    // and 0 or a negative step fails the second half.
    if (!(std::isfinite(option.timestep) && option.timestep > 0.0f)) {
        return velor_utils::error(
            CompileError::with_text(CompileErrorKind::InvalidScene, std::string(kTimestepNotPositive)));
    }
    korvane_math::Vec3 gravity = kDefaultGravity;
    if (option.gravity)
        gravity = korvane_math::Vec3{{(*option.gravity)[0], (*option.gravity)[1], (*option.gravity)[2]}};
    // The check runs on the vector in use, and one NaN or infinite component refuses the scene,
    // with all three printed.
    for (float component : gravity.data) {
        if (!std::isfinite(component)) {
            return velor_utils::error(CompileError::with_text(
                CompileErrorKind::InvalidScene,
                fmt::format(kGravityNotFinite, velor_utils::format::debug(std::span<const float>(gravity.data)))));
        }
    }
    Options out;
    out.collider_long_axis = kIntegrationKind;
    out.max_iterations = option.constraint_solver_iterations;
    out.relaxation = 1.0f;
    out.tolerance = option.constraint_solver_tolerance;
    out.solver_type = core_solver_type(option.solver_type);
    if (option.override_friction) {
        const auto& f = *option.override_friction;
        out.override_friction = korvane_math::Vec3{{f[0], f[1], f[2]}};
    }
    if (option.override_contact_force)
        out.override_contact_force = force::to_force_override(*option.override_contact_force);
    out.disable_constraints = option.disable_constraints;
    out.disable_frictionloss = option.disable_frictionloss;
    out.disable_limit = option.disable_limit;
    out.disable_damping = option.disable_damping;
    out.disable_contacts = option.disable_contacts;
    out.safty_damping_clamp = option.safty_damping_clamp;
    out.timestep = option.timestep;
    out.gravity = gravity;
    out.disable_gravity = option.disable_gravity;
    return out;
}

velor_utils::Result<void, CompileError> CompileSolverOptions::build(BuildContext& context) const {
    auto options = compile_options(context.world.simulate_option);
    if (!options) return velor_utils::error(std::move(options.error()));
    context.model.add_module(std::move(*options));
    return {};
}

velor_utils::Result<void, CompileError> CompileKeyFrames::build(BuildContext& context) const {
    KeyFrames keyframes;
    keyframes.frames = context.world.keyframes;
    // The index maps a name to a position in frames. Unnamed frames get no entry, and a repeated
    // name keeps the last position: frames named "a", none, "a" give by_name["a"] = 2.
    for (size_t i = 0; i < keyframes.frames.size(); ++i) {
        if (keyframes.frames[i].name) keyframes.by_name[*keyframes.frames[i].name] = i;
    }
    context.model.add_module(std::move(keyframes));
    return {};
}

}  // namespace velorin_hl::compile::options
