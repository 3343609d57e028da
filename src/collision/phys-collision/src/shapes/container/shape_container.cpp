/*
 * Copies deeply by cloning each owned set; assignment completes the copy before replacing the
 * target, so a throwing clone leaves it unchanged.
 */
#include "phys_collision/shapes/container/shape_container.hpp"

namespace phys_collision {

ShapeContainer::ShapeContainer(const ShapeContainer& other) {
    sets_.reserve(other.sets_.size());
    for (const auto& owned : other.sets_) sets_.push_back(owned->clone_box());
}

ShapeContainer& ShapeContainer::operator=(const ShapeContainer& other) {
    if (this != &other) *this = ShapeContainer(other);
    return *this;
}

}  // namespace phys_collision
