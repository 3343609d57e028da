// The viewer gets copies (the model, at most one world state); nothing it
// simulates flows back. The callback runs once per frame under the lock the
// call holds throughout; its exceptions are reported and the viewer goes on.

#include "velorin_py/viewer/launch.hpp"

#include <fmt/format.h>

#include "velor_viewer/viewer.hpp"
#include "velorin_py/data/scene_data.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/model/scene_model.hpp"
#include "velorin_py/render/errors.hpp"

namespace py = pybind11;

namespace velorin_py::viewer {

namespace {

using internal::borrow::SharedBorrow;
using render_app::raise;

// Checks the arguments, copies what the viewer needs into ViewerOptions, and then blocks in the
// viewer's own launch. The parameters are plain handles, so the conversions and their error
// messages are made here and not by pybind11's casters.
void launch(py::handle model_object, py::handle data, py::handle callback, py::handle play_object) {
    model::SceneModel* scene_model = model_object.is_none() ? nullptr : &model::model_argument(model_object);
    // Only the two bool objects pass. An int such as 1 raises TypeError instead of counting as
    // true.
    if (!PyBool_Check(play_object.ptr())) {
        throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), "play",
                                         fmt::format("'{}' object cannot be converted to 'PyBool'",
                                                     convert::type_name(play_object))));
    }
    velor_viewer::viewer::ViewerOptions options;
    options.play = play_object.ptr() == Py_True;
    // From here on an interrupt ends the process: the viewer's loop never returns to the interpreter.
    py::module_ signal = py::module_::import("signal");
    // Python allows signal.signal only in the main thread of the main interpreter. Elsewhere it
    // raises ValueError, which leaves launch before the viewer opens.
    signal.attr("signal")(signal.attr("SIGINT"), signal.attr("SIG_DFL"));
    if (scene_model != nullptr) {
        // Lives to the end of this block, so it covers the copies of model and state and is given
        // back before the viewer starts.
        SharedBorrow read(scene_model->flag);
        options.model = scene_model->model;
        if (!data.is_none()) {
            // Tested before the cast below, so that a wrong type gives the viewer's own error with
            // the type's name.
            if (!py::isinstance<data::SceneData>(data)) {
                raise(render_app::viewer_invalid_argument_error(),
                      fmt::format(fmt::runtime(kUnsupportedData), convert::type_name(data)));
            }
            const auto& scene_data = data.cast<const data::SceneData&>();
            // A state of another model's data would be read with this model's layout.
            if (scene_data.model_uid != scene_model->uid()) {
                raise(render_app::viewer_invalid_argument_error(),
                      fmt::format(fmt::runtime(model::kForeignData), scene_data.model_uid, scene_model->uid()));
            }
            SharedBorrow worlds(scene_data.worlds->flag);
            // Counts the selected worlds, not the stored ones: data that selects one world out of
            // eight is accepted.
            if (scene_data.selected_count() >= 2) {
                raise(render_app::viewer_invalid_argument_error(),
                      fmt::format(fmt::runtime(kManyWorlds), scene_data.selected_count()));
            }
            velor_viewer::viewer::ManagedViewerSyncData sync;
            // world_index turns a position in the selection into an index of states. If the only
            // selected world is number 5, world_index(0) is 5 and states[5] is copied. An empty
            // selection leaves sync.worlds empty.
            if (scene_data.selected_count() == 1) sync.worlds.push_back(scene_data.worlds->states[scene_data.world_index(0)]);
            options.sync_data = std::move(sync);
        }
    }
    if (!callback.is_none()) {
        // The lambda owns a reference to the callable, which keeps it alive for as long as the
        // options hold on_frame.
        options.on_frame = [callback = py::reinterpret_borrow<py::object>(callback)] {
            try {
                callback();
            } catch (py::error_already_set& error) {
                // Hands the exception to Python's unraisable hook, so it does not unwind through
                // the viewer's frame loop.
                error.discard_as_unraisable("velorin.viewer.launch callback");
            }
        };
    }
    // Returns only when the viewer has ended. A failure comes back as a value and is turned into a
    // Python exception here.
    auto launched = velor_viewer::viewer::launch(std::move(options));
    if (!launched) raise(render_app::viewer_launch_error(), fmt::format(fmt::runtime(kLaunchFailed), launched.error()));
}

}  // namespace

void register_viewer_launch(py::module_& module) {
    module.def("launch", &launch, py::arg("model") = py::none(), py::arg("data") = py::none(),
               py::arg("callback") = py::none(), py::arg("play") = false,
               "launch(model=None, data=None, callback=None, play=False)\n--\n\n"
               "Launch a managed viewer with optional model and data; blocks until the viewer window is closed. The "
               "viewer runs the physics loop and the rendering by itself.\n\n"
               "Args:\n"
               "    model (SceneModel | None): the model to show; None opens the viewer without a scene.\n"
               "    data (SceneData | None): the initial state of the one world shown (a copy is taken).\n"
               "    callback (callable | None): called once per frame, without arguments.\n"
               "    play (bool): start with the simulation playing instead of paused.");
}

}  // namespace velorin_py::viewer
