#pragma once
// Values of many types kept by their type: one owned value per type, found
// again by type identity. The client's states and the service's resources
// are both such maps. A type is named by its kTypePath (or a static
// type_name() for templates), which the "Type not found: {}" errors show.

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velor_utils/fatal.hpp"
#include "velor_utils/result.hpp"
#include "velor_utils/type_id.hpp"

namespace velor_render::framework {

inline constexpr std::string_view kTypeNotFound = "Type not found: {}";

template <class T>
std::string type_name() {
    if constexpr (requires { T::type_name(); }) {
        return T::type_name();
    } else {
        return std::string(T::kTypePath);
    }
}

class TypeMap {
public:
    // The type's name when a value of that type is already there (nothing changes).
    template <class T>
    velor_utils::Result<void, std::string> insert(T value) {
        const velor_utils::TypeId id = velor_utils::type_id<T>();
        if (index_.contains(id)) return velor_utils::error(type_name<T>());
        index_.emplace(id, entries_.size());
        entries_.push_back(std::make_unique<Holder<T>>(std::move(value)));
        return {};
    }
    // Replaces (or adds) the value of that type.
    template <class T>
    void replace(T value) {
        if (T* existing = get<T>()) {
            *existing = std::move(value);
            return;
        }
        (void)insert(std::move(value));
    }
    template <class T>
    T* get() {
        return const_cast<T*>(std::as_const(*this).get<T>());
    }
    template <class T>
    const T* get() const {
        if (index_.empty()) return nullptr;
        const auto found = index_.find(velor_utils::type_id<T>());
        if (found == index_.end() || found->second >= entries_.size()) return nullptr;
        const Entry& entry = *entries_[found->second];
        if (entry.type() != velor_utils::type_id<T>()) return nullptr;
        return &static_cast<const Holder<T>&>(entry).value;
    }
    // A missing value is a broken invariant.
    template <class T>
    T& required() {
        T* value = get<T>();
        if (value == nullptr) velor_utils::fatal(fmt::format(fmt::runtime(kTypeNotFound), type_name<T>()));
        return *value;
    }
    template <class T>
    const T& required() const {
        const T* value = get<T>();
        if (value == nullptr) velor_utils::fatal(fmt::format(fmt::runtime(kTypeNotFound), type_name<T>()));
        return *value;
    }
    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        virtual ~Entry() = default;
        virtual velor_utils::TypeId type() const = 0;
    };
    template <class T>
    struct Holder final : Entry {
        explicit Holder(T v) : value(std::move(v)) {}
        velor_utils::TypeId type() const override { return velor_utils::type_id<T>(); }
        T value;
    };
    std::vector<std::unique_ptr<Entry>> entries_;
    std::unordered_map<velor_utils::TypeId, size_t> index_;
};

}  // namespace velor_render::framework
