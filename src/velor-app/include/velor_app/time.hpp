#pragma once
// The frame clock: the time since the previous frame, measured at the start
// of every frame, or a set delta (tests and headless hosts), which makes the
// frames deterministic.

#include <chrono>
#include <optional>

#include "velor_app/app.hpp"

namespace velor_app {

struct Time {
    using Duration = std::chrono::nanoseconds;
    Duration delta{0};    // of the running frame; zero in the first frame
    Duration elapsed{0};  // sum of the deltas
    std::optional<Duration> manual_delta;  // when set, every frame's delta
    std::optional<std::chrono::steady_clock::time_point> last_frame;

    void advance(std::chrono::steady_clock::time_point now) {
        if (manual_delta) {
            delta = *manual_delta;
        } else {
            delta = last_frame ? std::chrono::duration_cast<Duration>(now - *last_frame) : Duration{0};
        }
        last_frame = now;
        elapsed += delta;
    }
};

class TimePlugin final : public Plugin {
public:
    std::string_view name() const override { return "velor_app::TimePlugin"; }
    void build(App& app) override {
        app.world().init_resource<Time>();
        app.add_system(schedules::kFirst, kDefaultSet, "velor_app::time::advance", [](SystemContext& c) {
            c.world.resource_mut<Time>()->advance(std::chrono::steady_clock::now());
        });
    }
};

}  // namespace velor_app
