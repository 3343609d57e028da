#pragma once
// What the windowed tests share: an application host that runs frames back to
// back (the editor's reactive mode would wait for input between them) and
// hands each frame, counted from 1, to on_frame; and the run of a viewer
// app with such a host under the display the test has.

#include <gtest/gtest.h>

#include <memory>

#include "dazoduda/app.hpp"
#include "velor_app/window.hpp"

namespace dazoduda_test {

struct FrameHost : dazoduda::app::AppDelegate {
    int frame = 0;
    void config_app(velor_app::App& app) override {
        app.world().insert_resource(velor_app::WindowUpdateSettings::continuous());
    }
    void setup(velor_app::World&) override {}
    void on_scene_spawned(dazoduda::app::SceneSpawnedContext&) override {}
    void on_update(velor_app::World& world) override { on_frame(world, ++frame); }
    void on_panic(velor_app::World&) override {}
    virtual void on_frame(velor_app::World& world, int frame) = 0;
};

// Builds the viewer app with `host` and runs it until the host exits; the
// app, which owns the host, is kept for the test to read the host.
[[nodiscard]] inline std::unique_ptr<velor_app::App> run_windowed(const dazoduda::app::AppSettings& settings,
                                                                  std::unique_ptr<FrameHost> host) {
    std::unique_ptr<velor_app::App> app = dazoduda::DazodUda{settings, std::move(host)}.build();
    EXPECT_TRUE(app->run().success());
    return app;
}

}  // namespace dazoduda_test
