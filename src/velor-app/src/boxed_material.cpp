/*
 * Takes ownership of boxed materials and handles, treats null as fatal, and consumes each object
 * through an rvalue call; the owning pointer then frees what is left when the function returns.
 */
#include "velor_app/material/boxed_material.hpp"

#include "velor_utils/fatal.hpp"

namespace velor_app::material {

std::unique_ptr<BoxedMaterialHandle> add_boxed_material(World& world, std::unique_ptr<BoxedMaterial> material) {
    if (material == nullptr) velor_utils::fatal("add_boxed_material without a material");
    return std::move(*material).add_to(world);
}

void insert_boxed_material_handle(Commands& commands, Entity entity, std::unique_ptr<BoxedMaterialHandle> handle) {
    if (handle == nullptr) velor_utils::fatal("insert_boxed_material_handle without a handle");
    std::move(*handle).insert_to(commands, entity);
}

}  // namespace velor_app::material
