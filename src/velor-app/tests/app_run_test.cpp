/*
 * Checks how an app runs its frames: schedule order, the runner, resource scopes, work deferred by
 * observers and manual time. Systems and observers write into locals captured by reference, and
 * the expectations read those locals once the updates have returned. Where order matters,
 * registration is arranged so that it differs from the expected run order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velor_app/app.hpp"
#include "velor_app/time.hpp"

namespace velor_app {
namespace {

// The system keeps a reference to `out` and a view of the name, so the vector and the name's
// characters must outlive every update that runs it.
void record(App& app, std::string_view schedule, std::vector<std::string>& out) {
    app.add_system(schedule, kDefaultSet, std::string(schedule), [&out, schedule](SystemContext&) {
        out.emplace_back(schedule);
    });
}

TEST(AppRun, StartupSchedulesRunOnceBeforeTheFirstFrame) {
    App app(false);
    std::vector<std::string> ran;
    // Registered in the reverse of the expected run order, so registration order alone can't
    // produce the expected list.
    for (auto s : {schedules::kUpdate, schedules::kPostStartup, schedules::kStartup, schedules::kPreStartup}) {
        record(app, s, ran);
    }
    app.update();
    app.update();
    EXPECT_EQ(ran, (std::vector<std::string>{"PreStartup", "Startup", "PostStartup", "Update", "Update"}));
}

TEST(AppRun, ScheduleInsertedAfterAnotherRunsInItsPlace) {
    App app(false);
    EXPECT_TRUE(app.main().insert_schedule_after("Mid", schedules::kUpdate));
    EXPECT_TRUE(app.main().insert_schedule_after("MidLate", "Mid"));
    // A refused insert must leave the order alone: "Mid" stays behind Update, as the final list
    // shows, and does not move behind First.
    EXPECT_FALSE(app.main().insert_schedule_after("Mid", schedules::kFirst)) << "already placed";
    EXPECT_FALSE(app.main().insert_schedule_after("Other", "Unknown"));
    std::vector<std::string> ran;
    for (auto s : {schedules::kPostUpdate, std::string_view("MidLate"), std::string_view("Mid"), schedules::kUpdate}) {
        record(app, s, ran);
    }
    app.update();
    EXPECT_EQ(ran, (std::vector<std::string>{"Update", "Mid", "MidLate", "PostUpdate"}));
}

TEST(AppRun, RunnerGetsTheAppAndItsExitIsReturned) {
    App plain(false);
    int updates = 0;
    plain.add_system(schedules::kUpdate, kDefaultSet, "count", [&](SystemContext&) { ++updates; });
    EXPECT_TRUE(plain.run().success());
    EXPECT_EQ(updates, 1) << "the default runner runs one update";

    App app(false);
    app.add_system(schedules::kUpdate, kDefaultSet, "stop", [](SystemContext& c) {
        c.commands.insert_resource(AppExit{3});
    });
    // This runner replaces the default single update and owns the loop. The exit is tested before
    // each update, so an exit requested beforehand would run no frame at all.
    app.set_runner([](App& a) {
        while (!a.exit_requested()) a.update();
        return *a.exit_requested();
    });
    EXPECT_EQ(app.run().code, 3);
}

TEST(AppRun, ResourceScopeTakesTheResourceOutAndPutsItBack) {
    World world;
    EXPECT_FALSE(world.resource_scope<int>([](World&, int&) { FAIL(); }));
    world.insert_resource(41);
    EXPECT_TRUE(world.resource_scope<int>([](World& w, int& value) {
        // During the scope the value is reachable through the callback's reference alone; a lookup
        // in the world finds nothing.
        EXPECT_FALSE(w.has_resource<int>());
        ++value;
    }));
    EXPECT_EQ(*world.resource<int>(), 42);
    const Tick added = world.resource_ticks<int>()->added;
    // Advancing the tick separates the two stamps: `added` must keep its old value while `changed`
    // takes the new tick, although this callback changes nothing.
    world.advance_tick();
    world.resource_scope<int>([](World&, int&) {});
    EXPECT_EQ(world.resource_ticks<int>()->added, added) << "the same resource, not a new one";
    EXPECT_EQ(world.resource_ticks<int>()->changed, world.change_tick());
    // An exception passes through to the caller, yet the resource must be back in the world with
    // the 42 from the first scope.
    EXPECT_THROW(world.resource_scope<int>([](World&, int&) { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_EQ(*world.resource<int>(), 42) << "put back on the way out";
}

TEST(AppRun, WorkDeferredByAnObserverRunsAfterTheOtherObservers) {
    App app(false);
    struct Ping {};
    std::vector<std::string> seen;
    // The deferring observer is registered first: if its work ran on the spot, "deferred" would
    // come before "second". The work must still be finished before the next system starts.
    app.world().add_observer<Ping>([&](World& w, const Ping&, std::optional<Entity>) {
        w.defer([&](World&) { seen.push_back("deferred"); });
    });
    app.world().add_observer<Ping>([&](World&, const Ping&, std::optional<Entity>) { seen.push_back("second"); });
    app.add_system(schedules::kUpdate, kDefaultSet, "ping", [](SystemContext& c) { c.commands.trigger(Ping{}); });
    app.add_system(schedules::kUpdate, kDefaultSet, "after", [&](SystemContext&) { seen.push_back("next system"); });
    app.update();
    EXPECT_EQ(seen, (std::vector<std::string>{"second", "deferred", "next system"}));
}

TEST(AppRun, ManualFrameDeltaIsEveryFramesDelta) {
    App app(false);
    app.add_plugin(std::make_unique<TimePlugin>());
    // Set before the first update, so that frame counts too: two frames of 10 ms give 20 ms
    // elapsed.
    app.world().resource_mut<Time>()->manual_delta = std::chrono::milliseconds(10);
    app.update();
    app.update();
    EXPECT_EQ(app.world().resource<Time>()->delta, std::chrono::milliseconds(10));
    EXPECT_EQ(app.world().resource<Time>()->elapsed, std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace velor_app
