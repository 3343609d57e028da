/*
 * Gives Python access to a model's scene cameras through one manager and a small view per camera.
 * A view stores only the model and an index, so settings are read from the model's camera table
 * each time, while poses come from the per-world data. Setters convert and check their arguments
 * first and then change the table under the model's exclusive borrow. The manager and its views
 * are built once, on first request, and kept in the model. List access uses those stored views,
 * while names are resolved through the table.
 */
#include "velorin_py/model/camera.hpp"

#include <fmt/format.h>
#include <pybind11/numpy.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "velor_utils/fatal.hpp"
#include "velor_utils/format.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/internal/gc.hpp"
#include "velorin_py/model/scene_model.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

using velorin::plugins::camera::CameraModel;
using velorin::plugins::camera::ImageTarget;
using velorin::plugins::camera::PositionTrack;
using velorin::plugins::camera::RenderTarget;
using velorin::plugins::camera::RotationTrack;
using velorin::plugins::camera::Segmentation;
namespace borrow = internal::borrow;

// The manager refers to the model, and the model stores the manager, which forms a reference
// cycle. Both fields are therefore reported to the garbage collector at registration; a new Python
// field here would have to be added there too.
struct PyCameraMgr {
    py::object model;
    py::object cameras;  // list of Camera, in index order
};

// Holds an index and not a pointer to the record, so the view doesn't depend on where the table
// keeps its records in memory.
struct PyCamera {
    py::object model;
    uint64_t index = 0;
};

// The accepted texts of each mode, in the order of its codes.
constexpr std::array<std::string_view, 3> kSegmentationNames = {"disable", "colorful", "id"};
// Getters index this array with the enum value and setters cast the found position back to the
// enum: "fixed_world" is at position 2 and becomes PositionTrack 2. Reordering the texts would
// silently change their meaning.
constexpr std::array<std::string_view, 3> kPositionTrackNames = {"free", "fixed_local", "fixed_world"};
// The first three match the position modes; "look_at_link", code 3, exists for rotation only and
// works with track_target.
constexpr std::array<std::string_view, 4> kRotationTrackNames = {"free", "fixed_local", "fixed_world", "look_at_link"};

// Finds the position of a text in one of the name arrays. The match is exact and respects case, so
// "Free" is not found.
template <size_t N>
std::optional<size_t> code_of(const std::array<std::string_view, N>& names, const std::string& text) {
    for (size_t i = 0; i < N; ++i) {
        if (names[i] == text) return i;
    }
    // An unknown text isn't an error here; each setter raises its own ValueError that quotes the
    // text.
    return std::nullopt;
}

// PySequence_List makes a new list and returns a new reference, hence the steal. The copy keeps
// callers from adding to or removing from the manager's own list, though the Camera objects in it
// are shared.
py::list copy_list(const py::object& list) { return py::reinterpret_steal<py::list>(PySequence_List(list.ptr())); }

SceneModel& scene_model(const py::object& model) { return model.cast<SceneModel&>(); }

// For callers that can't go on without a camera table. The dereference at the end relies on fatal
// not returning. The missing text can be replaced, as the manager's own lookups do.
const CameraModel& table(const SceneModel& model, std::string_view missing = kNoCamerasModelInWorld) {
    const CameraModel* cameras = velorin::plugins::camera::cameras(model.model);
    if (cameras == nullptr) velor_utils::fatal(missing);
    return *cameras;
}

// The one way in which the views read their settings. It checks the index against the table on
// each call. The reference points into the table, so copy what you need before anything changes
// it.
const velorin::plugins::camera::Camera& record_of(const PyCamera& self) {
    const CameraModel& cameras = table(scene_model(self.model));
    if (self.index >= cameras.cameras.size())
        velor_utils::fatal(fmt::format(fmt::runtime(kCameraOutOfBounds), self.index));
    return cameras.cameras[self.index];
}

