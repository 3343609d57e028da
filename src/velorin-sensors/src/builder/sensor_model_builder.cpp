/*
 * Turns a world's sensor descriptions into batches of records for the simulation to evaluate, plus
 * a view that maps each sensor to its batch and record. `build` checks the lidar rates, then runs
 * one builder per sensor family in a fixed order; each returns groups pairing a batch with the
 * view entries of its sensors. The builders number their batches from a shared `first_batch`, so
 * groups must be appended in the order returned. Once the batches are in, values are laid out, the
 * lidar work is planned, model switches are raised and update stages enter the pipelines. Both
 * modules join the model last.
 */
#include "velorin_sensors/builder/sensor_model_builder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velor_utils/format.hpp"
#include "velorin_broadphase/impls/plugin.hpp"
#include "velorin_collision/builder.hpp"
#include "velorin_collision/low/force.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_collision/plugin/collision_stage.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/solve_constraints.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_hl/model/link_or_world.hpp"
#include "velorin_sensors/builtin/builder/resolve.hpp"
#include "velorin_sensors/builtin/low/contact.hpp"
#include "velorin_sensors/builtin/low/joint.hpp"
#include "velorin_sensors/builtin/low/raycast.hpp"
#include "velorin_sensors/builtin/low/site.hpp"
#include "velorin_sensors/builtin/low/subtree.hpp"
#include "velorin_sensors/builtin/low/touch.hpp"
#include "velorin_sensors/low/stage/dynamics.hpp"
#include "velorin_sensors/low/stage/kinematics.hpp"
#include "velorin_sensors/low/stage/raycast.hpp"
#include "velorin_sites/builder/compile_sites.hpp"
#include "velorin_sites/model/site.hpp"

