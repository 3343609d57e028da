/*
 * Keeps a running render service and the model it shows together, so that a benchmark gets an
 * image from a list of world states in one call. start() launches one copy of the model per
 * offset, draw() is then called once per frame, and close() ends the service. The states given to
 * draw() must come from the same model, in the order of the offsets. Failures come back as error
 * results.
 */
#pragma once
// A headless render service showing a model's worlds, as Python's RenderApp
// drives one: launched once, then each draw syncs the worlds' poses and
// waits for one system-camera capture.

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "velor_render/client.hpp"
#include "velor_utils/result.hpp"

namespace bench {

class ServiceView {
public:
    static velor_utils::Result<ServiceView> start(const velorin_core::model::Model& model,
                                                  std::vector<std::array<float, 3>> offsets, uint32_t width,
                                                  uint32_t height) {
        velor_render::options::AppOptions options;
        options.headless = true;
        velor_render::service::ServiceConfig config;
        config.width = width;
        config.height = height;
        ServiceView view;
        // The model is copied, so the caller may move or destroy its own afterwards. The launch
        // request and the later syncs share this copy.
        view.model_ = std::make_shared<const velorin_core::model::Model>(model);
        view.app_ = velor_render::client::RenderApp::start(options, std::move(config));
        velor_render::load_model::LaunchRequest request;
        request.model = view.model_;
        // The size has to be read before the next statement moves the offsets away.
        request.repeat = offsets.size();
        request.scene_options = std::move(offsets);
        if (auto launched = view.app_->launch(request); !launched) return velor_utils::error(launched.error().message);
        return view;
    }

    // The worlds' poses synced, and the system camera's image they give.
    velor_utils::Result<velor_pbr::RenderedImage> draw(std::span<const velorin_core::data::InstanceState* const> worlds) {
        // The capture is requested first, so that the sync answers it with the poses it brings.
        auto task = app_->capture_system_camera();
        if (auto synced = app_->sync_worlds(*model_, worlds, true); !synced) {
            return velor_utils::error(synced.error().message);
        }
        auto taken = app_->states().required<velor_render::capture::Captures>().try_take(task);
        // An empty result means no answer arrived for the task; a failure that was answered
        // carries its own message and is handled next.
        if (!taken.result) return velor_utils::error(std::string("capture closed"));
        if (const auto* failure = std::get_if<velor_render::capture::CaptureFailure>(&*taken.result)) {
            return velor_utils::error(failure->message);
        }
        // The image is moved out of the result, which avoids copying its pixels.
        return std::get<velor_pbr::RenderedImage>(std::move(*taken.result));
    }

    void close() { app_->close(); }

private:
    std::shared_ptr<const velorin_core::model::Model> model_;
    std::unique_ptr<velor_render::client::RenderApp> app_;
};

}  // namespace bench
