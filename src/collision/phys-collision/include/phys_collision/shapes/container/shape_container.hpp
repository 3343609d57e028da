#pragma once
// The collision model's sets of bulky shapes, one per kind, keyed by type.

#include <memory>
#include <vector>

#include "phys_collision/shapes/container/shape_set.hpp"

namespace phys_collision {

class ShapeContainer {
public:
    ShapeContainer() = default;
    ShapeContainer(const ShapeContainer& other);
    ShapeContainer& operator=(const ShapeContainer& other);
    ShapeContainer(ShapeContainer&&) = default;
    ShapeContainer& operator=(ShapeContainer&&) = default;

    // The set of kind T, created empty on first use.
    template <class T>
    ShapeSet<T>& set_mut() {
        if (ShapeSet<T>* found = set<T>()) return *found;
        sets_.push_back(std::make_unique<ShapeSet<T>>());
        return static_cast<ShapeSet<T>&>(*sets_.back());
    }
    template <class T>
    ShapeSet<T>* set() {
        for (auto& owned : sets_) {
            if (auto* typed = velor_utils::any::downcast<ShapeSet<T>>(owned->as_any())) return typed;
        }
        return nullptr;
    }
    template <class T>
    const ShapeSet<T>* set() const {
        for (const auto& owned : sets_) {
            if (const auto* typed = velor_utils::any::downcast<ShapeSet<T>>(owned->as_any())) return typed;
        }
        return nullptr;
    }

    size_t set_count() const { return sets_.size(); }

private:
    std::vector<std::unique_ptr<ShapeSetTrait>> sets_;
};

}  // namespace phys_collision
