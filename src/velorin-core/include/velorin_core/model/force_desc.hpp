#pragma once
// The force model of a limit or a contact material: a kind and seven
// coefficients whose meaning the constraint plug-ins define.

#include <cstdint>

namespace velorin_core::model {

enum class ForceType : int32_t {
    Hard = 0,
    ForceSpring = 1,
    AccelerationSpring = 2,
    ImpedanceSpring = 3,
};

struct ForceDesc {
    int32_t force_type = static_cast<int32_t>(ForceType::Hard);
    float coeff[7] = {0, 0, 0, 0, 0, 0, 0};
};

}  // namespace velorin_core::model
