#pragma once
// Our approximate convex decomposition. A part is the input solid inside a
// set of cut planes, held as the convex pieces of the input triangles it
// keeps, the points where three cuts meet inside the solid, and sample
// points of its surface and interior. Its concavity is the largest distance
// from its hull's surface to the part, relative to the input's box diagonal
// unless the metric is real. The worst part is cut by the best of the
// candidate planes until every part is under the threshold or the hull limit
// is reached; cut faces are implied by the hull, so no cap is triangulated.

#include <array>
#include <cstdint>
#include <vector>

#include "velorin_coacd/backend/solid.hpp"

namespace velorin_coacd::backend {

struct Params {
    double threshold = 0.1;
    int max_convex_hull = -1;  // -1: no limit
    int prep_resolution = 50;  // interior cells along the box's longest side
    int sample_resolution = 2000;
    int mcts_nodes = 20;      // cut positions per axis
    int mcts_iteration = 5;   // candidates followed by the look-ahead
    int mcts_max_depth = 1;   // cuts looked ahead
    bool pca = false;
    bool merge = false;
    bool decimate = false;
    int max_ch_vertex = 256;
    bool extrude = false;
    double extrude_margin = 0.01;
    bool box_parts = false;
    uint32_t seed = 0;
    bool real_metric = false;
};

struct OutputHull {
    std::vector<Vec3d> vertices;
    std::vector<std::array<int, 3>> triangles;  // counter-clockwise seen from outside
};

std::vector<OutputHull> decompose(const Surface& surface, const Params& params);

}  // namespace velorin_coacd::backend
