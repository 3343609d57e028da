// RenderApp: start a client, launch a model into its service, push the
// worlds every frame and read back the service's input; close it once.
// Every call keeps the interpreter lock, also while it waits for the
// service: a call from another Python thread waits for the lock and then
// finds the app, its model and the synced worlds free. A UI callback of sync
// lets the interpreter switch threads while sync holds the app: another
// thread's call then waits for the app (its flag) until sync returns. Only a
// call that re-enters the app from the thread of one of its own calls (the
// callback calling back into it) meets the borrow error.

#include "velorin_py/render/render_app.hpp"

#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cctype>
#include <string>
#include <vector>

#include "velor_log/log.hpp"
#include "velor_render/input.hpp"
#include "velor_render/command.hpp"
#include "velor_render/load_model.hpp"
#include "velor_render/options.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin_py/data/scene_data.hpp"
#include "velorin_py/dlpack_ext/tensor.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/internal/gc.hpp"
#include "velorin_py/model/scene_model.hpp"
#include "velorin_py/render/errors.hpp"
#include "velorin_py/render/image.hpp"
#include "velorin_py/render/settings.hpp"

namespace py = pybind11;

namespace velorin_py::render_app {

// Binds the render client to Python and keeps the state a `PyRenderApp` caches in step with it.
// `start_app` creates the client, `launch` hands it a model and records that model's camera
// settings, and each `sync` sends camera changes, then world states or link poses, then refills
// the input and runs the UI callbacks. A sync needs an earlier launch, and `close` ends both by
// giving up the client. Bound methods borrow the app's flag while they touch its state, and
// `launch` and `sync` also take a shared borrow of the model.
inline constexpr std::string_view kDataType =
    "data must be a SceneData or a 3D numpy array of the real dtype (see `velorin.real_dtype()`), got {}";
inline constexpr std::string_view kPosesLastDim = "poses must be a 3D array with last dimension of size 7";
inline constexpr std::string_view kPosesLinks = "poses must have second dimension of size {}, got {}";

namespace {

using internal::borrow::ExclusiveBorrow;
using internal::borrow::SharedBorrow;

// A level name in any case, or a decimal 1 (error) to 5 (trace) with an
// optional "+" (leading zeros allowed); anything else warns.
velor_log::Level parse_log_level(const std::string& text) {
    std::string name;
    for (char c : text) name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    std::string_view digits = name;
    // Only one "+" is dropped, and only the numeric reading uses the result: "+3" means 3, while
    // "++3" and "+info" match nothing below and warn.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    const bool decimal = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (decimal) {
        // Strips leading zeros, so "003" becomes "3". For "000" the search finds nothing and
        // returns npos; the min caps that at the length, leaving an empty name that falls through
        // to Warn.
        digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
        name = std::string(digits);
    }
    if (name == "trace" || name == "5") return velor_log::Level::Trace;
    if (name == "debug" || name == "4") return velor_log::Level::Debug;
    if (name == "info" || name == "3") return velor_log::Level::Info;
    if (name == "error" || name == "1") return velor_log::Level::Error;
    // "warn" and "2" have no branch of their own and end here with the unknown names.
    return velor_log::Level::Warn;
}

std::vector<std::array<float, 3>> to_offsets(py::handle value) {
    // Tested first so that a string gets its own message instead of the general one below.
    if (PyUnicode_Check(value.ptr())) {
        throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), "render_offset",
                                         "Can't extract `str` to `Vec`"));
    }
    try {
        // The cast converts items, so `[[0, 1, 2]]` with ints is accepted, while an inner sequence
        // of another length, such as `[[0, 1]]`, fails and becomes a TypeError.
        return value.cast<std::vector<std::array<float, 3>>>();
    } catch (const py::cast_error&) {
        throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), "render_offset",
                                         "expected a sequence of sequences of 3 floats"));
    }
}

