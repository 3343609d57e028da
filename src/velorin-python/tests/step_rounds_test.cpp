#include "velorin_py/model/step_rounds.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using velorin_py::model::StepRounds;

std::vector<uint64_t> rounds_of(StepRounds rounds) {
    std::vector<uint64_t> taken;
    for (uint64_t round = rounds.next(); round > 0; round = rounds.next()) taken.push_back(round);
    return taken;
}

// The first round: one step that times the batch when nothing is known, else
// as many steps as fit a round at the earlier call's pace.
TEST(StepRounds, TheFirstRoundIsSizedFromTheEarlierCallsStep) {
    struct Case {
        uint64_t steps;
        double step_seconds;
        uint64_t first;
    };
    const Case cases[] = {
        {5, 0.0, 1},                                   // unknown: one step first
        {5, 10e-6, 5},                                 // a short call: one round
        {5, StepRounds::kRoundSeconds / 2.5, 2},       // 2.5 steps fit: two
        {5, StepRounds::kRoundSeconds * 4.0, 1},       // one step is longer than a round: still one
        {1, 10e-6, 1},
    };
    for (const Case& c : cases) {
        StepRounds rounds(c.steps, c.step_seconds);
        EXPECT_EQ(rounds.next(), c.first) << c.steps << " steps at " << c.step_seconds << " s";
    }
}

TEST(StepRounds, EveryStepIsTakenOnceAndTheLastRoundIsTimed) {
    StepRounds rounds(7, StepRounds::kRoundSeconds / 3.0);
    uint64_t total = 0;
    for (uint64_t round : rounds_of(rounds)) total += round;
    EXPECT_EQ(total, 7u);
    StepRounds timed(3);
    while (timed.next() > 0) {
    }
    // The next call's first round is sized from this.
    EXPECT_GT(timed.step_seconds(), 0.0);
    EXPECT_LT(timed.step_seconds(), StepRounds::kRoundSeconds);
}

}  // namespace
