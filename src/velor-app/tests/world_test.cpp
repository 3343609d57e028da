// The world: components by type with stale ids finding nothing, resources,
// change ticks seen by systems once, commands, messages and observers.

#include "velor_app/ecs/world.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "velor_app/app.hpp"

namespace {

using namespace velor_app;

struct Position {
    float x = 0;
};
struct Velocity {
    float v = 0;
};
struct Counter {
    int value = 0;
};

TEST(World, ComponentsByTypeAndStaleIds) {
    World world;
    const Entity a = world.spawn_with(Position{1}, Velocity{2});
    const Entity b = world.spawn_with(Position{3});
    EXPECT_EQ(world.with<Position>().size(), 2u);
    // Asking for two types gives the entities that have both, so b, which lacks Velocity, is left
    // out.
    EXPECT_EQ((world.with<Position, Velocity>()), std::vector<Entity>{a});
    EXPECT_TRUE(world.remove<Velocity>(a));
    EXPECT_FALSE(world.remove<Velocity>(a));
    EXPECT_TRUE(world.despawn(a));
    // Takes over the slot that a left free. The index is the same, so something besides the index
    // must tell the old id from the new one.
    const Entity reused = world.spawn_with(Position{9});
    EXPECT_EQ(reused.index, a.index);
    EXPECT_EQ(world.get<Position>(a), nullptr);  // the old id names nothing in the reused slot
    EXPECT_FALSE(world.insert(a, Position{5}));
    EXPECT_EQ(world.get<Position>(reused)->x, 9);
    EXPECT_EQ(world.get<Position>(b)->x, 3);  // the swap on removal kept the others
}

TEST(World, SystemsSeeEachChangeOnce) {
    App app(false);
    app.world().insert_resource(Counter{});
    std::vector<bool> seen;
    // The pattern over four frames: the insertion is news (true); then just its own write (false),
    // after which the value is 2 and "bump" raises it to 12; that is news in frame three (true);
    // then again just its own write (false).
    app.add_system(schedules::kUpdate, kDefaultSet, "watch", [&](SystemContext& c) {
        seen.push_back(c.resource_added_or_changed<Counter>());
        c.world.resource_mut<Counter>()->value++;  // its own change is not news to it next time
    });
    app.add_system(schedules::kPostUpdate, kDefaultSet, "bump", [](SystemContext& c) {
        // The test reads through the const accessor and takes resource_mut only when it writes.
        // Taking it every frame would mark the counter as changed each time.
        if (c.world.resource<Counter>()->value == 2) c.world.resource_mut<Counter>()->value += 10;
    });
    for (int i = 0; i < 4; ++i) app.update();
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));
    // Asking for mutable access is enough to count as a change, even though nothing is written.
    app.world().resource_mut<Counter>();  // a change between frames is seen too
    app.update();
    EXPECT_TRUE(seen.back());
}

TEST(World, CommandsApplyAfterTheSystemInOrder) {
    App app(false);
    velor_log_test::LogCapture log("velor_app::commands");
    Entity spawned{};
    bool present_during = true;
    app.add_system(schedules::kUpdate, kDefaultSet, "spawn", [&](SystemContext& c) {
        // The id is handed out at once, so later commands can name the entity before its
        // components exist.
        spawned = c.commands.spawn();
        c.commands.insert(spawned, Position{4});
        // Commands run in the order they were queued, so this second insert wins and the final
        // value is 5.
        c.commands.insert(spawned, Position{5});
        // The entity never had a Velocity, so applying this command fails. That is logged once,
        // with the name passed here, and the inserts before it still hold.
        c.commands.remove<Velocity>(spawned, "Velocity");
        present_during = c.world.has<Position>(spawned);
    });
    app.update();
    EXPECT_FALSE(present_during);
    EXPECT_EQ(app.world().get<Position>(spawned)->x, 5);
    if (log.active()) {
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.messages()[0].rfind("failed to remove Velocity from entity ", 0), 0u);
    }
}

TEST(World, MessagesLiveTwoFramesAndEachReaderSeesThemOnce) {
    App app(false);
    app.add_message<int>();
    // Each cursor keeps its own reading position, so one reader does not use up messages for
    // another.
    MessageCursor<int> early, late;
    std::vector<int> early_seen, late_seen;
    app.world().resource_mut<Messages<int>>()->write(1);
    app.add_system(schedules::kUpdate, kDefaultSet, "read", [&](SystemContext& c) {
        early.read(*c.world.resource<Messages<int>>(), [&](int m) { early_seen.push_back(m); });
    });
    app.update();
    // Written after the first frame, so "read" picks it up in the second. The two updates after
    // that one carry it past its lifetime before late reads.
    app.world().resource_mut<Messages<int>>()->write(2);
    app.update();
    app.update();
    app.update();
    late.read(*app.world().resource<Messages<int>>(), [&](int m) { late_seen.push_back(m); });
    EXPECT_EQ(early_seen, (std::vector<int>{1, 2}));
    EXPECT_TRUE(late_seen.empty());  // both were dropped after their second frame
}

TEST(World, ObserversGlobalThenOnTheTarget) {
    World world;
    const Entity a = world.spawn(), b = world.spawn();
    std::vector<std::string> calls;
    // Registered before the global observer, yet "g1" comes before "a1" below, so the order does
    // not depend on registration.
    world.observe_entity<int>(a, [&](World&, const int& e, std::optional<Entity>) { calls.push_back(fmt::format("a{}", e)); });
    world.add_observer<int>([&](World&, const int& e, std::optional<Entity>) { calls.push_back(fmt::format("g{}", e)); });
    world.trigger(1, a);
    world.trigger(2, b);
    world.trigger(3);
    // Despawning a also ends its observer: the last trigger still names the old id, but just the
    // global observer answers with "g4".
    world.despawn(a);
    world.trigger(4, a);
    EXPECT_EQ(calls, (std::vector<std::string>{"g1", "a1", "g2", "g3", "g4"}));
}

}  // namespace