// Runs write(camera) on the camera's record under the model's exclusive borrow.
template <class Write>
void write_camera(const PyCamera& self, Write&& write) {
    SceneModel& model = scene_model(self.model);
    // Taken before the table is fetched and held until the function returns, so it covers the
    // checks and the write. Callers finish converting their arguments before they come here, so
    // bad input raises without the borrow being taken.
    borrow::ExclusiveBorrow writing(model.flag);
    CameraModel* cameras = velorin::plugins::camera::cameras_mut(model.model);
    if (cameras == nullptr) velor_utils::fatal(kNoCamerasModelInWorld);
    if (self.index >= cameras->cameras.size())
        velor_utils::fatal(fmt::format(fmt::runtime(kCameraOutOfBounds), self.index));
    // Reached only with a table present and the index in range, so the callback can assign fields
    // without checks of its own.
    write(cameras->cameras[self.index]);
}

// Refuses values that don't fit instead of cutting them down: 4294967295 passes, while 4294967296
// raises, where a plain cast would have made it 0.
uint32_t to_u32(py::handle value, std::string_view name) {
    const uint64_t wide = convert::to_unsigned(value, name);
    if (wide > std::numeric_limits<uint32_t>::max())
        convert::throw_argument_error(
            name, fmt::format(fmt::runtime(convert::kIntTooLarge), wide, std::numeric_limits<uint32_t>::max()));
    return static_cast<uint32_t>(wide);
}

// The render target that `target`, w and h ask for; refused before anything is written.
RenderTarget render_target(py::handle target_argument, py::handle w_argument, py::handle h_argument) {
    const std::string target = convert::to_string(target_argument, "target");
    // Both sizes are converted whatever the target is, so a wrong type for w or h raises even with
    // "window".
    const uint32_t w = to_u32(w_argument, "w");
    const uint32_t h = to_u32(h_argument, "h");
    // An empty RenderTarget stands for the window. This return comes before the zero test, so
    // ("window", 0, 0) is accepted while ("image", 0, 300) raises.
    if (target == "window") return std::nullopt;
    if (target != "image") throw py::value_error(std::string(kInvalidRenderTarget));
    if (w == 0 || h == 0) throw py::value_error(std::string(kImageSizeZero));
    return ImageTarget{w, h};
}

// Reports only the kind of target; the image size isn't part of the text.
const char* target_name(const RenderTarget& target) { return target ? "image" : "window"; }

// Goes through the model's Python get_link, so the caller receives a Link view and not a bare
// number. No link gives None.
py::object link_view(const py::object& model, const std::optional<uint64_t>& link) {
    return link ? model.attr("get_link")(*link) : py::none();
}

// The key is tried as an index, then as a name, then as a slice. A key that is none of these
// raises a TypeError.
py::object camera_item(const PyCameraMgr& self, py::handle key) {
    const auto cameras = py::reinterpret_borrow<py::list>(self.cameras);
    const size_t count = cameras.size();
    if (const auto index = convert::try_index(key)) {
        if (*index >= count) throw py::index_error(fmt::format(fmt::runtime(kCameraIndexOutOfRange), *index, count));
        return cameras[*index];
    }
    if (PyUnicode_Check(key.ptr())) {
        const std::string name = convert::to_string(key, "key");
        // The table gives the position for a name, and the list gives the view. They fit together
        // because camera_manager appends the views in table order.
        const auto& by_name = table(scene_model(self.model)).by_name;
        const auto found = by_name.find(name);
        // An unknown name raises IndexError and not KeyError as a dict would; get_index returns
        // None in that case.
        if (found == by_name.end()) throw py::index_error(fmt::format(fmt::runtime(kCameraNotFound), name));
        return cameras[found->second];
    }
    // Comparing the exact type is enough, since Python doesn't allow slice to be subclassed.
    if (Py_TYPE(key.ptr()) == &PySlice_Type) {
        size_t start = 0, stop = 0, step = 0, length = 0;
        // compute clips the bounds to the camera count and gives the number of items. It returns
        // false with a Python error set, for example for a step of 0, and that error is passed on.
        if (!py::reinterpret_borrow<py::slice>(key).compute(count, &start, &stop, &step, &length))
            throw py::error_already_set();
        py::list chosen;
        // A negative step arrives as a wrapped size_t, and the unsigned sum wraps back. For [::-1]
        // on 4 cameras, start is 3 and step is the largest size_t, so the picks are 3, 2, 1, 0. An
        // empty slice gives an empty list.
        for (size_t i = 0; i < length; ++i) chosen.append(cameras[start + i * step]);
        return chosen;
    }
    throw py::type_error(std::string(kCameraKeyType));
}

