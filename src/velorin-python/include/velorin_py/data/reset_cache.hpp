#pragma once
// The initial state that SceneData.reset writes: building it takes a fresh
// world of the model, so one SceneData captures it once and keeps it until a
// reset names a model of another id.

#include <optional>
#include <utility>

#include "velorin/simulator/reset.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin_py::data {

class ResetCache {
public:
    // The cached inputs when they were captured from `model`'s id, else
    // capture(model), kept for the next reset.
    template <class Capture>
    const velorin::simulator::ResetInputs& inputs_for(const velorin_core::model::Model& model, Capture&& capture) {
        if (!inputs_ || inputs_->model_uid != model.uid()) inputs_ = std::forward<Capture>(capture)(model);
        return *inputs_;
    }
    const velorin::simulator::ResetInputs& inputs_for(const velorin_core::model::Model& model) {
        return inputs_for(model, &velorin::simulator::ResetInputs::capture);
    }
    bool empty() const { return !inputs_.has_value(); }

private:
    std::optional<velorin::simulator::ResetInputs> inputs_;
};

}  // namespace velorin_py::data
