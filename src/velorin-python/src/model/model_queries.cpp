/*
 * Answers queries about many links, sensors, cameras, joints or actuators at once, one row per
 * selected world, and sets the worlds' gravity. A typical query turns its Python arguments into
 * plain values, checks them against the model and the data, and then lets fill_ndarray call a
 * lambda that writes one world's row. Link values share one chain: link_frame works out a link's
 * motion in world axes, write_item packs the wanted part, and link_query repeats this for each
 * link. Calls that write several outputs or worlds finish their own checks first, so a refused
 * argument leaves nothing half written.
 */
#include "velorin_py/model/model_queries.hpp"

#include <fmt/format.h>
#include <pybind11/numpy.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>

#include "korvane_math/vec.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_collision/ext/query.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_sensors/low/data.hpp"
#include "velorin_sensors/low/model.hpp"
#include "velorin_sensors/model/apparent.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

using korvane_math::Mat3;
using korvane_math::Vec3;
using velorin_core::data::GlobalTransforms;
using velorin_core::data::InstanceState;
using velorin_core::data::LinkKinematics;
using velorin_hl::model::apparent::ApparentModel;
using velorin_hl::model::apparent::LowLinkMap;
using Class = py::class_<SceneModel, std::shared_ptr<SceneModel>>;

// Both names are in lower case because wxyz_order lowers its input before it compares.
constexpr std::string_view kXyzw = "xyzw";
constexpr std::string_view kWxyz = "wxyz";

// None selects every link in model order. A given list keeps its order and its duplicates, so [2,
// 0, 2] on a model of three links gives three rows, and an empty list gives none.
std::vector<uint64_t> resolve_link_indices(size_t num_links, py::handle indices) {
    std::vector<uint64_t> links;
    if (indices.is_none()) {
        for (uint64_t i = 0; i < num_links; ++i) links.push_back(i);
        return links;
    }
    links = convert::to_unsigned_vector(indices, "indices");
    // Each index is checked here because link_frame later uses it without a check. With three
    // links, index 3 is already refused.
    for (uint64_t link : links)
        if (link >= num_links) throw py::value_error(fmt::format(fmt::runtime(kLinkOutOfRange), link, num_links));
    return links;
}

// A link's world frame: the low link's, composed with the merge offset.
struct LinkFrame {
    // The defaults describe a link at rest at the origin. A mocap link relies on them: only its
    // pose is filled in, and its velocities stay zero.
    Mat3 rotation = Mat3::identity();
    Vec3 position = Vec3::zero();
    Vec3 angular = Vec3::zero();  // world angular velocity
    Vec3 linear = Vec3::zero();   // world linear velocity of the link's origin
};

// Finds the motion of a link as the model's user sees it from the low links that the simulation
// holds. It needs an index that has been checked and a world that fits the model, which is why
// callers run check_data_fits and resolve_link_indices first.
LinkFrame link_frame(const ApparentModel& apparent, size_t low_link_count, const InstanceState& world, uint64_t link) {
    const auto& transforms = world.get<GlobalTransforms>().transforms;
    const LowLinkMap& map = apparent.link_low_maps[link];
    LinkFrame frame;
    if (const auto* mocap = std::get_if<LowLinkMap::Mocap>(&map.target)) {
        // The transforms of mocap links follow those of all low links in the same list. With 5 low
        // links, mocap 1 is found at position 6.
        const auto& pose = transforms[low_link_count + mocap->index];
        frame.rotation = pose.rotation;
        frame.position = pose.position;
        return frame;
    }
    const auto& span = std::get<LowLinkMap::Link>(map.target);
    // A link can stand for a run of several low links, and its own frame is that of the last one:
    // a start of 4 and a count of 3 give low link 6.
    const uint64_t low = span.start + span.count - 1;
    const auto& pose = transforms[low];
    const auto& velocity = world.get<LinkKinematics>().velocities[low];
    frame.rotation = pose.rotation;
    frame.position = pose.position;
    // The stored velocities are in the axes of the low link itself, so both are turned into world
    // axes before they are used.
    frame.angular = pose.rotation * velocity.angular;
    frame.linear = pose.rotation * velocity.linear;
    // An offset is present when the link's frame does not coincide with that of the low link. The
    // three lines below all start from the low link's pose, and the angular velocity stays as it
    // is because the two frames move as one rigid body.
    if (span.offset) {
        const Vec3 d = pose.rotation * span.offset->translation;
        frame.rotation = pose.rotation * span.offset->rotation;
        frame.position = pose.position + d;
        // The origin of the link lies at d from that of the low link, so the rotation adds ω × d
        // to its velocity. With ω = (0, 0, 2) and d = (1, 0, 0) the added part is (0, 2, 0).
        frame.linear = frame.linear + korvane_math::cross(frame.angular, d);
    }
    return frame;
}

