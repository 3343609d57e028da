#pragma once
// PipelineData: the scratch workspace of one world step.
//
// Workspaces live in the per-thread object pools: the next step on a thread
// gets the same workspace back with all its storage. A workspace remembers the
// id of the model it was last prepared for; a step of another model re-prepares
// every component once.

#include <cstdint>
#include <memory>
#include <optional>

#include "velor_utils/mem/object.hpp"
#include "velorin_core/anyset/component.hpp"
#include "velorin_core/data/component_set.hpp"

namespace velorin_core::model {
class Model;
}  // namespace velorin_core::model

namespace velorin_core::data {

class AnyPipelineData : public anyset::Dynamic<AnyPipelineData> {
public:
    // Adapts the component to `model` before a step of that model uses it.
    virtual void prepare_for_model(const model::Model& model) { (void)model; }
};

// Base of a concrete workspace component T.
template <class T>
using PipelineDataImpl = anyset::Component<T, AnyPipelineData>;

class PipelineData : public ComponentSet<AnyPipelineData> {
public:
    // Borrows the calling thread's workspace, prepared for `model`. The guard
    // gives it back to `pools` as it is.
    static velor_utils::mem::Guard<PipelineData> take(velor_utils::mem::ObjectPools& pools, const model::Model& model);

    // Prepares every component for `model` when the workspace last served another one.
    void prepare_for(const model::Model& model);

    // The pools reset reused objects; a workspace deliberately keeps its model
    // id and components between steps.
    void reset() {}

    // Makes sure a T is present, creating T's default value if not.
    template <class T>
    T& ensure() {
        if (T* present = components.try_get_mut<T>()) return *present;
        return components.insert(std::make_unique<T>());
    }

    std::optional<uint64_t> model_uid;
};

}  // namespace velorin_core::data
