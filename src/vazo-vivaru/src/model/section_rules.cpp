// The rules of <equality>, <visual> and <sensor> sections.

#include <cmath>
#include <string>

#include "rule.hpp"
#include "vazo_vivaru/model/equality.hpp"
#include "vazo_vivaru/model/sensor.hpp"
#include "vazo_vivaru/model/visual.hpp"

namespace vazo_vivaru::model::rule {

namespace {

constexpr const char kBothForms[] = "can't define body/anchor and site1/site2 at the same time. {}";
constexpr const char kWeldForms[] =
    "either site1/site2 or body1 and optional (body2, anchor, relpose) must be defined. {}";
constexpr const char kConnectForms[] = "either site1/site2 or body1/anchor must be defined. {}";
// Takes the body name, the constraint's name in debug form and the position, in that order.
// kWeldSameBody must keep the same placeholders, because validate_ends formats either one through
// the same call.
constexpr const char kConnectSameBody[] =
    "Equality constraint cannot connect the same body: {} in EqualityConnect:\n            {} {}";
constexpr const char kWeldSameBody[] =
    "Equality constraint cannot weld the same body: {} in EqualityWeld:\n            {} {}";

constexpr const char kFovyPositive[] = "visual global fovy should be positive {}";
constexpr const char kFovyBelow180[] = "perspective visual global fovy should be less than 180 {}";
constexpr const char kShadowSize[] = "visual quality shadowsize should be positive {}";
constexpr const char kPointShadowSize[] = "visual quality pointshadowsize should be positive {}";
constexpr const char kZnear[] = "visual map znear should be positive {}";
constexpr const char kZfar[] = "visual map zfar should be greater than znear {}";
constexpr const char kColour[] = "visual rgba {} should be in [0, 1] {}";

constexpr const char kNoise[] = "noise should not be negative {}";
constexpr const char kCutoff[] = "cutoff should not be negative {}";
constexpr const char kOneOf1[] = "exactly one of geom1 and body1 should be set {}";
constexpr const char kOneOf2[] = "exactly one of geom2 and body2 should be set {}";
constexpr const char kReference[] = "reftype and refname should be set togethor {}";
// These three have no placeholder, so their messages give no position. A placeholder added here
// needs an argument at the call to fail.
constexpr const char kGeom2[] = "geom2 must be set if geom1 is set";
constexpr const char kBody2[] = "body2 must be set if body1 is set";
constexpr const char kSubtree2[] = "subtree2 must be set if subtree1 is set";
constexpr const char kCombination[] = "geom,body,subtree,site cannot be set together in contact sensor {}";
constexpr const char kContactWorldWorld[] =
    "Contact sensor cannot sense the world against itself: {} in SensorContact:\n            {} {}";
constexpr const char kLidarHz[] = "lidar hz must be a positive finite value {}";

// Requires one complete form, bodies or sites. The caller sets body_side from the attributes of
// its body form, so a stray anchor counts even without body1. Traced: site1 with site2 passes;
// body2 alone sets body_side but lacks body1 and fails with forms; body1 with site1 fails with
// kBothForms.
template <class Constraint>
void validate_ends(const Constraint& constraint, bool body_side, const char* forms, const char* same_body,
                   bool needs_anchor) {
    const SourceInfo& info = constraint.info;
    const bool site_side = constraint.site1 || constraint.site2;
    if (body_side && site_side) fail(kBothForms, info);
    if (constraint.body1) {
        // An absent body2 compares unequal to a set body1, so body1 alone is not taken for a
        // constraint of a body with itself.
        if (constraint.body2 == constraint.body1) {
            // The format arrives as a run-time pointer, so its placeholders are not checked at
            // compile time and must be matched to these arguments by hand.
            fail(fmt::runtime(same_body), *constraint.body1, debug_name(constraint.name), info);
        }
        if (needs_anchor && !constraint.anchor) fail(fmt::runtime(forms), info);
        return;
    }
    // Reached without body1: any other body attribute is then an incomplete body form, and a
    // single site an incomplete site form.
    if (body_side || !(constraint.site1 && constraint.site2)) fail(fmt::runtime(forms), info);
}

void check_colour(const std::array<float, 4>& colour, const char* name, const std::string& info) {
    for (float value : colour) {
        // Negated on purpose of the result: NaN makes both comparisons false and therefore fails
        // too.
        if (!(value >= 0 && value <= 1)) fail(kColour, name, info);
    }
}

void check_noise_and_cutoff(const auto& sensor, const SourceInfo& info) {
    // An absent value or 0 passes; a negative one or NaN fails.
    if (sensor.noise && !(*sensor.noise >= 0)) fail(kNoise, info);
    if (sensor.cutoff && !(*sensor.cutoff >= 0)) fail(kCutoff, info);
}

void check_not_empty(const std::optional<std::string>& value, const char* key, const SourceInfo& info) {
    if (value && value->empty()) fail(kShouldNotBeEmpty, key, info);
}

// Built as an argument of a failing call, so a valid sensor costs none of this text. Doubled
// braces in the format print as single ones, and an empty users list prints as [].
std::string debug_frame(const SensorFrame& sensor) {
    const auto quoted = [](const std::string& text) { return velor_utils::format::quoted(text); };
    const auto debug = [](float value) { return velor_utils::format::debug(value); };
    const auto optional_text = [&](const std::optional<std::string>& text) {
        return text ? "Some(" + quoted(*text) + ")" : std::string("None");
    };
    const auto optional_number = [&](const std::optional<float>& value) {
        return value ? "Some(" + debug(*value) + ")" : std::string("None");
    };
    std::string users = "[";
    for (size_t i = 0; i < sensor.users.size(); ++i) users += (i > 0 ? ", " : "") + std::to_string(sensor.users[i]);
    users += "]";
    return fmt::format(
        "SensorFrame {{ object_type: {}, object_name: {}, ref_type: {}, ref_name: {}, name: {}, noise: {}, cutoff: {}, "
        "users: {}, info: {} }}",
        de_wrap::enumerator_name(sensor.object_type), quoted(sensor.object_name),
        sensor.ref_type ? "Some(" + std::string(de_wrap::enumerator_name(*sensor.ref_type)) + ")" : std::string("None"),
        optional_text(sensor.ref_name), optional_text(sensor.name), optional_number(sensor.noise),
        optional_number(sensor.cutoff), users, quoted(info_text(sensor.info)));
}

// The object a single-object sensor names, and its attribute in messages.
template <class Sensor>
struct SingleObject;
// #object makes the member's name the attribute shown in messages, so renaming a member also
// changes its message. The member has to be a plain std::string, not an optional one.
#define VAZO_SINGLE_OBJECT_RULE(Record, object)                         \
    template <>                                                         \
    struct SingleObject<Record> {                                       \
        static constexpr std::string Record::*member = &Record::object; \
        static constexpr const char* key = #object;                     \
    };
// For a sensor type not on this list SingleObject stays undefined, which is what makes the
// requires test in validate_sensor false.
VAZO_SINGLE_OBJECT_SENSORS(VAZO_SINGLE_OBJECT_RULE)
#undef VAZO_SINGLE_OBJECT_RULE

template <class Sensor>
void validate_sensor(const Sensor& sensor) {
    const SourceInfo& info = sensor.info;
    // The branch is picked at compile time by type. A sensor type that is neither on the list nor
    // named below gets no checks, so a new one needs an entry in either place.
    if constexpr (requires { SingleObject<Sensor>::member; }) {
        if ((sensor.*SingleObject<Sensor>::member).empty()) fail(kShouldNotBeEmpty, SingleObject<Sensor>::key, info);
        check_noise_and_cutoff(sensor, info);
    } else if constexpr (std::is_same_v<Sensor, SensorGeom>) {
        check_noise_and_cutoff(sensor, info);
        // Equal has_value results mean both or neither is set, and both cases break the rule.
        if (sensor.geom1.has_value() == sensor.body1.has_value()) fail(kOneOf1, info);
        if (sensor.geom2.has_value() == sensor.body2.has_value()) fail(kOneOf2, info);
        check_not_empty(sensor.geom1, "geom1", info);
        check_not_empty(sensor.geom2, "geom2", info);
        check_not_empty(sensor.body1, "body1", info);
        check_not_empty(sensor.body2, "body2", info);
    } else if constexpr (std::is_same_v<Sensor, SensorFrame>) {
        if (sensor.object_name.empty()) fail(kShouldNotBeEmpty, "objname", info);
        check_not_empty(sensor.ref_name, "refname", info);
        check_noise_and_cutoff(sensor, info);
        if (sensor.ref_type.has_value() != sensor.ref_name.has_value()) fail(kReference, debug_frame(sensor));
    } else if constexpr (std::is_same_v<Sensor, SensorContact>) {
        // The first of geom1, body1 and subtree1 that is set picks the form. Each branch asks for
        // the matching second side before it rejects members of other forms, so body1 with geom2
        // and no body2 fails for the missing body2. Later branches need not test earlier first
        // sides, since the chain has ruled them out.
        if (sensor.geom1) {
            if (!sensor.geom2) fail(kGeom2);
            if (sensor.body1 || sensor.body2 || sensor.subtree1 || sensor.subtree2 || sensor.site) {
                fail(kCombination, info);
            }
        } else if (sensor.body1) {
            if (!sensor.body2) fail(kBody2);
            if (sensor.geom2 || sensor.subtree1 || sensor.subtree2 || sensor.site) fail(kCombination, info);
        } else if (sensor.subtree1) {
            if (!sensor.subtree2) fail(kSubtree2);
            if (sensor.geom2 || sensor.body2 || sensor.site) fail(kCombination, info);
        } else if (sensor.site && (sensor.geom2 || sensor.body2 || sensor.subtree2)) {
            fail(kCombination, info);
        }
        // The world's geometries never touch each other, so such a sensor would read 0 forever
        // while its pair list grew with the square of the static geometries.
        const auto world = [](const std::optional<std::string>& side) { return side && *side == "world"; };
        // Both sides must be world to fail; world against another body passes.
        if (world(sensor.body1) && world(sensor.body2)) {
            fail(kContactWorldWorld, "body1/body2 world", debug_name(sensor.name), info);
        }
        if (world(sensor.subtree1) && world(sensor.subtree2)) {
            fail(kContactWorldWorld, "subtree1/subtree2 world", debug_name(sensor.name), info);
        }
    } else if constexpr (std::is_same_v<Sensor, SensorLidar>) {
        if (sensor.site.empty()) fail(kShouldNotBeEmpty, "site", info);
        if (sensor.asset.empty()) fail(kShouldNotBeEmpty, "asset", info);
        // The finite test rejects infinity, which the comparison with 0 would let through.
        if (sensor.hz && !(*sensor.hz > 0 && std::isfinite(*sensor.hz))) fail(kLidarHz, info);
    }
}

}  // namespace

// The two forms differ: relpose belongs to the weld alone, and a weld may omit its anchor while a
// connect with body1 may not.
void validate_equality(const EqualitySet& section) {
    for (const EqualityConnect& connect : section.connect) {
        validate_ends(connect, connect.body1 || connect.body2 || connect.anchor, kConnectForms, kConnectSameBody, true);
    }
    for (const EqualityWeld& weld : section.weld) {
        validate_ends(weld, weld.body1 || weld.body2 || weld.anchor || weld.relpose, kWeldForms, kWeldSameBody, false);
    }
}

void validate_visual(const Visual& visual) {
    const std::string global = info_text(visual.global.info);
    if (!(visual.global.fovy > 0)) fail(kFovyPositive, global);
    // The upper limit applies to perspective views: a fovy of 200 fails there and passes when
    // orthographic is set.
    if (!visual.global.orthographic && !(visual.global.fovy < 180)) fail(kFovyBelow180, global);
    const std::string quality = info_text(visual.quality.info);
    if (visual.quality.dir_shadow_size == 0u) fail(kShadowSize, quality);
    if (visual.quality.point_shadow_size == 0u) fail(kPointShadowSize, quality);
    const std::string map = info_text(visual.map.info);
    if (!(visual.map.z_near > 0)) fail(kZnear, map);
    if (!(visual.map.z_far > visual.map.z_near)) fail(kZfar, map);
    const std::string rgba = info_text(visual.rgba.info);
    check_colour(visual.rgba.fog, "fog", rgba);
    if (visual.rgba.haze) check_colour(*visual.rgba.haze, "haze", rgba);
    check_colour(visual.rgba.joint, "joint", rgba);
    check_colour(visual.rgba.bv, "bv", rgba);
    check_colour(visual.rgba.contact_force, "contactforce", rgba);
}

void validate_sensors(const SensorSet& section) {
    // The comma fold visits the lists in the schema's order, so the first list with a bad sensor
    // decides the error. The loop sits in a lambda called on the spot because a for statement
    // cannot be an operand of a fold. A list added to the schema is walked without a change here.
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    for (const auto& sensor : section.*(field.member)) validate_sensor(sensor);
                }(),
                ...);
        },
        de_wrap::Schema<SensorSet>::fields);
}

}  // namespace vazo_vivaru::model::rule
