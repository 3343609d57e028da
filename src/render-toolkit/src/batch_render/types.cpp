/*
 * Keeps the tables that lead from a row and a batch world index to an entity, and queues the
 * despawn of a batch's entities. Recording grows a table as needed, while replacing only
 * overwrites a slot that exists.
 */
#include "render_toolkit/batch_render/types.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "velor_utils/fatal.hpp"

namespace render_toolkit::batch_render::types {

void BatchWorldInfo::record_entity(velor_app::Entity entity, size_t world_index, bool is_camera, size_t row_index) {
    if (shut_down) return;
    if (!expected_world_count) velor_utils::fatal(kExpectedWorldCountUnset);
    auto& table = is_camera ? camera_table : mesh_table;
    // Row 2 on an empty table creates rows 0 to 2, filled with placeholders until each slot is
    // recorded.
    if (table.size() < row_index + 1) {
        table.resize(row_index + 1, std::vector<velor_app::Entity>(*expected_world_count, kPlaceholder));
    }
    auto& row = table[row_index];
    if (world_index >= row.size()) {
        velor_utils::fatal(fmt::format("batch world index {} is past the expected {} worlds", world_index, row.size()));
    }
    row[world_index] = entity;
    // This is the highest index plus one: recording only world 3 gives 4.
    world_count = std::max(world_count, world_index + 1);
    dirty = true;
}

bool BatchWorldInfo::replace_mesh(velor_app::Entity entity, size_t world_index, size_t row_index) {
    if (shut_down || row_index >= mesh_table.size() || world_index >= mesh_table[row_index].size()) return false;
    mesh_table[row_index][world_index] = entity;
    return true;
}

void BatchedWorld::clear_world(velor_app::World& world) {
    // The deferred call owns a copy, since both lists are emptied below.
    std::vector<velor_app::Entity> gone = cameras;
    for (const auto& [index, entity] : meshes) gone.push_back(entity);
    world.defer([gone](velor_app::World& w) {
        for (const velor_app::Entity e : gone) w.despawn(e);
    });
    cameras.clear();
    meshes.clear();
}

}  // namespace render_toolkit::batch_render::types
