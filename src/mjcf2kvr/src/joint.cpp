// One MJCF <joint> into a scene-description Joint: kind, axis and anchor,
// limit and its force model, friction, spring and armature.

#include <fmt/format.h>

#include <limits>

#include "mjcf2kvr/compile.hpp"

namespace mjcf2kvr::compile {

namespace {

namespace kvr = korvane_scene_descriptor;
using vazo_vivaru::model::JointType;
using vazo_vivaru::model::LimitedType;

// Compiles one MJCF joint into a scene joint. compile_joint first settles the parts that can be
// refused early, the spring through spring_coeff and the limit model through limit_force, then the
// range and the friction model, and fills the plain fields with their defaults. An error returns
// at once, so a half-filled joint never reaches the caller. Values that measure rotation go
// through the compile options' angle conversion, while those of a slide joint are kept as they
// are.
constexpr std::array<float, 2> kSolrefDefault{0.02f, 1.0f};
constexpr std::array<float, 5> kSolimpDefault{0.9f, 0.95f, 0.001f, 0.5f, 2.0f};

// Chooses between two readings of solreflimit. A hard limit takes the pair as it stands, with 0 0
// as fallback, and refuses negatives. A soft limit turns it into a spring, where negative numbers
// are allowed: -100 -5 becomes stiffness 100 and damping 5 in solref_spring.
LoadResult<kvr::force::ConstraintForceModel> limit_force(const vazo_vivaru::model::Joint& joint) {
    if (joint.hard_limit.value_or(false)) {
        const auto pair = completed<2>(joint.solreflimit, {0.0f, 0.0f});
        if (!(pair[0] >= 0.0f && pair[1] >= 0.0f)) return velor_utils::error(LoadError::compile(kHardNegative));
        return kvr::force::ConstraintForceModel{kvr::force::constraint_force_model::Hard{pair[0], pair[1]}};
    }
    auto spring =
        impedance_spring(completed<2>(joint.solreflimit, kSolrefDefault),
                         completed<5>(joint.solimplimit, kSolimpDefault), {"joint", "solimplimit", joint.info});
    if (!spring) return velor_utils::error(spring.error());
    return kvr::force::ConstraintForceModel{*spring};
}

// Returns an empty optional when the joint has no spring or damper at all. springdamper wins over
// stiffness and damping, which are then not read.
LoadResult<std::optional<kvr::force::SpringDampCoeff>> spring_coeff(const vazo_vivaru::model::Joint& joint) {
    using Coeff = std::optional<kvr::force::SpringDampCoeff>;
    if (joint.springdamper) {
        const auto [t, r] = *joint.springdamper;
        // The pair is a time constant and a damping ratio, and the frequency is the inverse of
        // their product: 0.1 and 0.5 give 1 / 0.05 = 20.
        return Coeff{kvr::force::FrequencyDampingRatio{1.0f / (t * r), r}};
    }
    if (joint.stiffness) {
        const float k = *joint.stiffness;
        const float d = joint.damping.value_or(0.0f);
        // Both at zero means no force, so the joint gets no spring_damper instead of one with zero
        // coefficients.
        if (k == 0.0f && d == 0.0f) return Coeff{};
        // Written as a negated comparison so that NaN is refused along with negative numbers; the
        // damping checks work the same way.
        if (!(k >= 0.0f)) return velor_utils::error(LoadError::compile(kStiffnessNegative));
        if (!(d >= 0.0f)) return velor_utils::error(LoadError::compile(kDampingNegative));
        return Coeff{kvr::force::StiffnessDamping{k, d}};
    }
    if (joint.damping) {
        const float d = *joint.damping;
        if (d == 0.0f) return Coeff{};
        if (!(d >= 0.0f)) return velor_utils::error(LoadError::compile(kDampingNegative));
        return Coeff{kvr::force::StiffnessDamping{0.0f, d}};
    }
    return Coeff{};
}

}  // namespace

LoadResult<kvr::multibody::joint::Joint> compile_joint(const vazo_vivaru::model::Joint& joint,
                                                       const context::CompileOptions& options) {
    const bool angular = joint.type_ != JointType::Slide;
    // Only slide positions are lengths. Range, springref and ref of the other joint types must all
    // go through this lambda, or they would end up in different units.
    auto angle = [&](float value) { return angular ? options.angle(value) : value; };

    auto coeff = spring_coeff(joint);
    if (!coeff) return velor_utils::error(coeff.error());
    auto limit = limit_force(joint);
    if (!limit) return velor_utils::error(limit.error());

    kvr::multibody::joint::Joint out;
    out.limit_force = *limit;
    const LimitedType limited = joint.limited.value_or(LimitedType::Auto);
    // A range is always needed: limited set to True without one leaves the joint unlimited. With
    // Auto, which is also the fallback, the range counts only if autolimits is on.
    const bool is_limited =
        joint.range && (limited == LimitedType::True || (limited == LimitedType::Auto && options.autolimits));
    if (is_limited) {
        const float lower = angle((*joint.range)[0]);
        const float upper = angle((*joint.range)[1]);
        // Equal ends pass, which gives a range of a single value; NaN at either end is refused.
        if (!(lower <= upper)) return velor_utils::error(LoadError::compile(kJointRangeInverted));
        out.pos_limit = {lower, upper};
    }

    const auto friction_ref = completed<2>(joint.solreffriction, kSolrefDefault);
    auto friction =
        mjcf_impedance(completed<5>(joint.solimpfriction, kSolimpDefault), {"joint", "solimpfriction", joint.info});
    if (!friction) return velor_utils::error(friction.error());
    // Friction keeps just the damping of its solref spring and one impedance number instead of a
    // curve. The defaults give 2 / 0.02 = 100 and d0 = 0.9; with a width of 0 the impedance would
    // be the mean of 0.9 and 0.95, 0.925.
    out.friction_damping = {solref_spring(friction_ref).d, friction_impedance(*friction)};

    out.name = joint.name;
    out.type_ = joint.type_ == JointType::Slide  ? kvr::multibody::joint::JointType::Slide
                : joint.type_ == JointType::Ball ? kvr::multibody::joint::JointType::Ball
                                                 : kvr::multibody::joint::JointType::Revolute;
    out.friction_loss = joint.frictionloss.value_or(0.0f);
    out.axis = vec3(joint.axis.value_or(std::array<float, 3>{0.0f, 0.0f, 1.0f}));
    out.armature = joint.armature.value_or(0.0f);
    out.pos = vec3(joint.pos.value_or(std::array<float, 3>{}));
    // springref matters only together with a coefficient; without one it is dropped.
    if (*coeff) out.spring_damper = kvr::force::SpringDamper{**coeff, angle(joint.springref.value_or(0.0f))};

    auto actuator_limit = obtain_range(joint.actuatorfrclimited.value_or(LimitedType::Auto), joint.actuatorfrcrange,
                                       options.autolimits, "actuatorfrc");
    if (!actuator_limit) return velor_utils::error(actuator_limit.error());
    // The result holds an optional: an error has already returned above, and an empty value means
    // no force limit.
    if (*actuator_limit) out.actuator_force_limit = kvr::physics::Range{(**actuator_limit)[0], (**actuator_limit)[1]};

    // initial_positions in the keyframe code uses this converted value as the start position of a
    // joint that is not a ball.
    out.ref_ = angle(joint.ref_.value_or(0.0f));
    out.margin = joint.margin.value_or(0.0f);
    return out;
}

}  // namespace mjcf2kvr::compile