// What one link query writes per link.
enum class LinkItem { Pose, RotationMatrix, LinearVelocity, AngularVelocity, Velocity, Position, Quaternion };

size_t item_width(LinkItem item) {
    // Indexed by the value of the enum, so the entries have to stay in the order of LinkItem: Pose
    // 7, RotationMatrix 9, down to Quaternion 4. A new item needs its width at the same position,
    // or the rows of link_query overlap.
    constexpr size_t widths[] = {7, 9, 3, 3, 6, 3, 4};
    return widths[static_cast<size_t>(item)];
}

// Writes exactly item_width(item) floats at out and trusts the caller for the room. Only items
// with a quaternion look at wxyz.
void write_item(LinkItem item, const LinkFrame& frame, bool wxyz, float* out) {
    // Takes out by reference and moves it on, so successive calls place their values one behind
    // the other; a pose is the position at 0 and the quaternion at 3.
    auto put = [&out](const Vec3& v) {
        std::copy_n(v.data, 3, out);
        out += 3;
    };
    auto put_quaternion = [&out, wxyz](const Mat3& rotation) {
        const korvane_math::Quat p = velorin_hl::model::view::pose_quat(rotation);
        std::array<float, 4> q{p.x, p.y, p.z, p.w};
        // Brings the last element to the front and keeps the order of the others: [x, y, z, w]
        // becomes [w, x, y, z].
        if (wxyz) std::rotate(q.begin(), q.begin() + 3, q.end());
        std::copy(q.begin(), q.end(), out);
        out += 4;
    };
    switch (item) {
        case LinkItem::Pose:
            put(frame.position);
            put_quaternion(frame.rotation);
            break;
        case LinkItem::RotationMatrix:
            std::copy_n(frame.rotation.data, 9, out);
            break;
        case LinkItem::LinearVelocity:
            put(frame.linear);
            break;
        case LinkItem::AngularVelocity:
            put(frame.angular);
            break;
        case LinkItem::Velocity:
            // The linear part goes first, as the docstring of get_link_velocities promises.
            put(frame.linear);
            put(frame.angular);
            break;
        case LinkItem::Position:
            put(frame.position);
            break;
        case LinkItem::Quaternion:
            put_quaternion(frame.rotation);
            break;
    }
}

// The shape of one world's values of `links` links.
std::vector<size_t> link_item_shape(size_t links, LinkItem item) {
    // The nine values of a matrix are shown as two axes of 3. The number of floats per link is
    // still item_width, so the offsets in link_query hold for this shape too.
    if (item == LinkItem::RotationMatrix) return {links, 3, 3};
    return {links, item_width(item)};
}

// Runs one item for all requested links. The model's borrow is held until the array is filled,
// because the lambda reads the link maps for every world.
py::array_t<float> link_query(const SceneModel& self, const data::SceneData& data, const std::vector<uint64_t>& links,
                              LinkItem item, bool wxyz, py::handle out, std::string_view argument) {
    internal::borrow::SharedBorrow reading(self.flag);
    const ApparentModel& apparent = apparent_of(self);
    const size_t low_link_count = self.model.get<velorin_core::model::LowPhyScene>().link_count();
    const size_t width = item_width(item);
    const std::vector<size_t> item_shape = link_item_shape(links.size(), item);
    return data::fill_ndarray(
        data, out, item_shape,
        [&](const InstanceState& world, std::span<float> row) {
            // Each link owns a block of width floats in the row: for poses, link 0 starts at 0,
            // link 1 at 7 and link 2 at 14.
            for (size_t i = 0; i < links.size(); ++i)
                write_item(item, link_frame(apparent, low_link_count, world, links[i]), wxyz, row.data() + i * width);
        },
        argument);
}

