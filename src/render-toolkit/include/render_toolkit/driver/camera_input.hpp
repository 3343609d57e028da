#pragma once
// The single place that decides whether this frame's pointer or keyboard
// input may drive a camera and which camera gets it: in the editor the camera
// bound to the hovered or input-owning active viewport, in a plain window the
// only camera matching the consumer's query.

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "render_toolkit/camera.hpp"
#include "velor_app/app.hpp"

namespace render_toolkit::driver {

inline constexpr std::string_view kCameraInputSystemSet = "CameraInputSystemSet";
// The post-update set in which the user interface processes its frame output.
inline constexpr std::string_view kUiOutputSet = "UiOutput";
// The post-update set, after the UI output and before camera input, in which
// window cameras take this frame's viewport rectangles and the controller
// learns which camera the pointer drives.
inline constexpr std::string_view kCameraViewportSet = "CameraViewportSync";

// Editor markers (the editor workspace attaches them).
struct Editor {};
struct ViewportState {};
struct ViewActive {};
struct ViewHovered {};
struct ViewInputOwner {};
struct ViewportCameraBinding {
    struct Unbound {};
    struct Direct {
        velor_app::Entity camera;
    };
    struct Free {
        std::optional<velor_app::Entity> camera;
    };
    struct Indexed {
        size_t scene_index = 0;
        size_t camera_index = 0;
        std::optional<velor_app::Entity> camera;
    };
    std::variant<Unbound, Direct, Free, Indexed> value;

    std::optional<velor_app::Entity> camera() const;
};

class CameraInputGate {
public:
    explicit CameraInputGate(const velor_app::World& world) : world_(world) {}

    // The one active viewport that is hovered (or owns input), with the live
    // window camera its binding designates; none when no viewport or two
    // carry the flag, or the binding designates no live window camera.
    struct InputViewport {
        velor_app::Entity view;
        velor_app::Entity camera;
    };
    std::optional<InputViewport> resolve_input_viewport(bool hovered) const;
    std::optional<velor_app::Entity> resolve_input_camera(bool hovered) const;
    // hover_only: scroll input; otherwise the start of a drag.
    bool allows_pointer(bool hover_only) const;
    bool allows_keyboard() const;
    // `cameras`: the entities the caller's query matches.
    std::optional<velor_app::Entity> get_input_camera(bool hovered,
                                                      const std::vector<velor_app::Entity>& cameras) const;

private:
    bool editor_mode() const { return world_.has_resource<Editor>(); }
    const velor_app::World& world_;
};

// Puts the post-update sets in their order (any of them may be missing yet):
// the user interface's output, the camera viewports, camera input, the
// controller, then what must follow the controller.
inline constexpr std::string_view kAfterPanOrbitSet = "AfterPanOrbitCamera";
void order_post_update_sets(velor_app::App& app);

// Orders the post-update sets: UI output, then camera input, then the controller.
class CameraInputPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "CameraInputPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace render_toolkit::driver