// Sends the selected worlds of a SceneData. The data must carry the uid of the launched model,
// since its states are passed to the client together with that model.
void sync_scene_data(PyRenderApp& app, const model::SceneModel& scene_model, const data::SceneData& data, bool wait) {
    if (data.model_uid != scene_model.uid()) {
        raise(invalid_argument_error(),
              fmt::format(fmt::runtime(model::kForeignData), data.model_uid, scene_model.uid()));
    }
    // Read once into a local, so that the flag sent with the worlds and the decision to clear the
    // notice below agree.
    const bool visuals = data.reset_notice->load(std::memory_order_acquire);
    SharedBorrow read(data.worlds->flag);
    std::vector<const velorin_core::data::InstanceState*> worlds;
    worlds.reserve(data.selected_count());
    // `world_index` maps a position in the selection to a world: if it maps 0 and 1 to 2 and 5,
    // the client receives states 2 and 5 in that order. These are pointers into the shared states,
    // so the read borrow has to last until `sync_worlds` returns.
    for (size_t k = 0; k < data.selected_count(); ++k) worlds.push_back(&data.worlds->states[data.world_index(k)]);
    const auto synced = app.client->sync_worlds(scene_model.model, worlds, wait, visuals);
    if (!synced) raise_render_error(synced.error());
    // Cleared only after a successful sync; after a failed one the notice stays set and the next
    // sync sends it again.
    if (visuals) data.reset_notice->store(false, std::memory_order_release);
}

// Takes a float32 array of shape (worlds, links, 7) and flattens it into one pose list, world by
// world. The checks run from type to shape to memory layout, because each later one relies on the
// earlier ones.
void sync_link_poses(PyRenderApp& app, const model::SceneModel& scene_model, py::handle data, bool wait) {
    // The isinstance test must come first: the dtype is read through a borrowed `py::array`, which
    // is valid only for a real array. The same short circuit guards `ndim()` below.
    const bool f32 = py::isinstance<py::array>(data) &&
                     py::reinterpret_borrow<py::array>(data).dtype().is(py::dtype::of<float>());
    if (!f32 || py::reinterpret_borrow<py::array>(data).ndim() != 3) {
        raise(invalid_argument_error(), fmt::format(fmt::runtime(kDataType), convert::type_name(data)));
    }
    auto poses = py::reinterpret_borrow<py::array>(data);
    const size_t links = model::apparent_of(scene_model).links.size();
    if (poses.shape(2) != 7) raise(invalid_argument_error(), std::string(kPosesLastDim));
    if (static_cast<size_t>(poses.shape(1)) != links) {
        raise(invalid_argument_error(), fmt::format(fmt::runtime(kPosesLinks), links, poses.shape(1)));
    }
    // The copy below walks the memory as one run of floats, which matches the indices only in C
    // order. A transposed or strided view is refused with a TypeError instead of being copied.
    if (!(poses.flags() & py::array::c_style)) throw py::type_error("The given array is not contiguous");
    const auto* values = static_cast<const float*>(poses.data());
    std::vector<velor_render::scene::Pose7> list(static_cast<size_t>(poses.shape(0)) * links);
    // With 2 worlds of 3 links the list has 6 poses; pose 4 is world 1, link 1, and comes from
    // floats 28 to 34.
    for (size_t i = 0; i < list.size(); ++i) std::copy_n(values + 7 * i, 7, list[i].begin());
    const auto synced = app.client->sync_poses(std::move(list), wait);
    if (!synced) raise_render_error(synced.error());
}

// A camera switched to depth or segmentation (or back), or to another render target, after the launch draws so
// from this sync on, in every world; a batch's buffers keep the outputs of its launch (its captures refuse a
// switched camera).
void follow_camera_outputs(PyRenderApp& app, const model::SceneModel& scene_model) {
    // Returns before the cached values are touched, so they still describe the launch for a batch
    // with export buffers.
    if (captures_batch_buffers(*app.client)) return;
    const std::vector<CameraOutput> now = camera_outputs_of(scene_model.model);
    // Bounded by both lists, so a camera that was not there at launch is skipped instead of
    // indexing past the cached values.
    for (size_t c = 0; c < now.size() && c < app.camera_outputs.size(); ++c) {
        if (now[c] == app.camera_outputs[c]) continue;
        app.client->set_scene_camera_output(c, now[c].depth_only, now[c].segmentation);
        // The cached value moves on with each change sent, so an unchanged camera costs no further
        // call and a switch back is noticed as well.
        app.camera_outputs[c] = now[c];
    }
    // Null when the model has no camera data, which the loop condition checks before each access.
    const auto* cameras = velorin::plugins::camera::cameras(scene_model.model);
    for (size_t c = 0; cameras != nullptr && c < cameras->cameras.size() && c < app.camera_targets.size(); ++c) {
        const auto& target = cameras->cameras[c].render_target;
        if (target == app.camera_targets[c]) continue;
        app.client->set_scene_camera_target(c, cameras->cameras[c]);
        app.camera_targets[c] = target;
    }
}