// Camera settings read through record_of and written through write_camera. Add a new setting in
// the same way, so that it keeps the index check and the borrow.
void register_camera(py::module_& module) {
    py::class_<PyCamera> cls(module, "Camera", internal::gc::gc_tracked<PyCamera, &PyCamera::model>(),
                             "A scene camera: its settings in the model's camera table and its pose per world.");
    convert::forbid_construction(cls, "Camera");
    cls.def_property_readonly(
        "name",
        [](const PyCamera& self) -> py::object {
            const auto& name = record_of(self).name;
            return name ? py::cast(*name) : py::none();
        },
        "str | None: The camera's name.");
    cls.def(
        "set_near_far",
        [](const PyCamera& self, py::handle near_argument, py::handle far_argument) {
            // Narrowed to float before the test, so the check sees the values that will be stored.
            // A near of 1.0 and a far of 1.000000001 are in order as doubles but equal as floats,
            // and are refused.
            const auto near = static_cast<float>(convert::to_double(near_argument, "near"));
            const auto far = static_cast<float>(convert::to_double(far_argument, "far"));
            // Planes must be finite with 0 < near < far; a NaN fails every comparison.
            if (!(near > 0.0f) || !(far > near) || !std::isfinite(far))
                throw py::value_error(fmt::format(fmt::runtime(kInvalidNearFar), velor_utils::format::display(near),
                                                  velor_utils::format::display(far)));
            // Both planes change in one write, so no reader that respects the borrow sees a new
            // near plane with an old far plane.
            write_camera(self, [&](auto& camera) {
                camera.znear = near;
                camera.zfar = far;
            });
        },
        "set_near_far($self, near, far)\n--\n\nSet the near and far plane distances (0 < near < far, finite).",
        py::arg("near"), py::arg("far"));
    cls.def_property_readonly(
        "near_plane", [](const PyCamera& self) { return record_of(self).znear; }, "float: The near plane distance.");
    cls.def_property_readonly(
        "far_plane", [](const PyCamera& self) { return record_of(self).zfar; }, "float: The far plane distance.");
    cls.def_property_readonly(
        "fovy", [](const PyCamera& self) { return record_of(self).fovy; },
        "float: The vertical field of view in degrees.");
    convert::def_property(
        cls, "position_track",
        [](const PyCamera& self) {
            return std::string(kPositionTrackNames[static_cast<size_t>(record_of(self).position_track)]);
        },
        [](const PyCamera& self, py::handle value) {
            const std::string text = convert::to_string(value, "track");
            const auto code = code_of(kPositionTrackNames, text);
            if (!code) throw py::value_error(fmt::format(fmt::runtime(kInvalidPositionTrack), text));
            // The cast is valid because code_of returns only positions within the name array.
            write_camera(self, [&](auto& camera) { camera.position_track = static_cast<PositionTrack>(*code); });
        },
        "str: \"free\", \"fixed_local\" or \"fixed_world\".");
    convert::def_property(
        cls, "rotation_track",
        [](const PyCamera& self) {
            return std::string(kRotationTrackNames[static_cast<size_t>(record_of(self).rotation_track)]);
        },
        [](const PyCamera& self, py::handle value) {
            const std::string text = convert::to_string(value, "track");
            const auto code = code_of(kRotationTrackNames, text);
            if (!code) throw py::value_error(fmt::format(fmt::runtime(kInvalidRotationTrack), text));
            // Only the mode changes. Choosing "look_at_link" leaves track_target as it is, so the
            // target link is set separately through track_target_link.
            write_camera(self, [&](auto& camera) { camera.rotation_track = static_cast<RotationTrack>(*code); });
        },
        "str: \"free\", \"fixed_local\", \"fixed_world\" or \"look_at_link\".");
    convert::def_property(
        cls, "track_target_link",
        [](const PyCamera& self) { return link_view(self.model, record_of(self).track_target); },
        [](const PyCamera& self, py::handle value) {
            // Stays empty when the value is None, so assigning None clears the target.
            std::optional<uint64_t> target;
            if (!value.is_none()) {
                // The class is looked up when the setter runs, through the public module; repeated
                // imports are served from Python's module cache.
                const py::object link_class = py::module_::import("velorin").attr("Link");
                if (!py::isinstance(value, link_class))
                    convert::throw_argument_error(
                        "link", fmt::format(fmt::runtime(convert::kCantExtract), convert::type_name(value), "Link"));
                // An index of another model's link would mean nothing to this camera.
                if (!py::object(value.attr("model")).is(self.model))
                    throw py::value_error(std::string(kTrackTargetOfOtherModel));
                // This is the link's index in the model, the same number that link_view later
                // passes to get_link.
                target = value.attr("index").cast<uint64_t>();
            }
            write_camera(self, [&](auto& camera) { camera.track_target = target; });
        },
        "Link | None: The link a \"look_at_link\" camera looks at.");
    // Separate from track_target_link: this is the link that carries the camera, not the one it
    // looks at, and it can only be read here.
    cls.def_property_readonly(
        "link", [](const PyCamera& self) { return link_view(self.model, record_of(self).link); },
        "Link | None: The link the camera is fixed to; None for a camera in world space.");
    cls.def(
        "get_pose",
        [](const PyCamera& self, py::handle data_object) {
            data::SceneData& data = data_argument(data_object);
            SceneModel& model = scene_model(self.model);
            // Confirms that the data belongs with this model before the camera index is applied to
            // its worlds.
            model.validate_data(data);
            borrow::SharedBorrow reading(model.flag);
            // The result is dropped on purpose: the call is made for its checks, so a missing
            // table or a bad index stops here and not midway through the worlds.
            record_of(self);
            // The shape of one world's entry: three position values followed by four quaternion
            // values.
            const std::array<size_t, 1> item{7};
            return data::build_ndarray<float>(
                data, item, [&](const velorin_core::data::InstanceState& world, std::span<float> row) {
                    // Poses are stored per world under the same index as the settings in the
                    // table. at() throws if a world has no pose for this camera.
                    const auto& pose = world.get<velorin::plugins::camera::CameraData>().poses.at(self.index);
                    for (size_t i = 0; i < 3; ++i) row[i] = pose.position[i];
                    // Written field by field to fix the Python order x, y, z, w, whatever order
                    // the rotation type uses in memory.
                    row[3] = pose.rotation.x;
                    row[4] = pose.rotation.y;
                    row[5] = pose.rotation.z;
                    row[6] = pose.rotation.w;
                });
        },
        "get_pose($self, data)\n--\n\nThe camera's world pose [x, y, z, qx, qy, qz, qw] in each selected world.",
        py::arg("data"));
    cls.def(
        "set_render_target",
        [](const PyCamera& self, py::handle target, py::handle w, py::handle h) {
            // Worked out before write_camera, so a bad target or size raises with the old target
            // still in place.
            const RenderTarget chosen = render_target(target, w, h);
            write_camera(self, [&](auto& camera) { camera.render_target = chosen; });
        },
        "set_render_target($self, target, w=400, h=300)\n--\n\n"
        "Render to the window (\"window\") or to an image of w x h pixels (\"image\").",
        py::arg("target"), py::arg("w") = 400, py::arg("h") = 300);
    cls.def_property_readonly(
        "render_target", [](const PyCamera& self) { return target_name(record_of(self).render_target); },
        "str: \"window\" or \"image\".");
    convert::def_property(
        cls, "depth_only", [](const PyCamera& self) { return record_of(self).depth_only; },
        [](const PyCamera& self, py::handle value) {
            // Converted outside the callback, so a value of the wrong type raises before the model
            // is borrowed for writing.
            const bool depth_only = convert::to_bool(value, "value");
            write_camera(self, [&](auto& camera) { camera.depth_only = depth_only; });
        },
        "bool: Whether the camera renders depth only.");
    convert::def_property(
        cls, "segmentation",
        [](const PyCamera& self) {
            return std::string(kSegmentationNames[static_cast<size_t>(record_of(self).segmentation)]);
        },
        [](const PyCamera& self, py::handle value) {
            const std::string text = convert::to_string(value, "value");
            const auto code = code_of(kSegmentationNames, text);
            if (!code) throw py::value_error(fmt::format(fmt::runtime(kInvalidSegmentation), text));
            write_camera(self, [&](auto& camera) { camera.segmentation = static_cast<Segmentation>(*code); });
        },
        "str: \"disable\", \"colorful\" or \"id\".");
    cls.def_readonly("model", &PyCamera::model, "SceneModel: The model the camera belongs to.");
    cls.def_readonly("index", &PyCamera::index, "int: The camera's index in the camera table.");
}

}  // namespace

