// The hand-written parts of velorin.kvr: World editing (attach, ground plane,
// deep copy), the Camera and Range constructors, the MeshData counts, the
// ready-made collision masks and the LinearTransform wrapper.

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "korvane_scene_descriptor/pybindings/classes.hpp"
#include "korvane_scene_descriptor/pybindings/extras.hpp"
#include "velor_utils/format.hpp"

namespace korvane_scene_descriptor::pybindings {

namespace {

using multibody::geom::Geometry;
using multibody::hierarchy::Hierarchy;
using multibody::hierarchy::RigidTransform;

// The first line spells out the parameters and defaults as text, so a change to the py::arg list
// in add_extras has to be made here too. The line with two dashes is CPython's marker for the end
// of a text signature.
constexpr const char kAttachDoc[] =
    "attach($self, other, self_link_name=None, other_link_name=None, other_translation=None, "
    "other_rotation=None, other_prefix=None, other_suffix=None)\n--\n\n"
    "Attach another world into this world.\n\nThe base directory for resolving relative asset paths is derived from "
    "each\nworld's `source_path` (set by `from_file`).\n\nArgs:\n    other (World): The world to attach (cloned "
    "internally).\n    self_link_name (str, optional): Link in this world to attach to.\n        If None, merge at "
    "root level.\n    other_link_name (str, optional): Extract only this subtree from `other`.\n    "
    "other_translation (list[float], optional): Translation [x, y, z] to apply to `other`.\n    other_rotation "
    "(list[float], optional): Rotation quaternion [x, y, z, w] to apply to\n        `other`.\n    other_prefix (str, "
    "optional): Prefix to add to names in `other`.\n    other_suffix (str, optional): Suffix to add to names in "
    "`other`.\n\nReturns:\n    World: This world (for chaining).";
constexpr const char kGroundPlaneDoc[] =
    "add_ground_plane($self, height)\n--\n\nAdd a ground plane to the scene.\n\nCreates an InfinitePlane geometry at "
    "the specified height for collision.\n\nArgs:\n    height (Real): The Z-coordinate of the ground plane.";
constexpr const char kDeepcopyDoc[] = "deepcopy($self)\n--\n\nDeep copy this world.";

// An argument converted by `convert`; a TypeError names the argument.
template <class Fn>
decltype(auto) argument(const char* name, Fn&& convert) {
    // The caught exception already holds the Python error, so its message can be read and a new
    // TypeError raised in its place. Anything else, such as a ValueError, passes on unchanged and
    // without the argument's name.
    try {
        return convert();
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_TypeError)) throw;
        raise(PyExc_TypeError, fmt::format(kArgumentError, name, py::str(error.value()).cast<std::string>()));
    }
}

// None means not given, while an empty string comes back as a present but empty value. Callers
// that treat the two alike must check for it, as attach does for the prefix and suffix.
std::optional<std::string> optional_text(const char* name, py::handle value) {
    if (value.is_none()) return std::nullopt;
    return argument(name, [&] { return extract_string(value); });
}

// A sequence of exactly `length` numbers, as the argument parser reads it.
template <std::size_t N>
std::optional<std::array<float, N>> optional_numbers(const char* name, py::handle value) {
    if (value.is_none()) return std::nullopt;
    return argument(name, [&] {
        // A str is a sequence to Python, so it is excluded by hand; otherwise "abc" would pass as
        // three elements and fail later with a less fitting message.
        if (!PySequence_Check(value.ptr()) || PyUnicode_Check(value.ptr())) raise_cannot_convert(value, "Sequence");
        const Py_ssize_t length = PySequence_Size(value.ptr());
        // A negative size means that __len__ raised; the Python error is already set and
        // error_already_set picks it up.
        if (length < 0) throw py::error_already_set();
        // This is a ValueError, so argument lets it through as it is: two numbers for a
        // translation report the lengths 3 and 2 but not the argument's name.
        if (length != static_cast<Py_ssize_t>(N)) raise(PyExc_ValueError, fmt::format(kSequenceLength, N, length));
        std::array<float, N> out{};
        for (std::size_t i = 0; i < N; ++i) {
            // PySequence_GetItem returns a new reference, hence the steal. It can still fail after
            // the length check, for instance when converting an earlier element ran Python code
            // that shortened the sequence.
            const py::object item =
                py::reinterpret_steal<py::object>(PySequence_GetItem(value.ptr(), static_cast<Py_ssize_t>(i)));
            if (!item) throw py::error_already_set();
            out[i] = static_cast<float>(extract_float(item));
        }
        return out;
    });
}

