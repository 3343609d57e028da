#pragma once
// Short float arrays (a world's dofs or joints) four entries at a time: scans and
// entry-wise updates.

#include <cstddef>
#include <span>

#include "korvane_math/lane3.hpp"
#include "korvane_math/wide.hpp"

namespace korvane_math::lane_arrays {

// Whether test (entry-wise, four entries in, a Mask4 out) holds for an entry of the arrays,
// which are as long as the first. From four entries on, the last quad ends at the last entry
// and may overlap the one before: an entry tested twice gives the same answer.
template <class Test, class... Rest>
bool any_entry(Test test, std::span<const float> first, const Rest&... rest) {
    const size_t n = first.size();
    if (n < 4) {
        bool found = false;
        for (size_t i = 0; i < n; ++i) found |= any(test(splat(first[i]), splat(rest[i])...));
        return found;
    }
    Mask4 found{};
    size_t i = 0;
    for (; i + 4 < n; i += 4) found |= test(lane3::load4(first.data() + i), lane3::load4(rest.data() + i)...);
    found |= test(lane3::load4(first.data() + n - 4), lane3::load4(rest.data() + n - 4)...);
    return any(found);
}

// Whether an entry is not zero (a NaN is not).
inline bool any_nonzero(std::span<const float> values) {
    return any_entry([](F32x4 v) { return v != 0.0f; }, values);
}

// out[i] = op(in[i]...) for every entry of out, the inputs at least as long (one may be out
// itself). From four entries on, the last quad ends at the last entry: it is worked out before
// anything is written, so an entry it shares with the quad before gets the same floats twice.
template <class Op, class... In>
void set_entries(std::span<float> out, Op op, const In&... in) {
    const size_t n = out.size();
    if (n < 4) {
        for (size_t i = 0; i < n; ++i) out[i] = op(splat(in[i])...)[0];
        return;
    }
    const F32x4 last = op(lane3::load4(in.data() + n - 4)...);
    for (size_t i = 0; i + 4 < n; i += 4) lane3::store4(out.data() + i, op(lane3::load4(in.data() + i)...));
    lane3::store4(out.data() + n - 4, last);
}

}  // namespace korvane_math::lane_arrays
