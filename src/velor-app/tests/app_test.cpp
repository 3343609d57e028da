// The app: set order, run conditions, plug-in build and finish, and the main
// world reaching the render world through extract within one update.

#include "velor_app/app.hpp"

#include <gtest/gtest.h>

#include "velor_utils/fatal.hpp"

namespace {

using namespace velor_app;

TEST(App, SetsRunInTheirOrderAndConditionsGateSystems) {
    App app(false);
    std::string order;
    Schedule& update = app.main().schedule(schedules::kUpdate);
    update.add_system("late", "c", [&](SystemContext&) { order += 'c'; });
    update.add_system("early", "a", [&](SystemContext&) { order += 'a'; });
    update.add_set_before("early", "late");
    update.add_set_after("last", "late");
    update.add_system("last", "d", [&](SystemContext&) { order += 'd'; });
    update.add_set_after("early", "nowhere");  // an unknown anchor puts the set at the end
    update.add_set_before("early", "late");
    update.add_system("early", "b", [&](SystemContext&) { order += 'b'; });
    bool allow = false;
    Tick last_seen = 99;
    update.add_system(
        "late", "gated", [&](SystemContext& c) { order += 'g', last_seen = c.last_run; },
        [&](const World&) { return allow; });
    app.update();
    allow = true;
    app.update();
    EXPECT_EQ(order, "abcdabcgd");
    EXPECT_EQ(last_seen, 0u);  // a skipped system has not run yet, so every change is news to it
}

struct Recorder final : Plugin {
    explicit Recorder(std::string* log, std::string name = "recorder") : log(log), id(std::move(name)) {}
    std::string_view name() const override { return id; }
    void build(App&) override { *log += "b"; }
    void finish(App&) override { *log += "f"; }
    std::string* log;
    std::string id;
};

TEST(App, PluginsBuildWhenAddedAndFinishOnce) {
    App app(false);
    std::string log;
    app.add_plugin(std::make_unique<Recorder>(&log));
    EXPECT_FALSE(app.add_plugin_if_not(std::make_unique<Recorder>(&log)));
    EXPECT_TRUE(app.add_plugin_if_not(std::make_unique<Recorder>(&log, "other")));
    app.update();
    app.update();
    EXPECT_EQ(log, "bbff");
    EXPECT_THROW(app.add_plugin(std::make_unique<Recorder>(&log)), velor_utils::FatalError);
}

struct Decision {
    int value = 0;
};

TEST(App, ExtractCarriesMainWorldDecisionsIntoTheSameFrame) {
    App app;
    int frame = 0;
    app.add_system(schedules::kPostUpdate, kDefaultSet, "decide",
                   [&](SystemContext& c) { c.world.insert_resource(Decision{++frame}); });
    SubApp& render = *app.render();
    render.add_system(schedules::kExtract, kDefaultSet, "extract", [](SystemContext& c) {
        c.world.insert_resource(*c.main_world->resource<Decision>());
    });
    std::vector<std::pair<int, uint32_t>> passes;  // (decision seen, view)
    render.add_system(schedules::kCore3d, core3d_sets::kPrepass, "prepass", [&](SystemContext& c) {
        passes.emplace_back(c.world.resource<Decision>()->value, c.world.resource<CurrentView>()->view.index);
    });
    app.update();  // no views yet: the per-view schedule does not run
    EXPECT_TRUE(passes.empty());
    const Entity v0 = render.world().spawn_with(ExtractedView3d{});
    const Entity v1 = render.world().spawn_with(ExtractedView3d{});
    app.update();
    EXPECT_EQ(passes, (std::vector<std::pair<int, uint32_t>>{{2, v0.index}, {2, v1.index}}));
}

}  // namespace
