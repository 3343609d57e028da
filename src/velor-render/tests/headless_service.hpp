#pragma once
// A service end driven by hand: the client's ends of its channels and the
// service's application (the viewer core under the render delegate, drawing
// on the software driver), not yet updated. The frame waiter is
// service::wait_for_frame.

#include <memory>

#include "velor_render/service.hpp"

namespace velor_render::test_support {

struct HeadlessService {
    velor_utils::sync::Sender<msg::ClientRequest> requests;
    velor_utils::sync::Receiver<command::ServiceEventBox> events;
    velor_utils::sync::Receiver<msg::InitMessage> init;
    std::unique_ptr<velor_app::App> app;

    explicit HeadlessService(const options::AppOptions& options, service::ServiceConfig config = {}) {
        auto [rtx, rrx] = velor_utils::sync::channel<msg::ClientRequest>(2);
        auto [etx, erx] = velor_utils::sync::channel<command::ServiceEventBox>();
        auto [itx, irx] = velor_utils::sync::channel<msg::InitMessage>();
        requests = std::move(rtx);
        events = std::move(erx);
        init = std::move(irx);
        app = service::build_app(std::move(rrx), std::move(etx), std::move(itx), options, std::move(config));
    }
    velor_app::World& world() { return app->world(); }
    bool wait() { return service::wait_for_frame(*app); }
};

}  // namespace velor_render::test_support
