#pragma once
// Schedules: named sets run in their configured order, the systems of a set
// in the order they were added, each after its run condition (when it has
// one) allowed it. Every run advances the world's change tick; the system's
// commands are applied as soon as it returns.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "velor_app/ecs/commands.hpp"
#include "velor_app/ecs/world.hpp"

namespace velor_app {

// What a running system sees: its world, its command queue, the tick of its
// previous run (changes stamped later are new to it), and in the render
// world's systems (the extract step and the render frame) the main world too.
struct SystemContext {
    World& world;
    Commands& commands;
    Tick last_run;
    Tick this_run;
    World* main_world = nullptr;

    bool is_new(Tick stamp) const { return stamp > last_run; }
    template <class T>
    bool resource_added_or_changed() const {
        const ChangeTicks* t = world.resource_ticks<T>();
        return t != nullptr && (is_new(t->added) || is_new(t->changed));
    }
    template <class T>
    bool resource_added() const {
        const ChangeTicks* t = world.resource_ticks<T>();
        return t != nullptr && is_new(t->added);
    }
    template <class T>
    bool component_changed(Entity entity) const {
        const ChangeTicks* t = world.component_ticks<T>(entity);
        return t != nullptr && (is_new(t->added) || is_new(t->changed));
    }
};

using SystemFunction = std::function<void(SystemContext&)>;
using RunCondition = std::function<bool(const World&)>;

struct SystemEntry {
    std::string name;
    std::string set;
    SystemFunction run;
    RunCondition condition;
    Tick last_run = 0;
};

class Schedule {
public:
    explicit Schedule(std::string name, std::vector<std::string> sets = {"default"})
        : name_(std::move(name)), sets_(std::move(sets)) {}

    // A set not yet configured is appended after the others.
    void add_system(std::string_view set, std::string name, SystemFunction run, RunCondition condition = nullptr);
    // Places a set (moving it when present) right before another one (at the end when `before` is unknown).
    void add_set_before(std::string set, std::string_view before);
    // Places a set (moving it when present) right after another one (at the end when `after` is unknown).
    void add_set_after(std::string set, std::string_view after);

    void run(World& world, World* main_world = nullptr);

    const std::string& name() const { return name_; }
    const std::vector<std::string>& sets() const { return sets_; }
    const std::vector<SystemEntry>& systems() const { return systems_; }

private:
    std::string name_;
    std::vector<std::string> sets_;
    std::vector<SystemEntry> systems_;
};

}  // namespace velor_app
