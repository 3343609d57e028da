#pragma once
// The segmentation label of a drawn entity (a component): a segmentation
// image shows it as id tag + 1; entities without one stay background there.

#include <cstdint>

namespace render_toolkit::app {

struct SegmentationTag {
    uint32_t tag = 0;
};

}  // namespace render_toolkit::app
