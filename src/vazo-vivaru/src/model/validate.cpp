/*
 * Checks a parsed model against its rules and reports the first one broken. validate runs the
 * rules of single elements section by section, with the body tree walked recursively, and ends
 * with check_names, which covers what spans elements: duplicate names, keyframe lengths and splat
 * assets. The checks return nothing and throw rule::Failure, which the public entries catch and
 * turn into an error result. The model is read and never changed. The coordinate counts behind the
 * keyframe check are also offered as nqpos and nqvel, and compiler merges the model's compiler
 * entries into one.
 */
#include "vazo_vivaru/model/validate.hpp"

#include "rule.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "vazo_vivaru/model/accessors.hpp"
#include "vazo_vivaru/model/merge.hpp"
#include "vazo_vivaru/utils.hpp"
#include "velor_utils/format.hpp"

namespace vazo_vivaru::model {

namespace rule {
// These throw rule::Failure rather than return an error, so they must be called inside a try that
// catches it, as in validate.
void validate_asset(const Asset& section);
void validate_equality(const EqualitySet& section);
void validate_visual(const Visual& visual);
void validate_sensors(const SensorSet& section);
}  // namespace rule

namespace {

// Body tree.
constexpr const char kReplicateCount[] = "Replicate count must be greater than 0 {}";
constexpr const char kAttachModel[] = "attach element must have a non-empty 'model' attribute {}";
constexpr const char kNegativeInertia[] = "negative inertia is not allowed: {} {}";
constexpr const char kInertiaMissing[] = "either diag_inertia or full_inertia must be specified for inertia element {}";
constexpr const char kRangeOrder[] =
    "The first range parameter should be less than the second parameter for joint: {} {}";
constexpr const char kBallRange[] = "The first range parameter should be set to 0 for ball joints: {} {}";
constexpr const char kForceRangeOrder[] =
    "The first actuatorfrcrange parameter should be less than the second parameter for joint: {} {}";
constexpr const char kAxisTooSmall[] = "axis too small in joint: {} {}";
constexpr const char kSpringDamper[] = "The values of springdamper should be positive {}";

// Geoms, lights, cameras and splats.
constexpr const char kGeomCondim[] = "condim must be 1, 3, 4 or 6 {}";
constexpr const char kGeomSizeLength[] = "size length should <=3 {}";
constexpr const char kGeomMeshEmpty[] = "mesh should not be empty {}";
constexpr const char kGeomHFieldEmpty[] = "hfield should not be empty {}";
constexpr const char kGeomHFieldMissing[] = "hfield geom should define hfield {}";
constexpr const char kGeomMeshMissing[] = "mesh geom should define mesh {}";
constexpr const char kGeomHFieldMisplaced[] = "hfield should only be set on hfield geoms {}";
constexpr const char kGeomFromtoType[] = "fromto requires capsule, cylinder, box or ellipsoid geom {}";
constexpr const char kGeomFromtoMesh[] = "fromto cannot be used with mesh geoms {}";
constexpr const char kGeomFromtoIdentical[] = "fromto points should not be identical {}";
constexpr const char kNegative[] = "{} should not be negative {}";
constexpr const char kShapeSize[] = "{} size must be positive {}";
constexpr const char kSdfMesh[] = "SDF geom must have a mesh attribute {}";
constexpr const char kTargetUnset[] = "target should be set when mode is target {}";
constexpr const char kLightAttenuation[] = "attenuation should not contain negative values {}";
constexpr const char kLightNearz[] = "nearz should be positive {}";
constexpr const char kSplatAsset[] = "gsplat element must have a non-empty 'asset' attribute {}";
constexpr const char kSplatOpacity[] = "gsplat opacity must be finite and in [0, 1] {}";
constexpr const char kSplatScaleFactor[] = "gsplat splatscale must be finite and positive {}";
constexpr const char kSplatScale[] = "gsplat scale must contain finite positive values {}";
constexpr const char kSplatGroup[] = "gsplat group must be smaller than 8 {}";

// Actuators.
constexpr const char kGearTooLong[] = "Actuator {}'s gear has too much data {}";
constexpr const char kCtrlAndInheritRange[] = "Actuator {} has both ctrlrange and inheritrange {}";
constexpr const char kKvAndDampratio[] = "Actuator {} has both kv and dampratio, which are mutually exclusive {}";
constexpr const char kAdhesionBody[] = "Adhesion Actuator {} should have target body name {}";

// Contact pairs.
constexpr const char kPairGeom1Empty[] = "contact pair geom1 must not be empty {}";
constexpr const char kPairGeom2Empty[] = "contact pair geom2 must not be empty {}";
constexpr const char kPairSameGeoms[] = "contact pair geom1 and geom2 must reference different geoms {}";
constexpr const char kPairCondim[] = "contact pair condim must be 1, 3, 4 or 6 {}";
constexpr const char kPairFrictionLength[] = "contact pair friction must contain at most 5 values {}";
constexpr const char kPairFrictionValues[] = "contact pair friction values must be finite and non-negative {}";
constexpr const char kPairSolrefLength[] = "contact pair solref must contain exactly 2 values {}";
constexpr const char kPairSolrefFrictionLength[] = "contact pair solreffriction must contain exactly 2 values {}";
constexpr const char kPairSolimpLength[] = "contact pair solimp must contain exactly 5 values {}";
constexpr const char kPairSolrefValues[] =
    "contact pair solref must use two finite positive values or two finite non-positive direct coefficients {}";
constexpr const char kPairSolrefFrictionValues[] =
    "contact pair solreffriction must be 0 0, two finite positive values, or two finite non-positive direct "
    "coefficients {}";
constexpr const char kPairSolimpValues[] =
    "contact pair solimp must contain finite values with d0 and dmax in [0, 1], width > 0, middle in (0, 1), and "
    "power >= 1 {}";
constexpr const char kPairMargin[] = "contact pair margin must be finite and non-negative {}";
constexpr const char kPairGap[] = "contact pair gap must be finite and non-negative {}";

// Names and keyframes.
constexpr const char kKeyframeLength[] = "Keyframe {} {} length {} does not match model {} {}";
// Takes the table's kind, the name, the position of the use entered first and the position of the
// one that collides.
constexpr const char kDuplicateName[] = "Duplicate {} name found: `{}`, {} and {}";
constexpr const char kMaterialUnnamed[] = "Material must have a name: {}";
constexpr const char kUnknownSplatAsset[] = "gsplat '{}' references unknown asset '{}' {}";
constexpr const char kUnnamed[] = "<unnamed>";
constexpr const char kWorldBodyMember[] = "WorldBody should not have {}";

// Stands in for the friction values a shorter list leaves out, before the values are checked.
constexpr std::array<float, 5> kPairFriction{1, 1, 0.005f, 0.0001f, 0.0001f};
// Checked when a pair gives no solimp; these values satisfy is_valid_solimp, so an absent list
// passes.
constexpr std::array<float, 5> kPairSolimp{0.9f, 0.95f, 0.001f, 0.5f, 2};
// About 1.19e-7. Joint axes and fromto compare a squared length with it, which puts their limit
// near a length of 3.5e-4; a light's dir compares its plain components.
constexpr float kAxisEpsilon = std::numeric_limits<float>::epsilon();

using rule::debug_name;
using rule::DebugName;
using rule::fail;
using rule::fail_with;
using rule::Failure;
using rule::info_text;

// The finite test is what rejects NaN and positive infinity, since value < 0 is false for both.
// Zero passes.
bool finite_non_negative(float value) { return std::isfinite(value) && !(value < 0); }

// The contact dimensions a geom or a pair may ask for (absent reads as 3).
bool valid_condim(const std::optional<uint8_t>& condim) {
    const uint8_t value = condim.value_or(3);
    return value == 1 || value == 3 || value == 4 || value == 6;
}

// A solref pair: two finite positive values (whose derived stiffness and
// damping stay finite in single precision) or two finite non-positive ones.
bool valid_solref(float t, float r) {
    // Rejecting NaN and infinity first lets the sign tests below divide the rest cleanly into
    // positive, non-positive and mixed pairs.
    if (!std::isfinite(t) || !std::isfinite(r)) return false;
    if (t > 0 && r > 0) {
        // For 0.02 and 1, q is 50, q * q is 2500 and the last product 100, so the pair passes. For
        // 1e-10 and 1e-10, q is about 1e20 and its square exceeds the float range, so it fails
        // although both values are positive. A product t * r that underflows to 0 makes q infinite
        // and fails as well.
        const float q = 1.0f / (t * r);
        return std::isfinite(q) && std::isfinite(q * q) && std::isfinite((q + q) * r);
    }
    // 0 with 0 passes, as does -100 with -10. A mixed pair such as 0.02 with 0 fails, because it
    // fits neither form.
    return t <= 0 && r <= 0;
}

template <size_t N>
std::array<float, N> completed(const std::array<float, N>& defaults, const std::vector<float>& given) {
    std::array<float, N> values = defaults;
    for (size_t i = 0; i < given.size() && i < N; ++i) values[i] = given[i];
    return values;
}

// Shared by the model's pairs and by the pairs of default classes, through validate_parameters. It
// leaves geom1 and geom2 alone; validate_pairs checks those.
void check_parameters(const Pair& pair) {
    const SourceInfo& info = pair.info;
    if (!valid_condim(pair.condim)) fail(kPairCondim, info);
    if (pair.friction) {
        // Friction may be shorter than 5 values, unlike the three lists below, whose length is
        // fixed.
        if (pair.friction->size() > 5) fail(kPairFrictionLength, info);
        for (float value : completed(kPairFriction, *pair.friction)) {
            if (!finite_non_negative(value)) fail(kPairFrictionValues, info);
        }
    }
    // The lengths are tested before the lists are completed. Otherwise a solref of one value,
    // 0.05, would be filled up to 0.05 and 1 and pass.
    if (pair.solref && pair.solref->size() != 2) fail(kPairSolrefLength, info);
    if (pair.solreffriction && pair.solreffriction->size() != 2) fail(kPairSolrefFrictionLength, info);
    if (pair.solimp && pair.solimp->size() != 5) fail(kPairSolimpLength, info);
    // An absent solref is checked as 0.02 and 1, which passes, so a failure here comes from values
    // that were given.
    const auto solref = completed(std::array<float, 2>{0.02f, 1}, pair.solref.value_or(std::vector<float>{}));
    if (!valid_solref(solref[0], solref[1])) fail(kPairSolrefValues, info);
    // Absent reads as 0 and 0, which valid_solref accepts through its non-positive form.
    const auto friction_ref = completed(std::array<float, 2>{0, 0}, pair.solreffriction.value_or(std::vector<float>{}));
    if (!valid_solref(friction_ref[0], friction_ref[1])) fail(kPairSolrefFrictionValues, info);
    const auto solimp = completed(kPairSolimp, pair.solimp.value_or(std::vector<float>{}));
    if (!is_valid_solimp(solimp[0], solimp[1], solimp[2], solimp[3], solimp[4])) fail(kPairSolimpValues, info);
    if (pair.margin && !finite_non_negative(*pair.margin)) fail(kPairMargin, info);
    if (pair.gap && !finite_non_negative(*pair.gap)) fail(kPairGap, info);
}

// Checks one joint's own attributes, without a look at its body. name only refers to the joint's
// name and becomes text if a message is formatted.
void validate_joint(const Joint& joint) {
    const DebugName name{joint.name};
    const SourceInfo& info = joint.info;
    // Strict: equal bounds fail, and so does NaN. A range of 0 to 0 is therefore an error, not a
    // locked joint.
    if (joint.range && !((*joint.range)[0] < (*joint.range)[1])) fail(kRangeOrder, name, info);
    // Runs after the order test, so a ball joint that passes both has a lower bound of 0 and a
    // positive upper one: 0 to 1 passes, -1 to 1 fails.
    if (joint.range && joint.type_ == JointType::Ball && (*joint.range)[0] != 0) fail(kBallRange, name, info);
    if (joint.actuatorfrcrange && !((*joint.actuatorfrcrange)[0] < (*joint.actuatorfrcrange)[1])) {
        fail(kForceRangeOrder, name, info);
    }
    // A joint without a type is treated like a slide or hinge here, so its axis is checked. For
    // other types an axis of any length passes.
    const bool axial = !joint.type_ || *joint.type_ == JointType::Slide || *joint.type_ == JointType::Hinge;
    if (axial && joint.axis) {
        const auto& a = *joint.axis;
        const float norm2 = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
        // The squared length is compared, which saves the root: 0.0003, 0, 0 gives 9e-8 and fails,
        // while 0.0004, 0, 0 gives 1.6e-7 and passes. The axis need not have length 1.
        if (!(norm2 > kAxisEpsilon)) fail(kAxisTooSmall, name, info);
    }
    // Both values must be positive; one alone is not enough.
    if (joint.springdamper && !((*joint.springdamper)[0] > 0 && (*joint.springdamper)[1] > 0)) {
        fail(kSpringDamper, info);
    }
}

// Absent passes. NaN fails, because it is not >= 0.
bool at_least_zero(const std::optional<float>& value) { return !value || *value >= 0; }

// A member that may not be negative, under its attribute's name.
template <class Record>
struct NonNegative {
    std::optional<float> Record::*member;
    const char* key;
};

// To hold another attribute to this rule, add a row; its member must be a std::optional<float>.
// The rows are checked in order, so an earlier one is reported first.
constexpr NonNegative<Geom> kGeomNonNegative[] = {{&Geom::mass, "mass"}, {&Geom::density, "density"}};
constexpr NonNegative<Light> kLightNonNegative[] = {{&Light::range, "range"},
                                                    {&Light::bulbradius, "bulbradius"},
                                                    {&Light::intensity, "intensity"},
                                                    {&Light::cutoff, "cutoff"},
                                                    {&Light::innerangle, "innerangle"}};

// N is deduced from the table passed by reference, so the loop covers its rows without a separate
// count.
template <class Record, size_t N>
void check_non_negative(const Record& element, const NonNegative<Record> (&members)[N]) {
    for (const auto& [member, key] : members) {
        if (!at_least_zero(element.*member)) fail(kNegative, key, element.info);
    }
}

// The sizes a shape needs positive; a shape given by fromto needs its radius only.
struct ShapeSize {
    GeomType type;
    const char* shape;
    size_t sizes;
};

// A type without a row here passes with no size check.
constexpr ShapeSize kShapeSizes[] = {{GeomType::Sphere, "Sphere", 1},
                                     {GeomType::Capsule, "Capsule", 2},
                                     {GeomType::Cylinder, "Cylinder", 2},
                                     {GeomType::Box, "Box", 3},
                                     {GeomType::Ellipsoid, "Ellipsoid", 3}};

// Checks attributes in the order lists, type, fromto, signs, sizes. Later steps rely on earlier
// ones: the size step, for example, is reached by geoms without a mesh alone.
void validate_geom(const Geom& geom) {
    const SourceInfo& info = geom.info;
    if (!valid_condim(geom.condim)) fail(kGeomCondim, info);
    if (geom.size && geom.size->size() > 3) fail(kGeomSizeLength, info);
    if (geom.mesh && geom.mesh->empty()) fail(kGeomMeshEmpty, info);
    if (geom.hfield && geom.hfield->empty()) fail(kGeomHFieldEmpty, info);
    // An absent type stays absent for the tests below and equals none of the types; it is read as
    // a sphere just for the size check.
    const std::optional<GeomType> type = geom.type_;
    if (type == GeomType::HField && !geom.hfield) fail(kGeomHFieldMissing, info);
    if (type == GeomType::Mesh && !geom.mesh) fail(kGeomMeshMissing, info);
    // This also fails an hfield on a geom with no type, since an empty optional differs from both
    // types. With type Mesh the attribute is let through.
    if (geom.hfield && type != GeomType::HField && type != GeomType::Mesh) fail(kGeomHFieldMisplaced, info);
    if (geom.fromto) {
        // An absent type fails here too, so fromto needs its type written out.
        if (type != GeomType::Capsule && type != GeomType::Cylinder && type != GeomType::Box &&
            type != GeomType::Ellipsoid) {
            fail(kGeomFromtoType, info);
        }
        if (geom.mesh) fail(kGeomFromtoMesh, info);
        const auto& f = *geom.fromto;
        // The two end points are the first and last three values. Points closer than about 3.5e-4
        // count as identical: an offset of 0.0003 along one axis gives a squared distance of 9e-8,
        // below the limit.
        const float dx = f[3] - f[0], dy = f[4] - f[1], dz = f[5] - f[2];
        if (!(dx * dx + dy * dy + dz * dz > kAxisEpsilon)) fail(kGeomFromtoIdentical, info);
    }
    check_non_negative(geom, kGeomNonNegative);
    // A geom with a mesh needs no sizes, whatever its type. The return also means that a shape of
    // type Sdf seen below has no mesh, which is why it fails without another test.
    if (geom.mesh) return;
    const GeomType shape = type.value_or(GeomType::Sphere);
    if (shape == GeomType::Sdf) fail(kSdfMesh, info);
    const std::array<float, 3> s = geom_size(geom);
    for (const ShapeSize& rule : kShapeSizes) {
        if (rule.type != shape) continue;
        const bool positive = std::all_of(s.begin(), s.begin() + rule.sizes, [](float size) { return size > 0; });
        // With fromto the first size is enough. A box whose sizes read 0.1, 0, 0 passes when
        // fromto is set and fails without it.
        if (!positive && !(geom.fromto && s[0] > 0)) fail(kShapeSize, rule.shape, info);
    }
}

// Light { name: None, ... } as messages print a light.
template <class T>
std::string debug_value(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return velor_utils::format::quoted(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, float>) {
        return velor_utils::format::debug(value);
    } else if constexpr (std::is_same_v<T, std::array<float, 3>>) {
        return velor_utils::format::debug(std::span<const float>(value));
    } else {
        return std::string(de_wrap::enumerator_name(value));
    }
}

template <class T>
std::string debug_value(const std::optional<T>& value) {
    // The overload for optionals is the more specialised template, so it is chosen for them, and
    // its inner call formats the value: an unset name prints None, a set range prints its number
    // inside Some( ).
    return value ? "Some(" + debug_value(*value) + ")" : std::string("None");
}

// The arguments follow the labels in the format one by one. Keep both orders in step when adding a
// member: the arguments are strings alike, so the compiler cannot notice two that are swapped.
std::string debug_light(const Light& light) {
    return fmt::format(
        "Light {{ name: {}, class: {}, mode: {}, target: {}, light_type: {}, directional: {}, castshadow: {}, dir: {}, "
        "pos: {}, cutoff: {}, range: {}, bulbradius: {}, attenuation: {}, intensity: {}, ambient: {}, diffuse: {}, "
        "specular: {}, info: {}, innerangle: {}, nearz: {} }}",
        debug_value(light.name), debug_value(light.class_), debug_value(light.mode), debug_value(light.target),
        debug_value(light.light_type), debug_value(light.directional), debug_value(light.castshadow),
        debug_value(light.dir), debug_value(light.pos), debug_value(light.cutoff), debug_value(light.range),
        debug_value(light.bulbradius), debug_value(light.attenuation), debug_value(light.intensity),
        debug_value(light.ambient), debug_value(light.diffuse), debug_value(light.specular),
        velor_utils::format::quoted(info_text(light.info)), debug_value(light.innerangle), debug_value(light.nearz));
}

// An absent mode equals neither value, so an element without a mode needs no target.
bool targets_body(const std::optional<TrackMode>& mode) {
    return mode == TrackMode::TargetBody || mode == TrackMode::TargetBodyCom;
}

void validate_light(const Light& light) {
    if (light.dir) {
        const auto& d = *light.dir;
        // Fails when all three components are tiny; one larger component is enough to give a
        // direction. These are plain components, not squares, so 0.0003, 0, 0 passes here though
        // it would fail as a joint axis.
        if (std::fabs(d[0]) < kAxisEpsilon && std::fabs(d[1]) < kAxisEpsilon && std::fabs(d[2]) < kAxisEpsilon) {
            // Builds an error of the attribute kind, with element, attribute and value as separate
            // fields, instead of the formatted validation text that fail produces.
            fail_with({error::kind::InvalidAttributeValue{"light", "dir",
                                                          velor_utils::format::debug(std::span<const float>(d))}});
        }
    }
    // The whole light is printed here, and debug_light runs just in this failing case. Cameras
    // under the same rule report their position alone.
    if (targets_body(light.mode) && !light.target) fail(kTargetUnset, debug_light(light));
    const SourceInfo& info = light.info;
    check_non_negative(light, kLightNonNegative);
    if (light.attenuation) {
        for (float value : *light.attenuation) {
            // Zero passes for each coefficient, so three zeros are accepted by this rule.
            if (!(value >= 0)) fail(kLightAttenuation, info);
        }
    }
    if (light.nearz && !(*light.nearz > 0)) fail(kLightNearz, info);
}

// Checks the splat on its own. That its asset exists is tested later in
// check_gaussian_splat_assets, once the assets have been collected.
void validate_splat(const GaussianSplat& splat) {
    const SourceInfo& info = splat.info;
    if (splat.asset.empty()) fail(kSplatAsset, info);
    // The bounds 0 and 1 both pass, unlike the two scale rules below, where 0 fails.
    if (splat.opacity && !(std::isfinite(*splat.opacity) && *splat.opacity >= 0 && *splat.opacity <= 1)) {
        fail(kSplatOpacity, info);
    }
    if (splat.splat_scale && !(std::isfinite(*splat.splat_scale) && *splat.splat_scale > 0)) {
        fail(kSplatScaleFactor, info);
    }
    if (splat.scale) {
        for (float value : *splat.scale) {
            if (!(std::isfinite(value) && value > 0)) fail(kSplatScale, info);
        }
    }
    // An absent group passes; 0 to 7 are allowed.
    if (splat.group && *splat.group >= 8) fail(kSplatGroup, info);
}

// The nodes an element of the tree holds: a body's and a replicate's
// children, a frame's nodes; a leaf holds none.
template <class T>
std::span<const TreeNode> nodes_of(const T& element) {
    if constexpr (std::is_same_v<T, Body> || std::is_same_v<T, Replicate>) {
        return element.child_nodes;
    } else if constexpr (std::is_same_v<T, Frame>) {
        return element.nodes;
    } else {
        return {};
    }
}

// Declared ahead because validate_node and validate_body call each other.
void validate_body(const Body& body);

void validate_node(const TreeNode& node) {
    std::visit(
        [](const auto& element) {
            using T = std::decay_t<decltype(element)>;
            if constexpr (std::is_same_v<T, Body>) {
                validate_body(element);
                // validate_body walks the body's children itself. Without this return the loop at
                // the end would validate them a second time, and the work would double at each
                // level of nesting.
                return;
            } else if constexpr (std::is_same_v<T, Replicate>) {
                // A count of 0 would remove the subtree altogether, and coordinates would count
                // nothing for it.
                if (element.count == 0) fail(kReplicateCount, info_text(element.info));
            } else if constexpr (std::is_same_v<T, Attach>) {
                if (element.model.empty()) fail(kAttachModel, info_text(element.info));
            } else if constexpr (std::is_same_v<T, Geom>) {
                validate_geom(element);
            } else if constexpr (std::is_same_v<T, Light>) {
                validate_light(element);
            } else if constexpr (std::is_same_v<T, Camera>) {
                if (targets_body(element.mode) && !element.target) fail(kTargetUnset, info_text(element.info));
            } else if constexpr (std::is_same_v<T, GaussianSplat>) {
                validate_splat(element);
            }
            // Does its work for frames and replicates; the other kinds that get here hold no
            // nodes.
            for (const TreeNode& child : nodes_of(element)) validate_node(child);
        },
        node.value);
}

// Child nodes are validated before the body's own joints, so with an error in both the child's is
// the one reported.
void validate_body(const Body& body) {
    if (body.inertial) {
        const Inertia& inertia = *body.inertial;
        // A given diagonal settles the matter and full_inertia is then not looked at. Zero entries
        // pass; one negative entry is enough to fail.
        if (inertia.diag_inertia) {
            const auto& diagonal = *inertia.diag_inertia;
            if (diagonal[0] < 0 || diagonal[1] < 0 || diagonal[2] < 0) {
                // Thrown directly because these errors have their own kinds, which fail cannot
                // produce since it makes validation errors alone.
                throw Failure{{error::kind::InvalidAttributeValue{
                    "inertia", "diag_inertia",
                    fmt::format(kNegativeInertia, velor_utils::format::debug(std::span<const float>(diagonal)),
                                info_text(inertia.info))}}};
            }
        } else if (!inertia.full_inertia) {
            throw Failure{{error::kind::MissingAttribute{fmt::format(kInertiaMissing, info_text(inertia.info))}}};
        }
    }
    for (const TreeNode& child : body.child_nodes) validate_node(child);
    for (const Joint& joint : body.joints) validate_joint(joint);
}

// The world body is stored as a Body, so it could carry members that have no meaning for the
// world. The table lists those that must be unset; its strings are the names put into the message.
// What remains is checked like any body.
void validate_world_body(const WorldBody& world) {
    const Body& body = world.body;
    const std::pair<const char*, bool> members[] = {{"child_class", body.child_class.has_value()},
                                                    {"joints", !body.joints.empty()},
                                                    {"pos", body.pos.has_value()},
                                                    {"quat", body.quat.has_value()},
                                                    {"euler", body.euler.has_value()},
                                                    {"axis_angle", body.axis_angle.has_value()},
                                                    {"inertial", body.inertial.has_value()},
                                                    {"free_joint", body.free_joint.has_value()}};
    for (const auto& [member, present] : members) {
        if (present) fail(kWorldBodyMember, member);
    }
    validate_body(body);
}

// The lambda is instantiated for each kind of actuator, so a new kind must have name, info and
// gear members to compile.
void validate_actuator(const ActuatorType& actuator) {
    std::visit(
        [](const auto& element) {
            using T = std::decay_t<decltype(element)>;
            const DebugName name{element.name};
            const SourceInfo& info = element.info;
            // Up to 6 gear values are accepted, and a shorter list or none passes.
            if (element.gear && element.gear->size() > 6) fail(kGearTooLong, name, info);
            // Position actuators alone have these two exclusions: setting either attribute of a
            // couple passes, setting both fails, even if the values would agree.
            if constexpr (std::is_same_v<T, Position>) {
                if (element.ctrlrange && element.inherit_range) fail(kCtrlAndInheritRange, name, info);
                if (element.kv && element.dampratio) fail(kKvAndDampratio, name, info);
            }
            if constexpr (std::is_same_v<T, Adhesion>) {
                if (!element.body) fail(kAdhesionBody, name, info);
            }
        },
        actuator.value);
}

void validate_pairs(const std::vector<Contact>& sections) {
    for (const Contact& section : sections) {
        for (const Pair& pair : section.pair) {
            const SourceInfo& info = pair.info;
            if (pair.geom1.empty()) fail(kPairGeom1Empty, info);
            if (pair.geom2.empty()) fail(kPairGeom2Empty, info);
            // Compares the names as written. Whether geoms with these names exist is not tested
            // here.
            if (pair.geom1 == pair.geom2) fail(kPairSameGeoms, info);
            check_parameters(pair);
        }
    }
}

// One table of names per element kind; the first use of a name is kept.
class NameTable {
public:
    explicit NameTable(const char* kind) : kind_(kind) {}
    // Unnamed elements are skipped, so there may be many of them. An empty but present name is
    // entered like any other, and two of those collide.
    void add(const std::optional<std::string>& name, const SourceInfo& info) {
        if (name) add(*name, info);
    }
    // Works for elements whose name is a string and for those where it is optional, by overload
    // choice in add.
    template <class List>
    void add_all(const List& elements) {
        for (const auto& element : elements) add(element.name, element.info);
    }
    void add(const std::string& name, const SourceInfo& info) {
        // try_emplace leaves an existing entry untouched, so on a collision entry->second still
        // holds the earlier position for the message.
        auto [entry, inserted] = first_use_.try_emplace(name, info);
        if (!inserted) fail(kDuplicateName, kind_, name, info_text(entry->second), info_text(info));
    }

private:
    const char* kind_;
    std::unordered_map<std::string, SourceInfo> first_use_;
};

// A free joint stores 3 values of translation and a quaternion of 4, a ball joint the quaternion
// alone, and a slide, hinge or untyped joint one value.
uint64_t joint_positions(const std::optional<JointType>& type) {
    if (type == JointType::Free) return 7;
    if (type == JointType::Ball) return 4;
    return 1;
}

// Rotation takes 3 values as a velocity, against 4 as a quaternion. Hence 6 and 3 here against 7
// and 4 above, and qvel can be shorter than qpos.
uint64_t joint_velocities(const std::optional<JointType>& type) {
    if (type == JointType::Free) return 6;
    if (type == JointType::Ball) return 3;
    return 1;
}

// Saturating arithmetic: a count no model can reach fails every comparison.
uint64_t add(uint64_t a, uint64_t b) { return b > std::numeric_limits<uint64_t>::max() - a ? UINT64_MAX : a + b; }
uint64_t multiply(uint64_t a, uint64_t b) {
    // The test for 0 guards the division. With 2^32 for both, the maximum divided by a is 2^32 -
    // 1, which is less than b, so the result saturates instead of wrapping to 0.
    return a != 0 && b > std::numeric_limits<uint64_t>::max() / a ? UINT64_MAX : a * b;
}

// Declared ahead because the node and body versions call each other. Positions picks between
// position and velocity counts, so both share one walk of the tree.
template <bool Positions>
uint64_t coordinates(const Body& body);

template <bool Positions>
uint64_t coordinates(const TreeNode& node) {
    return std::visit(
        [](const auto& element) -> uint64_t {
            using T = std::decay_t<decltype(element)>;
            if constexpr (std::is_same_v<T, Body>) {
                return coordinates<Positions>(element);
            } else {
                uint64_t sum = 0;
                for (const TreeNode& child : nodes_of(element)) sum = add(sum, coordinates<Positions>(child));
                // Multiplied after the children are summed, so nested replicates multiply in turn.
                // A count of 3 over a body with one ball joint gives 12 positions or 9 velocities.
                // An Attach holds no nodes and adds 0.
                if constexpr (std::is_same_v<T, Replicate>) sum = multiply(element.count, sum);
                return sum;
            }
        },
        node.value);
}

template <bool Positions>
uint64_t coordinates(const Body& body) {
    uint64_t sum = 0;
    for (const Joint& joint : body.joints) {
        sum = add(sum, Positions ? joint_positions(joint.type_) : joint_velocities(joint.type_));
    }
    // The free joint element is kept apart from the joints list and must be added separately. A
    // body with one and a child body with a hinge come to 8 positions and 7 velocities.
    if (body.free_joint) sum = add(sum, Positions ? 7 : 6);
    for (const TreeNode& child : body.child_nodes) sum = add(sum, coordinates<Positions>(child));
    return sum;
}

// Searches the whole subtree and stops at the first Attach found.
bool holds_attach(const TreeNode& node) {
    return std::visit(
        [](const auto& element) {
            if constexpr (std::is_same_v<std::decay_t<decltype(element)>, Attach>) return true;
            for (const TreeNode& child : nodes_of(element)) {
                if (holds_attach(child)) return true;
            }
            return false;
        },
        node.value);
}

size_t count_items(const std::string& text, const SourceInfo& info) {
    auto items = utils::parse_vec<float>(text);
    // Text that does not parse as numbers is an error in itself, with the key's position, and
    // never reaches the length comparison.
    if (!items) fail_with(error::ParseError::parse_array(info_text(info)));
    return items->size();
}

// A keyframe's list and the model's count it must match.
struct KeyLength {
    std::optional<std::string> keyframe::Key::*member;
    const char* list;
    const char* model_count;
    uint64_t expected;
};

void check_keyframe_len(const Mujoco& model) {
    // Without keyframes there is nothing to compare, so the tree walks below are saved.
    if (model.keyframe.empty()) return;
    uint64_t positions = 0, velocities = 0, actuators = 0;
    bool attached = false;
    for (const WorldBody& world : model.bodies) {
        positions = add(positions, coordinates<true>(world.body));
        velocities = add(velocities, coordinates<false>(world.body));
        // Once an Attach is known the short circuit skips the remaining searches. One Attach in
        // any world body lifts the length check for the keyframes of the whole model.
        for (const TreeNode& node : world.body.child_nodes) attached = attached || holds_attach(node);
    }
    // Each actuator counts as one ctrl value, whatever its kind.
    for (const Actuator& section : model.actuator) actuators += section.actuators.size();
    for (const Keyframe& section : model.keyframe) {
        for (const keyframe::Key& key : section.key) {
            const std::string name = key.name.value_or(std::string());
            // With 8 positions, a qpos of 7 numbers in a key named home gives: Keyframe home qpos
            // length 7 does not match model nqpos 8.
            const KeyLength lengths[] = {{&keyframe::Key::qpos, "qpos", "nqpos", positions},
                                         {&keyframe::Key::qvel, "qvel", "nqvel", velocities},
                                         {&keyframe::Key::ctrl, "ctrl", "actuators", actuators}};
            for (const auto& [member, list, model_count, expected] : lengths) {
                // A list left out of the key passes. One that is present has to match in full, as
                // there is no padding.
                if (!(key.*member)) continue;
                // Parsed before the test for attached models, so a malformed list fails there too.
                const size_t count = count_items(*(key.*member), key.info);
                // An attached model's joints and actuators are only known once it is
                // compiled; the importer checks the keyframes of such models.
                if (!attached && count != expected) fail(kKeyframeLength, name, list, count, model_count, expected);
            }
        }
    }
}

void check_body_names(const std::vector<WorldBody>& bodies) {
    // The tables sit outside the loop over world bodies, so names must be unique across all of
    // them.
    NameTable body_names("body"), joints("joint"), frames("frame"), geoms("geom"), sites("site"), splats("gsplat"),
        lights("light"), cameras("camera");
    for (const WorldBody& world : bodies) {
        std::vector<const TreeNode*> stack;
        // The walk starts below the world body, whose own name is not entered.
        for (const TreeNode& node : world.body.child_nodes) stack.push_back(&node);
        while (!stack.empty()) {
            // Taken from the end, so later siblings are visited first. When two siblings share a
            // name, the position the message gives first is that of the later one.
            const TreeNode* node = stack.back();
            stack.pop_back();
            std::visit(
                [&](const auto& element) {
                    using T = std::decay_t<decltype(element)>;
                    // Children are pushed for bodies and frames. Names below a Replicate take no
                    // part here, while the counting and splat checks do enter it.
                    if constexpr (std::is_same_v<T, Body>) {
                        body_names.add(element.name, element.info);
                        for (const Joint& joint : element.joints) joints.add(joint.name, joint.info);
                        // A free joint shares the table of the other joints, so the two kinds
                        // cannot use the same name.
                        if (element.free_joint) joints.add(element.free_joint->name, element.free_joint->info);
                        for (const TreeNode& child : element.child_nodes) stack.push_back(&child);
                    } else if constexpr (std::is_same_v<T, Frame>) {
                        frames.add(element.name, element.info);
                        for (const TreeNode& child : element.nodes) stack.push_back(&child);
                    } else if constexpr (std::is_same_v<T, Geom>) {
                        geoms.add(element.name, element.info);
                    } else if constexpr (std::is_same_v<T, Site>) {
                        sites.add(element.name, element.info);
                    } else if constexpr (std::is_same_v<T, GaussianSplat>) {
                        splats.add(element.name, element.info);
                    } else if constexpr (std::is_same_v<T, Light>) {
                        lights.add(element.name, element.info);
                    } else if constexpr (std::is_same_v<T, Camera>) {
                        cameras.add(element.name, element.info);
                    }
                },
                node->value);
        }
    }
}

// Every sensor of a section, list by list in declaration order.
void check_sensor_names(const std::vector<SensorSet>& sections) {
    // One table for all kinds of sensor: a frame sensor and a contact sensor may not share a name
    // either.
    NameTable names("sensor");
    for (const SensorSet& section : sections) {
        std::apply([&](const auto&... field) { (names.add_all(section.*(field.member)), ...); },
                   de_wrap::Schema<SensorSet>::fields);
    }
}

// Lets functions that return a Result be used inside an expression here; their error is thrown and
// surfaces through validate.
template <class T>
T value_or_fail(velor_utils::Result<T, error::ParseError> result) {
    if (!result) fail_with(std::move(result.error()));
    return std::move(*result);
}

void check_asset_names(const std::vector<Asset>& sections) {
    NameTable meshes("mesh"), textures("texture"), materials("material"), hfields("hfield"), splats("gsplat asset"),
        models("model"), lidars("lidar asset");
    for (const Asset& section : sections) {
        for (const Mesh& mesh : section.mesh) {
            // An unnamed mesh is entered under the name taken from its file, so it collides with a
            // mesh that was explicitly given that name. If no such name can be had, that error
            // ends the check.
            meshes.add(mesh.name ? *mesh.name : value_or_fail(mesh_file_stem(mesh)), mesh.info);
        }
        // A texture with neither name nor file (a skybox) is unnamed and takes
        // no part; so is such a height field.
        for (const Texture& texture : section.texture) {
            // The test comes first because texture_name may fail, and its failure would end the
            // validation.
            if (texture.name || texture.file) {
                textures.add(value_or_fail(texture_name(texture)), texture.info);
            }
        }
        for (const Material& material : section.material) {
            // Materials have no file to take a name from, so unlike meshes and textures an unnamed
            // one is an error.
            if (!material.name) fail(kMaterialUnnamed, info_text(material.info));
            materials.add(*material.name, material.info);
        }
        for (const HField& hfield : section.hfield) {
            if (hfield.name || hfield.file) {
                hfields.add(value_or_fail(hfield_name(hfield)), hfield.info);
            }
        }
        for (const GaussianCloud& cloud : section.gsplat) splats.add(cloud.name, cloud.info);
        for (const asset::Model& model : section.model) models.add(model.name, model.info);
        for (const LidarAsset& lidar : section.lidar) lidars.add(lidar.name, lidar.info);
    }
}

// Collects the assets of all sections before looking at a splat, so a splat may use an asset from
// any section.
void check_gaussian_splat_assets(const Mujoco& model) {
    std::unordered_map<std::string, bool> assets;
    for (const Asset& section : model.asset) {
        // A repeated name changes nothing in this table; check_asset_names runs earlier and has
        // already failed on it.
        for (const GaussianCloud& cloud : section.gsplat) assets.emplace(cloud.name, true);
    }
    std::vector<const TreeNode*> stack;
    for (const WorldBody& world : model.bodies) {
        // One stack serves all world bodies, since the splats are checked one by one and no
        // per-world state is kept.
        for (const TreeNode& node : world.body.child_nodes) stack.push_back(&node);
    }
    while (!stack.empty()) {
        const TreeNode* node = stack.back();
        stack.pop_back();
        std::visit(
            [&](const auto& element) {
                if constexpr (std::is_same_v<std::decay_t<decltype(element)>, GaussianSplat>) {
                    if (!assets.contains(element.asset)) {
                        fail(kUnknownSplatAsset, element.name.value_or(kUnnamed), element.asset,
                             info_text(element.info));
                    }
                }
                // Goes through nodes_of, so splats inside frames and replicates are reached as
                // well.
                for (const TreeNode& child : nodes_of(element)) stack.push_back(&child);
            },
            node->value);
    }
}

// The order decides which of several errors is reported: a keyframe of the wrong length comes
// before a duplicate body name. The splat lookup comes after the asset names, which it expects to
// be unique.
void check_names(const Mujoco& model) {
    check_keyframe_len(model);
    check_body_names(model.bodies);
    {
        NameTable names("actuator");
        for (const Actuator& section : model.actuator) {
            for (const ActuatorType& actuator : section.actuators) {
                std::visit([&](const auto& element) { names.add(element.name, element.info); }, actuator.value);
            }
        }
    }
    check_sensor_names(model.sensor);
    // Equality constraints of the three kinds share one table, so a weld and a connect cannot have
    // the same name. As the tables are declared before the loops, repeated sections are compared
    // with each other too.
    NameTable equalities("equality"), pairs("contact pair"), excludes("contact exclude"), tendons("tendon fixed");
    for (const EqualitySet& section : model.equality) {
        equalities.add_all(section.joint);
        equalities.add_all(section.connect);
        equalities.add_all(section.weld);
    }
    for (const Contact& section : model.contact) {
        pairs.add_all(section.pair);
        excludes.add_all(section.exclude);
    }
    for (const Tendon& section : model.tendon) tendons.add_all(section.fixed);
    check_asset_names(model.asset);
    check_gaussian_splat_assets(model);
    NameTable keys("keyframe key"), numerics("custom numeric"), texts("custom text"), instances("plugin instance");
    for (const Keyframe& section : model.keyframe) keys.add_all(section.key);
    for (const Custom& section : model.custom) {
        numerics.add_all(section.numeric);
        texts.add_all(section.text);
    }
    for (const Extension& section : model.extension) {
        // Instances go into one table for all plugins, so two plugins cannot each have an instance
        // of the same name.
        for (const PluginDeclear& plugin : section.plugin) instances.add_all(plugin.instance);
    }
}

}  // namespace

bool is_valid_solimp(float d0, float dmax, float width, float middle, float power) {
    for (float value : {d0, dmax, width, middle, power}) {
        // Needed apart from the range tests below, since an infinite width or power would satisfy
        // width > 0 or power >= 1.
        if (!std::isfinite(value)) return false;
    }
    // d0 and dmax may reach 0 and 1, middle may not. 0.9, 0.95, 0.001, 0.5, 2 passes; the same
    // with a middle of 1 fails. No order between d0 and dmax is asked for.
    return d0 >= 0 && d0 <= 1 && dmax >= 0 && dmax <= 1 && width > 0 && middle > 0 && middle < 1 && power >= 1;
}

// Gives callers outside this file a result instead of the exception: the default classes check
// their pairs through it, and they catch a different Failure type.
Validation validate_parameters(const Pair& pair) {
    try {
        check_parameters(pair);
    } catch (Failure& failure) {
        return velor_utils::error(std::move(failure.error));
    }
    return {};
}

// Both count the body's own joints as well as those below it, with replicates multiplied out.
// Attached models add nothing, and a count too large for 64 bits comes back as the maximum value.
uint64_t nqpos(const Body& body) { return coordinates<true>(body); }
uint64_t nqvel(const Body& body) { return coordinates<false>(body); }

// Stops at the first failure, so correcting one error may bring up the next. Rules for single
// elements run before check_names, which means that the name and reference checks see elements
// that have already passed their own.
Validation validate(const Mujoco& model) {
    try {
        for (const Asset& section : model.asset) rule::validate_asset(section);
        for (const WorldBody& world : model.bodies) validate_world_body(world);
        for (const Actuator& section : model.actuator) {
            for (const ActuatorType& actuator : section.actuators) validate_actuator(actuator);
        }
        for (const Visual& visual : model.visual) rule::validate_visual(visual);
        for (const EqualitySet& section : model.equality) rule::validate_equality(section);
        validate_pairs(model.contact);
        for (const SensorSet& section : model.sensor) rule::validate_sensors(section);
        check_names(model);
    } catch (Failure& failure) {
        return velor_utils::error(std::move(failure.error));
    }
    return {};
}

// Returns nothing when the model has no entry. Otherwise the first entry is copied and later ones
// are merged onto the copy in order with the Overwrite strategy, so the order of entries matters
// and the model itself stays unchanged.
std::optional<Compiler> compiler(const Mujoco& model) {
    std::optional<Compiler> combined;
    for (const Compiler& entry : model.compiler) {
        if (!combined) {
            combined = entry;
        } else {
            (void)merge(*combined, Compiler(entry), velor_utils::merge::MergeStrategy::Overwrite);
        }
    }
    return combined;
}

}  // namespace vazo_vivaru::model
