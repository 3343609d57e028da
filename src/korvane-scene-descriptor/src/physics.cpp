#include "korvane_scene_descriptor/physics.hpp"

#include <string>

namespace korvane_scene_descriptor::physics {

velor_utils::Result<Range> make_range(float lower, float upper) {
    if (!(lower <= upper)) return velor_utils::error(std::string(kInvertedRange));
    return Range{lower, upper};
}

}  // namespace korvane_scene_descriptor::physics
