/*
 * Defines the records and key tables for sensors. Sensors that watch one object share a single
 * macro list, expanded once into records and once into tables, so the two cannot drift apart.
 * Frame, geom-pair, contact and lidar sensors have their own shapes and are written by hand. One
 * set record then holds a list for each sensor element, and which list an entry is in is what
 * tells its kind. Objects are referred to by name only, and nothing here checks that the names
 * exist.
 */
#pragma once
// <sensor> sections and the <lidar> asset that lidar sensors name.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vazo_vivaru/model/keyword.hpp"

namespace vazo_vivaru::model {

// Used for both the measured object and the reference of a frame sensor. In MuJoCo, "body" means
// the body's inertial frame and "xbody" its regular frame.
enum class ObjectType { Body, Xbody, Geom, Site, Camera };
enum class LidarExclude { None, ParentBody, ParentSubtree };
// The values a contact sensor can report for a contact; in MuJoCo, found and dist are one number
// each and the others three.
enum class ContactSensorData { Found, Force, Torque, Dist, Pos, Normal, Tangent };
// How contacts are chosen or combined when there are more matches than the sensor reports.
enum class ContactSensorReduce { None, MinDist, MaxForce, NetForce };
enum class LidarAssetPattern { Grid, Rings };

// The single-object sensors differ only in the member that names their
// object, read from the key of the same name: one list makes each record and
// its table.
#define VAZO_SINGLE_OBJECT_SENSORS(X) \
    X(SensorSite, site)               \
    X(SensorJoint, joint)             \
    X(SensorTendon, tendon)           \
    X(SensorActuator, actuator)       \
    X(SensorBody, body)

// The second argument becomes the member's name, so X(SensorSite, site) yields a record with a
// std::string called site. The name is a plain string because the table makes its key required.
// The users list is not optional either, so absent and empty look the same, and merge_to appends
// to it.
#define VAZO_SINGLE_OBJECT_SENSOR_RECORD(Record, object) \
    struct Record {                                      \
        std::string object;                              \
        std::optional<std::string> name;                 \
        std::optional<float> noise;                      \
        std::optional<float> cutoff;                     \
        std::vector<uint32_t> users;                     \
        SourceInfo info;                                 \
    };
// No semicolon follows because each expansion already ends with its own.
VAZO_SINGLE_OBJECT_SENSORS(VAZO_SINGLE_OBJECT_SENSOR_RECORD)
#undef VAZO_SINGLE_OBJECT_SENSOR_RECORD

struct SensorGeom {
    // Either side can be given as a geom or as a body. All four names are optional and the table
    // requires none of them, so a reader must handle a side with neither or with both.
    std::optional<std::string> geom1;
    std::optional<std::string> geom2;
    std::optional<std::string> body1;
    std::optional<std::string> body2;
    std::optional<std::string> name;
    std::optional<float> noise;
    std::optional<float> cutoff;
    std::vector<uint32_t> users;
    SourceInfo info;
};

struct SensorFrame {
    // The initial value matters only for a record built in code, because the table requires
    // @objtype.
    ObjectType object_type = ObjectType::Body;
    std::string object_name;
    // Unset together with ref_name when the sensor has no reference frame; MuJoCo then measures in
    // the global frame. The two are separate optionals, so one can be present without the other.
    std::optional<ObjectType> ref_type;
    std::optional<std::string> ref_name;
    std::optional<std::string> name;
    std::optional<float> noise;
    std::optional<float> cutoff;
    std::vector<uint32_t> users;
    SourceInfo info;
};

// The names narrow down which contacts count, each side by geom, body or subtree. Unlike the other
// MuJoCo sensors here, this record has no noise, cutoff or user values.
struct SensorContact {
    std::optional<std::string> name;
    std::optional<std::string> geom1;
    std::optional<std::string> geom2;
    std::optional<std::string> body1;
    std::optional<std::string> body2;
    std::optional<std::string> subtree1;
    std::optional<std::string> subtree2;
    std::optional<std::string> site;
    std::optional<uint64_t> num;
    // An optional list, which merge_to treats differently from users: unless its field is marked
    // as completed, a target that has a list keeps it unchanged, and one without takes the
    // source's whole list.
    std::optional<std::vector<ContactSensorData>> data;
    std::optional<ContactSensorReduce> reduce;
    SourceInfo info;
};

struct SensorLidar {
    std::optional<std::string> name;
    // The name of a LidarAsset, which holds the beam pattern, so several sensors can share one
    // pattern while each has its own site and rate.
    std::string asset;
    std::string site;
    std::optional<LidarExclude> exclude;
    std::optional<float> hz;
    SourceInfo info;
};

// Entries of one type are told apart only by their list: a SensorSite in touch and one in gyro
// have the same members. Code that flattens the lists must carry the kind along. The order between
// different kinds is not kept either, so a gyro written before a touch sensor cannot be recognised
// as such from the lists.
struct SensorSet {
    std::vector<SensorSite> touch, accelerometer, velocimeter, gyro, force, torque;
    std::vector<SensorJoint> jointpos, jointvel, jointactuatorfrc, ballquat, ballangvel, jointlimitpos, jointlimitvel,
        jointlimitfrc;
    std::vector<SensorTendon> tendonpos, tendonvel, tendonlimitpos, tendonlimitvel, tendonlimitfrc;
    std::vector<SensorActuator> actuatorpos, actuatorvel, actuatorfrc;
    std::vector<SensorFrame> framepos, framequat, framexaxis, frameyaxis, framezaxis, framelinvel, frameangvel,
        framelinacc, frameangacc;
    std::vector<SensorBody> subtreecom, subtreelinvel, subtreeangmom;
    std::vector<SensorGeom> distance, normal, fromto;
    std::vector<SensorContact> contact;
    std::vector<SensorLidar> lidar;
};

// <lidar> in <asset>: a beam pattern.
struct LidarAsset {
    // Required, since a lidar sensor finds its pattern by this name.
    std::string name;
    std::optional<float> cutoff;
    // Picks between the two layouts, but the members for both sit side by side, and the record
    // does not reject values that the chosen pattern has no use for.
    std::optional<LidarAssetPattern> pattern;
    std::optional<uint64_t> hscan;
    std::optional<uint64_t> vscan;
    std::optional<std::array<float, 2>> hrange;
    std::optional<std::array<float, 2>> vrange;
    // A vector because the number of angles is open, whereas the ranges around it are fixed pairs.
    std::optional<std::vector<float>> elevations;
    std::optional<float> reportrate;
    std::optional<std::array<float, 2>> hzrange;
    SourceInfo info;
};

}  // namespace vazo_vivaru::model

