#pragma once
// AnyData: the family of per-world data components (a world's InstanceState
// holds one of each type it needs).

#include "velor_utils/mem/prefetch.hpp"
#include "velorin_core/anyset/component.hpp"

namespace velorin_core::data {

class AnyData : public anyset::Dynamic<AnyData> {
public:
    // Reads a byte of each of the component's lines into the caches (see
    // InstanceState::load_for_step); changes no value.
    virtual void load_lines() const = 0;
};

// Base of a concrete per-world data component T. Its own object is loaded; a T with lists
// that a step reads or writes loads them in `load_buffers() const`.
template <class T>
class DataImpl : public anyset::Component<T, AnyData> {
public:
    void load_lines() const override {
        const T& self = static_cast<const T&>(*this);
        velor_utils::load_bytes(&self, sizeof(T));
        if constexpr (requires { self.load_buffers(); }) self.load_buffers();
    }
};

}  // namespace velorin_core::data