// Order matters here: camera changes go out before the worlds, and the input is read only after
// the client's sync has succeeded. An error on the way leaves the previous input in place and runs
// no callback.
void sync(PyRenderApp& app, py::handle data, py::handle wait_object) {
    ExclusiveBorrow borrow(app.flag);
    const bool wait = convert::to_bool(wait_object, "wait");
    if (app.closed()) raise_closed();
    if (app.launched_model.is_none()) raise(other_render_error(), std::string(kNotLaunched));
    auto& scene_model = app.launched_model.cast<model::SceneModel&>();
    // Held until the function returns, so also during the UI callbacks: the model counts as being
    // read while they run.
    SharedBorrow model_read(scene_model.flag);
    follow_camera_outputs(app, scene_model);
    if (data.is_none()) {
        const auto synced = app.client->sync(wait);
        if (!synced) raise_render_error(synced.error());
    } else if (py::isinstance<data::SceneData>(data)) {
        sync_scene_data(app, scene_model, data.cast<const data::SceneData&>(), wait);
    } else {
        sync_link_poses(app, scene_model, data, wait);
    }
    const auto& record = app.client->states().required<velor_render::input::Input>();
    // Done before the callbacks, so a callback holding an `Input` object fetched earlier already
    // sees this sync's state. The `Input` methods take no borrow of the app and therefore work
    // there, unlike the app's `input` property.
    app.input.cast<PyInput&>().refill(record);
    run_ui_callbacks(app, record);
}

// Checks and converts the arguments before changing the app, so a bad offset or settings object
// leaves the previously launched model and camera lists as they were.
void launch(PyRenderApp& app, py::object model_object, uint64_t batch, py::handle render_offset,
            py::handle render_settings) {
    ExclusiveBorrow borrow(app.flag);
    auto& scene_model = model::model_argument(model_object);
    // Stays empty for None, which the request can tell apart from an empty list of offsets.
    std::optional<std::vector<std::array<float, 3>>> offsets;
    if (!render_offset.is_none()) offsets = to_offsets(render_offset);
    // Omitted: the launch defaults, which match neither preset.
    if (!render_settings.is_none() && !py::isinstance<RenderSettings>(render_settings)) {
        throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), "render_settings",
                                         fmt::format("'{}' object cannot be converted to 'RenderSettings'",
                                                     convert::type_name(render_settings))));
    }
    const RenderSettings settings =
        render_settings.is_none() ? RenderSettings{} : render_settings.cast<const RenderSettings&>();
    if (app.closed()) raise_closed();
    // An owning reference: it keeps the Python model alive for the later syncs, which read it
    // again through this member.
    app.launched_model = model_object;
    velor_render::load_model::LaunchRequest request;
    {
        SharedBorrow read(scene_model.flag);
        // The request gets its own Model object, constructed while the read borrow is held, so the
        // borrow can end before the launch itself.
        request.model = std::make_shared<const velorin_core::model::Model>(scene_model.model);
        // These two lists are the baseline that `follow_camera_outputs` compares against at each
        // sync. Both are indexed by the camera's position in the model, so they have to be rebuilt
        // together at every launch.
        app.camera_outputs = camera_outputs_of(scene_model.model);
        app.camera_targets.clear();
        if (const auto* cameras = velorin::plugins::camera::cameras(scene_model.model)) {
            for (const auto& camera : cameras->cameras) app.camera_targets.push_back(camera.render_target);
        }
    }
    request.repeat = batch;
    request.scene_options = std::move(offsets);
    request.render_settings = settings;
    velor_utils::Result<void, velor_render::RenderError> launched = app.client->launch(request);
    // Runs only if the launch succeeded; the one check below then reports the first failure of
    // either step.
    if (launched) launched = app.client->load_export_buffers();
    if (!launched) raise_render_error(launched.error());
}

uint64_t model_camera_count(const model::SceneModel& scene_model) {
    const auto* cameras = velorin::plugins::camera::cameras(scene_model.model);
    // A model without camera data counts as having no cameras, so every index given to
    // `get_camera` is out of range.
    return cameras == nullptr ? 0 : cameras->cameras.size();
}