namespace vazo_vivaru::de_wrap {

VAZO_KEYWORDS(ObjectType, VAZO_KEYWORD("body", E, Body), VAZO_KEYWORD("xbody", E, Xbody), VAZO_KEYWORD("geom", E, Geom),
              VAZO_KEYWORD("site", E, Site), VAZO_KEYWORD("camera", E, Camera));

VAZO_KEYWORDS(LidarExclude, VAZO_KEYWORD("none", E, None), VAZO_KEYWORD("parentbody", E, ParentBody),
              VAZO_KEYWORD("parentsubtree", E, ParentSubtree));

VAZO_KEYWORDS(ContactSensorData, VAZO_KEYWORD("found", E, Found), VAZO_KEYWORD("force", E, Force),
              VAZO_KEYWORD("torque", E, Torque), VAZO_KEYWORD("dist", E, Dist), VAZO_KEYWORD("pos", E, Pos),
              VAZO_KEYWORD("normal", E, Normal), VAZO_KEYWORD("tangent", E, Tangent));

VAZO_KEYWORDS(ContactSensorReduce, VAZO_KEYWORD("none", E, None), VAZO_KEYWORD("mindist", E, MinDist),
              VAZO_KEYWORD("maxforce", E, MaxForce), VAZO_KEYWORD("netforce", E, NetForce));

// Shown in messages as "LidarPattern", not under the enum's own name.
VAZO_NAMED_KEYWORDS(LidarAssetPattern, "LidarPattern", VAZO_KEYWORD("grid", E, Grid), VAZO_KEYWORD("rings", E, Rings));

// Builds the key from the member's name: for site, "@" #object joins into "@site" and is bound to
// &R::site. Renaming an object in the list therefore also changes the key that is accepted. The
// users member is read from "@user", in the singular.
#define VAZO_SINGLE_OBJECT_SENSOR_SCHEMA(Record, object)                                             \
    VAZO_SCHEMA(Record, std::make_tuple(required("@" #object, &R::object), field("@name", &R::name), \
                                        field("@noise", &R::noise), field("@cutoff", &R::cutoff),    \
                                        field("@user", &R::users), info(&R::info)));
VAZO_SINGLE_OBJECT_SENSORS(VAZO_SINGLE_OBJECT_SENSOR_SCHEMA)
#undef VAZO_SINGLE_OBJECT_SENSOR_SCHEMA

VAZO_SCHEMA(SensorGeom,
            std::make_tuple(field("@geom1", &R::geom1), field("@geom2", &R::geom2), field("@body1", &R::body1),
                            field("@body2", &R::body2), field("@name", &R::name), field("@noise", &R::noise),
                            field("@cutoff", &R::cutoff), field("@user", &R::users), info(&R::info)));

// The object's type and name are both required, while the reference may be left out entirely.
VAZO_SCHEMA(SensorFrame, std::make_tuple(required("@objtype", &R::object_type), required("@objname", &R::object_name),
                                         field("@reftype", &R::ref_type), field("@refname", &R::ref_name),
                                         field("@name", &R::name), field("@noise", &R::noise),
                                         field("@cutoff", &R::cutoff), field("@user", &R::users), info(&R::info)));

// No key is required, so an element without attributes still matches this table, with every
// optional left unset.
VAZO_SCHEMA(SensorContact,
            std::make_tuple(field("@name", &R::name), field("@geom1", &R::geom1), field("@geom2", &R::geom2),
                            field("@body1", &R::body1), field("@body2", &R::body2), field("@subtree1", &R::subtree1),
                            field("@subtree2", &R::subtree2), field("@site", &R::site), field("@num", &R::num),
                            field("@data", &R::data), field("@reduce", &R::reduce), info(&R::info)));

// The sensor's own name is optional, but the asset and site it refers to are not.
VAZO_SCHEMA(SensorLidar,
            std::make_tuple(field("@name", &R::name), required("@asset", &R::asset), required("@site", &R::site),
                            field("@exclude", &R::exclude), field("@hz", &R::hz), info(&R::info)));

// Each key must be paired with the list of the same name. The compiler cannot catch a mix-up
// between lists of one type: binding "gyro" to &R::force would compile and file gyros as force
// sensors. A new sensor kind needs both a list in the record and an entry here.
VAZO_SCHEMA(SensorSet,
            std::make_tuple(field("touch", &R::touch), field("accelerometer", &R::accelerometer),
                            field("velocimeter", &R::velocimeter), field("gyro", &R::gyro), field("force", &R::force),
                            field("torque", &R::torque), field("jointpos", &R::jointpos),
                            field("jointvel", &R::jointvel), field("jointactuatorfrc", &R::jointactuatorfrc),
                            field("ballquat", &R::ballquat), field("ballangvel", &R::ballangvel),
                            field("jointlimitpos", &R::jointlimitpos), field("jointlimitvel", &R::jointlimitvel),
                            field("jointlimitfrc", &R::jointlimitfrc), field("tendonpos", &R::tendonpos),
                            field("tendonvel", &R::tendonvel), field("tendonlimitpos", &R::tendonlimitpos),
                            field("tendonlimitvel", &R::tendonlimitvel), field("tendonlimitfrc", &R::tendonlimitfrc),
                            field("actuatorpos", &R::actuatorpos), field("actuatorvel", &R::actuatorvel),
                            field("actuatorfrc", &R::actuatorfrc), field("framepos", &R::framepos),
                            field("framequat", &R::framequat), field("framexaxis", &R::framexaxis),
                            field("frameyaxis", &R::frameyaxis), field("framezaxis", &R::framezaxis),
                            field("framelinvel", &R::framelinvel), field("frameangvel", &R::frameangvel),
                            field("framelinacc", &R::framelinacc), field("frameangacc", &R::frameangacc),
                            field("subtreecom", &R::subtreecom), field("subtreelinvel", &R::subtreelinvel),
                            field("subtreeangmom", &R::subtreeangmom), field("distance", &R::distance),
                            field("normal", &R::normal), field("fromto", &R::fromto), field("contact", &R::contact),
                            field("lidar", &R::lidar)));

// Only the name is required; scan counts, ranges and rates stay unset when absent, so their
// defaults have to come from the code that uses the asset.
VAZO_SCHEMA(LidarAsset,
            std::make_tuple(required("@name", &R::name), field("@cutoff", &R::cutoff), field("@pattern", &R::pattern),
                            field("@hscan", &R::hscan), field("@vscan", &R::vscan), field("@hrange", &R::hrange),
                            field("@vrange", &R::vrange), field("@elevations", &R::elevations),
                            field("@reportrate", &R::reportrate), field("@hzrange", &R::hzrange), info(&R::info)));

}  // namespace vazo_vivaru::de_wrap