// Works on copies until the end: the arguments are converted, a copy of other is trimmed, moved
// and renamed by apply_options, and the result is merged into a copy of the host. The host's slots
// are replaced last, so an error in an earlier step leaves this world as it was. self comes in as
// a Python object so that the same object can be returned for chaining.
py::object attach(py::object self, py::object other, py::object self_link_name, py::object other_link_name,
                  py::object other_translation, py::object other_rotation, py::object other_prefix,
                  py::object other_suffix) {
    Draft<World>& host = self.cast<Draft<World>&>();
    // Checked by hand so that a wrong type gives a TypeError that names other, like the remaining
    // arguments; raise_cannot_convert throws and argument adds the name.
    if (!py::isinstance<Draft<World>>(other)) {
        argument("other", [&] { raise_cannot_convert(other, "World"); });
    }
    const std::optional<std::string> host_link = optional_text("self_link_name", self_link_name);
    const std::optional<std::string> sub_link = optional_text("other_link_name", other_link_name);
    const auto translation = optional_numbers<3>("other_translation", other_translation);
    const auto rotation = optional_numbers<4>("other_rotation", other_rotation);
    const std::optional<std::string> prefix = optional_text("other_prefix", other_prefix);
    const std::optional<std::string> suffix = optional_text("other_suffix", other_suffix);

    // to_model gives a separate World, so the options applied below and the final move do not
    // touch the caller's other.
    instance::KvrInstance placed(other.cast<const Draft<World>&>().to_model());
    placed.link_name = sub_link;
    // With just one of the two given, the other half of the transform keeps RigidTransform's
    // default. With neither, placed.transform is not assigned at all.
    if (translation || rotation) {
        RigidTransform transform;
        if (translation) transform.translation = Vec3{{(*translation)[0], (*translation)[1], (*translation)[2]}};
        if (rotation) transform.rotation = unit_quaternion(rotation->data(), kRotationNorm);
        placed.transform = transform;
    }
    // An empty prefix or suffix counts as not given, so passing "" has the same effect as None.
    if (prefix && !prefix->empty()) placed.prefix = prefix;
    if (suffix && !suffix->empty()) placed.suffix = suffix;
    if (auto applied = placed.apply_options(); !applied) raise(PyExc_RuntimeError, applied.error());

    // `other` may be `self`: it was read in full above.
    World merged = host.to_model();
    // Raises RuntimeError if a reader or another writer holds the host; nothing in it has changed
    // by then. The borrow lasts until the function returns and so covers the slot replacement.
    ExclusiveBorrow borrow(host.flag);
    if (auto attached = instance::attach_kvr(merged, host_link, std::move(placed.world)); !attached) {
        raise(PyExc_RuntimeError, attached.error());
    }
    // The slots are rebuilt from the merged model and replaced as a whole. A draft held by an old
    // slot, such as the previous hierarchy, is no longer part of this world afterwards, so later
    // edits to it do not show up here.
    Draft<World> rebuilt = Draft<World>::from_model(merged);
    host.slots = std::move(rebuilt.slots);
    return self;
}

// Edits in place, unlike attach: the plane is appended to the list that the hierarchy already
// holds, and no slot is replaced. The height is converted before the borrow, so a bad value raises
// while the world is not yet marked as being written.
void add_ground_plane(Draft<World>& world, py::object height_value) {
    const float height = argument("height", [&] { return static_cast<float>(extract_float(height_value)); });
    ExclusiveBorrow borrow(world.flag);
    constexpr std::size_t kHierarchy = 3;  // World's field index of `hierarchy`
    // Ties the bare index to the member it stands for: reordering World's fields stops the build
    // here instead of making the code pick another slot.
    static_assert(std::get<kHierarchy>(schema::schema_of<World>.fields).member == &World::hierarchy);
    const Draft<Hierarchy>& hierarchy = std::get<kHierarchy>(world.slots).cast<const Draft<Hierarchy>&>();
    // A shared borrow is enough because the hierarchy's slot is only read; it is the list behind
    // it that grows. It is refused while a writer holds the hierarchy.
    SharedBorrow hierarchy_borrow(hierarchy.flag);
    constexpr std::size_t kGeoms = 1;
    static_assert(std::get<kGeoms>(schema::schema_of<Hierarchy>.fields).member == &Hierarchy::geoms);
    // Takes another reference to the stored list, not a copy, so the append below reaches the
    // scene. reinterpret_borrow does not check the type and relies on the slot holding a list.
    py::list geoms = py::reinterpret_borrow<py::list>(std::get<kGeoms>(hierarchy.slots));
    Geometry plane;
    // The number is the count of all geometries present, not of planes: with two geometries in the
    // list the new one is ground_2.
    plane.name = "ground_" + std::to_string(py::len(geoms));
    plane.shape = multibody::geom::ShapeType::InfinitePlane;
    plane.position = Vec3{{0.0f, 0.0f, height}};
    geoms.append(Draft<Geometry>::new_object(plane));
}

