// RenderCamera (one scene camera of the launched model), SystemCamera (the
// free camera) and CaptureTask (a capture whose image arrives with a later
// sync). Each holds its RenderApp object and reaches the client through it.

#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <optional>

#include "velor_render/camera.hpp"
#include "velor_render/capture.hpp"
#include "velor_render/command.hpp"
#include "velor_render/options.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/render/errors.hpp"
#include "velorin_py/render/image.hpp"
#include "velorin_py/model/scene_model.hpp"
#include "velorin_py/render/render_app.hpp"

namespace py = pybind11;

namespace velorin_py::render_app {

inline constexpr std::string_view kAppClosed = "The render app has been closed";
inline constexpr std::string_view kTaskClosed = "The capture task has been closed";
inline constexpr std::string_view kCaptureFailed = "Capture failed: {}";
inline constexpr std::string_view kBadDistance = "distance must be a positive finite value";
inline constexpr std::string_view kNotFinite = "lookat, elevation, and azimuth must be finite values";
inline constexpr std::string_view kZeroRotation = "rotation must have a non-zero length";
inline constexpr std::string_view kBatchOutputSwitched =
    "Camera {} was switched to another output (depth_only or segmentation) after the launch: a batch draws its "
    "cameras into buffers made at the launch for their outputs then; launch in a new render app to capture the new "
    "output";

namespace {

using internal::borrow::ExclusiveBorrow;
using internal::borrow::SharedBorrow;
using velor_render::capture::Captures;

// The reference to the app keeps the Python object alive as long as the task is, but the app can
// still be closed meanwhile, so each use tests for that first.
struct PyCaptureTask {
    std::optional<velor_render::capture::CaptureTask> task;  // none once the app closed under it
    py::object app;
};

// Only numbers are kept, no pointer into the client, so a camera object that outlives the app's
// closing holds nothing stale.
struct PyRenderCamera {
    py::object app;
    uint64_t camera = 0;
    uint64_t world = 0;
};

struct PySystemCamera {
    py::object app;
};

// A batch's buffers hold the outputs its cameras had at the launch: a camera switched since would be
// captured in its old output.
void refuse_switched_batch_camera(const PyRenderApp& app, uint64_t camera) {
    // Without a launched model or a recorded output for this camera there is nothing to compare,
    // and the capture goes ahead.
    if (app.launched_model.is_none() || camera >= app.camera_outputs.size()) return;
    const auto& scene_model = app.launched_model.cast<const model::SceneModel&>();
    // Held while the model's camera outputs are read below.
    SharedBorrow read(scene_model.flag);
    const std::vector<CameraOutput> now = camera_outputs_of(scene_model.model);
    // Compares the output the camera has now with the one recorded in camera_outputs. A camera
    // index past the current list also passes without an error.
    if (camera >= now.size() || now[camera] == app.camera_outputs[camera]) return;
    raise(other_render_error(), fmt::format(fmt::runtime(kBatchOutputSwitched), camera));
}

py::object make_task(py::object app, velor_render::capture::CaptureTask task) {
    return py::cast(PyCaptureTask{std::move(task), std::move(app)});
}

// A closed app and a missing task both read as "closed" and raise nothing, so a caller can poll
// the state at any time, whereas take_image raises in the same situation.
const char* state_of(PyCaptureTask& self) {
    PyRenderApp& app = app_of(self.app);
    ExclusiveBorrow borrow(app.flag);
    // Has to come before the switch, which dereferences both the client and the task.
    if (app.closed() || !self.task) return "closed";
    switch (app.client->states().required<Captures>().status(*self.task)) {
        case velor_render::capture::TaskStatus::Pending: return "pending";
        case velor_render::capture::TaskStatus::Done: return "done";
        case velor_render::capture::TaskStatus::Closed: break;
    }
    return "closed";
}

// Returns None while the capture is pending, so a caller can poll it. After that it returns an
// image or raises: a closed app, a closed task and a failed capture each arrive in Python as a
// RuntimeError with its own message.
py::object take_image(PyCaptureTask& self) {
    PyRenderApp& app = app_of(self.app);
    ExclusiveBorrow borrow(app.flag);
    if (app.closed() || !self.task) {
        PyErr_SetString(PyExc_RuntimeError, std::string(kAppClosed).c_str());
        throw py::error_already_set();
    }
    auto taken = app.client->states().required<Captures>().try_take(*self.task);
    using Kind = velor_render::capture::TakeStatus::Kind;
    if (taken.kind == Kind::Pending) return py::none();
    // The test for an absent result also protects the dereferences of taken.result below.
    if (taken.kind == Kind::Closed || !taken.result) throw std::runtime_error(std::string(kTaskClosed));
    // The result is one of several alternatives: a failure, an image with its pixels, or a number.
    // The first two are tried here, which leaves std::get below to read the number.
    if (auto* failure = std::get_if<velor_render::capture::CaptureFailure>(&*taken.result)) {
        throw std::runtime_error(fmt::format(fmt::runtime(kCaptureFailed), failure->message));
    }
    if (auto* image = std::get_if<velor_pbr::RenderedImage>(&*taken.result)) {
        // Moves the picture out of the local result, so its pixels are not copied on the way to
        // Python.
        return py::cast(PyImage::from_capture(std::move(*image)));
    }
    // A batch buffer: its pixels stay on the device, read through a tensor.
    PyImage buffer{std::nullopt, nullptr, self.app, std::get<uint64_t>(*taken.result)};
    return py::cast(std::move(buffer));
}

// The setters call this before cast<bool>(), because pybind11's own conversion also takes None and
// other objects that have a truth value. With it, active = 1 raises a TypeError.
void check_bool(py::handle value) {
    if (!PyBool_Check(value.ptr())) {
        throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), "flag",
                                         fmt::format("'{}' object cannot be converted to 'PyBool'",
                                                     convert::type_name(value))));
    }
}

