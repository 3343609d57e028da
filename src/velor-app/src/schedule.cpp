/*
 * Runs systems set by set in the order of sets_, and in order of registration within a set. Each
 * system gets its own Commands, applied right after it returns, and a fresh world tick, so later
 * systems see its changes and can tell them from older ones.
 */
#include "velor_app/ecs/schedule.hpp"

#include <algorithm>

#include "velor_log/log.hpp"

namespace velor_app {

void Commands::warn_failed_removal(const std::string& what, Entity entity) {
    velor_log::warn("velor_app::commands", "failed to remove {} from entity {}v{}", what, entity.index,
                    entity.generation);
}

void Schedule::add_system(std::string_view set, std::string name, SystemFunction run, RunCondition condition) {
    if (std::find(sets_.begin(), sets_.end(), set) == sets_.end()) sets_.emplace_back(set);
    systems_.push_back({std::move(name), std::string(set), std::move(run), std::move(condition), 0});
}

void Schedule::add_set_before(std::string set, std::string_view before) {
    // Erasing first moves a set that is already listed; a second copy would run its systems twice.
    // An unknown anchor puts the set at the end.
    std::erase(sets_, set);
    const auto at = std::find(sets_.begin(), sets_.end(), before);
    sets_.insert(at, std::move(set));
}

void Schedule::add_set_after(std::string set, std::string_view after) {
    std::erase(sets_, set);
    auto at = std::find(sets_.begin(), sets_.end(), after);
    sets_.insert(at == sets_.end() ? at : at + 1, std::move(set));
}

void Schedule::run(World& world, World* main_world) {
    for (const std::string& set : sets_) {
        for (SystemEntry& system : systems_) {
            if (system.set != set) continue;
            // A skipped system keeps its old last_run, so changes made meanwhile still count as
            // new when it next runs.
            if (system.condition && !system.condition(world)) continue;
            Commands commands(world);
            SystemContext context{world, commands, system.last_run, world.advance_tick(), main_world};
            system.run(context);
            commands.apply();
            system.last_run = context.this_run;
        }
    }
    world.advance_tick();  // changes made between runs are newer than every system's last run
}

}  // namespace velor_app
