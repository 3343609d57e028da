#pragma once
// What travels between client and service: sync commands (client to
// service, applied in frame order), client commands (their immediate effect
// on the client's states), service events (service to client), change-tracked
// client values and the client's command queue.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velor_render/world.hpp"

namespace velor_render::framework::state {
class ClientStateRegistry;
}  // namespace velor_render::framework::state

namespace velor_render::event_buffer {
class EventBuffer;
}  // namespace velor_render::event_buffer

namespace velor_render::command {

using framework::state::ClientStateRegistry;

class SyncCommand {
public:
    virtual ~SyncCommand() = default;
    // Runs on the service inside its frame; the command is destroyed afterwards.
    virtual void apply(ServiceWorld& world) = 0;
};
using SyncCommandBox = std::unique_ptr<SyncCommand>;

class ClientCommand {
public:
    virtual ~ClientCommand() = default;
    virtual void apply_to_client(ClientStateRegistry& states) const = 0;
};

class ServiceEvent {
public:
    virtual ~ServiceEvent() = default;
    virtual void apply(ClientStateRegistry& states, event_buffer::EventBuffer& buffer) = 0;
};
using ServiceEventBox = std::unique_ptr<ServiceEvent>;

// A value whose copy reaches the service when it changed: T::apply_sync(T, world).
template <class T>
concept TrackedData = requires(T value, ServiceWorld& world) {
    { T::apply_sync(std::move(value), world) };
};

template <TrackedData T>
class TrackedSyncCmd final : public SyncCommand {
public:
    explicit TrackedSyncCmd(T v) : value(std::move(v)) {}
    void apply(ServiceWorld& world) override { T::apply_sync(std::move(value), world); }
    T value;
};

// Every mutable access sets changed, whether or not the value differs.
template <TrackedData T>
class Tracked {
public:
    static std::string type_name() { return "velor_render::command::Tracked<" + framework::type_name<T>() + ">"; }

    explicit Tracked(T value) : value_(std::move(value)) {}
    const T& get() const { return value_; }
    T& get_mut() {
        changed_ = true;
        return value_;
    }
    bool changed() const { return changed_; }
    std::unique_ptr<SyncCommand> take_sync_command() {
        if (!changed_) return nullptr;
        changed_ = false;
        return std::make_unique<TrackedSyncCmd<T>>(value_);
    }

private:
    T value_;
    bool changed_ = false;
};

// Commands parked by client operations until the next synchronisation.
struct CommandQueue {
    static constexpr std::string_view kTypePath = "velor_render::command::CommandQueue";
    std::vector<SyncCommandBox> commands;
};

// One synchronisation's commands, applied in list order.
struct SyncFrame {
    std::vector<SyncCommandBox> commands;

    void apply(ServiceWorld& world) && {
        std::vector<SyncCommandBox> list = std::move(commands);
        for (SyncCommandBox& command : list) {
            command->apply(world);
            command.reset();
        }
    }
};

}  // namespace velor_render::command