struct LinkQuery {
    const char* name;
    LinkItem item;
    const char* doc;
};

// The two items missing here, Position and Quaternion, are reached only through get_link_states,
// which also offers the choice of quaternion order.
constexpr LinkQuery kLinkQueries[] = {
    {"get_link_poses", LinkItem::Pose,
     "The world pose [x, y, z, qx, qy, qz, qw] of each selected link, shape (*batch, N, 7)."},
    {"get_link_rotation_mats", LinkItem::RotationMatrix,
     "The world rotation matrix of each selected link, row by row, shape (*batch, N, 3, 3)."},
    {"get_link_linear_velocities", LinkItem::LinearVelocity,
     "The world linear velocity [vx, vy, vz] of each selected link's origin, shape (*batch, N, 3)."},
    {"get_link_angular_velocities", LinkItem::AngularVelocity,
     "The world angular velocity [wx, wy, wz] of each selected link, shape (*batch, N, 3)."},
    {"get_link_velocities", LinkItem::Velocity,
     "The world velocity [vx, vy, vz, wx, wy, wz] of each selected link, shape (*batch, N, 6)."},
};

bool wxyz_order(py::handle quat_order) {
    std::string order = convert::to_string(quat_order, "quat_order");
    // The detour through unsigned char is needed because tolower has undefined behaviour for
    // negative values, which a plain char can hold for text outside ASCII.
    std::transform(order.begin(), order.end(), order.begin(), [](unsigned char c) { return std::tolower(c); });
    if (order == kXyzw) return false;
    if (order == kWxyz) return true;
    // The message shows the lowered text, not the spelling that was passed in.
    throw py::value_error(fmt::format(fmt::runtime(kInvalidQuatOrder), order, kXyzw, kWxyz));
}

// Where each named sensor's values lie in a world's SensorData.values.
struct ValueSpan {
    uint64_t start = 0;
    uint64_t count = 0;
};

// Turns the sensor's start and end into a start and a count: 4 and 7 become {4, 3}. The comparison
// guards the unsigned subtraction, which would wrap to a huge count if the end lay before the
// start; that case counts as no values.
ValueSpan sensor_span(const SceneModel& self, uint64_t sensor) {
    const auto& apparent = self.model.get<velorin_sensors::model::ApparentSensorModel>();
    const auto [start, end] = apparent.value_range(self.model.get<velorin_sensors::low::model::SensorModel>(), sensor);
    return {start, end > start ? end - start : 0};
}

// The values of the given sensors one after another, per selected world.
py::array_t<float> sensor_values(const SceneModel& self, const data::SceneData& data,
                                 const std::vector<ValueSpan>& spans) {
    internal::borrow::SharedBorrow reading(self.flag);
    size_t width = 0;
    uint64_t needed = 0;
    // Two sums with different uses: width is the length of a result row, and needed is the
    // furthest element read in a world. The spans {4, 3} and {0, 2} give a width of 5 but need 7
    // stored values.
    for (const ValueSpan& span : spans) {
        width += span.count;
        needed = std::max(needed, span.start + span.count);
    }
    // Worlds made for another model may hold fewer values than these spans reach.
    if (data.selected_count() > 0 && needed > 0) {
        // Looks at the first selected world only and counts a world without SensorData as holding
        // 0 values. The test has to come before the copy below, which reads from the stored values
        // without a bound.
        const auto* held = data.worlds->states[data.world_index(0)].try_get<velorin_sensors::low::data::SensorData>();
        const size_t count = held == nullptr ? 0 : held->values.size();
        if (count < needed) throw std::runtime_error(fmt::format(fmt::runtime(kSensorValuesMissing), count, needed));
    }
    return data::fill_ndarray(data, py::none(), std::span<const size_t>(&width, 1),
                              [&spans](const InstanceState& world, std::span<float> row) {
                                  const auto& values = world.get<velorin_sensors::low::data::SensorData>().values;
                                  auto out = row.begin();
                                  // copy_n returns the end of what it wrote, so each sensor starts
                                  // where the previous one stopped. A sensor named twice is simply
                                  // written twice.
                                  for (const ValueSpan& span : spans)
                                      out = std::copy_n(values.begin() + span.start, span.count, out);
                              });
}

