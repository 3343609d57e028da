#pragma once
// Scenes for the driver's tests: MJCF text to a World, a World to a model
// and a fresh world of it, or MJCF text all the way to a model as a user
// loads it (the scene loader with every compile plug-in).

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "common_compiler/load_buf.hpp"
#include "velorin/compile/compile_kvr.hpp"
#include "velorin/loader/dispatch.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace velorin_test {

inline korvane_scene_descriptor::World world_of(std::string_view mjcf) {
    const common_compiler::MemoryLoader nothing;
    auto world =
        velorin::loader::load_world_from_buf(std::nullopt, {reinterpret_cast<const uint8_t*>(mjcf.data()), mjcf.size()},
                                             velorin::loader::ModelFormat::Mjcf, nothing);
    if (!world) ADD_FAILURE() << common_compiler::error::display(world.error());
    return world ? std::move(*world) : korvane_scene_descriptor::World{};
}

inline velorin_core::model::Model model_of(korvane_scene_descriptor::World world) {
    auto model = velorin::compile::compile_kvr(std::move(world), "");
    if (!model) {
        ADD_FAILURE() << common_compiler::error::display(model.error());
        return velorin_core::model::Model{};
    }
    return std::move(*model);
}

inline velorin_core::model::Model loaded_model(std::string_view mjcf) {
    auto model = velorin::loader::SceneLoaderFromBuf{std::nullopt, std::vector<uint8_t>(mjcf.begin(), mjcf.end()),
                                                     velorin::loader::ModelFormat::Mjcf}
                     .try_load();
    if (!model) ADD_FAILURE() << common_compiler::error::display(model.error());
    return model ? std::move(*model) : velorin_core::model::Model{};
}

}  // namespace velorin_test
