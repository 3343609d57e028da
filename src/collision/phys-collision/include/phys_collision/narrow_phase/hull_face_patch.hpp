#pragma once
// The contact patch of a hull face against another face: the hull face's
// edges clipped by the other face's side planes (planes through its edges that
// contain the contact normal), plus the other face's corners that lie over the
// hull face, in the hull face's tangent frame.

#include <array>
#include <span>
#include <type_traits>
#include <vector>

#include "phys_collision/narrow_phase/candidate_scalars_reducer.hpp"
#include "phys_collision/shapes/convex_hull/convex_hull.hpp"

namespace phys_collision {

// Tangents of a hull face with unit normal f, continuous in f.
struct HullFaceTangents {
    Vec3 t1;
    Vec3 t2;
};
HullFaceTangents hull_face_tangents(const Vec3& f);

// How the two face testers differ.
struct PatchRules {
    float snap;                    // end points this close outside [0, 1] are kept (0: none)
    float containment_start;       // initial containment value of the clip polygon's corners
    float containment_inside;      // a corner is over the hull face at or below this value
    bool low_end_takes_own_index;  // the t_lo point's feature names p (else q)
};

// A list with room for N values in place; it moves to the heap beyond that.
template <class T, size_t N>
class InlineList {
public:
    void clear() {
        count_ = 0;
        spilled_.clear();
    }
    size_t size() const { return count_; }
    void push(const T& value) {
        if (count_ < N) {
            inline_[count_] = value;
        } else {
            if (spilled_.empty()) spilled_.assign(inline_.begin(), inline_.end());
            spilled_.push_back(value);
        }
        ++count_;
    }
    std::span<const T> view() const {
        if (!spilled_.empty()) return spilled_;
        return std::span<const T>(inline_.data(), count_);
    }

private:
    // Left unset: only the first count_ are read, and all N are set before they spill.
    static_assert(std::is_trivially_default_constructible_v<T>);
    std::array<T, N> inline_;
    std::vector<T> spilled_;
    size_t count_ = 0;
};

// A lane's candidate list with room for 64 in place.
using CandidateList = InlineList<FaceCandidate, 64>;

// Collects the candidates of one lane. The clip polygon's corners are in the
// hull's stored frame, in cyclic order; corner_features names them. Points
// are expressed against the hull face's last vertex r along (t2, t1).
void collect_face_patch(const ConvexHull& hull, std::span<const VertexRef> face, const Vec3& face_normal,
                        std::span<const Vec3> clip_polygon, std::span<const uint32_t> corner_features,
                        std::span<const size_t> corner_order, const Vec3& contact_normal, size_t limit,
                        const PatchRules& rules, CandidateList& out);

}  // namespace phys_collision