// Gives null for a model without sensor data of this kind, so callers have to test the pointer
// before they use it.
const velorin_sensors::model::ApparentSensorModel* sensors_of(const SceneModel& self) {
    return self.model.try_get<velorin_sensors::model::ApparentSensorModel>();
}

py::array_t<float> link_net_contact_forces(const SceneModel& self, const data::SceneData& data,
                                           const std::vector<uint64_t>& links, py::handle out) {
    internal::borrow::SharedBorrow reading(self.flag);
    const auto* contacts = self.model.try_get<velorin_collision::low::model::ContactModel>();
    // Raises before any array is made when the contact model does not report forces. A model with
    // no ContactModel at all passes this test.
    if (contacts != nullptr && !contacts->contact_forces) throw std::runtime_error(std::string(kContactForceReportOff));
    const std::array<size_t, 2> item{links.size(), 6};
    return data::fill_ndarray(
        data, out, item,
        [&](const InstanceState& world, std::span<float> row) {
            // Clears the row first, so any value that the call below does not write reads as zero
            // instead of as old content of a caller's array.
            std::fill(row.begin(), row.end(), 0.0f);
            // The links were checked against the model and the row is sized for them.
            if (auto filled = velorin_collision::ext::fill_link_net_contact_wrenches(self.model, world, links, row);
                !filled)
                velor_utils::fatal(filled.error());
        },
        "out");
}

}  // namespace

