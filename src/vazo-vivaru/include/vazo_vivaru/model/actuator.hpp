/*
 * Holds the actuator records and the tables from which the generic reader fills them. Each kind
 * inherits the shared attributes and adds its own, and its table is built the same way by
 * actuator_fields(). The reader matches a child's tag against ChoiceTags, fills the matching
 * record and appends it to the one list in Actuator. A new attribute therefore needs both a member
 * and a table entry, and a new kind needs a variant alternative, a tag and a schema.
 */
#pragma once
// <actuator>: general, motor, position, velocity and adhesion actuators, in
// document order.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "vazo_vivaru/model/others.hpp"

namespace vazo_vivaru::model {

// The members that use these enums are optional, so an absent attribute stays distinct from a
// written "none".
enum class DynType { None, Integrator, Filter, FilterExact, Muscle, User };
enum class GainType { Fixed, Affine, Muscle, User };
enum class BiasType { None, Affine, Muscle, User };

// The keys every actuator kind starts with.
struct ActuatorAttrs {
    std::optional<std::string> name;
    std::optional<std::string> class_;
    std::optional<uint8_t> group;
    std::optional<LimitedType> ctrllimited;
    std::optional<LimitedType> forcelimited;
    // A std::array fixes the length, so a range has to be given as exactly two numbers.
    std::optional<std::array<float, 2>> ctrlrange;
    std::optional<std::array<float, 2>> forcerange;
    // An open list that may be shorter than the full gear; for General, general_gear() completes
    // it, so a given "2" reads as 2 0 0 0 0 0.
    std::optional<std::vector<float>> gear;
    std::optional<std::string> joint;
    std::optional<std::string> tendon;
};

struct General : ActuatorAttrs {
    std::optional<DynType> dyntype;
    std::optional<GainType> gaintype;
    std::optional<BiasType> biastype;
    std::optional<std::vector<float>> dynprm;
    std::optional<std::vector<float>> gainprm;
    std::optional<std::vector<float>> biasprm;
    std::optional<bool> actearly;
    std::optional<LimitedType> actlimited;
    std::optional<std::array<float, 2>> actrange;
    // Declared in each kind and not in the shared base, so it is listed in each kind's own table
    // entries.
    SourceInfo info;
};

struct Motor : ActuatorAttrs {
    SourceInfo info;
};

struct Position : ActuatorAttrs {
    std::optional<float> kp;
    std::optional<float> kv;
    std::optional<float> dampratio;
    // The key is written without the underscore, as "@inheritrange".
    std::optional<float> inherit_range;
    std::optional<float> timeconst;
    std::optional<bool> implicit;
    SourceInfo info;
};

struct Velocity : ActuatorAttrs {
    std::optional<float> kv;
    SourceInfo info;
};

struct Adhesion : ActuatorAttrs {
    std::optional<std::string> body;
    std::optional<float> gain;
    SourceInfo info;
};

// One child of <actuator>, chosen by its tag.
struct ActuatorType {
    // The order of alternatives is tied to ChoiceTags<ActuatorType>::tags below.
    std::variant<General, Motor, Position, Velocity, Adhesion> value;
};

struct Actuator {
    // One list for all kinds keeps their order in the document, which a list per kind would lose.
    // It stays empty when there are no children.
    std::vector<ActuatorType> actuators;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

VAZO_KEYWORDS(DynType, VAZO_KEYWORD("none", E, None), VAZO_KEYWORD("integrator", E, Integrator),
              VAZO_KEYWORD("filter", E, Filter), VAZO_KEYWORD("filterexact", E, FilterExact),
              VAZO_KEYWORD("muscle", E, Muscle), VAZO_KEYWORD("user", E, User));

// Unlike the other two sets, this one has no "none".
VAZO_KEYWORDS(GainType, VAZO_KEYWORD("fixed", E, Fixed), VAZO_KEYWORD("affine", E, Affine),
              VAZO_KEYWORD("muscle", E, Muscle), VAZO_KEYWORD("user", E, User));

VAZO_KEYWORDS(BiasType, VAZO_KEYWORD("none", E, None), VAZO_KEYWORD("affine", E, Affine),
              VAZO_KEYWORD("muscle", E, Muscle), VAZO_KEYWORD("user", E, User));

// The ten keys every actuator kind starts with, then the kind's own.
template <class R, class... Rest>
constexpr auto actuator_fields(Rest... rest) {
    // The shared members belong to ActuatorAttrs, so &R::name is a pointer to a member of that
    // base and its Field has the base as record type, whatever R is. Such a pointer still applies
    // to an R object. The kind's own entries have R itself as record type, so code that walks the
    // tuple must accept both.
    return std::make_tuple(field("@name", &R::name), field("@class", &R::class_), field("@group", &R::group),
                           field("@ctrllimited", &R::ctrllimited), field("@forcelimited", &R::forcelimited),
                           field("@ctrlrange", &R::ctrlrange), field("@forcerange", &R::forcerange),
                           field("@gear", &R::gear), field("@joint", &R::joint), field("@tendon", &R::tendon), rest...);
}

VAZO_SCHEMA(General, actuator_fields<R>(field("@dyntype", &R::dyntype), field("@gaintype", &R::gaintype),
                                        field("@biastype", &R::biastype), field("@dynprm", &R::dynprm),
                                        field("@gainprm", &R::gainprm), field("@biasprm", &R::biasprm),
                                        field("@actearly", &R::actearly), field("@actlimited", &R::actlimited),
                                        field("@actrange", &R::actrange), info(&R::info)));

VAZO_SCHEMA(Motor, actuator_fields<R>(info(&R::info)));

VAZO_SCHEMA(Position, actuator_fields<R>(field("@kp", &R::kp), field("@kv", &R::kv), field("@dampratio", &R::dampratio),
                                         field("@inheritrange", &R::inherit_range), field("@timeconst", &R::timeconst),
                                         field("@implicit", &R::implicit), info(&R::info)));

VAZO_SCHEMA(Velocity, actuator_fields<R>(field("@kv", &R::kv), info(&R::info)));

VAZO_SCHEMA(Adhesion, actuator_fields<R>(field("@body", &R::body), field("@gain", &R::gain), info(&R::info)));

template <>
struct ChoiceTags<model::ActuatorType> {
    static constexpr std::string_view name = "ActuatorType";
    static constexpr bool text_is_words = false;
    // Tag and alternative are paired by index: "position" is at 2, as Position is in the variant.
    // Swapping two entries here alone would read elements into the wrong record.
    static constexpr std::array<std::string_view, 5> tags{"general", "motor", "position", "velocity", "adhesion"};
};

// Children are gathered under "$value" and not under a key per tag, which is what makes an unknown
// tag here an error instead of a skipped entry.
VAZO_SCHEMA(Actuator, std::make_tuple(field(kValueKey, &R::actuators)));

}  // namespace vazo_vivaru::de_wrap
