/*
 * Gives Python live views of a model's simulation options and contact report switches. A view
 * stores no option values: it holds the Python SceneModel object, and its getters and setters go
 * back to that model each time. Reads copy the value out under a shared borrow of model.flag.
 * Writes first convert and check the Python value and then take the exclusive borrow, so a refused
 * value leaves the model as it was. make_options and make_report_flags create the views, and the
 * two register functions bind their classes, which Python code cannot construct.
 */
#include "velorin_py/model/options.hpp"

#include <fmt/format.h>
#include <pybind11/numpy.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "velor_utils/format.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_py/internal/arrays.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/model/scene_model.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

using CoreOptions = velorin_core::model::Options;

// The placeholders are filled by position in options_text, so the order here must match the
// argument order there. The text goes through fmt::runtime, so a missing argument shows up as an
// exception at run time and not as a compile error.
constexpr std::string_view kOptionsText =
    "Options(\n"
    "                    timestep={},\n"
    "                    gravity={},\n"
    "                    max_iterations={},\n"
    "                    solver_tolerance={},\n"
    "                    disable_gravity={},\n"
    "                    disable_contacts={},\n"
    "                )";

// A view holds its SceneModel object, which keeps the model alive.
struct OptionsView {
    py::object scene_model;
    // Resolved again on every access; no pointer to the model is cached beside the Python
    // reference that keeps it alive.
    SceneModel& model() const { return scene_model.cast<SceneModel&>(); }
};

struct ReportFlagsView {
    py::object scene_model;
    SceneModel& model() const { return scene_model.cast<SceneModel&>(); }
};

using velorin_collision::low::model::ContactModel;

// Throws where the model has no ContactModel, so reading a report switch fails with the same
// RuntimeError as setting it.
const ContactModel& contact_model(const velorin_core::model::Model& model) {
    const auto* contacts = model.try_get<ContactModel>();
    if (contacts == nullptr) throw std::runtime_error(std::string(kNoContactModel));
    return *contacts;
}

// A plain function with the same signature as write_contacting_geoms, so that def_report can take
// either one as its Write argument.
void write_contact_forces(ContactModel& contacts, bool on) { contacts.contact_forces = on; }
// Switching it on also keeps the collider-to-contact map that the report copies.
void write_contacting_geoms(ContactModel& contacts, bool on) { contacts.set_contacting_geoms(on); }

// One report switch of the contact model, read under a shared borrow and
// written (after the value converted) under an exclusive one.
template <auto Field, void (*Write)(ContactModel&, bool)>
void def_report(py::class_<ReportFlagsView>& cls, const char* name, const char* doc) {
    convert::def_property(
        cls, name,
        [](const ReportFlagsView& self) {
            SceneModel& model = self.model();
            internal::borrow::SharedBorrow borrow(model.flag);
            // The lambda returns by value, so the switch is copied before the borrow ends with the
            // scope.
            return contact_model(model.model).*Field;
        },
        [](const ReportFlagsView& self, py::handle value) {
            const bool enabled = convert::to_bool(value, "enabled");
            SceneModel& model = self.model();
            internal::borrow::ExclusiveBorrow borrow(model.flag);
            contact_model(model.model);  // refused before anything changes
            Write(model.model.get_mut<ContactModel>(), enabled);
        },
        doc);
}

// Reads under a shared borrow of the model; writes (validated before) under an exclusive one.
template <class Read>
auto read_options(const OptionsView& view, Read&& read) {
    // The return type is plain auto, so even a reader that yields a reference has its result
    // copied while the borrow is held. Nothing returned from here refers to the options of the
    // model.
    SceneModel& model = view.model();
    internal::borrow::SharedBorrow borrow(model.flag);
    return read(model.model.get<CoreOptions>());
}

template <class Write>
void write_options(const OptionsView& view, Write&& write) {
    SceneModel& model = view.model();
    internal::borrow::ExclusiveBorrow borrow(model.flag);
    // The callback gets a reference that is valid under the borrow only and must not keep it.
    write(model.model.get_mut<CoreOptions>());
}

