#pragma once
// The warm-start record of one joint constraint row.

namespace velorin_core::pipeline::constraints::joint {

struct ConstraintLambda {
    float lambda = 0.0f;  // the row's impulse of the last solve
    bool active = false;  // whether the row existed
};

}  // namespace velorin_core::pipeline::constraints::joint