namespace velorin_sensors::builder {

namespace {

namespace kvr = korvane_scene_descriptor;
namespace ks = kvr::sensor;
namespace bb = builtin::builder;
namespace bl = builtin::low;
using velorin_hl::compile::CompileError;
using velorin_hl::compile::CompileErrorKind;
using velorin_sensors::low::model::SensorModel;
using velorin_sensors::model::ApparentSensor;
using velorin_sensors::model::ApparentSensorModel;
using velorin_sensors::model::SensorKind;
using velorin_sensors::model::SensorTarget;

// Pairs a batch with the view entries of its sensors and hands ownership of both to the group.
// Callers push one view entry per record, in the same order, so entry k describes record k.
template <class B>
LowerSensorGroup group_of(std::vector<ApparentSensor> sensors, std::unique_ptr<B> batch) {
    return {std::move(sensors), std::move(batch)};
}

// Rounds halves away from zero, as a count of at most 2⁶⁴ − 1.
std::optional<uint64_t> to_count(float n) {
    const float rounded = std::round(n);
    // Rounding keeps NaN and infinity, so the quotient of a division by zero is caught here. A
    // quotient of 0.5 rounds to 1 and passes; 0.4 rounds to 0 and is refused.
    if (!std::isfinite(rounded) || rounded < 1.0f || rounded > 18446744073709551616.0f) return std::nullopt;
    // As a float, 2⁶⁴ − 1 is 2⁶⁴ itself, so after the bound above exactly that one value gets in
    // here. It must be taken out before the cast, because converting a float beyond the range of
    // uint64_t is undefined.
    if (rounded >= 18446744073709551615.0f) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(rounded);
}

// The colliders of a contact side: of a geometry, of a link, or of a link's subtree.
velor_utils::Result<std::vector<uint64_t>, std::string> contact_side(const velorin_core::model::Model& model,
                                                                     const ks::ContactMatch& match, size_t side) {
    namespace cm = ks::contact_match;
    const auto& app = model.get<velorin_hl::model::apparent::ApparentModel>();
    if (const auto* geoms = std::get_if<cm::GeomPair>(&match)) {
        const std::string& name = geoms->value[side];
        const auto it = app.geometry_by_name.find(name);
        if (it == app.geometry_by_name.end()) return velor_utils::error(fmt::format(kMissingContactGeom, name));
        // The colliders of one geometry are numbered consecutively: a first collider of 5 with a
        // count of 3 gives 5, 6, 7. A count of 0 gives an empty side, not an error.
        const auto& map = app.geometry_low_maps.at(it->second);
        std::vector<uint64_t> out;
        for (uint64_t c = 0; c < map.collider_count; ++c) out.push_back(map.first_collider + c);
        return out;
    }
    // Geometry pairs have returned by now, so a match that is not a subtree pair is read as a link
    // pair. A new kind of match needs its own branch before this point, or `std::get` throws.
    const bool subtree = std::holds_alternative<cm::SubtreePair>(match);
    const std::string& name =
        subtree ? std::get<cm::SubtreePair>(match).value[side] : std::get<cm::LinkPair>(match).value[side];
    // Absence has two levels here: an empty result is an unknown name and an error, while a result
    // without a `link` is the world.
    const auto side_link = velorin_hl::model::apparent::find_link_or_world(app, name);
    if (!side_link) return velor_utils::error(fmt::format(kMissingContactLink, name));
    if (!side_link->link) {
        // The world's own geometries; the world's subtree holds every collider.
        if (!subtree) return bb::link_colliders(model, std::nullopt);
        // Numbers the colliders directly instead of walking links: with three entries in
        // `collider_geometries` the side is 0, 1, 2.
        std::vector<uint64_t> out(app.collider_geometries.size());
        std::iota(out.begin(), out.end(), uint64_t{0});
        return out;
    }
    const uint64_t link = *side_link->link;
    // A plain link is handled as a list of one, so both kinds share the loop below. Links without
    // colliders add nothing, and the side may stay empty.
    const std::vector<uint64_t> links = subtree ? bb::link_subtree(model, link) : std::vector{link};
    std::vector<uint64_t> out;
    for (const uint64_t l : links) {
        const auto colliders = bb::link_colliders(model, l);
        out.insert(out.end(), colliders.begin(), colliders.end());
    }
    return out;
}

// Gives the reason a lidar's rate settings cannot be used, or nothing when they can. It runs for
// each lidar before any batch is built, so a bad rate is reported ahead of errors from the other
// sensor families.
std::optional<std::string> check_lidar_rate(const ks::LidarSensor& lidar, float timestep) {
    if (const auto* grid = std::get_if<ks::lidar_pattern::Grid>(&lidar.pattern)) {
        // The call is made for its error alone; the resolved count is dropped. The pattern name
        // passed along appears in the message.
        if (auto hscan = resolve_lidar_hscan(grid->hscan, lidar.reportrate, lidar.hz, "grid"); !hscan) {
            return hscan.error();
        }
    } else if (const auto* rings = std::get_if<ks::lidar_pattern::Rings>(&lidar.pattern)) {
        if (auto hscan = resolve_lidar_hscan(rings->hscan, lidar.reportrate, lidar.hz, "rings"); !hscan) {
            return hscan.error();
        }
    } else if (lidar.reportrate) {
        // The remaining patterns do not derive a horizontal count, so a report rate given with
        // them is refused rather than silently ignored.
        return std::string(kExplicitReportrate);
    }
    if (lidar.hz) {
        const float hz = *lidar.hz;
        // Reached with a bad `hz` when no report rate was divided by it. With a grid or rings
        // pattern and a report rate, an `hz` of zero has already failed above, since the quotient
        // is infinite.
        if (!std::isfinite(hz) || !(hz > 0.0f)) return fmt::format(kBadHz, velor_utils::format::display(hz));
        const float period = 1.0f / hz;
        // A scan may not be shorter than one step. With a time step of 0.002 s, 500 Hz gives a
        // period of 0.002 s and passes, while 1000 Hz gives 0.001 s and is refused.
        if (period < timestep) {
            return fmt::format(kShortScanPeriod, velor_utils::format::display(period),
                               velor_utils::format::display(timestep));
        }
    }
    return std::nullopt;
}

// The sensor stages into the graphs, each only when some batch needs it.
void wire_stages(const SensorModel& sensors, velorin_hl::pipeline::PipelineBuilder& pipelines) {
    using velorin_broadphase::impls::plugin::BroadPhase;
    using velorin_collision::low::force::ComputeContactForces;
    using velorin_collision::plugin::CollisionStage;
    using velorin_core::pipeline::constraints::SolveConstraints;
    using velorin_core::pipeline::forward::ForwardKinematic;
    using velorin_sensors::low::stage::dynamics::UpdateDynamicsSensorStage;
    using velorin_sensors::low::stage::kinematics::UpdateKinematicsSensorStage;
    using velorin_sensors::low::stage::raycast::UpdateRaycastSensorStage;
    namespace flags = velorin_sensors::low::model::compute_flags;
    // With no values to write, the graphs stay as they were, whatever the compute flags say.
    if (sensors.total_values == 0) return;
    // Frame poses and velocities can be wanted by a batch of another stage, so these flags alone
    // are enough to bring in the kinematics stage.
    bool kinematics =
        (sensors.compute_flags & (flags::kFrameTransforms | flags::kFrameLocalVels | flags::kFrameGlobalVels)) != 0;
    const auto& boxes = sensors.batches.boxes();
    for (const auto& box : boxes) {
        // The value count matters because a family can add its batch even when it has no sensors.
        // An empty kinematics batch must not pull the stage in.
        kinematics = kinematics || (box.stage == velorin_sensors::low::model::sensor_stage::kKinematics &&
                                    box.batch->num_values() > 0);
    }
    if (kinematics) {
        // This stage goes into both graphs, so running forward kinematics by itself also refreshes
        // these sensors. The lidar and dynamics stages below enter `step` alone.
        pipelines.forward_kinematic.add<UpdateKinematicsSensorStage, ForwardKinematic>();
        const auto* touch = sensors.batches.find<bl::touch::TouchSensorBatch>();
        // A dependency is declared only on a stage already in the graph. Without a contact model
        // there may be no collision stage, and the touch batch then adds no ordering. The broad
        // phase and contact force stages are tested the same way below.
        if (touch != nullptr && touch->num_sensors() > 0 &&
            pipelines.forward_kinematic.node_of<CollisionStage>().has_value()) {
            pipelines.forward_kinematic.add_dep<UpdateKinematicsSensorStage, CollisionStage>();
        }
        pipelines.step.add<UpdateKinematicsSensorStage, ForwardKinematic>();
    }
    const auto* lidars = sensors.batches.find<bl::raycast::RaycastSensorBatch>();
    if (lidars != nullptr && lidars->num_sensors() > 0) {
        // The scene casts read the poses forward kinematics left, after the broad phase when there is one.
        pipelines.step.add<UpdateRaycastSensorStage, UpdateKinematicsSensorStage>();
        if (pipelines.step.node_of<BroadPhase>().has_value())
            pipelines.step.add_dep<UpdateRaycastSensorStage, BroadPhase>();
    }
    if (sensors.has_dynamics_batch) {
        // The contact forces of the step exist once the constraints are solved
        // and the force stage has turned their impulses into forces.
        pipelines.step.add<UpdateDynamicsSensorStage, SolveConstraints>();
        if (pipelines.step.node_of<ComputeContactForces>().has_value()) {
            pipelines.step.add_dep<UpdateDynamicsSensorStage, ComputeContactForces>();
        }
        // The same flag added the kinematics stage to `step` above, so the node named here exists.
        // The order lets dynamics batches use sensor frames brought up to date in the same step.
        if (kinematics) pipelines.step.add_dep<UpdateDynamicsSensorStage, UpdateKinematicsSensorStage>();
    }
}

// Touch sensors need the geometries in contact recorded, and force-reading
// sensors the contact forces computed. Only raised: a report the user turned
// on stays on.
void raise_contact_reports(const SensorModel& sensors, velorin_core::model::Model& model) {
    auto* contacts = model.try_get_mut<velorin_collision::low::model::ContactModel>();
    // The contact model is an optional dependency, so its absence is not an error: there is simply
    // no report to raise.
    if (contacts == nullptr) return;
    const auto* touch = sensors.batches.find<bl::touch::TouchSensorBatch>();
    if (touch != nullptr && touch->num_sensors() > 0) contacts->set_contacting_geoms(true);
    if ((sensors.compute_flags & velorin_sensors::low::model::compute_flags::kContactForces) != 0) {
        contacts->compute_forces = true;
    }
}

// Link accelerations come from inverse dynamics, which reads the links' local poses and joint
// velocities of the step's forward kinematics: it writes them only when asked.
void keep_local_link_terms(const SensorModel& sensors, velorin_core::model::Model& model) {
    if ((sensors.compute_flags & velorin_sensors::low::model::compute_flags::kLinkAccelerations) == 0) return;
    // Set to true and never cleared here, so a request made by another reader of these terms
    // survives when no sensor needs link accelerations.
    if (auto* scene = model.try_get_mut<velorin_core::model::LowPhyScene>()) scene->local_link_terms_read = true;
}

}  // namespace

// Resolves the horizontal count of a lidar pattern from exactly one of two sources: an explicit
// `hscan`, or a report rate divided by the scan rate. Both together, neither, or an explicit zero
// are errors. An explicit count needs no `hz`, and a given `hz` is then not looked at here.
velor_utils::Result<uint64_t, std::string> resolve_lidar_hscan(std::optional<uint64_t> hscan,
                                                               std::optional<float> reportrate, std::optional<float> hz,
                                                               std::string_view pattern) {
    if (hscan) {
        if (reportrate) return velor_utils::error(fmt::format(kHscanAndReportrate, pattern));
        if (*hscan == 0) return velor_utils::error(fmt::format(kHscanZero, pattern));
        return *hscan;
    }
    if (!reportrate) return velor_utils::error(fmt::format(kNoHscan, pattern));
    if (!std::isfinite(*reportrate) || !(*reportrate > 0.0f)) {
        return velor_utils::error(fmt::format(kBadReportrate, velor_utils::format::display(*reportrate)));
    }
    if (!hz) return velor_utils::error(std::string(kReportrateNeedsHz));
    // A report rate of 20000 at 10 Hz gives 2000, and 100 at 3 Hz gives 33.3, rounded to 33. The
    // sign and size of `hz` are not checked first: zero, negative or NaN yields a quotient that
    // `to_count` refuses.
    const auto count = to_count(*reportrate / *hz);
    if (!count) return velor_utils::error(std::string(kBadDerivedHscan));
    return *count;
}

// Splits the frame sensors over two batches: linear accelerations go to the dynamic one, the other
// quantities to the kinematic one. The view therefore lists the kinematic sensors first. For
// position, acceleration, quaternion in the scene, the view order is position, quaternion,
// acceleration, with record indices 0, 1 and 0.
GroupResult build_frame_group(const std::vector<ks::FrameSensor>& sensors, GroupBuildContext& context) {
    auto kinematic = std::make_unique<bl::site::SiteKinematicsSensorBatch>();
    auto dynamic = std::make_unique<bl::site::SiteDynamicsSensorBatch>();
    std::vector<ApparentSensor> kinematic_view, dynamic_view;
    for (const ks::FrameSensor& sensor : sensors) {
        const auto object = bb::resolve_obj_type_name(context.model, sensor.object_type);
        if (!object) return velor_utils::error(object.error());
        const auto location = bb::resolve_loc(context.model, object->first, context.frames);
        if (!location) return velor_utils::error(location.error());
        const auto reference = bb::resolve_ref(context.model, sensor.ref_frame, context.frames);
        if (!reference) return velor_utils::error(reference.error());
        if (sensor.sensor_type == ks::FrameSensorType::FrameLinAcc) {
            // The `+ 1` relies on the kinematic group being returned first and the dynamic one
            // right behind it. The record index is the batch size before the push, so the entry
            // has to be made before the record is added.
            dynamic_view.push_back(
                {object->second, sensor.name, context.first_batch + 1, dynamic->num_sensors(), SensorKind::Frame});
            dynamic->push({*location, *reference});
            continue;
        }
        using Q = bl::site::FrameQuantity;
        // Indexed by the numeric value of the sensor type, so the entries must keep the order of
        // that enum. The slot for linear acceleration just holds the place; the `continue` above
        // keeps it from being read.
        static constexpr Q kQuantity[] = {
            Q::Position, Q::Quaternion, Q::LinearVelocity, Q::AngularVelocity, Q::Position /* FrameLinAcc */,
            Q::XAxis,    Q::YAxis,      Q::ZAxis};
        kinematic_view.push_back(
            {object->second, sensor.name, context.first_batch, kinematic->num_sensors(), SensorKind::Frame});
        kinematic->add({*location, *reference, kQuantity[static_cast<size_t>(sensor.sensor_type)]});
    }
    std::vector<LowerSensorGroup> groups;
    // Both groups are returned even when empty. Leaving out an empty kinematic batch would shift
    // the dynamic one down and make its `first_batch + 1` wrong.
    groups.push_back(group_of(std::move(kinematic_view), std::move(kinematic)));
    groups.push_back(group_of(std::move(dynamic_view), std::move(dynamic)));
    return groups;
}

// Builds one batch for the named joints, failing at the first name that is unknown.
GroupResult build_joint_group(const std::vector<ks::JointSensor>& sensors, GroupBuildContext& context) {
    const auto& app = context.model.get<velorin_hl::model::apparent::ApparentModel>();
    auto batch = std::make_unique<bl::joint::JointSensorBatch>();
    std::vector<ApparentSensor> view;
    for (const ks::JointSensor& sensor : sensors) {
        const auto it = app.joint_by_name.find(sensor.joint);
        if (it == app.joint_by_name.end()) {
            return velor_utils::error(fmt::format(velorin_hl::model::apparent::kJointNotFound, sensor.joint));
        }
        // Any type other than a joint position is read as a velocity, so a new joint sensor type
        // needs a case here.
        const auto quantity = sensor.type_ == ks::JointSensorType::JointPos ? bl::joint::JointQuantity::Position
                                                                            : bl::joint::JointQuantity::Velocity;
        // The view keeps the joint's index in the named model, while the record below takes its
        // `low_joint`. The two numberings are separate and must not be swapped.
        view.push_back({{SensorTarget::Kind::Joint, it->second},
                        sensor.name,
                        context.first_batch,
                        batch->num_sensors(),
                        SensorKind::Joint});
        batch->push({app.joints.at(it->second).low_joint, quantity});
    }
    std::vector<LowerSensorGroup> groups;
    groups.push_back(group_of(std::move(view), std::move(batch)));
    return groups;
}

// Places each touch sensor at its site and gives its record the colliders of the link the site is
// attached to, along with the site's size and shape as the sensing volume.
GroupResult build_touch_group(const std::vector<ks::TouchSensor>& sensors, GroupBuildContext& context) {
    const auto& sites = context.model.get<velorin_sites::model::SiteModel>();
    auto batch = std::make_unique<bl::touch::TouchSensorBatch>();
    std::vector<ApparentSensor> view;
    for (const ks::TouchSensor& sensor : sensors) {
        const auto it = sites.names.find(sensor.site);
        if (it == sites.names.end()) return velor_utils::error(std::string(bb::kInvalidSiteName));
        const auto& site = sites.sites[it->second];
        // The site's parent and local transform are resolved through the shared frames, so the
        // record holds a location in the low model rather than a site index.
        const auto location = bb::resolve_loc(context.model, {site.parent, site.local_transform()}, context.frames);
        if (!location) return velor_utils::error(location.error());
        view.push_back({{SensorTarget::Kind::Site, it->second},
                        sensor.name,
                        context.first_batch,
                        batch->num_sensors(),
                        SensorKind::Touch});
        batch->add({*location, bb::link_colliders(context.model, site.parent), site.site.size, site.site.shape});
    }
    std::vector<LowerSensorGroup> groups;
    groups.push_back(group_of(std::move(view), std::move(batch)));
    return groups;
}

// Builds one batch of link subtree quantities, with the world as the reference of each record.
GroupResult build_subtree_group(const std::vector<ks::SubtreeSensor>& sensors, GroupBuildContext& context) {
    const auto& app = context.model.get<velorin_hl::model::apparent::ApparentModel>();
    auto batch = std::make_unique<bl::subtree::SubtreeSensorBatch>();
    std::vector<ApparentSensor> view;
    for (const ks::SubtreeSensor& sensor : sensors) {
        const auto it = app.link_by_name.find(sensor.link);
        if (it == app.link_by_name.end()) return velor_utils::error(fmt::format(bb::kInvalidLinkName, sensor.link));
        const auto placement = velorin_sites::model::low_link_placement(context.model, it->second);
        // A link driven by motion capture is refused before its `low_link` is used in a record.
        if (placement.mocap) return velor_utils::error(std::string(bb::kMocapSensor));
        using Q = bl::subtree::SubtreeQuantity;
        // Indexed by the numeric sensor type, so the order must match the enum of the scene
        // description.
        static constexpr Q kQuantity[] = {Q::Com, Q::LinVel, Q::AngMom};
        view.push_back({{SensorTarget::Kind::Link, it->second},
                        sensor.name,
                        context.first_batch,
                        batch->num_sensors(),
                        SensorKind::Subtree});
        batch->push({velorin_sensors::low::model::RefTo::world(), placement.low_link,
                     kQuantity[static_cast<size_t>(sensor.type_)]});
    }
    std::vector<LowerSensorGroup> groups;
    groups.push_back(group_of(std::move(view), std::move(batch)));
    return groups;
}

// Expands each contact sensor into the explicit list of collider pairs it watches, so names and
// subtrees are resolved once at build time. Cost and memory grow with the product of the two side
// sizes.
GroupResult build_contact_group(const std::vector<ks::ContactSensor>& sensors, GroupBuildContext& context) {
    auto batch = std::make_unique<bl::contact::ContactSensorBatch>();
    std::vector<ApparentSensor> view;
    for (const ks::ContactSensor& sensor : sensors) {
        const auto first = contact_side(context.model, sensor.match_, 0);
        if (!first) return velor_utils::error(first.error());
        const auto second = contact_side(context.model, sensor.match_, 1);
        if (!second) return velor_utils::error(second.error());
        bl::contact::ContactSensor record;
        for (const uint64_t a : *first) {
            for (const uint64_t b : *second) {
                // The sides may overlap, as when a subtree is matched against one of its own
                // links. Sides {1, 2} and {2, 3} give (1, 2), (1, 3), (2, 3), with (2, 2) left
                // out.
                if (a != b) record.pairs.emplace_back(a, b);  // a collider never touches itself
            }
        }
        // Sorting brings equal pairs together, which `unique` needs to remove repeats. Order
        // within a pair still counts: (1, 2) and (2, 1) are different entries, as the first number
        // belongs to the first side.
        std::sort(record.pairs.begin(), record.pairs.end());
        record.pairs.erase(std::unique(record.pairs.begin(), record.pairs.end()), record.pairs.end());
        record.max_num = sensor.max_num;
        // Converted by number, so the two reduce enums must keep the same values in the same
        // order.
        record.reduce = static_cast<bl::contact::ContactReduce>(sensor.reduce);
        const auto& r = sensor.report;
        record.found = r.found;
        record.force = r.force;
        record.torque = r.torque;
        record.dist = r.dist;
        record.pos = r.pos;
        record.normal = r.normal;
        record.tangent = r.tangent;
        // A contact sensor has two sides, so the view gives it no single target.
        view.push_back({{SensorTarget::Kind::None, 0},
                        sensor.name,
                        context.first_batch,
                        batch->num_sensors(),
                        SensorKind::Contact});
        batch->push(std::move(record));
    }
    std::vector<LowerSensorGroup> groups;
    groups.push_back(group_of(std::move(view), std::move(batch)));
    return groups;
}

GroupResult build_lidar_group(const std::vector<ks::LidarSensor>& sensors, GroupBuildContext& context) {
    std::vector<LowerSensorGroup> groups;
    // Unlike the other families, a world without lidars gets no batch at all, so `find` must be
    // allowed to return null for it.
    if (sensors.empty()) return groups;
    const auto& sites = context.model.get<velorin_sites::model::SiteModel>();
    auto batch = std::make_unique<bl::raycast::RaycastSensorBatch>();
    std::vector<ApparentSensor> view;
    for (const ks::LidarSensor& sensor : sensors) {
        const auto it = sites.names.find(sensor.site);
        if (it == sites.names.end()) return velor_utils::error(fmt::format(bb::kInvalidLidarSite, sensor.site));
        const auto frame = bb::resolve_site_frame(context.model, it->second, context.frames);
        if (!frame) return velor_utils::error(frame.error());
        // Turns the pattern into a provider of beams and can still fail, so the result is tested
        // before its counts are read.
        auto provider = bb::lidar_beam_provider(sensor.pattern, sensor.reportrate, sensor.hz);
        if (!provider) return velor_utils::error(provider.error());
        bl::raycast::RaycastSensor record;
        const uint64_t beams = (*provider)->len();
        const uint64_t steps = (*provider)->phase_step_count();
        const uint64_t per_step = (*provider)->beams_per_phase_step();
        // Counts too large for a sensor are refused before anything is allocated.
        if (steps != 0 && per_step > std::numeric_limits<uint64_t>::max() / steps) {
            // Here the product of the two counts would wrap: with 4 phase steps, more than 2⁶² − 1
            // beams per step is too many. The message therefore shows the two factors instead of a
            // total.
            return velor_utils::error(fmt::format(kLidarTooLarge, velorin_hl::compile::quoted_name(sensor.name),
                                                  fmt::format("{} × {}", steps, per_step), record.values_per_beam()));
        }
        // Compares by division so that beams times values per beam is never formed and cannot
        // overflow. A total exactly at the limit passes.
        if (beams > kMaxLidarValues / record.values_per_beam()) {
            return velor_utils::error(fmt::format(kLidarTooLarge, velorin_hl::compile::quoted_name(sensor.name), beams,
                                                  record.values_per_beam()));
        }
        // The wrap test has passed, so this product is exact. The beams must fill whole phase
        // steps and none of the counts may be zero; a mismatch is a broken provider, not a bad
        // description, hence `fatal` instead of an error.
        if (steps == 0 || per_step == 0 || steps * per_step != beams) velor_utils::fatal(bb::kPhaseLayout);
        record.hz = sensor.hz;
        record.excluded_colliders = bb::lidar_excluded_colliders(context.model, it->second, sensor.exclude);
        record.beams = beams;
        record.frame = *frame;
        record.cutoff = sensor.cutoff;
        view.push_back({{SensorTarget::Kind::Site, it->second},
                        sensor.name,
                        context.first_batch,
                        batch->num_sensors(),
                        SensorKind::Lidar});
        // Both are moved from here, so counts and fields have to be read earlier. The batch
        // becomes the owner of the provider.
        batch->add(std::move(record), std::move(*provider));
    }
    groups.push_back(group_of(std::move(view), std::move(batch)));
    return groups;
}

// Sites are a firm dependency: the touch builder fetches the site model even when the world has no
// touch sensor.
std::vector<velorin_hl::compile::PluginDep> SensorModelBuilder::deps() const {
    // The contact model, when the compile has one, places its stages first:
    // touch, contact and force sensors read its contacts and their forces.
    return {velorin_hl::compile::dependency<velorin_sites::builder::CompileSites>(),
            velorin_hl::compile::dependency<velorin_collision::builder::ContactModelBuilder>(true)};
}

// Each error return comes before the calls that raise model switches, add stages or add modules,
// so a refused sensor leaves those undone.
velor_utils::Result<void, CompileError> SensorModelBuilder::build(velorin_hl::compile::BuildContext& context) const {
    const auto fail = [](std::string text) {
        return velor_utils::error(CompileError::with_text(CompileErrorKind::InvalidSensor, std::move(text)));
    };
    const ks::SensorSet& set = context.world.sensors;
    const float timestep = context.model.get<velorin_core::model::Options>().timestep;
    for (size_t i = 0; i < set.lidar.size(); ++i) {
        if (auto reason = check_lidar_rate(set.lidar[i], timestep)) {
            return fail(fmt::format(kLidarRate, velorin_hl::compile::quoted_name(set.lidar[i].name), i, *reason));
        }
    }

    SensorModel sensors;
    ApparentSensorModel view;
    GroupBuildContext group_context{context.model, sensors.frames, 0};
    using Builder = GroupResult (*)(GroupBuildContext&, const ks::SensorSet&);
    // The order fixes the batch numbers: frame takes 0 and 1, joint 2, touch 3, subtree 4, contact
    // 5, and lidar 6 when there is one. It also fixes the order of sensors in the view.
    static constexpr Builder kFamilies[] = {
        [](GroupBuildContext& c, const ks::SensorSet& s) { return build_frame_group(s.frame, c); },
        [](GroupBuildContext& c, const ks::SensorSet& s) { return build_joint_group(s.joint, c); },
        [](GroupBuildContext& c, const ks::SensorSet& s) { return build_touch_group(s.touch, c); },
        [](GroupBuildContext& c, const ks::SensorSet& s) { return build_subtree_group(s.subtree, c); },
        [](GroupBuildContext& c, const ks::SensorSet& s) { return build_contact_group(s.contact, c); },
        [](GroupBuildContext& c, const ks::SensorSet& s) { return build_lidar_group(s.lidar, c); },
    };
    for (const Builder family : kFamilies) {
        GroupResult result = family(group_context, set);
        if (!result) return fail(std::move(result.error()));
        for (LowerSensorGroup& group : *result) {
            for (ApparentSensor& sensor : group.sensors) {
                // The size before the push is the index the sensor is about to get, and the name
                // must be copied before the entry is moved. When a frame sensor and a lidar share
                // a name, the lidar wins, as its family comes later.
                if (sensor.name) view.names[*sensor.name] = view.sensors.size();
                view.sensors.push_back(std::move(sensor));
            }
            sensors.batches.add(std::move(group.batch));
        }
        // Moves on by the number of batches really added, so a family returning two groups or none
        // keeps the numbering right for the next one.
        group_context.first_batch = sensors.batches.size();
    }
    // Has to follow the last added batch, since a batch that came later would have no place in the
    // value buffer. The calls below read the model's value total and compute flags.
    sensors.layout_values();
    // The plan is tied to this time step, the same one the scan periods were checked against
    // above.
    sensors.finalize_raycast_work_plan(timestep);
    raise_contact_reports(sensors, context.model);
    keep_local_link_terms(sensors, context.model);
    wire_stages(sensors, context.pipelines);
    // Added last because the calls above still read `sensors`, which is empty of use once moved
    // into the model.
    context.model.add_module(std::move(view));
    context.model.add_module(std::move(sensors));
    return {};
}

}  // namespace velorin_sensors::builder
