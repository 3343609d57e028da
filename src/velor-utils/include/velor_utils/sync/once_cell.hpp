#pragma once
// A value set at most once and read from any thread afterwards.

#include <mutex>
#include <optional>
#include <utility>

namespace velor_utils::sync {

template <class T>
class OnceCell {
public:
    // False when it was empty and now holds value; true (value dropped) when already set.
    bool set(T value) {
        std::lock_guard lock(mutex_);
        if (value_) return true;
        value_.emplace(std::move(value));
        return false;
    }
    // A copy of the value, or none while unset.
    std::optional<T> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
};

}  // namespace velor_utils::sync
