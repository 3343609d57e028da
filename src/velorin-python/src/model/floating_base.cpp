// FloatingBase: the free joint at the root of a free body, its 7 positions
// (translation, quaternion x, y, z, w) and 6 velocities (world linear, local
// angular) read and written per world.

#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/model/element_views.hpp"
#include "velorin_py/model/rotate.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

using korvane_math::Vec3;
using velorin_core::data::DofKinematics;
using velorin_core::data::InstanceState;

// Both offsets belong to one joint. They are kept apart because a joint takes 7 positions but only
// 6 velocities, so the two indices generally differ.
struct Addresses {
    uint64_t pos = 0;  // p: translation at p, quaternion at p + 3
    uint64_t vel = 0;  // v: world linear at v, local angular at v + 3
};

// Goes from the view's index to the apparent floating base, then through its low_joint to the
// joint holding both offsets. The lookup runs again on each call, so the view itself stores
// nothing but its index and model.
Addresses addresses(const PyFloatingBase& self) {
    const auto& model = self.model();
    const auto& base = apparent_of(model).floating_bases[self.index];
    const auto& joint = model.model.get<velorin_core::model::LowPhyScene>().joints[base.low_joint];
    return {joint.dof_pos_index, joint.dof_vel_index};
}

// Normalises on reading, so a stored (0, 0, 0, 2) comes back as (0, 0, 0, 1) while the state stays
// unchanged. A zero quaternion divides 0 by 0 and gives NaN components, which is why the global
// angular velocity setter checks the stored rotation first.
korvane_math::Quat stored_rotation(const std::vector<float>& pos, uint64_t p) {
    const float* q = pos.data() + p + 3;
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    return {q[0] / length, q[1] / length, q[2] / length, q[3] / length};
}

// What a getter reads from a world's positions and velocities.
using Read = void (*)(const Addresses&, const DofKinematics&, std::span<float>);

// One table row describes one Python method. `width` must equal the number of floats `read`
// copies, because it also sizes the output row. The lambdas capture nothing, so they convert to
// plain function pointers and the table can be constexpr.
struct Getter {
    const char* name;
    size_t width;
    Read read;
    const char* doc;
};

// The order matters to register_floating_base, which names entries 0 and 1 directly and loops from
// entry 2.
constexpr Getter kGetters[] = {
    {"get_dof_vel", 6,
     [](const Addresses& a, const DofKinematics& k, std::span<float> row) {
         std::copy_n(k.vel.begin() + static_cast<std::ptrdiff_t>(a.vel), 6, row.begin());
     },
     "The 6 stored velocities [vx, vy, vz (world), wx, wy, wz (local)] in every selected world."},
    {"get_dof_pos", 7,
     [](const Addresses& a, const DofKinematics& k, std::span<float> row) {
         std::copy_n(k.pos.begin() + static_cast<std::ptrdiff_t>(a.pos), 7, row.begin());
     },
     "The 7 stored positions [x, y, z, qx, qy, qz, qw] in every selected world, unchanged."},
    {"get_translation", 3,
     [](const Addresses& a, const DofKinematics& k, std::span<float> row) {
         std::copy_n(k.pos.begin() + static_cast<std::ptrdiff_t>(a.pos), 3, row.begin());
     },
     "The base's position [x, y, z] in every selected world."},
    {"get_rotation", 4,
     [](const Addresses& a, const DofKinematics& k, std::span<float> row) {
         const auto q = stored_rotation(k.pos, a.pos);
         // The components are listed by name, so the x, y, z, w output order doesn't depend on how
         // Quat lays out its members.
         const float values[4] = {q.x, q.y, q.z, q.w};
         std::copy_n(values, 4, row.begin());
     },
     "The base's stored quaternion [qx, qy, qz, qw] divided by its length, in every selected world."},
    {"get_global_linear_velocity", 3,
     [](const Addresses& a, const DofKinematics& k, std::span<float> row) {
         std::copy_n(k.vel.begin() + static_cast<std::ptrdiff_t>(a.vel), 3, row.begin());
     },
     "The base's linear velocity in world coordinates, in every selected world."},
    {"get_global_angular_velocity", 3,
     [](const Addresses& a, const DofKinematics& k, std::span<float> row) {
         // The local angular part starts 3 floats after the linear part. The same world's rotation
         // carries it to world axes: with the base turned 90 degrees about z, a stored (1, 0, 0)
         // reads as about (0, 1, 0).
         const float* w = k.vel.data() + a.vel + 3;
         const Vec3 global = rotate(stored_rotation(k.pos, a.pos), Vec3{{w[0], w[1], w[2]}});
         std::copy_n(global.data, 3, row.begin());
     },
     "The base's angular velocity in world coordinates, in every selected world."},
    {"get_local_angular_velocity", 3,
     [](const Addresses& a, const DofKinematics& k, std::span<float> row) {
         std::copy_n(k.vel.begin() + static_cast<std::ptrdiff_t>(a.vel + 3), 3, row.begin());
     },
     "The base's angular velocity in its own frame, as stored, in every selected world."},
};