// The collector sees the launched model, the input and every UI callback (a callback may hold the app).
py::custom_type_setup app_gc_setup() {
    return py::custom_type_setup([](PyHeapTypeObject* heap_type) {
        PyTypeObject* type = &heap_type->ht_type;
        // Must be set together with the traverse function: without the flag the collector would
        // not track these objects, and cycles through a callback would never be freed.
        type->tp_flags |= Py_TPFLAGS_HAVE_GC;
        type->tp_traverse = [](PyObject* self, visitproc visit, void* arg) -> int {
            // Instances of a heap type own a reference to their type, which traversal has to
            // report from Python 3.9 on.
            Py_VISIT(Py_TYPE(self));
            auto* app = internal::gc::payload_of<PyRenderApp>(self);
            // There may be no C++ payload to visit, in which case the instance holds no further
            // references to report.
            if (app == nullptr) return 0;
            Py_VISIT(app->launched_model.ptr());
            Py_VISIT(app->input.ptr());
            for (const auto& [id, callback] : app->click_callbacks) Py_VISIT(callback.ptr());
            for (const auto& [id, callback] : app->toggle_callbacks) Py_VISIT(callback.ptr());
            return 0;
        };
        type->tp_clear = [](PyObject* self) -> int {
            auto* app = internal::gc::payload_of<PyRenderApp>(self);
            if (app == nullptr) return 0;
            // Becomes a null handle, not None. `Py_VISIT` skips null, so a later traversal still
            // works.
            app->launched_model = py::object();
            app->input = py::object();
            // Moved into locals so that the callbacks are released when this function returns,
            // after the members are empty. Releasing one can run Python code, which must not find
            // a half-cleared map.
            auto clicks = std::move(app->click_callbacks);
            auto toggles = std::move(app->toggle_callbacks);
            // A moved-from container is valid but its content is unspecified, so it is emptied
            // explicitly.
            app->click_callbacks.clear();
            app->toggle_callbacks.clear();
            return 0;
        };
    });
}

}  // namespace

// Entries follow the order of the model's cameras, so entry `c` belongs to camera `c`; the result
// is empty for a model without camera data.
std::vector<CameraOutput> camera_outputs_of(const velorin_core::model::Model& model) {
    std::vector<CameraOutput> out;
    if (const auto* cameras = velorin::plugins::camera::cameras(model)) {
        for (const auto& camera : cameras->cameras) out.push_back({camera.depth_only, camera.segmentation});
    }
    return out;
}

// True only when all three hold: the client has several worlds, export is enabled and batching is
// enabled. A single world gives false whatever the options say.
bool captures_batch_buffers(velor_render::client::RenderApp& client) {
    const auto& options =
        client.states().required<velor_render::command::Tracked<velor_render::options::AppOptions>>().get();
    return client.is_multi_world() && options.export_enabled && options.batch_enabled;
}

// For callers that need a live client: a closed app raises here instead of handing out a null
// client. The reference is valid until `close`, which destroys the client.
velor_render::client::RenderApp& PyRenderApp::open_client() {
    if (closed()) raise_closed();
    return *client;
}

// Takes no borrow itself, so callers must hold the exclusive one. `input` is left alone: an
// `Input` stays readable after closing and keeps the state of the last sync.
void PyRenderApp::close() {
    if (closed()) return;
    // Taken out first, so the app no longer has a client while the callbacks are released and the
    // service shuts down. Releasing a callback can run Python code, which then cannot reach a
    // client that is closing.
    std::unique_ptr<velor_render::client::RenderApp> taken = std::move(client);
    launched_model = py::none();
    click_callbacks.clear();
    toggle_callbacks.clear();
    taken->close();
    taken.reset();
}

std::unique_ptr<PyRenderApp> start_app(const velor_render::options::AppOptions& options) {
    auto app = std::make_unique<PyRenderApp>();
    app->client = velor_render::client::RenderApp::start(options);
    app->input = py::cast(std::make_shared<PyInput>());
    // None marks "not launched yet"; `sync` and `get_camera` test for exactly this value.
    app->launched_model = py::none();
    return app;
}

