#pragma once
// StepRounds: a long step_n cut into rounds of whole steps, each lasting about
// kRoundSeconds, so that the caller can handle the interpreter's signals between them
// (the interpreter lock stays held while a round runs).

#include <chrono>
#include <cstdint>

namespace velorin_py::model {

class StepRounds {
public:
    // A round takes about this long; a Ctrl+C waits for the round it falls in.
    static constexpr double kRoundSeconds = 0.5;

    explicit StepRounds(uint64_t steps) : left_(steps) {}

    // The steps of the next round (0 once all are taken). The first round is one step,
    // which times the batch; each later one is sized from the round before it.
    uint64_t next();
    bool finished() const { return left_ == 0; }

private:
    using Clock = std::chrono::steady_clock;
    uint64_t left_;
    uint64_t last_round_ = 0;
    Clock::time_point last_start_{};
};

}  // namespace velorin_py::model