// The values are checked before the app is looked at, so a bad one raises even when the app is
// closed. Good values on a closed app are dropped without an error.
void set_view(PySystemCamera& self, std::array<float, 3> lookat, float distance, float elevation, float azimuth) {
    // Written as a negated comparison so that NaN is refused along with zero and negative numbers.
    // Infinity passes that half and is caught by isfinite.
    if (!(distance > 0.0f) || !std::isfinite(distance)) throw py::value_error(std::string(kBadDistance));
    if (!std::isfinite(lookat[0]) || !std::isfinite(lookat[1]) || !std::isfinite(lookat[2]) ||
        !std::isfinite(elevation) || !std::isfinite(azimuth)) {
        throw py::value_error(std::string(kNotFinite));
    }
    PyRenderApp& app = app_of(self.app);
    ExclusiveBorrow borrow(app.flag);
    if (app.closed()) return;
    app.client->set_system_camera_view({lookat, distance, elevation, azimuth});
}

// Either part may be None and is handed on as such, so the client sees which of the two was given.
// The rotation is scaled to unit length first.
void set_pose(PySystemCamera& self, std::optional<std::array<float, 3>> position,
              std::optional<std::array<float, 4>> rotation) {
    if (rotation) {
        auto& q = *rotation;
        // The squares are taken in double because they could leave the range of float: a component
        // of 1e30 squares to 1e60, and one of 1e-30 to 1e-60, which float would turn into infinity
        // and zero.
        const double length = std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] +
                                        double(q[3]) * q[3]);
        // A zero (or non-finite) quaternion has no direction to keep.
        if (!(length > 0.0) || !std::isfinite(length)) throw py::value_error(std::string(kZeroRotation));
        // Divides by the length, so {0, 0, 3, 4} with length 5 becomes {0, 0, 0.6, 0.8}, and any
        // non-zero multiple of a rotation is accepted.
        for (float& c : q) c = static_cast<float>(c / length);
    }
    PyRenderApp& app = app_of(self.app);
    ExclusiveBorrow borrow(app.flag);
    // A closed app makes this a quiet no-op, but only after the rotation has passed its check.
    if (app.closed()) return;
    app.client->set_system_camera_pose(position, rotation);
}

// Returns a new array on each call, so writing into it from Python does not move the camera;
// set_pose does that.
py::array_t<float> pose(const PySystemCamera& self) {
    PyRenderApp& app = app_of(self.app);
    SharedBorrow borrow(app.flag);
    py::array_t<float> out(7);
    float* values = out.mutable_data();
    // A new array_t holds uninitialised memory. Filling it first means a closed app yields seven
    // zeros, whose rotation part is no valid orientation.
    std::fill_n(values, 7, 0.0f);
    if (app.closed()) return out;
    // The pose is read from the client's camera state, position into elements 0 to 2 and rotation
    // into 3 to 6.
    const auto& mirror = app.client->states().required<velor_render::camera::CameraStateManager>();
    std::copy_n(mirror.system_position.begin(), 3, values);
    std::copy_n(mirror.system_rotation.begin(), 4, values + 3);
    return out;
}

}  // namespace

// The world is fixed at 0 here, so a camera made this way captures and switches its activity in
// world 0.
py::object make_render_camera(py::object app, uint64_t camera) { return py::cast(PyRenderCamera{std::move(app), camera, 0}); }
py::object make_system_camera(py::object app) { return py::cast(PySystemCamera{std::move(app)}); }

