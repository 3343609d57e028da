/*
 * Supplies small helpers for building the Python classes: storage for texts that must outlive a
 * call, a name converter, and properties that can be read and set but refuse deletion.
 */
#include "korvane_scene_descriptor/pybindings/draft.hpp"

#include <cctype>
#include <deque>
#include <utility>

namespace korvane_scene_descriptor::pybindings {

// A deque never moves its elements on emplace_back, so pointers returned earlier stay valid; a
// growing vector would move short strings along with their characters.
const char* keep_text(std::string text) {
    static std::deque<std::string> texts;
    return texts.emplace_back(std::move(text)).c_str();
}

// JointSensor becomes joint_sensor; each capital gets its own underscore, so ABc becomes a_bc.
std::string snake_case(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            if (!out.empty()) out += '_';
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
    }
    return out;
}

void add_property(py::handle cls, const char* name, py::cpp_function getter, py::cpp_function setter,
                  const std::string& doc) {
    // Without a deleter, Python would refuse del with its own wording; this one raises
    // AttributeError with kCannotDelete.
    py::cpp_function refuse_delete([](py::handle) { raise(PyExc_AttributeError, kCannotDelete); });
    py::object property = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyProperty_Type));
    cls.attr(name) = property(getter, setter, refuse_delete, py::str(doc));
}

}  // namespace korvane_scene_descriptor::pybindings
