#pragma once
// Captures of a camera's image through the render plug-in.
//
//     world.insert(camera, CaptureImage{});          // asks for one capture
//     ... a frame later at the earliest ...
//     world.resource<Messages<ImageCaptured>>()      // the image, or why there is none
//
//     world.trigger(SaveImageEvent{camera, path});   // one capture, saved to path by its extension
//
// The plug-in hands the request to the capture flow with the camera's image
// of the frame, already read back from the device, and the flow answers
// from it one frame later at the earliest; the component is removed at the start of the frame
// after the answer. An entity that is no drawn perspective camera (no
// Transform or Projection, inactive, orthographic or of no size) is answered
// with the flow's failure.

#include <string>
#include <variant>

#include "velor_app/ecs/entity.hpp"
#include "velor_app/ecs/world.hpp"
#include "velor_pbr/outputs/capture.hpp"
#include "velor_pbr/scene.hpp"

namespace render_toolkit::app {

// Main-world component on a camera entity: one pending capture. request is
// set by the plug-in once handed over; leave it 0.
struct CaptureImage {
    velor_pbr::outputs::CaptureRequestId request = 0;
};

// Main-world message: the answer to a CaptureImage of camera.
struct ImageCaptured {
    velor_app::Entity camera;
    std::variant<velor_pbr::RenderedImage, velor_pbr::outputs::CaptureFailure> result;
};

// Main-world event: one capture of camera whose image is saved to path (its
// extension picks the format); the outcome, or the capture's failure, is logged.
struct SaveImageEvent {
    velor_app::Entity camera;
    std::string path;
};

// Render world, after the frame's render set: waits for the device and
// delivers the captures it finished at once, as the next frame's update
// would, into the main world's ImageCaptured (and the observers of saved
// captures). For an owner that answers a capture in the frame drawing it.
void deliver_captures_now(velor_app::World& render, velor_app::World& main);

}  // namespace render_toolkit::app
