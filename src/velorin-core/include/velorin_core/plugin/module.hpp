#pragma once
// Module: the family of model components. A compiled model is shared
// read-only by every world and worker thread, so a module keeps no per-world
// state; what each world needs it asks for through on_require_data_plugins.

#include <memory>
#include <vector>

#include "velorin_core/anyset/component.hpp"
#include "velorin_core/data/any_data.hpp"

namespace velorin_core::model {
class Model;
}  // namespace velorin_core::model

namespace velorin_core::plugin {

class Module : public anyset::Dynamic<Module> {
public:
    // Newly made per-world data components that every world of `model` must hold.
    virtual std::vector<std::unique_ptr<data::AnyData>> on_require_data_plugins(const model::Model& model) const {
        (void)model;
        return {};
    }
};

// Base of a concrete module T.
template <class T>
using ModuleImpl = anyset::Component<T, Module>;

}  // namespace velorin_core::plugin
