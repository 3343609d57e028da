// Export requests in an app without a renderer device: nothing is submitted,
// so nothing holds the answer back.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "render_toolkit/render_utils/export.hpp"
#include "render_toolkit/render_utils/export_buffers.hpp"

namespace render_toolkit::render_utils::export_ {
namespace {

// The first update runs with no request, the second makes it, the third delivers the answer, and
// by the end of the fourth the requesting entity is gone.
TEST(ExportRequests, WithoutARendererDeviceARequestIsStillAnsweredInALaterFrame) {
    velor_app::App app{true};
    app.add_plugin(std::make_unique<ExportBuffersPlugin>());
    bool ask = false;
    velor_app::Entity asked;
    // The exchange clears the flag as it reads it, so one request is made although the system runs
    // in each update. The exact comparison of answers below then also catches a repeated one.
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "test::request", [&](auto& c) {
        if (!std::exchange(ask, false)) return;
        asked = c.world.spawn();
        c.world.template resource_mut<SyncRequest>()->request(asked, 0);
    });
    std::vector<SyncEntity> answers;
    app.world().add_observer<BufferIsReady>(
        [&](velor_app::World&, const BufferIsReady& e, auto) { answers.push_back(e.sync); });
    app.update();
    ask = true;
    app.update();
    EXPECT_TRUE(answers.empty()) << "answered in a later frame";
    app.update();
    EXPECT_EQ(answers, (std::vector<SyncEntity>{{asked, 0}}));
    app.update();
    EXPECT_FALSE(app.world().alive(asked));
}

}  // namespace
}  // namespace render_toolkit::render_utils::export_