// The camera's position and orientation: a value that is no array-like names its
// argument; a wrong element count is a field error and names the field's path.
template <class F>
F camera_vector(py::handle value, const char* argument, const char* path) {
    // Failures arrive in two forms, as a Python error already raised or as a pybind11 C++
    // exception such as py::value_error, and both handlers sort them by the same rule. A TypeError
    // keeps its text. Another error goes to rethrow_with_path, which turns a ValueError "bad" for
    // the position into a TypeError "$.position: ValueError: bad", unless it is already marked
    // final.
    try {
        return from_set_type_value<F>(value, argument);
    } catch (py::error_already_set& error) {
        if (error.matches(PyExc_TypeError)) throw;
        rethrow_with_path(path, error);
    } catch (py::builtin_exception& error) {
        // set_error moves the C++ exception into Python's error indicator, and constructing
        // error_already_set takes it out again. The order matters, since that constructor needs an
        // error to be set.
        error.set_error();
        py::error_already_set pending;
        if (pending.matches(PyExc_TypeError)) throw pending;
        rethrow_with_path(path, pending);
    }
}

Draft<visuals::Camera> make_camera(py::object name, py::object position, py::object orientation,
                                   py::object position_track, py::object rotation_track, py::object track_target,
                                   py::object orthographic, py::object fovy, py::object depth_only,
                                   py::object segmentation, py::object znear, py::object zfar,
                                   py::object track_position_speed, py::object track_rotation_speed,
                                   py::object resolution_x, py::object resolution_y, py::object auto_batch_render) {
    using visuals::Camera;
    // The assignments that follow are the constructor's own defaults, and they stand when the
    // matching argument is left out. Fields not set here keep the values of a default Camera.
    // Nothing reaches Python until the last line, so a failed conversion just discards this local
    // value.
    Camera camera;
    camera.position = Vec3{{0.0f, 0.0f, 1.0f}};
    camera.resolution_x = 1;
    camera.resolution_y = 1;
    camera.auto_batch_render = false;
    camera.name = optional_text("name", name);
    // None, given or by default, keeps the position (0, 0, 1) set above; for the orientation it
    // keeps Camera's own default.
    if (!position.is_none()) camera.position = camera_vector<Vec3>(position, "position", "$.position");
    if (!orientation.is_none()) camera.orientation = camera_vector<Quat>(orientation, "orientation", "$.orientation");
    // Only the arguments whose default is None take None; the others are left
    // out as `...`, so an explicit None is refused by the argument's conversion.
    auto plain = [](const char* argument_name, py::handle value, auto& field) {
        using F = std::remove_cvref_t<decltype(field)>;
        // An identity test against the Ellipsis object, so passing ... explicitly from Python also
        // counts as leaving the argument out.
        if (value.is(py::ellipsis())) return;
        field = argument(argument_name, [&] { return extract_plain<F>(value); });
    };
    plain("position_track", position_track, camera.position_track);
    plain("rotation_track", rotation_track, camera.rotation_track);
    // Converted apart from its neighbours because None is a valid value here and means no target.
    camera.track_target = optional_text("track_target", track_target);
    plain("orthographic", orthographic, camera.orthographic);
    plain("fovy", fovy, camera.fovy);
    plain("depth_only", depth_only, camera.depth_only);
    plain("segmentation", segmentation, camera.segmentation);
    plain("znear", znear, camera.znear);
    plain("zfar", zfar, camera.zfar);
    plain("track_position_speed", track_position_speed, camera.track_position_speed);
    plain("track_rotation_speed", track_rotation_speed, camera.track_rotation_speed);
    plain("resolution_x", resolution_x, camera.resolution_x);
    plain("resolution_y", resolution_y, camera.resolution_y);
    plain("auto_batch_render", auto_batch_render, camera.auto_batch_render);
    return Draft<Camera>::from_model(camera);
}

