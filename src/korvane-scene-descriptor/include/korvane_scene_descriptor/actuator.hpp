/*
 * Describes an actuator as plain comparable values and lists, at compile time, how their fields
 * are named in documents. An Actuator combines one behaviour variant with one target variant, and
 * the target carries the driven object's name. The describe overloads are chosen by
 * std::type_identity and pair document names with members, so a new field, enumerator or
 * alternative needs a matching change in its overload. In-class initialisers give the values of an
 * actuator built in code.
 */
#pragma once
// Actuator descriptions: behaviour model, driven object (by name), ranges and
// gear. Documents give actuator_type, target and gear always.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_scene_descriptor/physics.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/tools/name.hpp"

namespace korvane_scene_descriptor::actuator {

// The labels in describe repeat these enumerators in the same order without referring to them, so
// both lists must change together. The same holds for the other three enums.
enum class DynType : std::uint8_t { None_, Integrator, Filter, FilterExact };
enum class GainType : std::uint8_t { Fixed, Affine };
enum class BiasType : std::uint8_t { None_, Affine };
// Kv: damping_value is a damping coefficient; Dampratio: a damping ratio.
enum class DampingType : std::uint8_t { Kv, Dampratio };

// The three parameter lists start with ten entries each, but they are vectors, so the type does
// not enforce that length. Code that indexes them has to check the size first.
struct GeneralParam {
    DynType dyntype = DynType::None_;
    bool actearly = false;
    GainType gain = GainType::Fixed;
    BiasType bias = BiasType::None_;
    std::vector<float> dynprm{1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<float> gainprm{1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Written with parentheses to get ten zeros; the braced form {10, 0.0f} would make a list of
    // two elements, 10 and 0.
    std::vector<float> biasprm = std::vector<float>(10, 0.0f);
    std::optional<physics::Range> actrange;
    bool operator==(const GeneralParam&) const = default;
};

struct PositionParam {
    float kp = 0.0f;
    float damping_value = 0.0f;
    // Decides how damping_value is to be read, so changing one without the other changes the
    // meaning of the stored number.
    DampingType damping_type = DampingType::Kv;
    float timeconst = 0.0f;
    bool implicit_stiffness = false;
    bool operator==(const PositionParam&) const = default;
};

namespace actuator_type {
// Has no parameters, so any two Motor values compare equal and the choice of alternative is all
// the information there is.
struct Motor {
    bool operator==(const Motor&) const = default;
};
using Velocity = schema::Newtype<float, struct VelocityTag>;  // the gain kv
using Adhesion = schema::Newtype<float, struct AdhesionTag>;  // the gain
}  // namespace actuator_type

// Velocity and Adhesion both wrap a float; their separate tag types keep them distinct
// alternatives, so a gain of 2 as Velocity cannot be mistaken for a gain of 2 as Adhesion.
KORVANE_VARIANT_ENUM(ActuatorType, GeneralParam, actuator_type::Motor, PositionParam, actuator_type::Velocity,
                     actuator_type::Adhesion);

namespace actuator_target {
using FloatingBase = schema::Newtype<std::string, struct FloatingBaseTag>;  // a free joint
using Joint = schema::Newtype<std::string, struct JointTag>;
using Tendon = schema::Newtype<std::string, struct TendonTag>;
using Link = schema::Newtype<std::string, struct LinkTag>;
}  // namespace actuator_target

// All four alternatives hold a string, and only the tag says what kind of object is named. A joint
// and a tendon with the same name are therefore different targets.
KORVANE_VARIANT_ENUM(ActuatorTarget, actuator_target::FloatingBase, actuator_target::Joint, actuator_target::Tendon,
                     actuator_target::Link);

// Built without arguments, this is a motor on a joint with gear 1 in the first of six components
// and no ranges set. An absent range is distinct from a range of zeros.
struct Actuator {
    std::optional<std::string> name;
    ActuatorType actuator_type = actuator_type::Motor{};
    ActuatorTarget target = actuator_target::Joint{};
    std::optional<physics::Range> ctrlrange;
    std::optional<physics::Range> forcerange;
    std::array<float, 6> gear{1.0f, 0, 0, 0, 0, 0};
    // Compares member by member, with floats compared exactly: values that differ only by rounding
    // are unequal, and a NaN makes an actuator unequal even to its own copy.
    bool operator==(const Actuator&) const = default;
};

constexpr auto describe(std::type_identity<DynType>) {
    return schema::unit_enum("DynType", "None_", "Integrator", "Filter", "FilterExact");
}
constexpr auto describe(std::type_identity<GainType>) { return schema::unit_enum("GainType", "Fixed", "Affine"); }
constexpr auto describe(std::type_identity<BiasType>) { return schema::unit_enum("BiasType", "None_", "Affine"); }
constexpr auto describe(std::type_identity<DampingType>) { return schema::unit_enum("DampingType", "Kv", "Dampratio"); }
// Only actrange is optional. The other seven fields are marked required, so their in-class
// initialisers serve values built in code and do not excuse a document from giving them.
constexpr auto describe(std::type_identity<GeneralParam>) {
    using namespace schema;
    using G = GeneralParam;
    return record("GeneralParam", required("dyntype", &G::dyntype), required("actearly", &G::actearly),
                  required("gain", &G::gain), required("bias", &G::bias), required("dynprm", &G::dynprm),
                  required("gainprm", &G::gainprm), required("biasprm", &G::biasprm),
                  optional("actrange", &G::actrange));
}
constexpr auto describe(std::type_identity<PositionParam>) {
    using namespace schema;
    using P = PositionParam;
    // implicit_stiffness is the one field marked defaulted; the other four are required, even
    // where zero is meant.
    return record("PositionParam", required("kp", &P::kp), required("damping_value", &P::damping_value),
                  required("damping_type", &P::damping_type), required("timeconst", &P::timeconst),
                  defaulted("implicit_stiffness", &P::implicit_stiffness));
}
constexpr auto describe(std::type_identity<ActuatorType>) {
    using namespace schema;
    // Labels follow the order of the alternatives in ActuatorType and differ from some type names:
    // "General" stands for GeneralParam and "Position" for PositionParam. Motor is a unit because
    // it has no payload.
    return variant_enum("ActuatorType", newtype("General"), unit("Motor"), newtype("Position"), newtype("Velocity"),
                        newtype("Adhesion"));
}
constexpr auto describe(std::type_identity<ActuatorTarget>) {
    using namespace schema;
    return variant_enum("ActuatorTarget", newtype("FloatingBase"), newtype("Joint"), newtype("Tendon"),
                        newtype("Link"));
}
constexpr auto describe(std::type_identity<Actuator>) {
    using namespace schema;
    // Name and both ranges may be absent, matching their std::optional members. A new member has
    // to be added here as well, since the record lists its fields by hand.
    return record("Actuator", optional("name", &Actuator::name), required("actuator_type", &Actuator::actuator_type),
                  required("target", &Actuator::target), optional("ctrlrange", &Actuator::ctrlrange),
                  optional("forcerange", &Actuator::forcerange), required("gear", &Actuator::gear));
}

// The name the target carries, whatever its variant.
std::string& target_name(ActuatorTarget& target);
// Both overloads return a reference rather than a copy, so it must not be kept across an
// assignment that switches the target to another alternative.
const std::string& target_name(const ActuatorTarget& target);

// The actuator's name and its target's name.
void modify_name_with_kind(Actuator& actuator, NameKind kind, std::string_view affix, bool skip_assets);

}  // namespace korvane_scene_descriptor::actuator
