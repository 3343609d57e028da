/*
 * Holds sensor settings as plain data and pairs each described type with a describe function that
 * gives its document keys, presence rules and variant names. SensorSet gathers the sensors in one
 * list per kind, and sensors refer to other scene elements by string name rather than by pointer.
 * Tagged Newtype wrappers keep alternatives apart even when they carry the same payload type. The
 * order of alternatives, enumerators and table entries is shared between the types and their
 * describe functions, so they have to change together.
 */
#pragma once
// Sensor descriptions: six kinds, each naming the links, joints, geometries
// or sites it measures. Names are resolved when a model is built.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/tools/name.hpp"
#include "velor_utils/merge.hpp"

namespace korvane_scene_descriptor::sensor {

namespace object_type {
using LinkInertia = schema::Newtype<std::string, struct LinkInertiaTag>;  // a link at its inertia frame
using Link = schema::Newtype<std::string, struct LinkTag>;
using Geom = schema::Newtype<std::string, struct GeomTag>;
using Site = schema::Newtype<std::string, struct SiteTag>;
}  // namespace object_type

// All four alternatives wrap a string and differ only by tag, so the held alternative decides what
// kind of element is named. A default-constructed value holds LinkInertia with an empty name.
KORVANE_VARIANT_ENUM(ObjectType, object_type::LinkInertia, object_type::Link, object_type::Geom, object_type::Site);

namespace frame_sensor_ref {
// Has no members, so two values compare equal and the choice of alternative is the whole
// information.
struct Local {
    bool operator==(const Local&) const = default;
};
struct World {
    bool operator==(const World&) const = default;
};
using Object = schema::Newtype<ObjectType, struct ObjectTag>;
}  // namespace frame_sensor_ref

// Object nests a complete ObjectType, so its debug text has two levels, such as
// Object(Link("arm")). The default is Local, the first alternative.
KORVANE_VARIANT_ENUM(FrameSensorRef, frame_sensor_ref::Local, frame_sensor_ref::World, frame_sensor_ref::Object);

namespace contact_match {
using GeomPair = schema::Newtype<std::array<std::string, 2>, struct GeomPairTag>;
using LinkPair = schema::Newtype<std::array<std::string, 2>, struct LinkPairTag>;
using SubtreePair = schema::Newtype<std::array<std::string, 2>, struct SubtreePairTag>;  // by root links
}  // namespace contact_match

// Each alternative holds exactly two names, which lets match_names return the same array type for
// all of them.
KORVANE_VARIANT_ENUM(ContactMatch, contact_match::GeomPair, contact_match::LinkPair, contact_match::SubtreePair);

// Values run from 0 for FramePos to 7 for ZAxis and index the name table in describe. A new
// enumerator needs its name at the same position there.
enum class FrameSensorType : std::uint8_t {
    FramePos,
    FrameQuat,
    FrameLinVel,
    FrameAngVel,
    FrameLinAcc,
    XAxis,
    YAxis,
    ZAxis
};
enum class JointSensorType : std::uint8_t { JointPos, JointVel };
enum class SubtreeSensorType : std::uint8_t { Com, LinVel, AngMom };
enum class ContactSensorReduce : std::uint8_t { None_, MinDist, MaxForce, NetForce };
// Which geometries a lidar ignores: none, its site's link, or that link's subtree.
enum class LidarExclude : std::uint8_t { None_, ParentBody, ParentSubtree };

namespace lidar_pattern {
// hscan columns over hrange by vscan rows over vrange; angles in degrees.
struct Grid {
    // The initial 1 serves a Grid built in code. The field is described as optional, so a document
    // without the key leaves it absent instead of keeping 1.
    std::optional<std::uint64_t> hscan = 1;
    std::uint64_t vscan = 1;
    std::array<float, 2> hrange{};
    std::array<float, 2> vrange{};
    bool operator==(const Grid&) const = default;
};
// One ring per elevation, hscan beams over hrange each.
struct Rings {
    std::vector<float> elevations;
    // Starts absent, unlike the member of the same name in Grid.
    std::optional<std::uint64_t> hscan;
    std::array<float, 2> hrange{};
    bool operator==(const Rings&) const = default;
};
// (azimuth, elevation) per beam.
struct Explicit {
    std::vector<std::array<float, 2>> beams;
    bool operator==(const Explicit&) const = default;
};
}  // namespace lidar_pattern

// A default pattern is a Grid of one column and one row, with both ranges from 0 to 0.
KORVANE_VARIANT_ENUM(LidarPattern, lidar_pattern::Grid, lidar_pattern::Rings, lidar_pattern::Explicit);

// Every flag starts false in code, but all seven are required in documents, so an unwanted
// quantity must be written as false.
struct ContactSensorReport {
    bool found = false;
    bool force = false;
    bool torque = false;
    bool dist = false;
    bool pos = false;
    bool normal = false;
    bool tangent = false;
    bool operator==(const ContactSensorReport&) const = default;
};

struct TouchSensor {
    std::optional<std::string> name;
    std::string site;
    bool operator==(const TouchSensor&) const = default;
};

struct JointSensor {
    std::optional<std::string> name;
    std::string joint;
    // This initial value does not make the key optional: describe requires type_ in a document.
    JointSensorType type_ = JointSensorType::JointPos;
    bool operator==(const JointSensor&) const = default;
};

struct FrameSensor {
    std::optional<std::string> name;
    // Left untouched, this names an empty LinkInertia and ref_frame is Local, so code must set the
    // object it means to measure.
    ObjectType object_type;
    FrameSensorRef ref_frame;
    FrameSensorType sensor_type = FrameSensorType::FramePos;
    bool operator==(const FrameSensor&) const = default;
};

struct SubtreeSensor {
    std::optional<std::string> name;
    std::string link;
    SubtreeSensorType type_ = SubtreeSensorType::Com;
    bool operator==(const SubtreeSensor&) const = default;
};

struct ContactSensor {
    std::optional<std::string> name;
    ContactMatch match_;
    std::uint64_t max_num = 1;
    ContactSensorReport report;
    ContactSensorReduce reduce = ContactSensorReduce::None_;
    bool operator==(const ContactSensor&) const = default;
};

struct LidarSensor {
    std::optional<std::string> name;
    std::string site;
    float cutoff = 0.0f;
    LidarPattern pattern;
    // This initial value also applies to documents that leave exclude out, because the field is
    // described as defaulted.
    LidarExclude exclude = LidarExclude::ParentBody;
    std::optional<float> reportrate;  // columns per second
    std::optional<float> hz;          // rotation rate; absent: a static snapshot
    bool operator==(const LidarSensor&) const = default;
};

// Equality compares the lists element by element, so the same sensors in another order make an
// unequal set.
struct SensorSet {
    std::vector<SubtreeSensor> subtree;
    std::vector<FrameSensor> frame;
    std::vector<JointSensor> joint;
    std::vector<TouchSensor> touch;
    std::vector<ContactSensor> contact;
    std::vector<LidarSensor> lidar;
    bool operator==(const SensorSet&) const = default;

