/*
 * Creates the Python object of a compiled model together with the views of its elements, and
 * registers the properties and lookups that hand those views out. The views are made once, in
 * index order, and kept in the model's ElementLists, so repeated reads return the same objects.
 * Two constant tables drive the registration: one row per list property and one per get_ method,
 * each naming its list by a member pointer. Lookups pass the stored list and a name table to
 * find_element, which accepts a name or an index.
 */
#include <pybind11/stl.h>

#include "velorin_actuator/low/model.hpp"
#include "velorin_hl/compile/options.hpp"
#include "velorin_py/model/element_views.hpp"
#include "velorin_py/model/scene_model.hpp"
#include "velorin_sites/model/site.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

using Class = py::class_<SceneModel, std::shared_ptr<SceneModel>>;
using Names = std::unordered_map<std::string, uint64_t>;

// Calls make for 0 to count - 1 in order, so position i holds element i. find_element depends on
// this when it uses an index from a name table as a position in the list.
template <class Make>
std::vector<py::object> views(py::handle model, size_t count, Make&& make) {
    std::vector<py::object> made;
    made.reserve(count);
    for (uint64_t i = 0; i < count; ++i) made.push_back(make(model, i));
    return made;
}

// Builds a new Python list on each read, so a caller who sorts or empties it does not disturb the
// stored one. The elements themselves are shared.
py::list as_list(const std::vector<py::object>& objects) {
    py::list list;
    for (const py::object& object : objects) list.append(object);
    return list;
}

// Null means the model has no actuator set at all; find_element then answers None for every name.
const Names* actuator_names(const SceneModel& self) {
    const auto* set = self.model.try_get<velorin_actuator::low::model::ApparentActuatorSet>();
    return set == nullptr ? nullptr : &set->names;
}

const Names* site_names(const SceneModel& self) {
    const auto* sites = self.model.try_get<velorin_sites::model::SiteModel>();
    return sites == nullptr ? nullptr : &sites->names;
}

struct ListProperty {
    const char* name;
    std::vector<py::object> ElementLists::*list;
    const char* doc;
};

constexpr ListProperty kListProperties[] = {
    {"links", &ElementLists::links, "list[Link]: The links, in index order (the same objects on every read)."},
    {"actuators", &ElementLists::actuators,
     "list[Actuator]: The actuators, in index order, each of its kind's class (the same objects on every read)."},
    {"floating_bases", &ElementLists::floating_bases,
     "list[FloatingBase]: The floating bases, in index order (the same objects on every read)."},
    {"sites", &ElementLists::sites, "list[Site]: The sites, in index order (the same objects on every read)."},
    {"joints", &ElementLists::joints, "list[Joint]: The joints, in index order (the same objects on every read)."},
    {"bodies", &ElementLists::bodies, "list[Body]: The bodies, in index order (the same objects on every read)."},
    {"keyframes", &ElementLists::keyframes,
     "list[Keyframe]: The key frames, in index order (the same objects on every read)."},
};

// The name table is reached through a function because it belongs to the model being asked, not to
// the registration. The argument field is also the Python keyword, so get_link takes arg= while
// get_site takes key=.
struct Lookup {
    const char* name;
    const char* argument;
    std::vector<py::object> ElementLists::*list;
    const Names* (*names)(const SceneModel&);
    const char* what;
};

constexpr Lookup kLookups[] = {
    {"get_link", "arg", &ElementLists::links,
     [](const SceneModel& self) -> const Names* { return &apparent_of(self).link_by_name; }, "Link"},
    {"get_actuator", "arg", &ElementLists::actuators, &actuator_names, "Actuator"},
    {"get_site", "key", &ElementLists::sites, &site_names, "Site"},
    {"get_joint", "key", &ElementLists::joints,
     [](const SceneModel& self) -> const Names* { return &apparent_of(self).joint_by_name; }, "Joint"},
    {"get_body", "key", &ElementLists::bodies,
     [](const SceneModel& self) -> const Names* { return &apparent_of(self).body_by_name; }, "Body"},
};

}  // namespace

// The Python object has to exist before any view is made, since each view is given its handle. The
// references `self` and `apparent` point into the model that `object` keeps alive.
py::object make_scene_model(velorin_core::model::Model compiled) {
    py::object object = py::cast(std::make_shared<SceneModel>(std::move(compiled)));
    SceneModel& self = object.cast<SceneModel&>();
    const auto& apparent = apparent_of(self);
    ElementLists& lists = self.elements;
    lists.joints = views(object, apparent.joints.size(), &make_joint);
    lists.actuators = views(object, data::actuator_count(self.model), &make_actuator);
    lists.links = views(object, apparent.links.size(), &make_link);
    // A free body gets a view of its own floating base, and any other body gets None. For example,
    // a free body whose floating_base is 1 is paired with a view of base 1. That view comes from a
    // separate make_floating_base call, as lists.floating_bases is still empty at this point.
    lists.bodies = views(object, apparent.bodies.size(), [&](py::handle model, uint64_t i) {
        const auto& kind = apparent.bodies[i].kind;
        py::object base = kind.tag == velorin_hl::model::apparent::ApparentBodyKind::Tag::Free
                              ? make_floating_base(model, kind.floating_base)
                              : py::none();
        return make_body(model, i, std::move(base));
    });
    // Sites are an optional part of the model: without them the count is 0 and the list is empty.
    // Key frames below are treated the same way.
    const auto* sites = self.model.try_get<velorin_sites::model::SiteModel>();
    lists.sites = views(object, sites == nullptr ? 0 : sites->sites.size(), &make_site);
    lists.floating_bases = views(object, apparent.floating_bases.size(), &make_floating_base);
    const auto* frames = self.model.try_get<velorin_hl::compile::options::KeyFrames>();
    lists.keyframes = views(object, frames == nullptr ? 0 : frames->frames.size(), &make_keyframe);
    return object;
}

void register_element_lists(Class& cls) {
    for (const ListProperty& property : kListProperties) {
        // Only the member pointer is captured. The list is found in the model on each read, which
        // matters because registration happens before any model exists.
        auto list = property.list;
        cls.def_property_readonly(
            property.name, [list](const SceneModel& self) { return as_list(self.elements.*list); }, property.doc);
    }
    for (const Lookup& lookup : kLookups) {
        // The text is a local string, which is enough because pybind11 copies docstrings while def
        // runs.
        std::string doc = fmt::format(
            "{}($self, {})\n--\n\nThe {} of this index or name, or None when there is none.\n\n"
            "Raises:\n    RuntimeError: If the argument is neither a str nor a non-negative int.",
            lookup.name, lookup.argument, lookup.what);
        auto list = lookup.list;
        auto names = lookup.names;
        cls.def(
            lookup.name,
            [list, names](const SceneModel& self, py::handle arg) {
                // With a null name table an index still works; just the lookup by name is switched
                // off.
                return find_element(self.elements.*list, names(self), arg);
            },
            doc.c_str(), py::arg(lookup.argument));
    }
}

}  // namespace velorin_py::model