// Returns the same manager on each call for a model, so Camera objects keep their identity between
// accesses. The views are made from the table as it stands at the first call.
py::object camera_manager(py::handle model_object) {
    SceneModel& model = model_object.cast<SceneModel&>();
    if (!model.camera_manager) {
        const auto owner = py::reinterpret_borrow<py::object>(model_object);
        const CameraModel* cameras = velorin::plugins::camera::cameras(model.model);
        py::list views;
        // The null test comes first, so a model without a camera table gets an empty manager
        // instead of a fatal error. Each view takes its own reference to the model.
        for (uint64_t i = 0; cameras != nullptr && i < cameras->cameras.size(); ++i) views.append(PyCamera{owner, i});
        model.camera_manager = py::cast(PyCameraMgr{owner, views});
    }
    return model.camera_manager;
}

void register_cameras(py::module_& module) {
    py::class_<PyCameraMgr> cls(
        module, "CameraMgr", internal::gc::gc_tracked<PyCameraMgr, &PyCameraMgr::model, &PyCameraMgr::cameras>(),
        "The cameras of a SceneModel, by index, name or slice, and the render target of the system camera.");
    convert::forbid_construction(cls, "CameraMgr");
    cls.def(
        "set_system_render_target",
        [](const PyCameraMgr& self, py::handle target, py::handle w, py::handle h) {
            SceneModel& model = scene_model(self.model);
            // Checked before the exclusive borrow is taken, in the same order as for a scene
            // camera.
            const RenderTarget chosen = render_target(target, w, h);
            borrow::ExclusiveBorrow writing(model.flag);
            CameraModel* cameras = velorin::plugins::camera::cameras_mut(model.model);
            if (cameras == nullptr) velor_utils::fatal(kNoCamerasModelInWorld);
            // The system camera is a separate record beside the camera list, so it has no index or
            // Camera view and write_camera can't reach it.
            cameras->free_camera.render_target = chosen;
        },
        "set_system_render_target($self, target, w=400, h=300)\n--\n\n"
        "Render the system camera to the window (\"window\") or to an image of w x h pixels (\"image\").",
        py::arg("target"), py::arg("w") = 400, py::arg("h") = 300);
    cls.def_property_readonly(
        "system_render_target",
        [](const PyCameraMgr& self) {
            return target_name(table(scene_model(self.model), kNoCamerasModel).free_camera.render_target);
        },
        "str: The system camera's render target, \"window\" or \"image\".");
    cls.def(
        "tolist", [](const PyCameraMgr& self) { return copy_list(self.cameras); },
        "tolist($self)\n--\n\nA new list of the cameras.");
    cls.def(
        "get_index",
        [](const PyCameraMgr& self, py::handle name_argument) -> py::object {
            const std::string name = convert::to_string(name_argument, "name");
            const auto& by_name = table(scene_model(self.model), kNoCamerasModel).by_name;
            const auto found = by_name.find(name);
            // An unknown name is an ordinary answer here, unlike indexing the manager by that
            // name, which raises.
            if (found == by_name.end()) return py::none();
            return py::int_(found->second);
        },
        "get_index($self, name)\n--\n\nThe index of the named camera, or None.", py::arg("name"));
    // Counts the stored views and not the table, so it gives 0 for a model without cameras.
    cls.def(
        "__len__", [](const PyCameraMgr& self) { return py::len(self.cameras); },
        "__len__($self)\n--\n\nThe number of scene cameras.");
    cls.def("__getitem__", &camera_item,
            "__getitem__($self, index)\n--\n\nThe camera at an index or of a name, or a list for a slice.",
            py::arg("index"));
    cls.def_readonly("model", &PyCameraMgr::model, "SceneModel: The model of the cameras.");
    cls.def_property_readonly(
        "cameras", [](const PyCameraMgr& self) { return copy_list(self.cameras); },
        "list[Camera]: The scene cameras in index order.");
    // Camera has to be registered as well before camera_manager first runs, because appending a
    // PyCamera to a Python list needs its type to be known.
    register_camera(module);
}

}  // namespace velorin_py::model
