#pragma once
// Scratch of one event drain: values by type that service events may keep
// while the client applies them; emptied at the start of every drain.

#include "velor_render/framework/type_map.hpp"

namespace velor_render::event_buffer {

class EventBuffer {
public:
    framework::TypeMap& values() { return values_; }
    void clear() { values_ = framework::TypeMap{}; }

private:
    framework::TypeMap values_;
};

}  // namespace velor_render::event_buffer
