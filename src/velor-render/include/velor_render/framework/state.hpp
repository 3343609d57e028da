#pragma once
// The client's states: what the client knows of the service's scene and
// what it must tell the service at the next synchronisation, one value per
// type, registered once when the client starts.

#include <string>
#include <tuple>

#include "velor_render/framework/type_map.hpp"

namespace velor_render::framework::state {

struct StateRegistryError {
    enum class Kind { DuplicateStateType };
    Kind kind = Kind::DuplicateStateType;
    std::string type_name;
};

class ClientStateRegistry {
public:
    template <class T>
    velor_utils::Result<void, StateRegistryError> register_state(T value) {
        if (auto inserted = states_.insert(std::move(value)); !inserted) {
            return velor_utils::error(StateRegistryError{StateRegistryError::Kind::DuplicateStateType, inserted.error()});
        }
        return {};
    }
    template <class T>
    const T* state() const {
        return states_.get<T>();
    }
    template <class T>
    T* state_mut() {
        return states_.get<T>();
    }
    // "Type not found: {}" (fatal) for a state that is not registered.
    template <class T>
    T& required() {
        return states_.required<T>();
    }
    template <class T>
    const T& required() const {
        return states_.required<T>();
    }
    // Several states at once, fetched in order; the first missing one is fatal.
    template <class... T>
    std::tuple<T&...> query_from() {
        return std::tuple<T&...>(required<T>()...);
    }

private:
    TypeMap states_;
};

}  // namespace velor_render::framework::state