void register_cameras(py::module_& module) {
    py::class_<PyCaptureTask> task(module, "CaptureTask", "An asynchronous capture request.");
    // Python code cannot build a task itself; tasks come from the capture methods below, through
    // make_task.
    convert::forbid_construction(task, "CaptureTask");
    task.def_property_readonly("state", &state_of,
                               "str: The state of the capture task.\n\n"
                               "- `pending` if the capture is processing\n"
                               "- `done` if the capture was completed. In this status, you can retrieve the captured "
                               "result.\n"
                               "- `closed` if the result has been received or the task has been dropped by remote.");
    task.def("take_image", &take_image,
             "take_image($self)\n--\n\nTry take the image from the capture task.\n\n"
             "None while the capture is pending.");

    py::class_<PyRenderCamera> camera(module, "RenderCamera", "A camera of the launched model.");
    convert::forbid_construction(camera, "RenderCamera");
    camera.def(
        "capture",
        [](PyRenderCamera& self) {
            PyRenderApp& app = app_of(self.app);
            ExclusiveBorrow borrow(app.flag);
            // Capture has to hand back a task, so it goes through open_client, where the setters
            // test closed() and simply return.
            auto& client = app.open_client();
            // In this mode the target names the camera alone and the world is not used. The other
            // branch asks for one camera of one world.
            if (captures_batch_buffers(client)) {
                // Checked before the request is sent, so a refused camera leaves no capture task
                // behind.
                refuse_switched_batch_camera(app, self.camera);
                return make_task(self.app, client.capture(velor_render::capture::CaptureTarget::batch_buffer(self.camera)));
            }
            return make_task(self.app, client.capture_scene_camera(self.world, self.camera));
        },
        "capture($self)\n--\n\nRequest a capture from this camera. This operation is asynchronous and you need to "
        "query the\nresult by the returned `CaptureTask`.");
    // Built from Python's property type with None as its getter, which makes the attribute
    // write-only: reading it raises AttributeError. The third function turns del camera.active
    // into an AttributeError with its own text.
    camera.attr("active") = py::module_::import("builtins").attr("property")(
        py::none(),
        py::cpp_function(
            [](PyRenderCamera& self, py::handle value) {
                check_bool(value);
                PyRenderApp& app = app_of(self.app);
                ExclusiveBorrow borrow(app.flag);
                // The borrow taken above covers both the closed() test and the client call. On a
                // closed app the value is still checked for its type and then ignored.
                if (!app.closed()) app.client->set_camera_active(self.world, self.camera, value.cast<bool>());
            },
            py::is_method(camera)),
        py::cpp_function([](py::handle) { throw py::attribute_error(std::string(convert::kCantDelete)); },
                         py::is_method(camera)),
        "Activates or deactivates the camera.");

    py::class_<PySystemCamera> system(module, "SystemCamera", "The free system camera of the render service.");
    convert::forbid_construction(system, "SystemCamera");
    system.def(
        "capture",
        [](PySystemCamera& self) {
            PyRenderApp& app = app_of(self.app);
            ExclusiveBorrow borrow(app.flag);
            // The free camera belongs to no world and has no batch branch, so the request needs no
            // index.
            return make_task(self.app, app.open_client().capture_system_camera());
        },
        "capture($self)\n--\n\nRequest a capture from the system camera.");
    system.def_property_readonly("pose", &pose,
                                 "NDArray[float]: The global pose of the system camera as a 7 element array with the "
                                 "format\n`[pos_x, pos_y, pos_z, rot_i, rot_j, rot_k, rot_w]`");
    system.def("set_pose", &set_pose, py::arg("position") = py::none(), py::arg("rotation") = py::none(),
               "set_pose($self, position=None, rotation=None)\n--\n\nSet the global pose of the system camera.\n\n"
               "Args:\n    position: Optional world position `[x, y, z]`.\n"
               "    rotation: Optional world rotation quaternion `[i, j, k, w]`.");
    system.def("set_view", &set_view, py::arg("lookat"), py::arg("distance"), py::arg("elevation"),
               py::arg("azimuth"),
               "set_view($self, lookat, distance, elevation, azimuth)\n--\n\n"
               "Set the system camera from orbit/look-at view parameters.\n\n"
               "Args:\n    lookat: World-space target point `[x, y, z]`.\n"
               "    distance: Distance from the camera to `lookat`.\n"
               "    elevation: Elevation in degrees. Negative values place the camera above the target and look "
               "down; positive values place it below the target and look up.\n"
               "    azimuth: Azimuth angle around the world Z axis in degrees.");
    // Unlike RenderCamera.active, this one can be read as well, because the client's camera state
    // holds the flag for the system camera.
    convert::def_property(
        system, "active",
        [](const PySystemCamera& self) {
            PyRenderApp& app = app_of(self.app);
            SharedBorrow borrow(app.flag);
            // A closed app answers False and does not raise, in line with the setter, which
            // ignores a value given after closing.
            if (app.closed()) return false;
            return app.client->states().required<velor_render::camera::CameraStateManager>().system_active;
        },
        [](PySystemCamera& self, py::handle value) {
            check_bool(value);
            PyRenderApp& app = app_of(self.app);
            ExclusiveBorrow borrow(app.flag);
            if (!app.closed()) app.client->set_system_camera_active(value.cast<bool>());
        },
        "bool: Whether the system camera is active.");
}

}  // namespace velorin_py::render_app
