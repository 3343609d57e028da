#pragma once
// The end of both whole-path fuzz entries: a load that failed must say why;
// a model that compiled is stepped once, which may refuse only with a text.
#include "fuzz_message.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace velorin_fuzz {

inline void require_steps_or_message(velorin::loader::LoadResult<velorin_core::model::Model> model) {
    if (!model) {
        require_message(common_compiler::error::display(model.error()), "load");
        return;
    }
    velorin_core::data::InstanceState world = velorin_hl::data::make_data(*model);
    const auto stepped = velorin::simulator::step(*model, world);
    if (!stepped) require_message(stepped.error(), "step");
}

}  // namespace velorin_fuzz
