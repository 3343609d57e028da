/*
 * Holds the solver, contact and collision settings of a simulation as plain values, together with
 * compile-time schema descriptions of them. Each describe overload is selected by its
 * std::type_identity argument and pairs document names with enumerators, variant alternatives or
 * member pointers, so a type and its describe have to change together. Optional members keep a
 * setting that is absent distinct from one given explicitly, and equality compares member by
 * member.
 */
#pragma once
// Global physics settings of a World. Its defaults (time step 0.01, tolerance
// 0.001) are those of scene documents; models built by hand in C++ keep the
// core's own defaults.

#include <array>
#include <cstdint>
#include <optional>

#include "korvane_scene_descriptor/coacd.hpp"
#include "korvane_scene_descriptor/force.hpp"
#include "korvane_scene_descriptor/math.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "velor_utils/merge.hpp"

namespace korvane_scene_descriptor::physics {

enum class SolverType : std::uint8_t { PGS = 0, PGSIMPR = 1, Newton = 2 };
// Used by Python only; no record field holds it.
enum class IntegratorMethod : std::uint8_t { Explicit = 0, ImplicitVelocity = 1, Implicit = 2 };

namespace force_override {
// Equality is plain float comparison: −0 equals +0, and a NaN in either field makes a value
// unequal even to its own copy.
struct Hard {
    float bounciness = 0.0f;
    float erp = 0.0f;
    bool operator==(const Hard&) const = default;
};
using ForceSpring = schema::Newtype<force::StiffnessDamping, struct ForceSpringTag>;
using AccelerationSpring = schema::Newtype<force::StiffnessDamping, struct AccelerationSpringTag>;
struct Impedance {
    std::optional<force::StiffnessDamping> spring;
    // The force:: qualifier is needed: inside this struct a bare Impedance names the struct
    // itself, which is still incomplete here and cannot be held in its own optional.
    std::optional<force::Impedance> impedance;
    bool operator==(const Impedance&) const = default;
};
}  // namespace force_override

// ForceSpring and AccelerationSpring both wrap force::StiffnessDamping; only their tags make them
// separate types, so the alternative chosen tells which one is meant. The order here is the order
// of the names in describe below.
KORVANE_VARIANT_ENUM(ForceOverride, force_override::Hard, force_override::ForceSpring,
                     force_override::AccelerationSpring, force_override::Impedance);

struct SimulateOption {
    float timestep = 0.01f;
    // Absent and explicitly set to the default are different states: an option without gravity
    // compares unequal to one holding (0, 0, −9.81), although both mean the same acceleration.
    std::optional<std::array<float, 3>> gravity;  // absent: (0, 0, −9.81)
    std::uint64_t constraint_solver_iterations = 100;
    float constraint_solver_tolerance = 0.001f;
    std::uint64_t friction_model = 2;
    SolverType solver_type = SolverType::PGS;
    bool disable_constraints = false;
    bool disable_contacts = false;
    bool disable_actuators = false;
    bool disable_frictionloss = false;
    bool disable_equality = false;
    bool disable_limit = false;
    bool disable_damping = false;
    bool disable_gravity = false;
    bool safty_damping_clamp = true;  // spelled so in documents
    std::optional<ForceOverride> override_contact_force;
    std::optional<std::array<float, 3>> override_friction;
    // Test whether a value is present, not whether it is nonzero: an override of 0.0 is set, while
    // an empty optional means no override.
    std::optional<float> override_contact_margin;
    std::uint64_t sdf_iterations = 10;
    std::uint64_t sdf_initpoints = 40;
    coacd::CoACDConfig coacd_strategy;
    std::uint64_t runtime_max_convex_hulls_per_mesh = 64;
    bool operator==(const SimulateOption&) const = default;

    // Plain fields count as always set: keep leaves them, overwrite copies
    // them, no-conflict fails on the first (timestep).
    velor_utils::merge::MergeResult merge(SimulateOption&& other, velor_utils::merge::MergeStrategy strategy);
};

// unit_enum receives names but no enumerator values, so position alone links them: "PGSIMPR" is
// the second name and stands for value 1, "Newton" the third and stands for 2. A new solver goes
// at the same place in both lists.
constexpr auto describe(std::type_identity<SolverType>) {
    return schema::unit_enum("SolverType", "PGS", "PGSIMPR", "Newton");
}
constexpr auto describe(std::type_identity<IntegratorMethod>) {
    return schema::unit_enum("IntegratorMethod", "Explicit", "ImplicitVelocity", "Implicit");
}
namespace force_override {
constexpr auto describe(std::type_identity<Hard>) {
    using namespace schema;
    return record("ForceOverride::Hard", RecordForm::StructVariant, required("bounciness", &Hard::bounciness),
                  required("erp", &Hard::erp));
}
constexpr auto describe(std::type_identity<Impedance>) {
    using namespace schema;
    return record("ForceOverride::Impedance", RecordForm::StructVariant, optional("spring", &Impedance::spring),
                  optional("impedance", &Impedance::impedance));
}
}  // namespace force_override
constexpr auto describe(std::type_identity<ForceOverride>) {
    using namespace schema;
    // The names follow the alternatives of ForceOverride in order, and the wrapper follows their
    // shape: structure for the two structs with named fields, newtype for the two tagged wrappers.
    return variant_enum("ForceOverride", structure("Hard"), newtype("ForceSpring"), newtype("AccelerationSpring"),
                        structure("Impedance"));
}
constexpr auto describe(std::type_identity<SimulateOption>) {
    using namespace schema;
    using S = SimulateOption;
    // The keys repeat the member names, so renaming a key changes the document format even if the
    // C++ member stays. The std::optional members go through optional; the last four plain members
    // go through defaulted, and the other plain ones are required even though they have C++
    // initialisers.
    return record(
        "SimulateOption", required("timestep", &S::timestep), optional("gravity", &S::gravity),
        required("constraint_solver_iterations", &S::constraint_solver_iterations),
        required("constraint_solver_tolerance", &S::constraint_solver_tolerance),
        required("friction_model", &S::friction_model), required("solver_type", &S::solver_type),
        required("disable_constraints", &S::disable_constraints), required("disable_contacts", &S::disable_contacts),
        required("disable_actuators", &S::disable_actuators),
        required("disable_frictionloss", &S::disable_frictionloss), required("disable_equality", &S::disable_equality),
        required("disable_limit", &S::disable_limit), required("disable_damping", &S::disable_damping),
        required("disable_gravity", &S::disable_gravity), required("safty_damping_clamp", &S::safty_damping_clamp),
        optional("override_contact_force", &S::override_contact_force),
        optional("override_friction", &S::override_friction),
        optional("override_contact_margin", &S::override_contact_margin),
        defaulted("sdf_iterations", &S::sdf_iterations), defaulted("sdf_initpoints", &S::sdf_initpoints),
        defaulted("coacd_strategy", &S::coacd_strategy),
        defaulted("runtime_max_convex_hulls_per_mesh", &S::runtime_max_convex_hulls_per_mesh));
}

}  // namespace korvane_scene_descriptor::physics