// One scalar option: read as is; written after `read_value` has read and checked
// the value (nothing is touched when it refuses).
template <auto Field, class Read>
void def_option(py::class_<OptionsView>& cls, const char* name, const char* doc, Read read_value) {
    convert::def_property(
        cls, name,
        [](const OptionsView& self) { return read_options(self, [](const CoreOptions& o) { return o.*Field; }); },
        [read_value](const OptionsView& self, py::handle value) {
            auto checked = read_value(value);
            write_options(self, [&](CoreOptions& o) { o.*Field = checked; });
        },
        doc);
}

// Builds a reader for def_option. The lambda keeps a string_view and not a copy of the text, so
// the refusal text must live as long as the property.
auto positive_float(std::string_view refusal) {
    return [refusal](py::handle value) {
        // Narrowed before the check, so the number tested is the number stored: 1e-50 is positive
        // as a double but becomes 0.0f and is refused.
        float number = static_cast<float>(convert::to_double(value, "value"));
        // Written as a negation because a NaN compares false with everything: `number <= 0.0f`
        // would let it through.
        if (!(number > 0.0f)) throw py::value_error(std::string(refusal));
        return number;
    };
}

bool boolean(py::handle value) { return convert::to_bool(value, "value"); }

// Takes two routes. A one-dimensional float32 array is read straight from its memory; anything
// else, including a float64 array, is read item by item as a sequence of exactly three numbers.
// Finiteness is left to the setter.
korvane_math::Vec3 gravity_value(py::handle value) {
    if (py::isinstance<py::array>(value)) {
        auto array = py::reinterpret_borrow<py::array>(value);
        // Compares the dtype object itself, not its meaning. A byte-swapped float32 array does not
        // match and takes the sequence route, where the items are converted one by one.
        if (array.ndim() == 1 && array.dtype().is(py::dtype::of<float>())) {
            // The values are read below as three adjacent floats, which a strided view such as
            // a[::2] does not offer.
            if ((array.flags() & py::array::c_style) == 0)
                throw py::type_error(std::string(internal::arrays::kNotContiguous));
            // Longer arrays pass and give their first three values, whereas the sequence route
            // wants a length of exactly 3.
            if (array.shape(0) < 3) throw py::type_error(std::string(kGravityShape));
            const float* values = static_cast<const float*>(array.data());
            return korvane_math::Vec3{{values[0], values[1], values[2]}};
        }
    }
    // A str is a sequence too, so it is ruled out first. PySequence_Size returns -1 with a Python
    // error set when the length cannot be read; that error is cleared further down.
    if (!PyUnicode_Check(value.ptr()) && PySequence_Check(value.ptr()) && PySequence_Size(value.ptr()) == 3) {
        korvane_math::Vec3 gravity;
        bool numbers = true;
        for (size_t i = 0; i < 3 && numbers; ++i) {
            py::object item = py::reinterpret_borrow<py::sequence>(value)[i];
            double number = PyFloat_AsDouble(item.ptr());
            // -1.0 is both the error value and a valid number, so the error state decides: [0, 0,
            // -1.0] is accepted.
            if (number == -1.0 && PyErr_Occurred() != nullptr) {
                PyErr_Clear();
                numbers = false;
            }
            gravity[i] = static_cast<float>(number);
        }
        if (numbers) return gravity;
    }
    // An error left by PySequence_Size must not stay set beside the TypeError thrown next.
    PyErr_Clear();
    throw py::type_error(std::string(kGravityShape));
}

// Handed to read_options by __str__, so it runs under the shared borrow and prints one consistent
// set of options.
std::string options_text(const CoreOptions& options) {
    std::span<const float> gravity(options.gravity.data, 3);
    return fmt::format(fmt::runtime(kOptionsText), velor_utils::format::display(options.timestep),
                       "[" + velor_utils::format::debug(gravity) + "]", options.max_iterations,
                       velor_utils::format::display(options.tolerance), options.disable_gravity,
                       options.disable_contacts);
}

}  // namespace

