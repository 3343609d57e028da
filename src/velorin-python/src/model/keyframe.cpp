// Keyframe: a saved state of the scene (positions, velocities, controls and
// a time) that apply writes into every selected world.

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>

#include "velorin/simulator/sim_api.hpp"
#include "velorin_hl/compile/options.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/model/element_views.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

using korvane_scene_descriptor::keyframe::Keyframe;
using velorin_core::data::InstanceState;

// Looks the frame up on every call and hands out a reference into the model's own list, so the
// properties below read the stored frame directly. The index is used as it stands; it has to come
// from make_keyframe with a position that exists in the list.
const Keyframe& record(const PyKeyframe& self) {
    return self.model().model.get<velorin_hl::compile::options::KeyFrames>().frames[self.index];
}

// Allocates a fresh array and copies the values in, so a Python caller that writes to the result
// never reaches the model. An empty list gives an array of length 0, not None.
py::array_t<float> copy_of(const std::vector<float>& values) {
    py::array_t<float> out(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
}

// Holds a pointer to a Keyframe member rather than to data, which lets one loop in
// register_keyframe build the getter for every entry of kLists.
struct ListProperty {
    const char* name;
    std::vector<float> Keyframe::*list;
    const char* doc;
};

constexpr ListProperty kLists[] = {
    {"dof_pos", &Keyframe::dof_pos, "NDArray[float]: The saved generalized positions (a new array)."},
    {"dof_vel", &Keyframe::dof_vel, "NDArray[float]: The saved generalized velocities (a new array)."},
    {"ctrl", &Keyframe::ctrl, "NDArray[float]: The saved actuator controls, in scene order (a new array)."},
};

}  // namespace

py::object make_keyframe(py::handle model, uint64_t index) {
    // Borrowing the handle takes a reference of its own, so the view keeps the model object alive
    // for as long as it exists.
    return py::cast(PyKeyframe{{py::reinterpret_borrow<py::object>(model), index, py::none()}});
}

void register_keyframe(py::module_& module) {
    py::class_<PyKeyframe> cls(module, "Keyframe",
                               "A saved state of the scene: positions, velocities, controls and a time.",
                               element_view_gc());
    convert::forbid_construction(cls, "Keyframe");
    cls.def_property_readonly(
        "name", [](const PyKeyframe& self) { return record(self).name; }, "str | None: The key frame's name.");
    cls.def_property_readonly(
        "time", [](const PyKeyframe& self) { return record(self).time; },
        "float | None: The saved simulation time, in seconds.");
    for (const ListProperty& property : kLists) {
        // Copied out so that the getter stores the member pointer by value and does not refer to
        // the loop variable.
        auto list = property.list;
        cls.def_property_readonly(
            property.name, [list](const PyKeyframe& self) { return copy_of(record(self).*list); }, property.doc);
    }
    cls.def(
        "apply",
        [](const PyKeyframe& self, py::handle data) {
            const SceneModel& model = self.model();
            data::SceneData& scene_data = view_data(model, data);
            internal::borrow::SharedBorrow reading(model.flag);
            // A copy, not a reference: the check and the writes below both work from this one
            // frame.
            const Keyframe frame = record(self);
            // Without a selected world there is no world_index(0) to check against, so the call
            // ends here, even for a frame that the check would refuse.
            if (scene_data.selected_count() == 0) return;
            {
                // Worlds of one model share their lengths: one check speaks for all.
                internal::borrow::SharedBorrow worlds(scene_data.worlds->flag);
                // This shared borrow ends with the block, before the writing pass over the same
                // worlds begins.
                const InstanceState& first = scene_data.worlds->states[scene_data.world_index(0)];
                // The check runs before the first write, so a refused frame raises ValueError with
                // every world as it was.
                if (auto checked = velorin::simulator::check_keyframe(model.model, first, frame); !checked)
                    throw py::value_error(checked.error());
            }
            data::for_each_world_mut(scene_data, [&](InstanceState& world, size_t) {
                // The same frame has already passed the check, so a failure here means a broken
                // internal rule and not bad input. It ends in fatal because some worlds may be
                // written by then.
                if (auto set = velorin::simulator::set_keyframe(model.model, world, frame); !set)
                    velor_utils::fatal(set.error());
            });
        },
        "apply($self, data)\n--\n\n"
        "Write the key frame into every selected world: its positions, velocities and controls (each when saved)\n"
        "and, with a time, the step counter of the frame that starts then (0 for a negative time). A list\n"
        "shorter than the world's writes its first values and leaves the rest. Link poses follow at the next\n"
        "forward kinematics or step.\n\n"
        "Raises:\n"
        "    ValueError: If a list is longer than the world's, a value or the time is not finite, or a ball\n"
        "        quaternion is not of unit length or is cut by the end of dof_pos; no world changes.\n"
        "    RuntimeError: If the data belongs to another model.",
        py::arg("data"));
    cls.def_property_readonly(
        "model", [](const PyKeyframe& self) { return self.model_object; }, "SceneModel: The model.");
    cls.def_readonly("index", &PyKeyframe::index, "int: The index in SceneModel.keyframes.");
}

}  // namespace velorin_py::model
