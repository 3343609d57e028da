/*
 * Publishes the compiled low-level model to Python as properties of one wrapper class. Most
 * properties go through table: its getter calls read, which holds a shared borrow on the scene's
 * flag while a lambda copies model data into plain vectors, and the Python objects are built after
 * that borrow has ended. Index properties and value properties are parallel arrays, so a reader
 * joins them by joint, velocity dof or link number. low_of hands out the wrapper and reuses a
 * living one, while constraints_report is the property here that writes to the model, under an
 * exclusive borrow.
 */
#include "velorin_py/low/low_scene_model.hpp"

#include <fmt/format.h>
#include <pybind11/stl.h>

#include <vector>

#include "velorin_broadphase/impls/model.hpp"
#include "velorin_core/model/constraint.hpp"
#include "velorin_core/model/joint.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/model/subtree.hpp"
#include "velorin_core/pipeline/constraints/report_model.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/low/collider_records.hpp"
#include "velorin_py/low/constraint_records.hpp"
#include "velorin_py/low/records.hpp"
#include "velorin_py/low/sensor_records.hpp"

namespace py = pybind11;

namespace velorin_py::low {

namespace {

using velorin_core::model::LowPhyScene;
using velorin_core::model::joint::JointType;
using Class = py::class_<LowSceneModel, std::shared_ptr<LowSceneModel>>;

// The model under a shared borrow for the length of one read.
template <class Read>
auto read(const LowSceneModel& self, Read&& reader) {
    // The plain auto return type drops references, so the caller gets a value built while the
    // borrow is still held. Returning decltype(auto) instead would let a reference into the model
    // outlive the borrow.
    internal::borrow::SharedBorrow reading(self.scene->flag);
    return reader(self.scene->model);
}

// Returns a reference into the model, so it may be used only inside a lambda run by read, or
// otherwise under a borrow.
const LowPhyScene& scene_of(const velorin_core::model::Model& model) { return model.get<LowPhyScene>(); }

// Serves to spread per-joint values over velocity dofs: a joint takes up this many consecutive
// velocity entries, starting at its dof_vel_index.
uint64_t velocity_dofs(JointType type) { return velorin_core::model::joint::dof_count(type); }

// The getter is captured by copy because the property lives on long after this call has returned.
template <class Get>
void table(Class& cls, const char* name, Get get, const char* doc) {
    // read finishes and frees the flag before py::cast starts. Creating Python objects can set off
    // garbage collection and with it other Python code, which then does not meet a borrow held by
    // this getter.
    cls.def_property_readonly(
        name, [get](const LowSceneModel& self) { return py::cast(read(self, get)); }, doc);
}

// Resolves the key to a geometry number first, then turns that geometry's collider range into a
// list. An unknown name, an index past the end and a geometry without colliders all give None,
// while a key of another type raises TypeError. The caller must hold a borrow on the model, since
// everything is read by reference.
py::object collider_indices(const velorin_core::model::Model& model, py::handle key) {
    const auto& apparent = model.get<velorin_hl::model::apparent::ApparentModel>();
    std::optional<uint64_t> geometry;
    if (PyUnicode_Check(key.ptr())) {
        const auto found = apparent.geometry_by_name.find(convert::to_string(key, "key"));
        if (found == apparent.geometry_by_name.end()) return py::none();
        geometry = found->second;
    } else if (const auto index = convert::try_index(key)) {
        // An index equal to the geometry count is already outside: with 4 geometries, 3 is the
        // last one accepted and 4 gives None.
        if (*index >= apparent.geometries.size()) return py::none();
        geometry = *index;
    } else {
        throw py::type_error(fmt::format(fmt::runtime(kInvalidKeyType), std::string(py::str(key.get_type()))));
    }
    // The low maps use the same numbering as the geometries, so a number found by name or by index
    // works for both.
    const auto& map = apparent.geometry_low_maps.at(*geometry);
    // None rather than an empty list, so a caller has a single test for "no colliders".
    if (map.collider_count == 0) return py::none();
    std::vector<uint64_t> indices;
    // A geometry's colliders are consecutive, so a start and a count describe them: first_collider
    // 7 with collider_count 3 gives [7, 8, 9].
    for (uint64_t c = 0; c < map.collider_count; ++c) indices.push_back(map.first_collider + c);
    return py::cast(indices);
}

}  // namespace

// Returns the scene's existing wrapper while something still holds it, so repeated access yields
// the same object, and makes a new one otherwise.
py::object low_of(py::handle self) {
    auto scene = self.cast<std::shared_ptr<model::SceneModel>>();
    if (auto existing = scene->low.lock()) return py::cast(existing);
    auto created = std::make_shared<LowSceneModel>(scene);
    // The scene refers back through a weak pointer. The wrapper is built from the scene's shared
    // pointer, and a strong pointer in the other direction could make the two keep each other
    // alive.
    scene->low = created;
    return py::cast(created);
}

void register_low_scene_model(py::module_& low) {
    Class cls(low, "LowSceneModel",
              "The internal tables of a compiled model (low-level tree, limits, springs, dampings, friction losses, "
              "collision pairs), each read as a new list of read-only records.");
    // Python code gets its instances from low_of, which ties the wrapper to a scene.
    convert::forbid_construction(cls, "LowSceneModel");
    table(
        cls, "mocaps",
        [](const velorin_core::model::Model& model) {
            std::vector<MocapRecord> mocaps;
            for (const auto& mocap : scene_of(model).mocaps) {
                // The record is seven floats: position x, y, z, then the quaternion with its
                // scalar part last. Code that expects w first has to reorder them.
                const auto q = velorin_hl::model::view::pose_quat(mocap.pose.rotation);
                const auto& p = mocap.pose.position;
                mocaps.push_back({{p[0], p[1], p[2], q.x, q.y, q.z, q.w}});
            }
            return mocaps;
        },
        "list[Mocap]: One per mocap body: its compiled world pose, not the one a world holds.");
    table(
        cls, "dof_limits",
        [](const velorin_core::model::Model& model) {
            // Position and velocity indices are copied as separate fields. Do not derive one from
            // the other, because the model numbers the two independently.
            std::vector<DofLimitRecord> limits;
            for (const auto& l : scene_of(model).dof_limits)
                limits.push_back({l.dof_pos_index, l.dof_vel_index, l.lower, l.upper, ForceDescRecord::of(l.force)});
            return limits;
        },
        "list[DofLimit]: One per limited hinge or slide joint, in joint order.");
    table(
        cls, "spherical_limits",
        [](const velorin_core::model::Model& model) {
            // Holds a single bound where a DofLimit has a lower and an upper one.
            std::vector<SphericalLimitRecord> limits;
            for (const auto& l : scene_of(model).spherical_limits)
                limits.push_back({l.dof_pos_index, l.dof_vel_index, l.limit, ForceDescRecord::of(l.force)});
            return limits;
        },
        "list[SphericalLimit]: One per limited ball joint, in joint order.");
    table(
        cls, "dof_springs",
        [](const velorin_core::model::Model& model) {
            // The record carries no damping. For a spring in acceleration mode it is found in
            // dof_acc_dampings, and for one in force mode in joint_force_dampings.
            std::vector<DofSpringRecord> springs;
            for (const auto& s : scene_of(model).dof_springs)
                springs.push_back({s.dof_pos_index, s.dof_vel_index, s.target_pos, s.stiffness, s.acceleration_mode});
            return springs;
        },
        "list[DofSpring]: One per hinge or slide joint with a spring, in joint order.");
    // The lambda's deduced return type is a value, so the whole vector is copied under the borrow
    // and later changes to the list do not reach the model.
    table(
        cls, "dof_acc_dampings",
        [](const velorin_core::model::Model& model) { return scene_of(model).dof_acc_dampings; },
        "list[float]: One per velocity dof: the damping of an acceleration-mode spring, else 0.");
    table(
        cls, "joint_force_dampings",
        [](const velorin_core::model::Model& model) { return scene_of(model).joint_force_dampings; },
        "list[float]: One per joint: the damping of a force-mode spring, else 0.");
    table(
        cls, "dof_force_dampings",
        [](const velorin_core::model::Model& model) {
            const auto& scene = scene_of(model);
            std::vector<float> dampings;
            // Repeats a joint's damping once per velocity dof: dampings 0.5 and 2 on joints with 1
            // and 3 dofs give [0.5, 2, 2, 2]. Values are appended in joint order without
            // consulting dof_vel_index, so list positions match velocity indices as long as joints
            // are numbered consecutively in that order. The loop stops at the shorter of the two
            // arrays.
            for (size_t j = 0; j < scene.joint_force_dampings.size() && j < scene.joints.size(); ++j)
                dampings.insert(dampings.end(), velocity_dofs(scene.joints[j].type), scene.joint_force_dampings[j]);
            return dampings;
        },
        "list[float]: One per velocity dof: its joint's force damping.");
    table(
        cls, "friction_losses",
        [](const velorin_core::model::Model& model) {
            const auto& scene = scene_of(model);
            const auto& losses = model.get<velorin_core::model::constraint::JointFrictionLosses>().values;
            std::vector<FrictionLossRecord> records;
            for (size_t j = 0; j < scene.joints.size() && j < losses.size(); ++j) {
                // Written as a negated comparison so that NaN is skipped along with zero and
                // negative losses; a test for <= 0 would let NaN through.
                if (!(losses[j] > 0.0f)) continue;
                const auto& joint = scene.joints[j];
                // A joint with dof_vel_index 6 and 3 velocity dofs yields records for 6, 7 and 8,
                // all with the same loss, damping and impedance.
                for (uint64_t k = 0; k < velocity_dofs(joint.type); ++k)
                    records.push_back(
                        {joint.dof_vel_index + k, losses[j], joint.frictionloss_damping, joint.frictionloss_impedance});
            }
            return records;
        },
        "list[FrictionLoss]: One per velocity dof of every joint whose friction loss is above 0.");
    // Bypasses table because py::cast would turn a std::string into a Python str, and the codes
    // are meant as raw bytes.
    cls.def_property_readonly(
        "joint_types",
        [](const LowSceneModel& self) {
            const std::string codes = read(self, [](const velorin_core::model::Model& model) {
                std::string bytes;
                // The enum's numeric value is the code Python sees, so renumbering JointType
                // changes this interface. Hinge is 0, and the string keeps such zero bytes because
                // it carries its own length: hinge, ball, slide becomes the bytes 0, 2, 1.
                for (const auto& joint : scene_of(model).joints) bytes.push_back(static_cast<char>(joint.type));
                return bytes;
            });
            return py::bytes(codes);
        },
        "bytes: One kind code per joint: 0 hinge, 1 slide, 2 ball, 3 translation.");
    table(
        cls, "joint_axes",
        [](const velorin_core::model::Model& model) {
            // One flat list: the axis of joint j sits at positions 3j to 3j + 2.
            std::vector<float> axes;
            for (const auto& joint : scene_of(model).joints)
                axes.insert(axes.end(), joint.axis.data, joint.axis.data + 3);
            return axes;
        },
        "list[float]: Three per joint: its axis.");
    table(
        cls, "joint_armatures",
        [](const velorin_core::model::Model& model) {
            return model.get<velorin_core::model::joint::JointArmatures>().values;
        },
        "list[float]: One per joint.");
    table(
        cls, "joint_dof_pos_indices",
        [](const velorin_core::model::Model& model) {
            std::vector<uint32_t> indices;
            for (const auto& joint : scene_of(model).joints)
                indices.push_back(static_cast<uint32_t>(joint.dof_pos_index));
            return indices;
        },
        "list[int]: One per joint: its first position index.");
    table(
        cls, "joint_dof_vel_indices",
        [](const velorin_core::model::Model& model) {
            // Together with the joint's kind this gives its whole velocity block, since only the
            // first index is listed.
            std::vector<uint32_t> indices;
            for (const auto& joint : scene_of(model).joints)
                indices.push_back(static_cast<uint32_t>(joint.dof_vel_index));
            return indices;
        },
        "list[int]: One per joint: its first velocity index.");
    table(
        cls, "link_inertias",
        [](const velorin_core::model::Model& model) {
            std::vector<float> values;
            for (const auto& inertia : model.get<velorin_core::model::LinkInertias>().values) {
                values.push_back(inertia.mass);
                // This is mass times centre, not the centre itself: mass 2 with its centre at
                // (0.5, 0, 0) stores (1, 0, 0). A reader who wants the centre must divide by the
                // mass and treat a link of zero mass separately.
                values.insert(values.end(), inertia.first_moment.data, inertia.first_moment.data + 3);
                values.insert(values.end(), inertia.inertia.data, inertia.inertia.data + 6);
            }
            return values;
        },
        "list[float]: Ten per low-level link: mass, mass times centre of mass (3), inertia about the link origin "
        "(xx, xy, xz, yy, yz, zz).");
    table(
        cls, "link_low_maps",
        [](const velorin_core::model::Model& model) {
            // Rows here follow the links of the model, not the low-level links that number the
            // other link tables, so this table is the bridge between the two.
            std::vector<LinkLowerRecord> maps;
            for (const auto& map : model.get<velorin_hl::model::apparent::ApparentModel>().link_low_maps)
                maps.push_back(LinkLowerRecord::of(map));
            return maps;
        },
        "list[LinkLower]: One per link of the model, in link order: where it lives in the low-level tree.");
    table(
        cls, "link_is_virtual",
        [](const velorin_core::model::Model& model) {
            std::vector<bool> flags;
            for (const auto& link : scene_of(model).links) flags.push_back(link.is_virtual);
            return flags;
        },
        "list[bool]: One per low-level link: added without mass properties of its own.");
    table(
        cls, "link_joint_indices",
        [](const velorin_core::model::Model& model) {
            std::vector<int32_t> joints;
            for (const auto& link : scene_of(model).links) joints.push_back(static_cast<int32_t>(link.joint));
            // Low-level link 0 is taken as the root, and whatever its joint field holds is
            // replaced by -1: stored joints 0, 0, 1 are listed as -1, 0, 1. The test keeps an
            // empty model from being written to.
            if (!joints.empty()) joints[0] = -1;
            return joints;
        },
        "list[int]: One per low-level link: its joint; -1 for the root.");
    table(
        cls, "link_parent_indices",
        [](const velorin_core::model::Model& model) {
            std::vector<int32_t> parents;
            // The -1 comes from the absent parent itself, unlike in link_joint_indices, where it
            // is set by position.
            for (const auto& link : scene_of(model).links)
                parents.push_back(link.parent ? static_cast<int32_t>(*link.parent) : -1);
            return parents;
        },
        "list[int]: One per low-level link: its parent; -1 for the root.");
    table(
        cls, "link_joint_translations",
        [](const velorin_core::model::Model& model) {
            std::vector<float> values;
            for (const auto& link : scene_of(model).links) {
                const auto& p = link.local_transform.position;
                values.insert(values.end(), p.data, p.data + 3);
            }
            return values;
        },
        "list[float]: Three per low-level link: the joint placement's translation in the parent.");
    table(
        cls, "link_joint_rotations",
        [](const velorin_core::model::Model& model) {
            std::vector<float> values;
            for (const auto& link : scene_of(model).links) {
                // The column is the outer loop, so entry (r, c) of link i lies at 9i + 3c + r; row
                // 1, column 0 of link 2 is at 19. Reshaping the list row by row therefore gives
                // the transposed matrices.
                for (size_t c = 0; c < 3; ++c) {
                    for (size_t r = 0; r < 3; ++r) values.push_back(link.local_transform.rotation(r, c));
                }
            }
            return values;
        },
        "list[float]: Nine per low-level link: the joint placement's rotation matrix, column by column.");
    table(
        cls, "subtree_masses",
        [](const velorin_core::model::Model& model) { return model.get<velorin_core::model::SubtreeModel>().masses; },
        "list[float]: One per low-level link: the mass of the subtree rooted there.");
    // With no defined order, two results should be compared as sets and not element by element.
    table(
        cls, "pairs_to_ignore",
        [](const velorin_core::model::Model& model) {
            return model.get<velorin_broadphase::impls::model::BroadPhaseModel>().collision_ignores.pairs;
        },
        "list[tuple[int, int]]: Collider pairs that never collide, in no defined order.");
    cls.def(
        "get_collider_indices",
        [](const LowSceneModel& self, py::handle key) {
            // collider_indices returns a finished Python object, so here the borrow also covers
            // the conversion of the key and the building of the list.
            internal::borrow::SharedBorrow reading(self.scene->flag);
            return collider_indices(self.scene->model, key);
        },
        "get_collider_indices($self, key)\n--\n\n"
        "The colliders one geometry (by name or index) was compiled into, or None for a geometry the model does "
        "not hold or one without colliders.\n\n"
        "Raises:\n"
        "    TypeError: If key is neither a str nor a non-negative int.",
        py::arg("key"));
    convert::def_property(
        cls, "constraints_report",
        [](const LowSceneModel& self) {
            return read(self, [](const velorin_core::model::Model& model) {
                return model.get<velorin_core::pipeline::constraints::ConstraintsReportModel>().enabled;
            });
        },
        [](LowSceneModel& self, py::handle enabled) {
            // Accepts just True and False; an integer such as 1 is refused. The check comes before
            // the borrow, so a bad argument leaves the flag and the model untouched.
            if (!PyBool_Check(enabled.ptr()))
                convert::throw_argument_error(
                    "enabled", fmt::format(fmt::runtime(convert::kCantExtract), convert::type_name(enabled), "bool"));
            internal::borrow::ExclusiveBorrow writing(self.scene->flag);
            self.scene->model.get_mut<velorin_core::pipeline::constraints::ConstraintsReportModel>().enabled =
                enabled.ptr() == Py_True;
        },
        "bool: Whether every step leaves the constraint statistics in each world.");
    // These add further properties to the same class, so the class object must already exist when
    // they run.
    add_constraint_tables(cls);
    add_collider_tables(cls);
    add_sensor_tables(cls);
}

}  // namespace velorin_py::low
