#pragma once
// The service's world as the render service sees its host: resources kept by
// type, world commands deferred until the world next applies them, and the
// request to end the application with an exit code. Sync commands, the load
// and the captures act on this world only; the host (its frame loop, its
// renderer) reads the resources back each frame.

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "velor_render/framework/type_map.hpp"

namespace velor_render {

inline constexpr std::string_view kResourceNotFound = "Resource not found: {}";

class ServiceWorld {
public:
    using Deferred = std::function<void(ServiceWorld&)>;

    template <class T>
    T* resource() {
        return resources_.get<T>();
    }
    // A missing resource is a broken invariant of the service's set-up.
    template <class T>
    T& required() {
        T* value = resources_.get<T>();
        if (value == nullptr) {
            velor_utils::fatal(fmt::format(fmt::runtime(kResourceNotFound), framework::type_name<T>()));
        }
        return *value;
    }
    template <class T>
    void insert_if_absent(T value) {
        (void)resources_.insert(std::move(value));
    }
    template <class T>
    void insert(T value) {
        resources_.replace(std::move(value));
    }

    void defer(Deferred command) { deferred_.push_back(std::move(command)); }
    // Runs the deferred commands in order, including those they defer in turn.
    void apply_deferred() {
        while (!deferred_.empty()) {
            std::vector<Deferred> batch = std::move(deferred_);
            deferred_.clear();
            for (Deferred& command : batch) command(*this);
        }
    }

    void request_exit(int code) {
        if (!exit_code_) exit_code_ = code;
    }
    std::optional<int> exit_code() const { return exit_code_; }

private:
    framework::TypeMap resources_;
    std::vector<Deferred> deferred_;
    std::optional<int> exit_code_;
};

}  // namespace velor_render