// What a setter writes into a world's positions and velocities.
using Write = void (*)(const Addresses&, DofKinematics&, std::span<const float>);

// def_setter recognises two setters by their address, so these objects must be passed by reference
// and never copied on the way. `argument` serves both as the Python keyword and as the name handed
// to write_groups.
struct Setter {
    const char* name;
    const char* argument;
    size_t width;
    Write write;
    const char* doc;
};

// Overwrites as many floats as the group holds, starting at `at`. It doesn't grow the vector, so
// at + group.size() must not exceed its size.
void store_at(std::vector<float>& values, uint64_t at, std::span<const float> group) {
    std::copy(group.begin(), group.end(), values.begin() + static_cast<std::ptrdiff_t>(at));
}

// Position setters go through set_pos, while the velocity setters below write straight into k.vel.
constexpr Setter kTranslation{
    "set_translation", "translation", 3,
    [](const Addresses& a, DofKinematics& k, std::span<const float> g) { k.set_pos(a.pos, g); },
    "Set the base's position: 3 values per selected world."};
constexpr Setter kRotation{"set_rotation", "quat", 4,
                           [](const Addresses& a, DofKinematics& k, std::span<const float> g) {
                               // The same rotation_of call also serves as the check in def_setter,
                               // so what was accepted there is exactly what is stored here.
                               const auto q = rotation_of(g);
                               const float values[4] = {q.x, q.y, q.z, q.w};
                               k.set_pos(a.pos + 3, values);
                           },
                           "Set the base's rotation: 4 values [qx, qy, qz, qw] per selected world, stored divided by "
                           "their length.\n\nRaises:\n    ValueError: If a quaternion is zero or not finite; no world "
                           "changes."};
// Entry 1 must remain the global angular velocity: def_setter compares against its address to
// decide whether the stored quaternions need checking.
constexpr Setter kVelocitySetters[] = {
    {"set_global_linear_velocity", "vel", 3,
     [](const Addresses& a, DofKinematics& k, std::span<const float> g) { store_at(k.vel, a.vel, g); },
     "Set the base's linear velocity in world coordinates: 3 values per selected world."},
    {"set_global_angular_velocity", "vel", 3,
     [](const Addresses& a, DofKinematics& k, std::span<const float> g) {
         // The inverse of get_global_angular_velocity. It uses the rotation stored at the time of
         // the call, so when setting both, set the rotation first: a later set_rotation keeps the
         // local values and thereby changes the world velocity.
         const Vec3 local = rotate_back(stored_rotation(k.pos, a.pos), Vec3{{g[0], g[1], g[2]}});
         store_at(k.vel, a.vel + 3, local.data);
     },
     "Set the base's angular velocity given in world coordinates (stored in its own frame): 3 values per "
     "selected world.\n\nRaises:\n    ValueError: If a selected world's stored quaternion is zero or not finite; "
     "no world changes."},
    {"set_local_angular_velocity", "vel", 3,
     [](const Addresses& a, DofKinematics& k, std::span<const float> g) { store_at(k.vel, a.vel + 3, g); },
     "Set the base's angular velocity in its own frame: 3 values per selected world."},
};

