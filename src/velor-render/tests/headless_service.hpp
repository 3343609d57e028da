#pragma once
// A service end on a host without a GPU, driven by hand: the client's ends
// of its channels, the headless app and the render delegate configured on
// it. What runs first (an update, the start-up setup) is left to the test.

#include <memory>
#include <optional>

#include "blank_renderer.hpp"
#include "velor_render/service.hpp"

namespace velor_render::test_support {

struct HeadlessService {
    velor_utils::sync::Sender<msg::ClientRequest> requests;
    velor_utils::sync::Receiver<command::ServiceEventBox> events;
    velor_utils::sync::Receiver<msg::InitMessage> init;
    service::HeadlessApp app{std::make_unique<BlankRenderer>(), 8, 8};
    std::optional<service::RenderDelegate> delegate;

    explicit HeadlessService(const options::AppOptions& options) {
        auto [rtx, rrx] = velor_utils::sync::channel<msg::ClientRequest>(2);
        auto [etx, erx] = velor_utils::sync::channel<command::ServiceEventBox>();
        auto [itx, irx] = velor_utils::sync::channel<msg::InitMessage>();
        requests = std::move(rtx);
        events = std::move(erx);
        init = std::move(irx);
        delegate.emplace(std::move(etx), std::move(itx), std::move(rrx), options);
        delegate->configure_app(app);
    }
};

}  // namespace velor_render::test_support
