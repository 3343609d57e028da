#pragma once
// A build context over a world of the test's own, with empty artifacts.

#include <string>
#include <unordered_set>

#include "velorin_hl/compile/plugin.hpp"

namespace velorin_hl::testing {

struct ContextFixture {
    explicit ContextFixture(korvane_scene_descriptor::World scene = {}) : world(std::move(scene)) {}

    korvane_scene_descriptor::World world;
    velorin_core::model::Model model = velorin_core::model::Model::empty();
    pipeline::PipelineBuilder pipelines;
    std::unordered_set<std::string> pair_names;
    compile::BuildContext context{compile::PreparedCollisionArtifacts{}, model, pipelines, world, pair_names};
};

}  // namespace velorin_hl::testing
