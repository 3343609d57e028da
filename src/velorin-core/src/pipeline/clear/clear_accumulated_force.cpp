#include "velorin_core/pipeline/clear/clear_accumulated_force.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "korvane_math/lane3.hpp"
#include "korvane_math/wide.hpp"
#include "velorin_core/data/dynamics.hpp"
#include "velorin_core/data/instance_state.hpp"

namespace velorin_core::pipeline::clear {

namespace {

// Sets every entry to +0 unless all already are: a store of the value a line holds still
// dirties it, and most steps apply no dof force, so a world of a batch would otherwise
// write back lines of zeros at every step. The step read these entries when it built its
// explicit forces, so the test reads them from cache.
void clear_unless_zero(std::span<float> values) {
    // Any bit set, −0 included: the entries end as +0 either way. The bits are or-ed four
    // entries at a time and tested once.
    const size_t n = values.size();
    size_t i = 0;
    korvane_math::Mask4 bits{};
    for (; i + 4 <= n; i += 4)
        bits |= reinterpret_cast<korvane_math::Mask4>(korvane_math::lane3::load4(values.data() + i));
    uint32_t rest = 0;
    for (; i < n; ++i) rest |= std::bit_cast<uint32_t>(values[i]);
    if (rest != 0 || korvane_math::any(bits != 0)) std::fill(values.begin(), values.end(), 0.0f);
}

}  // namespace

void ClearAccumulatedForce::run(const RunContext& context) {
    auto& dynamics = context.data.query<data::DynamicsData&>();
    if (dynamics.has_external_force) {
        std::fill(dynamics.external_forces.begin(), dynamics.external_forces.end(),
                  data::dynamics::ForceVector::zero());
        dynamics.has_external_force = false;
    }
    clear_unless_zero(dynamics.dof_forces);
    clear_unless_zero(dynamics.dof_accelerations);
}

}  // namespace velorin_core::pipeline::clear
