#pragma once
// A growable list with inline room for N elements: no allocation until the
// (N + 1)-th element, when all elements move to heap storage ("spill").
// `clear` empties the list and keeps the spilled storage's capacity, so a
// list that is refilled to the same length allocates only the first time.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace phys_collision {

template <class T, size_t N>
class InlineVec {
public:
    void push_back(const T& value) {
        if (spill_.empty()) {
            if (size_ < N) {
                inline_[size_++] = value;
                return;
            }
            spill_.reserve(2 * N);
            spill_.assign(inline_.begin(), inline_.begin() + static_cast<std::ptrdiff_t>(size_));
        }
        spill_.push_back(value);
    }
    // Removes element i, keeping the order of the others.
    void erase(size_t i) {
        if (spilled()) {
            spill_.erase(spill_.begin() + static_cast<std::ptrdiff_t>(i));
            if (spill_.empty()) size_ = 0;  // back to the inline room, empty
            return;
        }
        for (size_t k = i + 1; k < size_; ++k) inline_[k - 1] = inline_[k];
        --size_;
    }
    void clear() {
        size_ = 0;
        spill_.clear();
    }

    bool spilled() const { return !spill_.empty(); }
    size_t size() const { return spilled() ? spill_.size() : size_; }
    bool empty() const { return size() == 0; }
    T& operator[](size_t i) { return spilled() ? spill_[i] : inline_[i]; }
    const T& operator[](size_t i) const { return spilled() ? spill_[i] : inline_[i]; }
    std::span<const T> span() const {
        return spilled() ? std::span<const T>(spill_) : std::span<const T>(inline_.data(), size_);
    }

private:
    std::array<T, N> inline_{};
    size_t size_ = 0;
    std::vector<T> spill_;
};

}  // namespace phys_collision