// A missing bound becomes an infinity: lower=2 alone gives 2 to +infinity, and no arguments give a
// range unbounded on both sides. The namespace-qualified physics::make_range then accepts or
// refuses the pair, and its refusal surfaces as a ValueError.
Draft<physics::Range> make_range(py::object lower, py::object upper) {
    const float low = lower.is_none() ? -std::numeric_limits<float>::infinity()
                                      : argument("lower", [&] { return static_cast<float>(extract_float(lower)); });
    const float high = upper.is_none() ? std::numeric_limits<float>::infinity()
                                       : argument("upper", [&] { return static_cast<float>(extract_float(upper)); });
    auto range = physics::make_range(low, high);
    if (!range) raise(PyExc_ValueError, range.error());
    return Draft<physics::Range>::from_model(*range);
}

// An array of shape (8, 3) counts as 8 rows. None and a zero-dimensional array count as 0; the
// latter has no first dimension, so shape(0) would throw. The slot must hold None or a numpy
// array, since the cast does not check.
std::size_t rows_of(py::handle stored) {
    if (stored.is_none()) return 0;
    const py::array array = py::reinterpret_borrow<py::array>(stored);
    return array.ndim() == 0 ? 0 : static_cast<std::size_t>(array.shape(0));
}

// Fetches the Python class registered earlier for Draft<T>, so that more methods can be added to
// it. pybind11 throws if the type has not been registered yet.
template <class T>
py::class_<Draft<T>> class_of() {
    return py::reinterpret_borrow<py::class_<Draft<T>>>(py::type::of<Draft<T>>());
}

// Adds `text` under `member` to the enumeration class's "__member_docs__"
// mapping, which the type stubs print below each member.
template <class E>
void add_member_doc(const char* member, const char* text) {
    // The mapping is created by the first member documented and shared by the later ones; a second
    // text for the same member replaces the first.
    py::object cls = py::type::of<EnumObject<E>>();
    if (!py::hasattr(cls, "__member_docs__")) cls.attr("__member_docs__") = py::dict();
    cls.attr("__member_docs__")[member] = text;
}

}  // namespace

// Registers a wrapper whose instances come from the two static factories, and whose variant and
// value properties tell which form is active and what it holds.
void add_linear_transform_class(py::module_& module) {
    // These names must match both the factory names and the strings returned by the variant
    // property, because the property's documentation is made from them.
    static const std::vector<std::string> methods = {"scale", "linear"};
    static const std::string variant_text = variant_property_doc(methods);
    auto cls = kvr_class<Wrapped<LinearTransform>>(module, "LinearTransform", class_doc("LinearTransform").data());
    // Replaces __init__ with one that raises TypeError, which leaves scale and linear as the ways
    // to make an instance from Python.
    forbid_construction(cls, "LinearTransform");
    cls.def_static(
        "scale",
        [](py::object value) {
            const Vec3 scale = from_set_type_value<Vec3>(value, "value");
            return Wrapped<LinearTransform>{LinearTransform::scale(scale[0], scale[1], scale[2])};
        },
        py::arg("value"), "scale(value)\n--\n\n");
    cls.def_static(
        "linear",
        [](py::object value) {
            return Wrapped<LinearTransform>{LinearTransform::linear(from_set_type_value<Mat3>(value, "value"))};
        },
        py::arg("value"), "linear(value)\n--\n\n");
    cls.def_property_readonly(
        "variant", [](const Wrapped<LinearTransform>& self) { return self.value.is_scale() ? "scale" : "linear"; },
        variant_text.c_str());
    cls.def_property_readonly(
        "value",
        [](const Wrapped<LinearTransform>& self) {
            // Alternative 0 is the scale and 1 the linear form. std::get throws on the wrong
            // alternative, so is_scale has to stay in agreement with this order.
            if (self.value.is_scale()) return numeric_into_storage(std::get<0>(self.value).value);
            return numeric_into_storage(std::get<1>(self.value).value);
        },
        "numpy.ndarray: Associated data of the active variant.");
    cls.def("__eq__", [](const Wrapped<LinearTransform>& self, py::object other) -> py::object {
        if (!py::isinstance<Wrapped<LinearTransform>>(other)) {
            // NotImplemented lets Python try the other operand and then fall back to identity, so
            // comparing with an unrelated type gives False instead of an error.
            return py::reinterpret_borrow<py::object>(Py_NotImplemented);
        }
        return py::bool_(self.value == other.cast<const Wrapped<LinearTransform>&>().value);
    });
    // Makes instances unhashable: hash() raises TypeError, and they cannot serve as dict keys or
    // set members.
    cls.attr("__hash__") = py::none();
    cls.def("__repr__", [](const Wrapped<LinearTransform>& self) { return schema::debug(self.value); });
}