void register_model_queries(Class& cls) {
    cls.def(
        "get_link_net_contact_forces",
        [](const SceneModel& self, py::handle data, py::handle indices, py::handle out) {
            data::SceneData& scene_data = data_argument(data);
            // Comes before the links are resolved and any world is read, so that the model's link
            // indices are not applied to data that does not fit it.
            self.check_data_fits(scene_data);
            auto links = resolve_link_indices(apparent_of(self).links.size(), indices);
            return link_net_contact_forces(self, scene_data, links, out);
        },
        "get_link_net_contact_forces($self, data, indices=None, out=None)\n--\n\n"
        "The net contact force [fx, fy, fz] and moment [tx, ty, tz] about its centre of mass on each selected "
        "link, world frame, from the last step, shape (*batch, N, 6). Needs model.reports.contact_forces.",
        py::arg("data"), py::arg("indices") = py::none(), py::arg("out") = py::none());
    cls.def(
        "get_sensor_value",
        [](const SceneModel& self, py::handle id, py::handle data) {
            const std::string name = convert::to_string(id, "id");
            data::SceneData& scene_data = data_argument(data);
            const auto* sensors = sensors_of(self);
            // A model without sensors gets an empty error in place of a search, so that it and an
            // unknown name end in the same exception on the next line. The empty text is never
            // shown.
            const auto found = sensors == nullptr ? velor_utils::Result<uint64_t, std::string>(velor_utils::error(""))
                                                  : sensors->find(name);
            if (!found) throw std::runtime_error(std::string(kNoSensorView));
            // One sensor is the list of one span, so the length check and the copy are the same as
            // for get_sensor_values.
            return sensor_values(self, scene_data, {sensor_span(self, *found)});
        },
        "get_sensor_value($self, id, data)\n--\n\nThe values of the named sensor in every selected world.",
        py::arg("id"), py::arg("data"));
    cls.def(
        "get_sensor_values",
        [](const SceneModel& self, py::handle names, py::handle data) {
            const std::vector<std::string> wanted = convert::to_string_vector(names, "names");
            data::SceneData& scene_data = data_argument(data);
            const auto* sensors = sensors_of(self);
            std::vector<ValueSpan> spans;
            for (const std::string& name : wanted) {
                // Tested inside the loop so that the message can carry the name that was asked
                // for. An empty list of names therefore raises nothing at this point.
                if (sensors == nullptr)
                    throw std::runtime_error(fmt::format(fmt::runtime(velorin_sensors::model::kSensorNotFound), name));
                const auto found = sensors->find(name);
                if (!found) throw std::runtime_error(found.error());
                // The spans follow the order of the names, and sensor_values keeps it, so the
                // caller can cut the row apart by the lengths of the sensors.
                spans.push_back(sensor_span(self, *found));
            }
            return sensor_values(self, scene_data, spans);
        },
        "get_sensor_values($self, names, data)\n--\n\n"
        "The values of the named sensors, one after another in the order of the names, in every selected world.",
        py::arg("names"), py::arg("data"));
    for (const LinkQuery& query : kLinkQueries) {
        std::string doc = fmt::format("{}($self, data, indices=None, out=None)\n--\n\n{}", query.name, query.doc);
        // Each getter keeps its own copy of the item, the one thing that differs between the
        // methods made by this loop.
        const LinkItem item = query.item;
        cls.def(
            query.name,
            [item](const SceneModel& self, py::handle data, py::handle indices, py::handle out) {
                data::SceneData& scene_data = data_argument(data);
                self.check_data_fits(scene_data);
                auto links = resolve_link_indices(apparent_of(self).links.size(), indices);
                // The false fixes the order x, y, z, w for these methods, as the docstring of
                // get_link_poses states.
                return link_query(self, scene_data, links, item, false, out, "out");
            },
            doc.c_str(), py::arg("data"), py::arg("indices") = py::none(), py::arg("out") = py::none());
    }
    cls.def(
        "get_link_states",
        [](const SceneModel& self, py::handle data, py::handle indices, py::handle quat_order, py::handle out_pos,
           py::handle out_quat, py::handle out_linvel, py::handle out_angvel) {
            data::SceneData& scene_data = data_argument(data);
            // Read early, so a wrong order name is refused before the outputs are looked at.
            const bool wxyz = wxyz_order(quat_order);
            self.check_data_fits(scene_data);
            auto links = resolve_link_indices(apparent_of(self).links.size(), indices);
            // Every output is checked before the first is written: a refused call changes none.
            const std::pair<LinkItem, py::handle> outputs[] = {{LinkItem::Position, out_pos},
                                                               {LinkItem::Quaternion, out_quat},
                                                               {LinkItem::LinearVelocity, out_linvel},
                                                               {LinkItem::AngularVelocity, out_angvel}};
            // Paired with outputs by position, so both lists have to be changed together, or an
            // error would name the wrong argument.
            const char* names[] = {"out_pos", "out_quat", "out_linvel", "out_angvel"};
            // Runs the shape and array check for each output and throws the result away; only its
            // exceptions matter here. link_query prepares the arrays again when it fills them.
            for (size_t i = 0; i < std::size(outputs); ++i) {
                size_t item_size = 0;
                const auto item_shape = link_item_shape(links.size(), outputs[i].first);
                (void)internal::arrays::output_array(outputs[i].second,
                                                     data::expected_shape(scene_data, item_shape, item_size), names[i]);
            }
            // C++ does not fix the order in which these four calls run. None uses the result of
            // another, and the tuple order is given by their position. The quaternion order is
            // passed to all, but has an effect only on the second.
            return py::make_tuple(
                link_query(self, scene_data, links, LinkItem::Position, wxyz, out_pos, "out_pos"),
                link_query(self, scene_data, links, LinkItem::Quaternion, wxyz, out_quat, "out_quat"),
                link_query(self, scene_data, links, LinkItem::LinearVelocity, wxyz, out_linvel, "out_linvel"),
                link_query(self, scene_data, links, LinkItem::AngularVelocity, wxyz, out_angvel, "out_angvel"));
        },
        "get_link_states($self, data, indices=None, quat_order=\"xyzw\", out_pos=None, out_quat=None, "
        "out_linvel=None, out_angvel=None)\n--\n\n"
        "Position, quaternion (in quat_order), linear and angular velocity of each selected link.",
        py::arg("data"), py::arg("indices") = py::none(), py::arg("quat_order") = "xyzw",
        py::arg("out_pos") = py::none(), py::arg("out_quat") = py::none(), py::arg("out_linvel") = py::none(),
        py::arg("out_angvel") = py::none());
    cls.def(
        "get_camera_poses",
        [](const SceneModel& self, py::handle data) {
            const auto* cameras = self.model.try_get<velorin::plugins::camera::CameraModel>();
            // A model without cameras gives a result with 0 rows per world instead of an error.
            const std::array<size_t, 2> item{cameras == nullptr ? 0 : cameras->cameras.size(), 7};
            data::SceneData& scene_data = data_argument(data);
            // Worlds made for another model may hold fewer cameras: their rows would stay unwritten.
            if (scene_data.selected_count() > 0 && item[0] > 0) {
                // The borrow covers only this look at the first world and is given back before the
                // array is filled.
                internal::borrow::SharedBorrow worlds(scene_data.worlds->flag);
                const auto* held = scene_data.worlds->states[scene_data.world_index(0)]
                                       .try_get<velorin::plugins::camera::CameraData>();
                const size_t count = held == nullptr ? 0 : held->poses.size();
                if (count < item[0])
                    throw std::runtime_error(fmt::format(fmt::runtime(kCameraPosesMissing), count, item[0]));
            }
            return data::fill_ndarray(
                scene_data, py::none(), item, [](const InstanceState& world, std::span<float> row) {
                    const auto& poses = world.get<velorin::plugins::camera::CameraData>().poses;
                    // The loop has two limits, the poses in the world and the room in the row. A
                    // world with more cameras than the model fills only the model's rows and does
                    // not run past the end.
                    for (size_t i = 0; i < poses.size() && 7 * i < row.size(); ++i) {
                        const auto& [rotation, position] = poses[i];
                        // The stored pair has the rotation first, while the result puts the
                        // position first, so the values are set out by hand.
                        const float values[7] = {position[0], position[1], position[2], rotation.x,
                                                 rotation.y,  rotation.z,  rotation.w};
                        std::copy_n(values, 7, row.begin() + 7 * i);
                    }
                });
        },
        "get_camera_poses($self, data)\n--\n\n"
        "The world pose [x, y, z, qx, qy, qz, qw] of each camera, shape (*batch, cameras, 7).",
        py::arg("data"));
    cls.def(
        "get_actuator_ctrls",
        [](const SceneModel&, py::handle data) { return data::actuator_ctrls(data_argument(data)); },
        "get_actuator_ctrls($self, data)\n--\n\nThe current control of each actuator in every selected world.",
        py::arg("data"));
    cls.def(
        "get_gravity_override",
        [](const SceneModel& self, py::handle data) {
            data::SceneData& scene_data = data_argument(data);
            const auto& options = self.model.get<velorin_core::model::Options>();
            const size_t width = 3;
            return data::fill_ndarray(scene_data, py::none(), std::span<const size_t>(&width, 1),
                                      [&](const InstanceState& world, std::span<float> row) {
                                          // Takes the options and the world together, since the
                                          // gravity in force is decided per world and not by the
                                          // model alone.
                                          Vec3 gravity =
                                              velorin_core::model::options::effective_gravity(options, world);
                                          std::copy_n(gravity.data, 3, row.begin());
                                      });
        },
        "get_gravity_override($self, data)\n--\n\nThe gravity each selected world feels.", py::arg("data"));
    cls.def(
        "set_gravity_override",
        [](const SceneModel&, py::handle data, py::handle gravity) {
            data::SceneData& scene_data = data_argument(data);
            // Held to the end of the call, through the checks as well as the writes, so the data
            // object stays exclusively borrowed while the array's shape is compared with its
            // selection.
            internal::borrow::ExclusiveBorrow object(*scene_data.object_flag);
            const py::array given = internal::arrays::float_array(gravity, "gravity");
            const size_t width = 3;
            // Tells one vector for all worlds from one row per world, based on the shape, on
            // whether the data is batched and on the number of selected worlds.
            auto kind =
                internal::arrays::check_array_shape(internal::arrays::shape_of(given), scene_data.batched(),
                                                    std::span<const size_t>(&width, 1), scene_data.selected_count());
            // Brings the input into row-major order, the layout that the strides below are read
            // from.
            const py::array_t<float> values = internal::arrays::row_major(given);
            // Drops the result because check has already accepted every row by the time store
            // runs.
            const auto store = [](InstanceState& world, const std::array<float, 3>& row) {
                (void)velorin_core::model::options::set_gravity_override(world, Vec3{{row[0], row[1], row[2]}});
            };
            // A vector with a NaN or an infinity is refused before any world is written.
            const auto check = [](const std::array<float, 3>& row) {
                if (auto error = velorin_core::model::options::gravity_override_error(Vec3{{row[0], row[1], row[2]}}))
                    throw py::value_error(std::move(*error));
            };
            // A single vector is checked once and then stored in each selected world; the row view
            // below needs two axes, so this case has to return first.
            if (kind == internal::arrays::ArrayShape::Single) {
                const std::array<float, 3> row{values.at(0), values.at(1), values.at(2)};
                check(row);
                data::for_each_world_mut(scene_data, [&](InstanceState& world, size_t) { store(world, row); });
                return;
            }
            // NumPy strides count bytes, while StridedRows takes steps in floats. For a row-major
            // array of n rows and 3 columns the strides 12 and 4 become 3 and 1.
            const internal::StridedRows<3> rows(values.data(), scene_data.selected_count(),
                                                values.strides(0) / py::ssize_t(sizeof(float)),
                                                values.strides(1) / py::ssize_t(sizeof(float)));
            // A full pass ahead of the writes: if only the last row holds a NaN, the first worlds
            // still keep their gravity.
            for (size_t k = 0; k < rows.len(); ++k) check(rows[k]);
            data::zip_selected_worlds<internal::borrow::ExclusiveBorrow>(scene_data, store, rows);
        },
        "set_gravity_override($self, data, gravity)\n--\n\n"
        "Give every selected world its own gravity: one vector for all, or one row per world.",
        py::arg("data"), py::arg("gravity"));
    cls.def(
        "compute_init_dof_pos",
        [](const SceneModel& self) {
            // The array takes the computed vector over instead of copying it.
            auto values = std::make_unique<std::vector<float>>(velorin_hl::data::compute_init_dof_pos(self.model));
            // From here on the capsule frees the vector when Python drops it. Until it exists the
            // unique_ptr is the owner, so the vector is not leaked if creating the capsule throws.
            py::capsule owner(values.get(), [](void* vector) { delete static_cast<std::vector<float>*>(vector); });
            // Has to follow the capsule: releasing earlier would leave the vector without an owner
            // for a moment, and not releasing at all would free it twice.
            const std::vector<float>& owned = *values.release();
            // Passing the owner as base makes the array use the vector's memory directly and keep
            // the capsule alive as long as the array itself.
            return py::array_t<float>(static_cast<py::ssize_t>(owned.size()), owned.data(), owner);
        },
        "compute_init_dof_pos($self)\n--\n\nThe model's initial generalized positions.");
    cls.def_property_readonly(
        "actuator_ctrl_limits",
        [](const SceneModel& self) {
            const auto* set = self.model.try_get<velorin_actuator::low::model::ApparentActuatorSet>();
            // Without an actuator set the count is 0 and the result has the shape (2, 0), so
            // callers can index the rows in either case.
            const size_t count = set == nullptr ? 0 : set->actuators.size();
            py::array_t<float> limits({py::ssize_t{2}, static_cast<py::ssize_t>(count)});
            auto view = limits.mutable_unchecked<2>();
            for (size_t a = 0; a < count; ++a) {
                // An actuator without a control range reports the bounds of a default Range, so
                // each column is filled.
                const auto range =
                    set->actuators[a].actuator.ctrlrange.value_or(korvane_scene_descriptor::physics::Range{});
                view(0, a) = range.lower;
                view(1, a) = range.upper;
            }
            return limits;
        },
        "NDArray[float]: The lower (row 0) and upper (row 1) control limit of each actuator.");
    cls.def_property_readonly(
        "joint_limits",
        [](const SceneModel& self) {
            const auto& joints = apparent_of(self).joints;
            py::array_t<float> limits({py::ssize_t{2}, static_cast<py::ssize_t>(joints.size())});
            // The unchecked view skips bounds tests; the loop stays inside because the array was
            // sized from the same joint list.
            auto view = limits.mutable_unchecked<2>();
            for (size_t j = 0; j < joints.size(); ++j) {
                // Each joint has one column, in the order of SceneModel.joints, so limits[0] and
                // limits[1] are the full vectors of lower and upper bounds. The values come from
                // the model, not from a world.
                view(0, j) = joints[j].joint.pos_limit.lower;
                view(1, j) = joints[j].joint.pos_limit.upper;
            }
            return limits;
        },
        "NDArray[float]: The lower (row 0) and upper (row 1) position limit of each joint.");
}

}  // namespace velorin_py::model
