// Transmissions: only a simple one (one joint, one actuator, a reduction)
// drives a joint; anything else is reported and left without an actuator.

#include "urdf2kvr/actuators.hpp"

#include <fmt/format.h>

#include <cmath>
#include <map>

#include "velor_utils/format.hpp"

namespace urdf2kvr {

namespace {

namespace kvr = korvane_scene_descriptor;
using urdf::JointKind;

// Compared as a whole string; a transmission of any other type ends as a warning.
inline constexpr const char kSimpleTransmission[] = "transmission_interface/SimpleTransmission";
inline constexpr const char kDuplicateJointName[] = "URDF joint name `{}` is duplicated";
inline constexpr const char kBlankName[] = "{} is missing a non-empty transmission name";
inline constexpr const char kBlankJoint[] = "{} contains a joint reference with an empty name";
inline constexpr const char kUnknownJoint[] = "{} has unknown joint reference `{}`";
inline constexpr const char kBlankActuator[] = "{} contains an actuator with an empty name";
inline constexpr const char kNotOneToOne[] =
    "{} expected exactly 1 joint and 1 actuator, found {} joints and {} actuators";
inline constexpr const char kNoReduction[] = "{} actuator `{}` is missing mechanicalReduction";
inline constexpr const char kBadReduction[] =
    "{} actuator `{}` has invalid mechanicalReduction `{}`; reduction must be finite and non-zero at simulation "
    "precision";
inline constexpr const char kAbsentJoint[] = "{} targets joint `{}` which is absent from the compiled hierarchy";
inline constexpr const char kAmbiguous[] =
    "URDF SimpleTransmissions [{}] all target joint `{}`; the target is ambiguous, so no actuator was generated";
inline constexpr const char kUnsupportedType[] =
    "URDF transmission `{}` has unsupported type `{}` (joints: [{}], actuators: [{}], interfaces: [{}]); no actuator "
    "was generated";
inline constexpr const char kFixedTarget[] =
    "{} targets Fixed joint `{}`, which has zero DoF; no actuator was generated";
inline constexpr const char kMultiDof[] =
    "{} targets {} multi-DoF joint `{}`; an explicit axis or gear mapping is required, so no actuator was generated";
inline constexpr const char kMimicTarget[] = "{} targets mimic follower joint `{}`; no actuator was generated";
inline constexpr const char kDuplicateActuator[] =
    "URDF actuator name `{}` is duplicated in emitted transmissions: first source {}; current source {}";
inline constexpr const char kJointInterfaces[] =
    "{}: joint `{}` declares multiple hardwareInterface entries [{}]; first entry `{}` is used";
inline constexpr const char kActuatorInterfaces[] =
    "{}: actuator `{}` declares multiple hardwareInterface entries [{}]; first entry `{}` is used";
inline constexpr const char kLegacyInterface[] =
    "{}: joint `{}` declares no hardwareInterface; actuator `{}` first hardwareInterface `{}` is used only for ROS 1 "
    "legacy compatibility";
inline constexpr const char kInterfaceConflict[] =
    "{}: joint `{}` first hardwareInterface `{}` conflicts with actuator `{}` first hardwareInterface `{}`; "
    "joint-side declaration takes precedence";

std::string quoted(const std::vector<std::string>& interfaces) {
    std::vector<std::string> out;
    for (const std::string& i : interfaces) out.push_back(fmt::format("`{}`", i));
    return fmt::format("{}", fmt::join(out, ", "));
}

// True for an empty string as well as for one of nothing but whitespace, since both have no other
// character to find.
bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// The kinds that a single reduction can drive. Both the transmission pass and the default motors
// depend on this test.
bool one_dof(JointKind kind) {
    return kind == JointKind::Revolute || kind == JointKind::Continuous || kind == JointKind::Prismatic;
}

const char* kind_name(JointKind kind) {
    switch (kind) {
        case JointKind::Floating:
            return "Floating";
        case JointKind::Planar:
            return "Planar";
        case JointKind::Spherical:
            return "Spherical";
        // Reached by no caller here: Fixed and the one-DoF kinds are dealt with before the name is
        // asked for.
        default:
            return "";
    }
}

// Joint interfaces come first, then actuator ones, each kept at its first appearance: joint [A, B]
// with actuator [B, C] gives A, B, C. The result is for messages; the choice of actuator type
// reads the original lists.
std::vector<std::string> interfaces_of(const urdf::Transmission& t) {
    std::vector<std::string> out;
    auto add = [&](const std::vector<std::string>& list) {
        for (const std::string& i : list)
            if (std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
    };
    for (const auto& j : t.joints) add(j.interfaces);
    for (const auto& a : t.actuators) add(a.interfaces);
    return out;
}

template <class Items>
std::string names(const Items& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.name);
    return fmt::format("{}", fmt::join(out, ", "));
}

// Builds the prefix that identifies a transmission in errors and warnings. It must cope with a
// blank name, because it is built before the name is checked.
std::string context(const urdf::Transmission& t) {
    return fmt::format("URDF transmission `{}` (type `{}`, joints: [{}], actuators: [{}], interfaces: [{}])",
                       blank(t.name) ? "<empty>" : t.name, t.type, names(t.joints), names(t.actuators),
                       fmt::join(interfaces_of(t), ", "));
}

// Matches only the part after the last slash, so "hardware_interface/PositionJointInterface" and
// plain "PositionJointInterface" both give a position actuator. No interface, or one not listed
// here, gives a Motor.
kvr::actuator::ActuatorType type_for(const std::optional<std::string>& interface) {
    if (!interface) return kvr::actuator::actuator_type::Motor{};
    const auto slash = interface->rfind('/');
    const std::string last = slash == std::string::npos ? *interface : interface->substr(slash + 1);
    if (last == "PositionJointInterface") return kvr::actuator::PositionParam{1.0f, 0.0f, {}, 0.0f, false};
    if (last == "VelocityJointInterface") return kvr::actuator::actuator_type::Velocity{1.0f};
    return kvr::actuator::actuator_type::Motor{};
}

LoadError fail(std::string message) { return LoadError::compile(std::move(message)); }

}  // namespace

// Works in two passes over the transmissions, then one over the joints. The first pass validates
// and fails on malformed input, the second warns about what can't be driven and emits actuators,
// and the last gives default motors to joints that no transmission names. Output follows the input
// order of each list.
LoadResult<Actuators> lower_actuators(const std::vector<urdf::Joint>& joints,
                                      const std::vector<urdf::Transmission>& transmissions,
                                      const std::set<std::string>& compiled_joints) {
    // Holds pointers into the caller's vector, which must stay unchanged during the call.
    std::map<std::string, const urdf::Joint*> by_name;
    for (const urdf::Joint& j : joints) {
        if (!by_name.emplace(j.name, &j).second)
            return velor_utils::error(fail(fmt::format(kDuplicateJointName, j.name)));
    }
    // Includes joints of unsupported, ambiguous and otherwise skipped transmissions. Such a joint
    // gets a warning and no default motor, rather than a motor the URDF didn't describe.
    std::set<std::string> referenced;
    for (const auto& t : transmissions)
        for (const auto& j : t.joints) referenced.insert(j.name);

    struct Prepared {
        const urdf::Transmission* transmission;
        const urdf::Joint* joint = nullptr;  // null: unsupported
        float reduction = 1.0f;
    };
    std::vector<Prepared> prepared;
    // Collects names from every transmission, even those that emit nothing, so that a default
    // motor never takes a name the URDF already uses.
    std::set<std::string> actuator_names;
    for (const urdf::Transmission& t : transmissions) {
        const std::string source = context(t);
        if (blank(t.name)) return velor_utils::error(fail(fmt::format(kBlankName, source)));
        for (const auto& j : t.joints) {
            if (blank(j.name)) return velor_utils::error(fail(fmt::format(kBlankJoint, source)));
            if (!by_name.contains(j.name)) return velor_utils::error(fail(fmt::format(kUnknownJoint, source, j.name)));
        }
        for (const auto& a : t.actuators) {
            if (blank(a.name)) return velor_utils::error(fail(fmt::format(kBlankActuator, source)));
            actuator_names.insert(a.name);
        }
        // Comes after the name and reference checks, so these apply to unsupported types too, but
        // before the one-to-one check: two joints are an error in a simple transmission and only a
        // warning in another type.
        if (t.type != kSimpleTransmission) {
            prepared.push_back({&t});
            continue;
        }
        if (t.joints.size() != 1 || t.actuators.size() != 1) {
            return velor_utils::error(fail(fmt::format(kNotOneToOne, source, t.joints.size(), t.actuators.size())));
        }
        const auto& actuator = t.actuators[0];
        if (!actuator.reduction) return velor_utils::error(fail(fmt::format(kNoReduction, source, actuator.name)));
        const double r = *actuator.reduction;
        const float rf = static_cast<float>(r);
        // Tested as double and as float because the gear is stored as float: 1e-50 is non-zero as
        // a double but becomes 0 as a float, which would leave the actuator without effect.
        if (!std::isfinite(r) || r == 0.0 || !std::isfinite(rf) || rf == 0.0f) {
            return velor_utils::error(
                fail(fmt::format(kBadReduction, source, actuator.name, velor_utils::format::display(r))));
        }
        const urdf::Joint* joint = by_name.at(t.joints[0].name);
        // Only a joint that could be driven has to be in the compiled hierarchy. Fixed, multi-DoF
        // and mimic joints pass here and get their own warning in the second pass.
        if (one_dof(joint->kind) && !joint->mimic && !compiled_joints.contains(joint->name)) {
            return velor_utils::error(fail(fmt::format(kAbsentJoint, source, joint->name)));
        }
        prepared.push_back({&t, joint, rf});
    }

    // Keeps pointers into prepared, so nothing may be added to that vector from here on.
    std::map<std::string, std::vector<const Prepared*>> by_joint;
    for (const Prepared& p : prepared)
        if (p.joint) by_joint[p.joint->name].push_back(&p);

    Actuators out;
    // Filled only when an actuator is really emitted; a name shared with a skipped transmission is
    // therefore no error.
    std::map<std::string, std::string> emitted;  // actuator name -> source
    for (const Prepared& p : prepared) {
        const urdf::Transmission& t = *p.transmission;
        const std::string source = context(t);
        if (!p.joint) {
            out.warnings.push_back(fmt::format(kUnsupportedType, t.name, t.type, names(t.joints), names(t.actuators),
                                               fmt::join(interfaces_of(t), ", ")));
            continue;
        }
        const auto& group = by_joint.at(p.joint->name);
        if (group.size() > 1) {
            // The first member reports for the whole group and the others are skipped silently, so
            // three transmissions on one joint give one warning and no actuator. Reading
            // actuators[0] is valid because members with a joint have passed the one-to-one check.
            if (group.front() == &p) {
                std::vector<std::string> members;
                for (const Prepared* m : group) {
                    members.push_back(fmt::format("`{}` (type `{}`, actuator `{}`, interfaces [{}])",
                                                  m->transmission->name, m->transmission->type,
                                                  m->transmission->actuators[0].name,
                                                  fmt::join(interfaces_of(*m->transmission), ", ")));
                }
                out.warnings.push_back(fmt::format(kAmbiguous, fmt::join(members, ", "), p.joint->name));
            }
            continue;
        }
        // From here the joint has exactly one simple transmission. Fixed is handled ahead of the
        // one-DoF test, which would otherwise report it as multi-DoF with an empty kind name.
        if (p.joint->kind == JointKind::Fixed) {
            out.warnings.push_back(fmt::format(kFixedTarget, source, p.joint->name));
            continue;
        }
        if (!one_dof(p.joint->kind)) {
            out.warnings.push_back(fmt::format(kMultiDof, source, kind_name(p.joint->kind), p.joint->name));
            continue;
        }
        if (p.joint->mimic) {
            out.warnings.push_back(fmt::format(kMimicTarget, source, p.joint->name));
            continue;
        }
        const auto& actuator = t.actuators[0];
        if (const auto first = emitted.find(actuator.name); first != emitted.end()) {
            return velor_utils::error(fail(fmt::format(kDuplicateActuator, actuator.name, first->second, source)));
        }
        emitted.emplace(actuator.name, source);
        const auto& joint_interfaces = t.joints[0].interfaces;
        const auto& actuator_interfaces = actuator.interfaces;
        if (joint_interfaces.size() > 1) {
            out.warnings.push_back(fmt::format(kJointInterfaces, source, p.joint->name, quoted(joint_interfaces),
                                               joint_interfaces.front()));
        }
        if (actuator_interfaces.size() > 1) {
            out.warnings.push_back(fmt::format(kActuatorInterfaces, source, actuator.name, quoted(actuator_interfaces),
                                               actuator_interfaces.front()));
        }
        // Only the first entries are compared, as only they can be chosen. With either list empty
        // there is no conflict.
        if (!joint_interfaces.empty() && !actuator_interfaces.empty() &&
            joint_interfaces.front() != actuator_interfaces.front()) {
            out.warnings.push_back(fmt::format(kInterfaceConflict, source, p.joint->name, joint_interfaces.front(),
                                               actuator.name, actuator_interfaces.front()));
        }
        if (joint_interfaces.empty() && !actuator_interfaces.empty()) {
            out.warnings.push_back(
                fmt::format(kLegacyInterface, source, p.joint->name, actuator.name, actuator_interfaces.front()));
        }
        // The joint's first interface wins over the actuator's. With neither declared, chosen
        // stays empty and type_for returns a Motor.
        std::optional<std::string> chosen;
        if (!joint_interfaces.empty()) {
            chosen = joint_interfaces.front();
        } else if (!actuator_interfaces.empty()) {
            chosen = actuator_interfaces.front();
        }
        kvr::actuator::Actuator a;
        a.name = actuator.name;
        a.target = kvr::actuator::actuator_target::Joint{p.joint->name};
        a.actuator_type = type_for(chosen);
        // The reduction goes in the first of the six gear components; a negative one is kept and
        // reverses the sign.
        a.gear = {p.reduction, 0, 0, 0, 0, 0};
        out.actuators.push_back(std::move(a));
    }

    for (const urdf::Joint& j : joints) {
        // Mimic joints are left out here as in the transmission pass, and joints missing from the
        // compiled hierarchy are passed over without an error.
        if (!one_dof(j.kind) || j.mimic || !compiled_joints.contains(j.name) || referenced.contains(j.name)) continue;
        const std::string base = j.name + "_motor";
        std::string name = base;
        // Numbering starts at 2: for joint "elbow" it tries "elbow_motor", then "elbow_motor_2",
        // then "elbow_motor_3", until a name is free.
        for (int n = 2; actuator_names.contains(name); ++n) name = fmt::format("{}_{}", base, n);
        actuator_names.insert(name);
        // Type and gear keep the defaults of Actuator; only the name and target are set.
        kvr::actuator::Actuator a;
        a.name = name;
        a.target = kvr::actuator::actuator_target::Joint{j.name};
        out.actuators.push_back(std::move(a));
    }
    return out;
}

}  // namespace urdf2kvr