// Runs after the class registration, because class_of and add_member_doc look up existing Python
// classes and throw for one that is not registered. The member texts come from member_docs.inc,
// where each entry expands to one add_member_doc call.
void add_extras() {
#define VELORIN_KVR_MEMBER_DOC(type, member, text) add_member_doc<type>(member, text);
#include "member_docs.inc"
#undef VELORIN_KVR_MEMBER_DOC

    auto world = class_of<World>();
    world.def("attach", &attach, kAttachDoc, py::arg("other"), py::arg("self_link_name") = py::none(),
              py::arg("other_link_name") = py::none(), py::arg("other_translation") = py::none(),
              py::arg("other_rotation") = py::none(), py::arg("other_prefix") = py::none(),
              py::arg("other_suffix") = py::none());
    world.def("add_ground_plane", &add_ground_plane, kGroundPlaneDoc, py::arg("height"));
    // The round trip through a plain model builds a new set of slots instead of sharing this
    // world's.
    world.def(
        "deepcopy", [](const Draft<World>& self) { return Draft<World>::from_model(self.to_model()); }, kDeepcopyDoc);

    auto camera = class_of<visuals::Camera>();
    // The defaults follow make_camera's rule: None for name, position, orientation and
    // track_target, which accept it, and ... for the rest. The + 1 drops the first character of
    // the class signature, since the literal before it already opens the parameter list.
    camera.def(py::init(&make_camera),
               keep_text(std::string("__init__(self, ") + (class_signature_v<visuals::Camera> + 1) +
                         "\n--\n\nCreate a camera; an argument left out keeps its default."),
               py::arg("name") = py::none(), py::arg("position") = py::none(),
               py::arg("orientation") = py::none(), py::arg("position_track") = py::ellipsis(),
               py::arg("rotation_track") = py::ellipsis(), py::arg("track_target") = py::none(),
               py::arg("orthographic") = py::ellipsis(), py::arg("fovy") = py::ellipsis(),
               py::arg("depth_only") = py::ellipsis(), py::arg("segmentation") = py::ellipsis(),
               py::arg("znear") = py::ellipsis(), py::arg("zfar") = py::ellipsis(),
               py::arg("track_position_speed") = py::ellipsis(), py::arg("track_rotation_speed") = py::ellipsis(),
               py::arg("resolution_x") = py::ellipsis(), py::arg("resolution_y") = py::ellipsis(),
               py::arg("auto_batch_render") = py::ellipsis());

    auto range = class_of<physics::Range>();
    // None stands for an open side here, so an explicit None and a left-out bound mean the same.
    range.def(py::init(&make_range),
              "__init__(self, lower=..., upper=...)\n--\n\nA range from `lower` to `upper` (unbounded on a side "
              "left out); `lower` must not exceed `upper`.",
              py::arg("lower") = py::none(), py::arg("upper") = py::none());

    auto mesh = class_of<mesh::MeshData>();
    mesh.def_property_readonly(
        "vertex_count",
        [](const Draft<mesh::MeshData>& self) {
            // Reading the count while a writer holds the mesh raises RuntimeError. The assertion
            // below ties slot 0 to vertices, as the next property does for slot 1 and triangles.
            SharedBorrow borrow(self.flag);
            static_assert(std::get<0>(schema::schema_of<mesh::MeshData>.fields).member == &mesh::MeshData::vertices);
            return rows_of(std::get<0>(self.slots));
        },
        "Number of vertices in the mesh.");
    mesh.def_property_readonly(
        "triangle_count",
        [](const Draft<mesh::MeshData>& self) {
            SharedBorrow borrow(self.flag);
            static_assert(std::get<1>(schema::schema_of<mesh::MeshData>.fields).member == &mesh::MeshData::triangles);
            return rows_of(std::get<1>(self.slots));
        },
        "Number of triangles in the mesh.");

    using multibody::geom::CollisionMask;
    auto mask = class_of<CollisionMask>();
    mask.def_static(
        "collide_with_all",
        [] {
            // Both words have all 32 bits set. Each call builds a new object, so changing one
            // result does not affect later ones.
            return Draft<CollisionMask>::from_model(CollisionMask{0xFFFFFFFFu, 0xFFFFFFFFu});
        },
        "collide_with_all()\n--\n\nCreate a CollisionMask that collides with all other colliders.");
    mask.def_static(
        "non_collidable",
        [] {
            // With both words zero, a bitwise AND with any other mask is zero.
            return Draft<CollisionMask>::from_model(CollisionMask{0, 0});
        },
        "non_collidable()\n--\n\nCreate a CollisionMask that does not collide with anything.");
}

}  // namespace korvane_scene_descriptor::pybindings
