#pragma once
// Client systems: stateless steps that, at each synchronisation, turn what
// changed in the client's states into sync commands. Their registration
// order is the order of commands in every sync frame.

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "velor_render/command.hpp"
#include "velor_render/framework/state.hpp"

namespace velor_render::framework::system {

class ClientSystem {
public:
    virtual ~ClientSystem() = default;
    virtual void flush(state::ClientStateRegistry& states, std::vector<command::SyncCommandBox>& out) = 0;
};

struct SystemRegistryError {
    enum class Kind { DuplicateSystemType };
    Kind kind = Kind::DuplicateSystemType;
    std::string type_name;
};

class ClientSystemRegistry {
public:
    template <class S>
    velor_utils::Result<void, SystemRegistryError> register_system() {
        if (!types_.insert(velor_utils::type_id<S>()).second) {
            return velor_utils::error(SystemRegistryError{SystemRegistryError::Kind::DuplicateSystemType, type_name<S>()});
        }
        systems_.push_back(std::make_unique<S>());
        return {};
    }
    void flush(state::ClientStateRegistry& states, std::vector<command::SyncCommandBox>& out) {
        for (const auto& system : systems_) system->flush(states, out);
    }
    size_t size() const { return systems_.size(); }

private:
    std::vector<std::unique_ptr<ClientSystem>> systems_;
    std::unordered_set<velor_utils::TypeId> types_;
};

}  // namespace velor_render::framework::system