// Builds the docstring with the signature line in Python's text-signature form. The string may be
// local because pybind11 keeps its own copy.
void def_setter(py::class_<PyFloatingBase>& cls, const Setter& setter) {
    std::string doc = fmt::format("{}($self, data, {})\n--\n\n{}", setter.name, setter.argument, setter.doc);
    // The lambda outlives this call, so it captures a pointer to a namespace-scope constant. That
    // pointer also gives the identity tested below.
    const Setter* chosen = &setter;
    cls.def(
        setter.name,
        [chosen](const PyFloatingBase& self, py::handle data, py::handle value) {
            data::SceneData& scene_data = view_data(self.model(), data);
            // Held until the lambda returns, so the addresses stay valid for the whole write.
            internal::borrow::SharedBorrow reading(self.model().flag);
            const Addresses a = addresses(self);
            const bool rotation = chosen == &kRotation;
            // The global angular velocity is turned by each world's stored rotation: each must be one.
            const bool turned = chosen == &kVelocitySetters[1];
            // Takes two callbacks: the first writes a group, the second vets it by letting
            // rotation_of throw. The promise that no world changes on an error rests on the
            // vetting being finished before the first write.
            write_groups(
                scene_data, value, chosen->width, chosen->argument,
                [a, chosen](InstanceState& world, std::span<const float> group) {
                    chosen->write(a, world.get_mut<DofKinematics>(), group);
                },
                [&](std::span<const float> group, size_t k) {
                    if (rotation) (void)rotation_of(group);
                    if (!turned) return;
                    // Taken anew for each check and released when the check returns, so this
                    // borrow isn't still held when groups are written.
                    internal::borrow::SharedBorrow worlds(scene_data.worlds->flag);
                    // `k` counts selected worlds, not all worlds. With worlds 2 and 5 selected, k
                    // = 1 has to read states[5], hence world_index.
                    const auto& pos = scene_data.worlds->states[scene_data.world_index(k)].get<DofKinematics>().pos;
                    (void)rotation_of(std::span<const float>(pos).subspan(a.pos + 3, 4));
                });
        },
        doc.c_str(), py::arg("data"), py::arg(setter.argument));
}

// Copies the function pointer and width into the lambda, so unlike def_setter it needs nothing
// from the table entry afterwards.
void def_getter(py::class_<PyFloatingBase>& cls, const Getter& getter) {
    std::string doc = fmt::format("{}($self, data)\n--\n\n{}", getter.name, getter.doc);
    const Read read = getter.read;
    const size_t width = getter.width;
    cls.def(
        getter.name,
        [read, width](const PyFloatingBase& self, py::handle data) {
            const Addresses a = addresses(self);
            return read_rows(self.model(), data, {width}, [&](const InstanceState& world, std::span<float> row) {
                read(a, world.get<DofKinematics>(), row);
            });
        },
        doc.c_str(), py::arg("data"));
}

// Consecutive indices from `first`: run(6, 3) gives 6, 7, 8, and a count of 0 gives an empty list.
std::vector<uint64_t> run(uint64_t first, uint64_t count) {
    std::vector<uint64_t> values(count);
    for (uint64_t i = 0; i < count; ++i) values[i] = first + i;
    return values;
}

}  // namespace

// The view holds a counted reference to the Python model, which keeps the model alive as long as
// the view exists. The index isn't checked here.
py::object make_floating_base(py::handle model, uint64_t index) {
    return py::cast(PyFloatingBase{{py::reinterpret_borrow<py::object>(model), index, py::none()}});
}

void register_floating_base(py::module_& module) {
    py::class_<PyFloatingBase> cls(module, "FloatingBase",
                                   "The free joint at the root of a free body: 7 positions (translation, quaternion "
                                   "x, y, z, w) and 6 velocities (world linear, local angular).",
                                   element_view_gc());
    convert::forbid_construction(cls, "FloatingBase");
    cls.def_property_readonly(
        "name", [](const PyFloatingBase& self) { return apparent_of(self.model()).floating_bases[self.index].name; },
        "str | None: The floating base's name.");
    cls.def_property_readonly(
        "dof_vel_start", [](const PyFloatingBase& self) { return addresses(self).vel; },
        "int: The index of its first generalized velocity.");
    cls.def_property_readonly(
        "dof_vel_indices", [](const PyFloatingBase& self) { return run(addresses(self).vel, 6); },
        "list[int]: The indices of its 6 generalized velocities.");
    cls.def_property_readonly(
        "dof_pos_start", [](const PyFloatingBase& self) { return addresses(self).pos; },
        "int: The index of its first generalized position.");
    cls.def_property_readonly(
        "dof_pos_indices", [](const PyFloatingBase& self) { return run(addresses(self).pos, 7); },
        "list[int]: The indices of its 7 generalized positions.");
    // Reading and writing of positions is registered first, then the remaining getters and the
    // velocity setters. No method name repeats, so no registration adds an overload to another.
    def_getter(cls, kGetters[0]);
    def_getter(cls, kGetters[1]);
    def_setter(cls, kTranslation);
    def_setter(cls, kRotation);
    for (size_t i = 2; i < std::size(kGetters); ++i) def_getter(cls, kGetters[i]);
    for (const Setter& setter : kVelocitySetters) def_setter(cls, setter);
    cls.def_property_readonly(
        "model", [](const PyFloatingBase& self) { return self.model_object; }, "SceneModel: The model.");
    cls.def_readonly("index", &PyFloatingBase::index, "int: The index in SceneModel.floating_bases.");
}

}  // namespace velorin_py::model
