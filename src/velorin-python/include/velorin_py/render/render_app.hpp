#pragma once
// RenderApp: one render client as Python sees it, with its Input snapshot
// and the companions (options, cameras, captures, images) that hold the app
// object and reach its client through it.

#include <pybind11/pybind11.h>

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "korvane_scene_descriptor/visuals/camera.hpp"
#include "velor_render/client.hpp"
#include "velorin_py/internal/thread_borrow.hpp"

namespace velorin_py::render_app {

inline constexpr std::string_view kGroupRange = "Geometry group index must be in range 0-{}, got {}";
inline constexpr uint32_t kLastGroup = 7;

// The service's input up to the last sync; names are static strings.
struct PyInput {
    std::unordered_set<std::string_view> just_pressed_keys;
    std::unordered_set<std::string_view> just_pressed_mouse;
    std::unordered_set<std::string_view> pressed_keys;
    std::unordered_set<uint64_t> clicked;
    std::array<float, 6> mouse_ray{};

    void refill(const velor_render::input::Input& record);
};

// A model camera's output as the service last drew it.
struct CameraOutput {
    bool depth_only = false;
    korvane_scene_descriptor::visuals::Segmentation segmentation{};
    bool operator==(const CameraOutput&) const = default;
};

class PyRenderApp {
public:
    // Present while the app is open.
    std::unique_ptr<velor_render::client::RenderApp> client;
    // The SceneModel most recently passed to launch, None before.
    pybind11::object launched_model;
    // The Input object, the same for the app's life.
    pybind11::object input;
    // Another thread's call waits while a call of this one (a UI callback inside sync) holds it.
    mutable internal::borrow::ThreadSharedBorrowFlag flag;
    // The UI callbacks by control id, until close.
    std::unordered_map<uint64_t, pybind11::object> click_callbacks;
    std::unordered_map<uint64_t, pybind11::object> toggle_callbacks;
    // The launched model's cameras' outputs as the service draws them (a switch after the launch is sent
    // with the next sync; a batch keeps the outputs it was launched with).
    std::vector<CameraOutput> camera_outputs;
    // The launched model's cameras' render targets as the service draws them (followed as the outputs are).
    std::vector<velorin::plugins::camera::RenderTarget> camera_targets;
    // Exported buffers mapped on this host, kept for the app's life (none until the first export).
    std::shared_ptr<void> host_imports;

    bool closed() const { return client == nullptr; }
    // The client, or RenderClosedError.
    velor_render::client::RenderApp& open_client();
    void close();
};

// The outputs of the model's cameras.
std::vector<CameraOutput> camera_outputs_of(const velorin_core::model::Model& model);
// Whether captures of the app's cameras are its exported batch buffers.
bool captures_batch_buffers(velor_render::client::RenderApp& client);

// A started app.
std::unique_ptr<PyRenderApp> start_app(const velor_render::options::AppOptions& options);

// The app held by a companion's `app` object.
PyRenderApp& app_of(pybind11::handle app);

// A new RenderOpt of `app`.
pybind11::object make_render_opt(pybind11::object app);

// A new RenderCamera (world 0) and SystemCamera of `app`.
pybind11::object make_render_camera(pybind11::object app, uint64_t camera);
pybind11::object make_system_camera(pybind11::object app);
pybind11::object make_gizmos(pybind11::object app);

void register_render_app(pybind11::module_& module);
void register_input(pybind11::module_& module);
void register_render_opt(pybind11::module_& module);
void register_render_ui(pybind11::module_& module);
pybind11::object make_render_ui(pybind11::object app);
// The callbacks of this sync's clicks, then of its toggle changes; the first exception ends the run.
void run_ui_callbacks(PyRenderApp& app, const velor_render::input::Input& record);
void register_gizmos(pybind11::module_& module);
void register_image(pybind11::module_& module);
void register_cameras(pybind11::module_& module);
// RenderWidgets and Layout; then the submodule velorin.render.widgets.
void register_render_widgets(pybind11::module_& module);
void register_widgets(pybind11::module_& module);
pybind11::object make_render_widgets(pybind11::object app);
// Every class of velorin.render in the submodule's order.
void register_render(pybind11::module_& module);

}  // namespace velorin_py::render_app
