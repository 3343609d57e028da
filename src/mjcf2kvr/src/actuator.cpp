// <actuator> children into actuators: target by joint (a free joint is the
// floating base) or tendon, ranges under autolimits, gear and parameters.

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <set>

#include "mjcf2kvr/compile.hpp"
#include "velor_log/log.hpp"

namespace mjcf2kvr::compile {

namespace {

namespace kvr = korvane_scene_descriptor;
namespace model = vazo_vivaru::model;
namespace target = kvr::actuator::actuator_target;
using Kept = std::optional<kvr::actuator::Actuator>;

inline constexpr const char kLogTarget[] = "mjcf2kvr::compile::actuator";
inline constexpr const char kDropGeneral[] =
    "Ignored general actuator:{} with unsupport transmission types: jointinparent, site, refsite, body";
inline constexpr const char kDropMotor[] =
    "Ignored motor actuator:{} with unsupport transmission types: jointinparent, site, refsite, body";
inline constexpr const char kDropVelocity[] =
    "Ignored velocity actuator:{} with unsupport transmission types: jointinparent, site, refsite, body";
inline constexpr const char kDropPosition[] =
    "Ignored position actuator: {} with unsupported transmission types: jointinparent, site, refsite, body";
inline constexpr const char kUnsupportedKind[] = "{} {} is not supported yet, will be ignored";
inline constexpr const char kDropKind[] = "Ignored general actuator:{} with unsupported {}:{}";
// The texts above end up in warnings and the actuator is left out; from here on they are errors
// that end the compile of all actuators.
inline constexpr const char kDynprm[] = "dynprm[0] must be positive";
inline constexpr const char kAdhesionBody[] = "Adhesion actuator {} has no body";
inline constexpr const char kInvalidKv[] = "Position actuator {} has invalid kv: {}";
inline constexpr const char kInvalidDampratio[] = "Position actuator {} has invalid dampratio: {}";
inline constexpr const char kDampratioGear[] = "Position actuator {} with dampratio requires non-zero finite gear[0]";
inline constexpr const char kDampratioFree[] =
    "Position actuator {} with dampratio cannot be attached to free joint {} (multi-DoF joints require explicit kv)";
inline constexpr const char kDampratioBall[] =
    "Position actuator {} with dampratio cannot be attached to ball joint {} (multi-DoF joints require explicit kv)";
inline constexpr const char kDampratioTendon[] =
    "Position actuator {} with dampratio cannot be attached to tendon {} yet";

// What actuators need to know about the compiled joints and tendons, keyed by name. joint_options
// fills the three joint members, while tendon_ranges stays empty until compile_actuators fills it
// from the tendon set. Unnamed joints and tendons are absent, as no actuator could refer to them.
struct JointOptions {
    std::map<std::string, std::array<float, 2>> joint_ranges;
    std::set<std::string> free_joints;
    std::set<std::string> ball_joints;
    std::map<std::string, std::array<float, 2>> tendon_ranges;  // named tendons with a range
};

// Walks the links of every body once. Ranges come from the compiled joints rather than the MJCF
// attributes, so no angle conversion is applied to them here or later.
JointOptions joint_options(const kvr::multibody::hierarchy::Hierarchy& hierarchy) {
    JointOptions out;
    for (const auto& body : hierarchy.bodies) {
        if (body.free && body.free->name) out.free_joints.insert(*body.free->name);
        kvr::multibody::link::walk_links(body.link, [&](const kvr::multibody::link::Link& link) {
            for (const auto& joint : link.joints) {
                if (!joint.name) continue;
                const auto& limit = joint.pos_limit;
                // Infinite bounds on both sides mean an unlimited joint. It gets no entry, so a
                // position actuator that inherits its range finds nothing and stays without one.
                if (!(limit.lower == -INFINITY && limit.upper == INFINITY))
                    out.joint_ranges[*joint.name] = {limit.lower, limit.upper};
                if (joint.type_ == kvr::multibody::joint::JointType::Ball) out.ball_joints.insert(*joint.name);
            }
            return true;
        });
    }
    return out;
}

// For messages only: finish copies the optional name itself, so the placeholder never becomes an
// actuator's name.
std::string name_of(const model::ActuatorAttrs& a) { return a.name.value_or("<unnamed>"); }

// A joint takes precedence over a tendon when both are given. Names are not checked for existence:
// one that is not a known free joint simply becomes a Joint target. No value means neither
// attribute was written, which callers answer with a warning and a dropped actuator.
std::optional<kvr::actuator::ActuatorTarget> target_of(const model::ActuatorAttrs& a, const JointOptions& joints) {
    if (a.joint) {
        if (joints.free_joints.contains(*a.joint)) return target::FloatingBase{*a.joint};
        return target::Joint{*a.joint};
    }
    if (a.tendon) return target::Tendon{*a.tendon};
    return std::nullopt;
}

// Has three outcomes: an error, success without a range (unlimited), and success with one. The
// prefix completes the attribute names in error texts, so "ctrl" gives "ctrlrange" and
// "ctrllimited".
LoadResult<std::optional<kvr::physics::Range>> range(model::LimitedType limited,
                                                     const std::optional<std::array<float, 2>>& pair,
                                                     const context::CompileOptions& options, std::string_view prefix) {
    auto got = obtain_range(limited, pair, options.autolimits, prefix);
    if (!got) return velor_utils::error(got.error());
    if (!*got) return std::optional<kvr::physics::Range>{};
    return std::optional<kvr::physics::Range>{kvr::physics::Range{(**got)[0], (**got)[1]}};
}

// Ranges and gear of every kind; ctrl may come from a candidate of its own.
LoadResult<void> finish(kvr::actuator::Actuator& out, const model::ActuatorAttrs& a,
                        const std::optional<std::array<float, 2>>& ctrl, const context::CompileOptions& options) {
    using L = model::LimitedType;
    // A missing limited attribute counts as auto, which leaves the decision to the autolimits rule
    // in obtain_range. Both ranges are resolved before anything is written to out. The actuator
    // type and target are the caller's to set.
    auto ctrlrange = range(a.ctrllimited.value_or(L::Auto), ctrl, options, "ctrl");
    if (!ctrlrange) return velor_utils::error(ctrlrange.error());
    auto forcerange = range(a.forcelimited.value_or(L::Auto), a.forcerange, options, "force");
    if (!forcerange) return velor_utils::error(forcerange.error());
    out.name = a.name;
    out.ctrlrange = *ctrlrange;
    out.forcerange = *forcerange;
    // A short gear is filled up from the default: "50" becomes 50 0 0 0 0 0, and no gear at all
    // gives 1 0 0 0 0 0.
    out.gear = completed<6>(a.gear, {1, 0, 0, 0, 0, 0});
    return {};
}

// Serves the dyntype, gaintype and biastype enums alike. An absent attribute compares unequal to
// both values and so passes as supported.
template <class Kind>
std::optional<const char*> unsupported(const std::optional<Kind>& kind) {
    if (kind == Kind::Muscle) return "Muscle";
    if (kind == Kind::User) return "User";
    return std::nullopt;
}

// The order of checks decides between a warning and an error. Unsupported kinds are dropped before
// any number is looked at, so a muscle with a bad dynprm only warns. The transmission is looked at
// after dynprm and actrange, so errors in those fail the compile even for an actuator that would
// have been dropped.
LoadResult<Kept> general(const model::General& g, const JointOptions& joints, const context::CompileOptions& options) {
    const std::array<std::pair<const char*, std::optional<const char*>>, 3> kinds{
        {{"dyntype", unsupported(g.dyntype)},
         {"gaintype", unsupported(g.gaintype)},
         {"biastype", unsupported(g.biastype)}}};
    for (const auto& [attribute, kind] : kinds) {
        if (kind) {
            velor_log::warn(kLogTarget, kUnsupportedKind, *kind, attribute);
            velor_log::warn(kLogTarget, kDropKind, name_of(g), attribute, *kind);
            return Kept{};
        }
    }
    const auto dynprm = completed<3>(g.dynprm, {1, 0, 0});
    // Applies whatever the dyntype is, so a written dynprm of 0 fails even without activation
    // dynamics. An absent one passes through its default of 1.
    if (dynprm[0] <= 0.0f) return velor_utils::error(LoadError::compile(kDynprm));
    kvr::actuator::GeneralParam param;
    using D = model::DynType;
    // Muscle and user types have already returned above, so the final None_ branch only has to
    // cover the remaining values.
    const D dyn = g.dyntype.value_or(D::None);
    param.dyntype = dyn == D::Integrator    ? kvr::actuator::DynType::Integrator
                    : dyn == D::Filter      ? kvr::actuator::DynType::Filter
                    : dyn == D::FilterExact ? kvr::actuator::DynType::FilterExact
                                            : kvr::actuator::DynType::None_;
    param.gain =
        g.gaintype == model::GainType::Affine ? kvr::actuator::GainType::Affine : kvr::actuator::GainType::Fixed;
    param.bias =
        g.biastype == model::BiasType::Affine ? kvr::actuator::BiasType::Affine : kvr::actuator::BiasType::None_;
    param.actearly = g.actearly.value_or(false);
    // Only the first three numbers are kept and missing ones come from the defaults: a biasprm of
    // "0 -100" becomes 0 -100 0, and an absent gainprm is a unit gain of 1 0 0.
    const auto gainprm = completed<3>(g.gainprm, {1, 0, 0});
    const auto biasprm = completed<3>(g.biasprm, {0, 0, 0});
    param.dynprm.assign(dynprm.begin(), dynprm.end());
    param.gainprm.assign(gainprm.begin(), gainprm.end());
    param.biasprm.assign(biasprm.begin(), biasprm.end());
    auto actrange = range(g.actlimited.value_or(model::LimitedType::Auto), g.actrange, options, "act");
    if (!actrange) return velor_utils::error(actrange.error());
    param.actrange = *actrange;
    const auto to = target_of(g, joints);
    if (!to) {
        velor_log::warn(kLogTarget, kDropGeneral, name_of(g));
        return Kept{};
    }
    kvr::actuator::Actuator out;
    out.actuator_type = param;
    out.target = *to;
    if (auto done = finish(out, g, g.ctrlrange, options); !done) return velor_utils::error(done.error());
    return Kept{out};
}

// Motors and velocity servos differ only in their type value and drop text, so both come through
// here.
template <class Element>
LoadResult<Kept> simple(const Element& e, kvr::actuator::ActuatorType type, const char* drop,
                        const JointOptions& joints, const context::CompileOptions& options) {
    const auto to = target_of(e, joints);
    if (!to) {
        // The drop text is a run-time argument, so it needs fmt::runtime. The finished message is
        // then logged as an argument of "{}", which keeps braces in an actuator's name from being
        // read as placeholders.
        velor_log::warn(kLogTarget, "{}", fmt::format(fmt::runtime(drop), name_of(e)));
        return Kept{};
    }
    kvr::actuator::Actuator out;
    out.actuator_type = std::move(type);
    out.target = *to;
    if (auto done = finish(out, e, e.ctrlrange, options); !done) return velor_utils::error(done.error());
    return Kept{out};
}

// Damping is settled first because it decides which targets are allowed: with kv any joint or
// tendon will do, with dampratio only a joint that is neither free nor ball.
LoadResult<Kept> position(const model::Position& p, const JointOptions& joints,
                          const context::CompileOptions& options) {
    auto fail = [](std::string message) { return velor_utils::error(LoadError::compile(std::move(message))); };
    kvr::actuator::PositionParam param;
    // A written kv wins, and dampratio is then not even validated. Only the dampratio branch
    // changes damping_type; otherwise its default stays.
    if (p.kv) {
        if (!std::isfinite(*p.kv) || *p.kv < 0.0f) return fail(fmt::format(kInvalidKv, name_of(p), *p.kv));
        param.damping_value = *p.kv;
    } else if (p.dampratio) {
        if (!std::isfinite(*p.dampratio) || *p.dampratio < 0.0f)
            return fail(fmt::format(kInvalidDampratio, name_of(p), *p.dampratio));
        param.damping_type = kvr::actuator::DampingType::Dampratio;
        param.damping_value = *p.dampratio;
    }
    const auto gear = completed<6>(p.gear, {1, 0, 0, 0, 0, 0});
    std::optional<kvr::actuator::ActuatorTarget> to;
    if (param.damping_type == kvr::actuator::DampingType::Kv) {
        to = target_of(p, joints);
    } else {
        // Checked before the target, so a dampratio actuator with a zero gear[0] fails even if it
        // names no joint or tendon. An absent gear passes with its default of 1.
        if (gear[0] == 0.0f || !std::isfinite(gear[0])) return fail(fmt::format(kDampratioGear, name_of(p)));
        if (p.joint) {
            if (joints.free_joints.contains(*p.joint)) return fail(fmt::format(kDampratioFree, name_of(p), *p.joint));
            if (joints.ball_joints.contains(*p.joint)) return fail(fmt::format(kDampratioBall, name_of(p), *p.joint));
            to = target::Joint{*p.joint};
        } else if (p.tendon) {
            return fail(fmt::format(kDampratioTendon, name_of(p), *p.tendon));
        }
    }
    // Reached with dampratio too, when neither a joint nor a tendon was named.
    if (!to) {
        velor_log::warn(kLogTarget, kDropPosition, name_of(p));
        return Kept{};
    }
    // An explicit ctrlrange wins over the inherited one.
    std::optional<std::array<float, 2>> candidate = p.ctrlrange;
    if (!candidate && p.inherit_range) {
        const auto& ranges = std::holds_alternative<target::Tendon>(*to) ? joints.tendon_ranges : joints.joint_ranges;
        // A reference into the target held by to, so to must not be reassigned while name is in
        // use.
        const std::string& name = std::visit([](const auto& t) -> const std::string& { return t.value; }, *to);
        if (const auto found = ranges.find(name); found != ranges.end()) {
            const auto [lo, hi] = found->second;
            // Scales the target's range about its midpoint. For a range of -1 to 3 and a factor of
            // 0.5, m is 1 and h is 2, giving 0 to 2; a factor of 1 returns the range itself.
            const float m = (hi + lo) * 0.5f, h = (hi - lo) * 0.5f, s = *p.inherit_range;
            candidate = std::array<float, 2>{m - s * h, m + s * h};
        }
    }
    param.kp = p.kp.value_or(1.0f);
    param.timeconst = p.timeconst.value_or(0.0f);
    param.implicit_stiffness = p.implicit.value_or(false);
    kvr::actuator::Actuator out;
    out.actuator_type = param;
    out.target = *to;
    // The inherited range goes in place of ctrlrange, so ctrllimited and autolimits apply to it as
    // if it had been written out.
    if (auto done = finish(out, p, candidate, options); !done) return velor_utils::error(done.error());
    return Kept{out};
}

}  // namespace

// Needs the body tree and the tendons already in the world; without the tendons, inherited tendon
// ranges would silently be missing. The result keeps document order across sections, dropped
// actuators leave no gap, and the first error ends the whole call.
LoadResult<std::vector<kvr::actuator::Actuator>> compile_actuators(const std::vector<model::Actuator>& sections,
                                                                   const kvr::World& world,
                                                                   const context::CompileOptions& options) {
    JointOptions joints = joint_options(world.hierarchy);
    // Only tendons with both a name and a limit are entered, so the others offer no range to
    // inherit.
    for (const auto& tendon : world.tendon_set.joint_tendons)
        if (tendon.name && tendon.limit)
            joints.tendon_ranges[*tendon.name] = {tendon.limit->lower, tendon.limit->upper};
    std::vector<kvr::actuator::Actuator> out;
    for (const model::Actuator& section : sections) {
        for (const model::ActuatorType& child : section.actuators) {
            // The result is nested: the outer level carries an error, the inner one is empty when
            // the actuator was dropped.
            auto kept = std::visit(
                [&](const auto& e) -> LoadResult<Kept> {
                    using E = std::decay_t<decltype(e)>;
                    if constexpr (std::is_same_v<E, model::General>) {
                        return general(e, joints, options);
                    } else if constexpr (std::is_same_v<E, model::Motor>) {
                        return simple(e, kvr::actuator::actuator_type::Motor{}, kDropMotor, joints, options);
                    } else if constexpr (std::is_same_v<E, model::Velocity>) {
                        return simple(e, kvr::actuator::actuator_type::Velocity{e.kv.value_or(1.0f)}, kDropVelocity,
                                      joints, options);
                    } else if constexpr (std::is_same_v<E, model::Position>) {
                        return position(e, joints, options);
                    } else {
                        // The remaining kind, adhesion, acts on a body and bypasses target_of.
                        // Unlike a missing joint or tendon elsewhere, a missing body is an error
                        // and not a warning.
                        if (!e.body)
                            return velor_utils::error(LoadError::compile(fmt::format(kAdhesionBody, name_of(e))));
                        kvr::actuator::Actuator a;
                        a.actuator_type = kvr::actuator::actuator_type::Adhesion{e.gain.value_or(1.0f)};
                        a.target = target::Link{*e.body};
                        if (auto done = finish(a, e, e.ctrlrange, options); !done)
                            return velor_utils::error(done.error());
                        return Kept{a};
                    }
                },
                child.value);
            if (!kept) return velor_utils::error(kept.error());
            // An empty value needs no message here, since the branch that dropped the actuator has
            // already logged it.
            if (*kept) out.push_back(std::move(**kept));
        }
    }
    return out;
}

}  // namespace mjcf2kvr::compile
