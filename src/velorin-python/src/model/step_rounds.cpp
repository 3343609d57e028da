#include "velorin_py/model/step_rounds.hpp"

#include <algorithm>

namespace velorin_py::model {

uint64_t StepRounds::next() {
    const Clock::time_point now = Clock::now();
    if (last_round_ > 0) {
        const double seconds = std::chrono::duration<double>(now - last_start_).count();
        step_seconds_ = seconds / static_cast<double>(last_round_);
    }
    uint64_t round = 1;
    if (last_round_ > 0 || step_seconds_ > 0.0) {
        // A step that took no measurable time says the rest is short: take it at once.
        const double fitting = step_seconds_ > 0.0 ? kRoundSeconds / step_seconds_ : static_cast<double>(left_);
        round = fitting >= static_cast<double>(left_) ? left_ : std::max<uint64_t>(static_cast<uint64_t>(fitting), 1);
    }
    round = std::min(round, left_);
    left_ -= round;
    last_round_ = round;
    last_start_ = now;
    return round;
}

}  // namespace velorin_py::model