// Makes a new view object on each call. Two views of one model are different Python objects but
// read and write the same options.
py::object make_options(py::object scene_model) { return py::cast(OptionsView{std::move(scene_model)}); }
py::object make_report_flags(py::object scene_model) { return py::cast(ReportFlagsView{std::move(scene_model)}); }

void register_options(py::module_& module) {
    py::class_<OptionsView> cls(module, "Options",
                                "The simulation options of a model, live: a change applies to every world from "
                                "its next step on.");
    convert::forbid_construction(cls, "Options");
    def_option<&CoreOptions::timestep>(
        cls, "timestep", "float: The delta time for each simulation step.", [](py::handle value) {
            // Narrowed first here too: 1e39 is finite as a double but infinite as a float, and is
            // caught by the finite check below.
            const float number = static_cast<float>(convert::to_double(value, "value"));
            // An endless (or NaN) step turns every world to NaN at its next step.
            if (!std::isfinite(number))
                throw py::value_error(
                    fmt::format(fmt::runtime(kTimestepNotFinite), velor_utils::format::display(number)));
            // NaN and infinity are already gone, so zero and negative steps are what this refuses.
            if (!(number > 0.0f)) throw py::value_error(std::string(kTimestepNotPositive));
            return number;
        });
    // Bound without def_option because the getter has to build a numpy array and the setter has
    // its own checks.
    convert::def_property(
        cls, "gravity",
        [](const OptionsView& self) {
            korvane_math::Vec3 gravity = read_options(self, [](const CoreOptions& o) { return o.gravity; });
            // A fresh array holding a copy: `options.gravity[2] = 0` changes that copy alone. To
            // change the model, the whole vector has to be assigned.
            py::array_t<float> array(3);
            std::copy_n(gravity.data, 3, array.mutable_data());
            return array;
        },
        [](const OptionsView& self, py::handle value) {
            korvane_math::Vec3 gravity = gravity_value(value);
            // Checked on the narrowed floats and before write_options, so a bad component leaves
            // all three old ones in place.
            if (!std::isfinite(gravity[0]) || !std::isfinite(gravity[1]) || !std::isfinite(gravity[2]))
                throw py::value_error(fmt::format(fmt::runtime(kGravityNotFinite),
                                                  velor_utils::format::debug(std::span<const float>(gravity.data, 3))));
            write_options(self, [&](CoreOptions& o) { o.gravity = gravity; });
        },
        "NDArray[float]: The gravity vector applied to the simulation.");
    def_option<&CoreOptions::max_iterations>(
        cls, "max_iterations", "int: The maximum number of iterations for the solver.", [](py::handle value) {
            uint64_t iterations = convert::to_unsigned(value, "value");
            if (iterations == 0) throw py::value_error(std::string(kMaxIterationsZero));
            return iterations;
        });
    def_option<&CoreOptions::tolerance>(cls, "solver_tolerance", "float: The tolerance for the solver.",
                                        positive_float(kToleranceNotPositive));
    def_option<&CoreOptions::disable_gravity>(cls, "disable_gravity",
                                              "bool: Is the gravity disabled in the simulation?", boolean);
    def_option<&CoreOptions::disable_contacts>(cls, "disable_contacts",
                                               "bool: Is all contact constraints disabled in the simulation?", boolean);
    cls.def(
        "__str__", [](const OptionsView& self) { return read_options(self, &options_text); },
        "__str__($self)\n--\n\nThe options, one per line.");
}

void register_report_flags(py::module_& module) {
    py::class_<ReportFlagsView> cls(module, "ReportFlags", "The switches of a model's optional contact reports.");
    convert::forbid_construction(cls, "ReportFlags");
    // The field that is read and the function that writes it are given separately, and nothing
    // checks that they belong to the same switch.
    def_report<&ContactModel::contact_forces, &write_contact_forces>(
        cls, "contact_forces", "bool: Whether the contact-force report is enabled.");
    def_report<&ContactModel::contacting_geoms, &write_contacting_geoms>(
        cls, "contacting_geoms", "bool: Whether the contacting-geoms report is enabled.");
}

}  // namespace velorin_py::model
