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

    // step_seconds: what one step of the batch took in an earlier call, 0 when unknown.
    explicit StepRounds(uint64_t steps, double step_seconds = 0.0) : left_(steps), step_seconds_(step_seconds) {}

    // The steps of the next round (0 once all are taken). The first round is
    // sized from the earlier call's step, else it is one step, which times the
    // batch; each later one is sized from the round before it.
    uint64_t next();
    bool finished() const { return left_ == 0; }
    // What one step took in the last round timed (the given time before any).
    double step_seconds() const { return step_seconds_; }

private:
    using Clock = std::chrono::steady_clock;
    uint64_t left_;
    double step_seconds_;
    uint64_t last_round_ = 0;
    Clock::time_point last_start_{};
};

}  // namespace velorin_py::model