    // Appends each list under every strategy.
    velor_utils::merge::MergeResult merge(SensorSet&& other, velor_utils::merge::MergeStrategy strategy);
};

// Entries follow the alternatives of ObjectType one for one. Swapping two entries here would still
// compile but would label values with the wrong kind.
constexpr auto describe(std::type_identity<ObjectType>) {
    using namespace schema;
    return variant_enum("ObjectType", newtype("LinkInertia"), newtype("Link"), newtype("Geom"), newtype("Site"));
}
constexpr auto describe(std::type_identity<FrameSensorRef>) {
    using namespace schema;
    return variant_enum("FrameSensorRef", unit("Local"), unit("World"), newtype("Object"));
}
// The tuple kind makes the two names the variant's own values; as newtype they would print as one
// bracketed list.
constexpr auto describe(std::type_identity<ContactMatch>) {
    using namespace schema;
    return variant_enum("ContactMatch", tuple("GeomPair"), tuple("LinkPair"), tuple("SubtreePair"));
}
constexpr auto describe(std::type_identity<FrameSensorType>) {
    return schema::unit_enum("FrameSensorType", "FramePos", "FrameQuat", "FrameLinVel", "FrameAngVel", "FrameLinAcc",
                             "XAxis", "YAxis", "ZAxis");
}
constexpr auto describe(std::type_identity<JointSensorType>) {
    return schema::unit_enum("JointSensorType", "JointPos", "JointVel");
}
constexpr auto describe(std::type_identity<SubtreeSensorType>) {
    return schema::unit_enum("SubtreeSensorType", "Com", "LinVel", "AngMom");
}
// Only one spelling is given, so documents and debug texts both use "None_", unlike LidarExclude.
constexpr auto describe(std::type_identity<ContactSensorReduce>) {
    return schema::unit_enum("ContactSensorReduce", "None_", "MinDist", "MaxForce", "NetForce");
}
// Documents spell the exclusions in lower case; debug texts do not.
constexpr auto describe(std::type_identity<LidarExclude>) {
    using N = std::array<std::string_view, 3>;
    // The explicit 3 selects the overload with separate document and debug tables, in that order.
    // ParentBody has value 1, so it is "parentbody" in a document and "ParentBody" in debug text.
    return schema::unit_enum<3>("LidarExclude", N{"none", "parentbody", "parentsubtree"},
                                N{"None_", "ParentBody", "ParentSubtree"});
}
namespace lidar_pattern {
// Stands inside lidar_pattern because argument-dependent lookup searches the namespace of Grid,
// not the enclosing one.
constexpr auto describe(std::type_identity<Grid>) {
    using namespace schema;
    return record("LidarPattern::Grid", RecordForm::StructVariant, optional("hscan", &Grid::hscan),
                  required("vscan", &Grid::vscan), required("hrange", &Grid::hrange),
                  required("vrange", &Grid::vrange));
}
constexpr auto describe(std::type_identity<Rings>) {
    using namespace schema;
    return record("LidarPattern::Rings", RecordForm::StructVariant, required("elevations", &Rings::elevations),
                  optional("hscan", &Rings::hscan), required("hrange", &Rings::hrange));
}
constexpr auto describe(std::type_identity<Explicit>) {
    using namespace schema;
    // The form is StructVariant despite the single field, so it prints as "Explicit { beams: [...]
    // }" with the field name.
    return record("LidarPattern::Explicit", RecordForm::StructVariant, required("beams", &Explicit::beams));
}
}  // namespace lidar_pattern
// Only names and kinds are listed here; the fields come from each payload's own record, whose name
// after the last "::" must match the entry.
constexpr auto describe(std::type_identity<LidarPattern>) {
    using namespace schema;
    return variant_enum("LidarPattern", structure("Grid"), structure("Rings"), structure("Explicit"));
}
constexpr auto describe(std::type_identity<ContactSensorReport>) {
    using namespace schema;
    using R = ContactSensorReport;
    return record("ContactSensorReport", required("found", &R::found), required("force", &R::force),
                  required("torque", &R::torque), required("dist", &R::dist), required("pos", &R::pos),
                  required("normal", &R::normal), required("tangent", &R::tangent));
}
constexpr auto describe(std::type_identity<TouchSensor>) {
    using namespace schema;
    // An absent name can be left out of a keyed document, but in the array form its place must be
    // held by null.
    return record("TouchSensor", optional("name", &TouchSensor::name), required("site", &TouchSensor::site));
}
constexpr auto describe(std::type_identity<JointSensor>) {
    using namespace schema;
    // The trailing underscore is part of the document key, as it is for match_ in ContactSensor.
    return record("JointSensor", optional("name", &JointSensor::name), required("joint", &JointSensor::joint),
                  required("type_", &JointSensor::type_));
}
constexpr auto describe(std::type_identity<FrameSensor>) {
    using namespace schema;
    return record("FrameSensor", optional("name", &FrameSensor::name),
                  required("object_type", &FrameSensor::object_type), required("ref_frame", &FrameSensor::ref_frame),
                  required("sensor_type", &FrameSensor::sensor_type));
}
constexpr auto describe(std::type_identity<SubtreeSensor>) {
    using namespace schema;
    return record("SubtreeSensor", optional("name", &SubtreeSensor::name), required("link", &SubtreeSensor::link),
                  required("type_", &SubtreeSensor::type_));
}
constexpr auto describe(std::type_identity<ContactSensor>) {
    using namespace schema;
    return record("ContactSensor", optional("name", &ContactSensor::name), required("match_", &ContactSensor::match_),
                  required("max_num", &ContactSensor::max_num), required("report", &ContactSensor::report),
                  required("reduce", &ContactSensor::reduce));
}
constexpr auto describe(std::type_identity<LidarSensor>) {
    using namespace schema;
    // The last four fields are defaulted, so an array document may stop after name, site and
    // cutoff. They have to stay at the end, since only missing trailing elements keep their
    // defaults. This also separates reportrate and hz from name, whose array element is needed
    // even when absent.
    return record("LidarSensor", optional("name", &LidarSensor::name), required("site", &LidarSensor::site),
                  required("cutoff", &LidarSensor::cutoff), defaulted("pattern", &LidarSensor::pattern),
                  defaulted("exclude", &LidarSensor::exclude), defaulted("reportrate", &LidarSensor::reportrate),
                  defaulted("hz", &LidarSensor::hz));
}
constexpr auto describe(std::type_identity<SensorSet>) {
    using namespace schema;
    // All six lists are required, so a document writes an empty list for a kind it does not use.
    return record("SensorSet", required("subtree", &SensorSet::subtree), required("frame", &SensorSet::frame),
                  required("joint", &SensorSet::joint), required("touch", &SensorSet::touch),
                  required("contact", &SensorSet::contact), required("lidar", &SensorSet::lidar));
}

// The sensor's own name, then every name it refers to.
// `kept_link`, when given, is a link name the references keep as they are.
void modify_name_with_kind(SubtreeSensor& sensor, NameKind kind, std::string_view affix, bool skip_assets,
                           std::string_view kept_link = {});
// Up to three names are involved: the sensor's own, the one in object_type, and another in
// ref_frame when that holds Object.
void modify_name_with_kind(FrameSensor& sensor, NameKind kind, std::string_view affix, bool skip_assets,
                           std::string_view kept_link = {});
void modify_name_with_kind(JointSensor& sensor, NameKind kind, std::string_view affix, bool skip_assets,
                           std::string_view kept_link = {});
void modify_name_with_kind(TouchSensor& sensor, NameKind kind, std::string_view affix, bool skip_assets,
                           std::string_view kept_link = {});
// Besides its own optional name, this sensor refers to the two names held by match_.
void modify_name_with_kind(ContactSensor& sensor, NameKind kind, std::string_view affix, bool skip_assets,
                           std::string_view kept_link = {});
void modify_name_with_kind(LidarSensor& sensor, NameKind kind, std::string_view affix, bool skip_assets,
                           std::string_view kept_link = {});
void modify_name_with_kind(SensorSet& set, NameKind kind, std::string_view affix, bool skip_assets,
                           std::string_view kept_link = {});

// The name an ObjectType or a ContactMatch side carries.
std::string& object_name(ObjectType& object);
// The reference points into the object and stays valid only while the same alternative is held.
const std::string& object_name(const ObjectType& object);
// The mutable reference allows both names to be changed in place without knowing which kind of
// pair is held.
std::array<std::string, 2>& match_names(ContactMatch& match);
const std::array<std::string, 2>& match_names(const ContactMatch& match);

}  // namespace korvane_scene_descriptor::sensor
