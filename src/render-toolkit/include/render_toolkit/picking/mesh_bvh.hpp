#pragma once
// A bounding-volume tree over one mesh's triangles, built once, for the CPU
// pick: a ray is tested against node boxes and then the leaves' triangles.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "render_toolkit/camera.hpp"

namespace render_toolkit::picking {

struct Aabb {
    Vec3 min{{INFINITY, INFINITY, INFINITY}};
    Vec3 max{{-INFINITY, -INFINITY, -INFINITY}};
    void grow(const Vec3& p);
    void grow(const Aabb& b);
    // Entry distance of the ray within [0, t_max], or none.
    std::optional<float> hit(const Vec3& origin, const Vec3& inverse_direction, float t_max) const;
};

struct Ray {
    Vec3 origin;
    Vec3 direction;  // unit
};

class MeshBvh {
public:
    // Triangles by index triples into `positions`; indices out of range or a
    // count not divisible by 3 give an empty tree (it hits nothing).
    static MeshBvh build(std::span<const Vec3> positions, std::span<const uint32_t> indices);

    // Distance to the nearest triangle the ray crosses (either side), or none.
    std::optional<float> intersect(const Ray& ray) const;
    const Aabb& bounds() const { return nodes_.empty() ? empty_ : nodes_.front().box; }
    size_t triangle_count() const { return triangles_.size(); }

private:
    struct Node {
        Aabb box;
        uint32_t first = 0;  // leaf: first triangle; inner: right child (left is next)
        uint32_t count = 0;  // triangles of a leaf; 0 for an inner node
    };
    struct Triangle {
        Vec3 a, edge1, edge2;
    };
    uint32_t build_node(std::vector<uint32_t>& order, std::vector<Vec3>& centroids,
                        const std::vector<Aabb>& boxes, uint32_t first, uint32_t count, int depth);

    std::vector<Node> nodes_;
    std::vector<Triangle> triangles_;
    Aabb empty_;
};

}  // namespace render_toolkit::picking
