// <sensor> sections into the six sensor lists: site, joint, subtree and frame
// sensors, contact sensors with their match and report, lidars against their
// <lidar> asset. Kinds with no scene counterpart are dropped, one warning per kind.

#include <fmt/format.h>

#include <cmath>

#include "mjcf2kvr/compile.hpp"
#include "vazo_vivaru/source_info.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/format.hpp"

namespace mjcf2kvr::compile {

namespace {

namespace kvr = korvane_scene_descriptor;
namespace model = vazo_vivaru::model;
namespace sensor = kvr::sensor;

inline constexpr const char kLogTarget[] = "mjcf2kvr::compile::sensors";
inline constexpr const char kCameraObject[] = "Camera objtype is not supported yet, will be ignored";
inline constexpr const char kContactSite[] = "The site for Contact sensor {} has not supproted yet, will be ignored";
inline constexpr const char kContactNoMatch[] = "Contact sensor {} has no valid match specification, will be ignored";
// Fills the placeholder of the two contact warnings when the sensor has no name.
inline constexpr const char kUnnamed[] = "<unnamed>";

template <class T>
void append(std::vector<T>& into, const std::vector<T>& more) {
    into.insert(into.end(), more.begin(), more.end());
}

// Joins the lists of all sections kind by kind, keeping section order within a kind, so the later
// steps see one set. The member pointers in one braced list must have the same type, which is why
// there is a loop per element type. A kind left out here would vanish without a warning.
model::SensorSet merged(const std::vector<model::SensorSet>& sections) {
    model::SensorSet out;
    for (const model::SensorSet& s : sections) {
        for (auto list : {&model::SensorSet::touch, &model::SensorSet::accelerometer, &model::SensorSet::velocimeter,
                          &model::SensorSet::gyro, &model::SensorSet::force, &model::SensorSet::torque})
            append(out.*list, s.*list);
        for (auto list : {&model::SensorSet::jointpos, &model::SensorSet::jointvel, &model::SensorSet::jointactuatorfrc,
                          &model::SensorSet::ballquat, &model::SensorSet::ballangvel, &model::SensorSet::jointlimitpos,
                          &model::SensorSet::jointlimitvel, &model::SensorSet::jointlimitfrc})
            append(out.*list, s.*list);
        for (auto list : {&model::SensorSet::tendonpos, &model::SensorSet::tendonvel, &model::SensorSet::tendonlimitpos,
                          &model::SensorSet::tendonlimitvel, &model::SensorSet::tendonlimitfrc})
            append(out.*list, s.*list);
        for (auto list :
             {&model::SensorSet::actuatorpos, &model::SensorSet::actuatorvel, &model::SensorSet::actuatorfrc})
            append(out.*list, s.*list);
        for (auto list :
             {&model::SensorSet::framepos, &model::SensorSet::framequat, &model::SensorSet::framexaxis,
              &model::SensorSet::frameyaxis, &model::SensorSet::framezaxis, &model::SensorSet::framelinvel,
              &model::SensorSet::frameangvel, &model::SensorSet::framelinacc, &model::SensorSet::frameangacc})
            append(out.*list, s.*list);
        for (auto list :
             {&model::SensorSet::subtreecom, &model::SensorSet::subtreelinvel, &model::SensorSet::subtreeangmom})
            append(out.*list, s.*list);
        for (auto list : {&model::SensorSet::distance, &model::SensorSet::normal, &model::SensorSet::fromto})
            append(out.*list, s.*list);
        // Contacts and lidars each have an element type of their own, so they need no loop.
        append(out.contact, s.contact);
        append(out.lidar, s.lidar);
    }
    return out;
}

// The kinds with no scene sensor, in the order their warnings are logged.
void warn_unsupported(const model::SensorSet& s) {
    // Tests the merged lists, so a kind gets one warning however many sensors or sections use it.
    // These kinds and the ones compile_sensors converts together cover each list that merged
    // gathers; a kind that gains a conversion must leave this table.
    const std::pair<bool, const char*> kinds[] = {
        {!s.force.empty(), "forces"},
        {!s.torque.empty(), "torques"},
        {!s.distance.empty(), "distance"},
        {!s.normal.empty(), "normal"},
        {!s.fromto.empty(), "fromto"},
        {!s.jointactuatorfrc.empty(), "jointactuatorfrc"},
        {!s.jointlimitpos.empty(), "jointlimitpos"},
        {!s.jointlimitvel.empty(), "jointlimitvel"},
        {!s.jointlimitfrc.empty(), "jointlimitfrc"},
        {!s.ballangvel.empty(), "ballangvel"},
        {!s.ballquat.empty(), "ballquat"},
        {!s.tendonlimitfrc.empty(), "tendonlimitfrc"},
        {!s.tendonlimitpos.empty(), "tendonlimitpos"},
        {!s.tendonlimitvel.empty(), "tendonlimitvel"},
        {!s.tendonpos.empty(), "tendonpos"},
        {!s.tendonvel.empty(), "tendonvel"},
        {!s.actuatorfrc.empty(), "actuatorfrc"},
        {!s.actuatorpos.empty(), "actuatorpos"},
        {!s.actuatorvel.empty(), "actuatorvel"},
        {!s.frameangacc.empty(), "frameangacc"},
    };
    for (const auto& [present, kind] : kinds)
        if (present) velor_log::warn(kLogTarget, kUnsupportedSensor, kind);
}

// A camera has no scene object: nothing.
std::optional<sensor::ObjectType> object_of(model::ObjectType type, const std::string& name) {
    // In MJCF, body means the inertial frame of a body and xbody its regular frame, hence
    // LinkInertia for the first and Link for the second. Swapping them would shift the measured
    // frame wherever the centre of mass is off the link's origin.
    switch (type) {
        case model::ObjectType::Body:
            return sensor::object_type::LinkInertia{name};
        case model::ObjectType::Xbody:
            return sensor::object_type::Link{name};
        case model::ObjectType::Geom:
            return sensor::object_type::Geom{name};
        case model::ObjectType::Site:
            return sensor::object_type::Site{name};
        case model::ObjectType::Camera:
            break;
    }
    return std::nullopt;
}

// Appends one frame sensor per entry to out, which several calls share, so the order of calls in
// compile_sensors sets the order of the frame list. Names are copied without checking that the
// object exists.
void compile_frame(const std::vector<model::SensorFrame>& list, sensor::FrameSensorType type,
                   std::vector<sensor::FrameSensor>& out) {
    for (const model::SensorFrame& s : list) {
        auto object = object_of(s.object_type, s.object_name);
        // Only this sensor is dropped; the rest of the list goes on. Unlike the unsupported kinds,
        // this warning comes once per sensor.
        if (!object) {
            velor_log::warn(kLogTarget, kCameraObject);
            continue;
        }
        sensor::FrameSensorRef ref = sensor::frame_sensor_ref::World{};
        // A reference counts only when both its type and its name are given; with either one
        // missing the sensor is measured against the world.
        if (s.ref_type && s.ref_name) {
            auto reference = object_of(*s.ref_type, *s.ref_name);
            // A camera as reference drops the whole sensor, since falling back to the world would
            // report values in a different frame.
            if (!reference) {
                velor_log::warn(kLogTarget, kCameraObject);
                continue;
            }
            ref = sensor::frame_sensor_ref::Object{std::move(*reference)};
        }
        out.push_back({s.name, std::move(*object), std::move(ref), type});
    }
}

// Turns site sensors into frame sensors whose reference is Local, the site's own axes, where
// compile_frame starts from World. An accelerometer and a framelinacc on one site thus share a
// type but differ in reference.
void compile_site(const std::vector<model::SensorSite>& list, sensor::FrameSensorType type,
                  std::vector<sensor::FrameSensor>& out) {
    for (const model::SensorSite& s : list)
        out.push_back({s.name, sensor::object_type::Site{s.site}, sensor::frame_sensor_ref::Local{}, type});
}

// Builds one contact sensor, or warns and returns nothing when no pair to match is complete. The
// caller then skips that sensor and the load goes on.
std::optional<sensor::ContactSensor> compile_contact_sensor(const model::SensorContact& s) {
    sensor::ContactSensor out;
    out.name = s.name;
    using Pair = std::array<std::string, 2>;
    // The first complete pair wins, in the order geoms, bodies, subtrees. With geom1, body1 and
    // body2 set, the geom pair is incomplete and the bodies are matched; with just geom1 and body1
    // there is no match at all.
    if (s.geom1 && s.geom2) {
        out.match_ = sensor::contact_match::GeomPair{Pair{*s.geom1, *s.geom2}};
    } else if (s.body1 && s.body2) {
        out.match_ = sensor::contact_match::LinkPair{Pair{*s.body1, *s.body2}};
    } else if (s.subtree1 && s.subtree2) {
        out.match_ = sensor::contact_match::SubtreePair{Pair{*s.subtree1, *s.subtree2}};
    } else {
        // Nothing can be matched from here on; the site only decides which of the two warnings is
        // logged.
        if (s.site) {
            velor_log::warn(kLogTarget, kContactSite, s.name.value_or(kUnnamed));
        } else {
            velor_log::warn(kLogTarget, kContactNoMatch, s.name.value_or(kUnnamed));
        }
        return std::nullopt;
    }
    // A missing list and an empty one mean the same: report only whether a contact was found.
    if (!s.data || s.data->empty()) {
        out.report.found = true;
    } else {
        // One flag per keyword, in the keywords' order.
        constexpr bool sensor::ContactSensorReport::*kFlags[] = {
            &sensor::ContactSensorReport::found,  &sensor::ContactSensorReport::force,
            &sensor::ContactSensorReport::torque, &sensor::ContactSensorReport::dist,
            &sensor::ContactSensorReport::pos,    &sensor::ContactSensorReport::normal,
            &sensor::ContactSensorReport::tangent};
        // The keyword's enum value is the index into kFlags, so both orders must stay aligned, and
        // a new keyword needs an entry there. The keywords force and pos set report.force and
        // report.pos. A repeated keyword sets its flag again with no effect, and the order of the
        // keywords is not kept.
        for (const model::ContactSensorData d : *s.data) out.report.*kFlags[static_cast<std::size_t>(d)] = true;
    }
    // Without a number the sensor reports a single contact, and without a reduction it uses None.
    out.max_num = s.num.value_or(1);
    switch (s.reduce.value_or(model::ContactSensorReduce::None)) {
        case model::ContactSensorReduce::None:
            out.reduce = sensor::ContactSensorReduce::None_;
            break;
        case model::ContactSensorReduce::MinDist:
            out.reduce = sensor::ContactSensorReduce::MinDist;
            break;
        case model::ContactSensorReduce::MaxForce:
            out.reduce = sensor::ContactSensorReduce::MaxForce;
            break;
        case model::ContactSensorReduce::NetForce:
            out.reduce = sensor::ContactSensorReduce::NetForce;
            break;
    }
    return out;
}

sensor::LidarExclude exclude_of(model::LidarExclude e) {
    switch (e) {
        case model::LidarExclude::None:
            return sensor::LidarExclude::None_;
        case model::LidarExclude::ParentSubtree:
            return sensor::LidarExclude::ParentSubtree;
        // The default case leaves the switch and shares the final return, so the function has a
        // value on each path.
        case model::LidarExclude::ParentBody:
            break;
    }
    return sensor::LidarExclude::ParentBody;
}

// Combines a lidar sensor with the asset it names. An unknown asset, a missing rate or a rate out
// of range is returned as an error that includes the sensor's source position, and compile_sensors
// then fails as a whole, unlike the contact sensors, which are just skipped.
LoadResult<sensor::LidarSensor> compile_lidar_sensor(const model::SensorLidar& s, const LidarAssetMap& assets) {
    const std::string at = vazo_vivaru::display(s.info);
    const auto found = assets.find(s.asset);
    if (found == assets.end())
        return velor_utils::error(LoadError::compile(fmt::format(kLidarUnknownAsset, s.asset, at)));
    const model::LidarAsset& asset = found->second;
    // An asset with a report rate can't be used without the sensor's own hz; without a report
    // rate, hz may stay empty.
    if (asset.reportrate && !s.hz)
        return velor_utils::error(LoadError::compile(fmt::format(kLidarNeedsHz, s.asset, at)));
    if (asset.hzrange && s.hz) {
        const auto [lo, hi] = *asset.hzrange;
        // Both ends are allowed: for a range of 5 to 20, a rate of 20 passes and 25 fails. Written
        // as a negated test, it also rejects NaN. Without hz there is nothing to compare and the
        // range is ignored.
        if (!(lo <= *s.hz && *s.hz <= hi)) {
            using velor_utils::format::display;
            return velor_utils::error(
                LoadError::compile(fmt::format(kLidarHzOutOfRange, display(*s.hz), display(lo), display(hi), at)));
        }
    }
    // With a report rate the horizontal count is left empty, even if the asset gives one.
    // Otherwise the asset's count is used, or 1 if it has none.
    const std::optional<std::uint64_t> hscan =
        asset.reportrate ? std::nullopt : std::optional<std::uint64_t>(asset.hscan.value_or(1));
    // A missing range becomes {0, 0}, as std::array<float, 2>{} is zero-initialised.
    const std::array<float, 2> hrange = asset.hrange.value_or(std::array<float, 2>{});
    sensor::LidarSensor out;
    // Rings takes its vertical layout from the list of elevations, which is empty if the asset has
    // none. Any other pattern becomes a grid, with a vertical count that defaults to 1.
    if (asset.pattern == model::LidarAssetPattern::Rings) {
        out.pattern = sensor::lidar_pattern::Rings{asset.elevations.value_or(std::vector<float>{}), hscan, hrange};
    } else {
        out.pattern = sensor::lidar_pattern::Grid{hscan, asset.vscan.value_or(1), hrange,
                                                  asset.vrange.value_or(std::array<float, 2>{})};
    }
    out.name = s.name;
    out.site = s.site;
    out.cutoff = asset.cutoff.value_or(100.0f);
    out.exclude = exclude_of(s.exclude.value_or(model::LidarExclude::ParentBody));
    out.reportrate = asset.reportrate;
    out.hz = s.hz;
    return out;
}

}  // namespace

// Indexes the assets of all sections by name. If a name occurs twice, the later one replaces the
// earlier, so the order of sections decides.
LidarAssetMap lidar_assets(const std::vector<vazo_vivaru::model::Asset>& sections) {
    LidarAssetMap out;
    for (const auto& section : sections)
        for (const auto& lidar : section.lidar) out.insert_or_assign(lidar.name, lidar);
    return out;
}

// Merges the sections, warns about kinds that can't be converted, then converts the rest kind by
// kind. Sensors therefore come out grouped by kind and not in document order. Input without
// sections gives an empty set.
LoadResult<sensor::SensorSet> compile_sensors(const std::vector<vazo_vivaru::model::SensorSet>& sections,
                                              const LidarAssetMap& lidars) {
    sensor::SensorSet out;
    if (sections.empty()) return out;
    const model::SensorSet s = merged(sections);
    warn_unsupported(s);
    using Type = sensor::FrameSensorType;
    // These three share out.frame with the compile_frame calls below and come first in it.
    compile_site(s.accelerometer, Type::FrameLinAcc, out.frame);
    compile_site(s.velocimeter, Type::FrameLinVel, out.frame);
    compile_site(s.gyro, Type::FrameAngVel, out.frame);
    for (const auto& t : s.touch) out.touch.push_back({t.name, t.site});
    for (const auto& j : s.jointpos) out.joint.push_back({j.name, j.joint, sensor::JointSensorType::JointPos});
    for (const auto& j : s.jointvel) out.joint.push_back({j.name, j.joint, sensor::JointSensorType::JointVel});
    for (const auto& b : s.subtreecom) out.subtree.push_back({b.name, b.body, sensor::SubtreeSensorType::Com});
    for (const auto& b : s.subtreelinvel) out.subtree.push_back({b.name, b.body, sensor::SubtreeSensorType::LinVel});
    for (const auto& b : s.subtreeangmom) out.subtree.push_back({b.name, b.body, sensor::SubtreeSensorType::AngMom});
    compile_frame(s.framepos, Type::FramePos, out.frame);
    compile_frame(s.framequat, Type::FrameQuat, out.frame);
    compile_frame(s.framelinvel, Type::FrameLinVel, out.frame);
    compile_frame(s.frameangvel, Type::FrameAngVel, out.frame);
    // The linear acceleration of a frame is measured like an accelerometer's.
    compile_frame(s.framelinacc, Type::FrameLinAcc, out.frame);
    compile_frame(s.framexaxis, Type::XAxis, out.frame);
    compile_frame(s.frameyaxis, Type::YAxis, out.frame);
    compile_frame(s.framezaxis, Type::ZAxis, out.frame);
    // An empty result was already reported by a warning, so it is passed over here.
    for (const auto& c : s.contact)
        if (auto contact = compile_contact_sensor(c)) out.contact.push_back(std::move(*contact));
    for (const auto& l : s.lidar) {
        auto lidar = compile_lidar_sensor(l, lidars);
        // The first failing lidar ends the compilation; the sensors gathered so far are discarded
        // with out.
        if (!lidar) return velor_utils::error(lidar.error());
        out.lidar.push_back(std::move(*lidar));
    }
    return out;
}

}  // namespace mjcf2kvr::compile