// The reference points into the Python object, so the caller must keep its handle alive while
// using it. An object of another type makes the cast throw.
PyRenderApp& app_of(py::handle app) { return app.cast<PyRenderApp&>(); }

void register_render_app(py::module_& module) {
    py::class_<PyRenderApp> cls(
        module, "RenderApp",
        app_gc_setup(),
        "RenderApp(log_level=\"WARN\", headless=False, fps=None, enable_render_diagnostics=False)\n--\n\n"
        "A render service and its client: launch a model, sync the worlds each frame, capture images.");
    cls.def(py::init([](py::handle log_level, py::handle headless, py::handle fps, py::handle diagnostics) {
                velor_render::options::AppOptions options;
                options.log_level = parse_log_level(convert::to_string(log_level, "log_level"));
                options.headless = convert::to_bool(headless, "headless");
                options.fps = convert::to_optional_unsigned32(fps, "fps");
                options.enable_render_diagnostics = convert::to_bool(diagnostics, "enable_render_diagnostics");
                auto app = start_app(options);
                // No CUDA context is kept: device export has no driver to import into.
                dlpack_ext::cuda_driver_available();
                return app;
            }),
            py::arg("log_level") = "WARN", py::arg("headless") = false, py::arg("fps") = py::none(),
            py::arg("enable_render_diagnostics") = false,
            "__init__(self, log_level=\"WARN\", headless=False, fps=None, enable_render_diagnostics=False)\n--\n\n"
            "Start a render service (about one second); `log_level` is a level name or 1 (error) to 5 (trace).");
    cls.def("launch", &launch, py::arg("model"), py::arg("batch") = 1, py::arg("render_offset") = py::none(),
            py::arg("render_settings") = py::none(),
            "launch($self, model, batch=1, render_offset=None, render_settings=...)\n--\n\n"
            "Load the model into the render service with `batch` instances.");
    cls.def("sync", &sync, py::arg("data"), py::arg("wait") = false,
            "sync($self, data, wait=False)\n--\n\n"
            "Send the worlds' state (a SceneData, link poses, or None) and read the service's input.");
    cls.def(
        "close",
        [](PyRenderApp& self) {
            ExclusiveBorrow borrow(self.flag);
            self.close();
        },
        "close($self)\n--\n\nClose the render app; a second call does nothing.");
    cls.def(
        "__enter__",
        [](py::object self) {
            // Only checks that the app can be borrowed now; the borrow ends on return and does not
            // last for the `with` block.
            ExclusiveBorrow borrow(app_of(self).flag);
            return self;
        },
        "__enter__($self)\n--\n\n");
    cls.def(
        "__exit__",
        [](PyRenderApp& self, py::handle exc_type, py::handle, py::handle) {
            {
                // The inner scope releases the borrow as soon as the app is closed, before the
                // return value is worked out.
                ExclusiveBorrow borrow(self.flag);
                self.close();
            }
            // True tells Python to swallow the exception, so a `with` block ended by
            // RenderClosedError leaves quietly. This compares identity: a subclass, any other
            // exception or None gives False, and an exception then propagates.
            return exc_type.ptr() == render_closed_error();
        },
        py::arg("exc_type"), py::arg("_exc_val"), py::arg("_exc_tb"),
        "__exit__($self, exc_type, _exc_val, _exc_tb)\n--\n\n");
    cls.def_property_readonly(
        "is_closed",
        [](const PyRenderApp& self) {
            SharedBorrow borrow(self.flag);
            // The first test also guards the second, since a closed app has no client to ask. The
            // second covers a client that reports itself closed although `close` was not called
            // here.
            return self.closed() || self.client->is_closed();
        },
        "Check if the render app is closed.");
    cls.def_property_readonly(
        "input",
        [](const PyRenderApp& self) {
            SharedBorrow borrow(self.flag);
            return self.input;
        },
        "Input: The input module of the render app.\n\nRefilled by every `sync`.");
    cls.def_property_readonly(
        "opt", [](py::object self) { return make_render_opt(std::move(self)); },
        "RenderOpt: The options of the render app.\n\nDisplay groups, the left panel and lidar points.");
    cls.def_property_readonly(
        "ui", [](py::object self) { return make_render_ui(std::move(self)); },
        "RenderUI: The UI module of the render app.\n\nButtons and toggles in the window's Scenes view.");
    cls.def_property_readonly(
        "widgets", [](py::object self) { return make_render_widgets(std::move(self)); },
        "Widgets: The widgets module of the render app.\n\nImages and camera viewports over the render window.");
    cls.def_property_readonly(
        "gizmos", [](py::object self) { return make_gizmos(std::move(self)); },
        "RenderGizmos: The gizmos module of the render app.\n\nShapes drawn until the sync after the next.");
    cls.def("create_image", &create_image, py::arg("pixels"), py::arg("is_srgb") = true, py::arg("keep_in_cpu") = true,
            "create_image($self, pixels, is_srgb=True, keep_in_cpu=True)\n--\n\n"
            "A new image asset of this app from a (height, width, 3 or 4) uint8 array; it reaches the service with "
            "the next sync.");
    cls.def("get_texture_image", &get_texture_image, py::arg("name"),
            "get_texture_image($self, name)\n--\n\nThe image of the launched scene's texture `name`.");
    cls.def(
        "set_main_camera",
        [](PyRenderApp& self, py::handle camera) {
            std::optional<uint64_t> index;
            if (!camera.is_none()) {
                // The class is looked up when called, so `velorin` need not expose `Camera` yet
                // when this module is registered. The lookup and the index read both finish before
                // the app is borrowed.
                if (!py::isinstance(camera, py::module_::import("velorin").attr("Camera"))) {
                    throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), "camera",
                                                     fmt::format("'{}' object cannot be converted to 'Camera'",
                                                                 convert::type_name(camera))));
                }
                index = camera.attr("index").cast<uint64_t>();
            }
            ExclusiveBorrow borrow(self.flag);
            if (self.closed()) return;
            if (index) {
                self.client->set_main_camera(velor_render::camera::CameraKey{0, *index});
            } else {
                // An empty key selects the system camera; it differs from index 0, which is the
                // model's first camera.
                self.client->set_main_camera(std::nullopt);
            }
        },
        py::arg("camera"),
        "set_main_camera($self, camera)\n--\n\nMake a model camera the main camera, or the system camera for None.");
    cls.def(
        "get_camera",
        [](py::object self, py::handle index_object) -> py::object {
            const uint64_t index = convert::to_unsigned(index_object, "index");
            PyRenderApp& app = app_of(self);
            SharedBorrow borrow(app.flag);
            // None would only surface later, as an AttributeError of its capture.
            if (app.closed()) raise_closed();
            if (app.launched_model.is_none()) return py::none();
            // With 2 cameras, indices 0 and 1 pass and 2 gives None, the same answer as before any
            // launch.
            if (index >= model_camera_count(app.launched_model.cast<const model::SceneModel&>())) return py::none();
            return make_render_camera(self, index);
        },
        py::arg("index"),
        "get_camera($self, index)\n--\n\nThe launched model's camera `index`, or None; RenderClosedError once the "
        "app is closed.");
    cls.def_property_readonly(
        "system_camera",
        [](py::object self) {
            SharedBorrow borrow(app_of(self).flag);
            return make_system_camera(self);
        },
        "The system camera");
    cls.def(
        "set_all_scene_vis",
        [](PyRenderApp& self, py::handle visible_object) {
            // Converted before the closed test, so a wrong argument raises even on a closed app,
            // where the call would otherwise do nothing.
            const bool visible = convert::to_bool(visible_object, "visible");
            ExclusiveBorrow borrow(self.flag);
            if (!self.closed()) self.client->set_all_scenes(visible);
        },
        py::arg("visible"), "set_all_scene_vis($self, visible)\n--\n\nShow or hide every scene instance.");
    cls.def(
        "set_scene_vis",
        [](PyRenderApp& self, py::handle indices, py::handle visible_object) {
            // Both arguments are converted before the borrow, so an error in either leaves the
            // visibility of all instances unchanged.
            std::vector<uint64_t> list = convert::to_unsigned_vector(indices, "indices");
            const bool visible = convert::to_bool(visible_object, "visible");
            ExclusiveBorrow borrow(self.flag);
            if (!self.closed()) self.client->set_batch_scenes(std::move(list), visible);
        },
        py::arg("indices"), py::arg("visible"),
        "set_scene_vis($self, indices, visible)\n--\n\nShow or hide the listed scene instances.");
}

}  // namespace velorin_py::render_app
