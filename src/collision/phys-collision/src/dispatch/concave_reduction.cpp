/*
 * Collects the contacts of pairs that were split into children and reduces them to one small
 * manifold per pair. Ordinary pairs pass straight through to the callback. A concave pair claims a
 * slot and a contact list, is told how many children to expect, and gathers their contacts until
 * the last child completes. The reduction then picks the deepest contact first and adds those that
 * differ most from the picks so far in position or normal.
 */
#include "phys_collision/dispatch/concave_reduction.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "velor_utils/fatal.hpp"

namespace phys_collision {
namespace {

constexpr float kLargest = std::numeric_limits<float>::max();
const Vec3 kExtremityDirection{{0.8991f, 0.4103f, 0.1526f}};
constexpr float kExtremityBias = 0.001f;
constexpr float kCoincident = 1e-6f;
constexpr float kSameNormal = 0.99999f;
constexpr float kNormalScale = -1.00001f;
constexpr float kDepthWeight = 400.0f;
constexpr float kKeep = 1e-6f;

struct Candidate {
    size_t index;
    float score;
    // Cleared the first time the candidate is compared with a pick and survives.
    bool first_score = true;  // the stored score is still the first score
};

float squared_distance(const Vec3& a, const Vec3& b) { return korvane_math::dot(a - b, a - b); }

}  // namespace

// Greedy selection: each round rescores the remaining candidates against the latest pick only,
// drops those that add nothing and takes the best. The stored minimum carries the earlier rounds,
// so the cost is one pass per pick.
ConcaveManifold reduce_concave_contacts(std::span<const ConcaveContact> c, float margin) {
    ConcaveManifold out;
    if (c.empty()) return out;
    float min_extent = kLargest;
    Vec3 p0 = c[0].offset;
    for (const ConcaveContact& contact : c) {
        const float e = korvane_math::dot(contact.offset, kExtremityDirection);
        if (e < min_extent) {
            min_extent = e;
            p0 = contact.offset;
        }
    }
    float max_squared = 0.0f;
    for (const ConcaveContact& contact : c) max_squared = std::fmax(max_squared, squared_distance(contact.offset, p0));
    const float max_distance = std::sqrt(max_squared);

    // Candidates with their first score; the deepest (biased) is the first pick.
    // Kept by the thread, so that a spilled list keeps its storage.
    thread_local InlineVec<Candidate, 16> candidates;
    candidates.clear();
    size_t best = c.size();
    float best_score = -kLargest;
    for (size_t i = 0; i < c.size(); ++i) {
        float score = c[i].depth;
        if (c[i].depth > 0.0f) {
            // Favours penetrating contacts that lie further along a fixed skew direction, so that
            // nearly equal depths, as on flat ground, resolve to the same corner and not to
            // rounding noise.
            score += kExtremityBias * max_distance * (korvane_math::dot(c[i].offset, kExtremityDirection) - min_extent);
        }
        candidates.push_back(Candidate{i, score});
        if (score > best_score) {
            best_score = score;
            best = candidates.size() - 1;
        }
    }
    // Reached when no score beat the start value, for instance when all depths are NaN.
    if (best == c.size()) return out;
    auto take = [&](size_t position) {
        out.contacts[out.count++] = c[candidates[position].index];
        candidates.erase(position);
    };
    take(best);
    // All contacts lie practically on one point, so one is enough. This also keeps the divisions
    // by max_squared and max_distance below away from zero.
    if (max_distance < kCoincident) return out;
    while (out.count < ConcaveManifold::MAX_CONTACTS && !candidates.empty()) {
        const ConcaveContact& last = out.contacts[out.count - 1];
        std::optional<size_t> pick;
        float pick_score = -kLargest;
        for (size_t j = 0; j < candidates.size();) {
            const ConcaveContact& contact = c[candidates[j].index];
            // Squared distance to the last pick relative to the cluster's size, less a small
            // threshold. It is negative within about a thousandth of max_distance, and such a
            // candidate is dropped whatever its normal.
            const float a =
                (squared_distance(last.offset, contact.offset) - kCoincident * max_squared) * (1.0f / max_squared);
            // Measures how far the normals differ: zero or less when they agree, about 1 at right
            // angles and about 2 when opposite.
            const float b = (korvane_math::dot(last.normal, contact.normal) - kSameNormal) * kNormalScale;
            // Where the normal agrees with the last pick, the spread alone decides:
            // the pair score is a, and it replaces a stored first score (which
            // would otherwise rank the picks by depth and extremity, not spread).
            const bool same_normal = b <= 0.0f;
            const float pair_score = same_normal ? a : std::min(std::max(a, b), a * b);
            // Deeper contacts weigh more: with max_distance 2, margin 0 and depth 0.01 the weight
            // is 1 + 200 * 0.01 = 3.
            const float weight = 1.0f + (kDepthWeight / max_distance) * (contact.depth + margin);
            const float score = pair_score < 0.0f ? 0.0f : weight * pair_score;
            if (score > kKeep) {
                Candidate& candidate = candidates[j];
                // Keeping the minimum ranks a candidate by the pick it resembles most, so being
                // far from one pick does not hide being close to another.
                candidate.score = same_normal && candidate.first_score ? score : std::min(candidate.score, score);
                candidate.first_score = false;
                if (candidate.score > pick_score) {
                    pick_score = candidate.score;
                    pick = j;
                }
                ++j;
            } else {
                // j stays, because another candidate now stands at this position. The pick so far
                // lies before j and is not moved.
                candidates.erase(j);
            }
        }
        if (!pick) break;
        take(*pick);
    }
    return out;
}

BatchesReductionContext::ReductionSlot& BatchesReductionContext::slot(uint64_t key) {
    ReductionSlot* found = slots_.get_mut(key);
    if (found == nullptr) velor_utils::fatal(kUnknownPairKey);
    return *found;
}

void BatchesReductionContext::set_to_concave_reduction(uint64_t key, float margin) {
    PairEntry& e = entry(key);
    e.concave = true;
    // Lists are reused from round to round; a new one is added only when all are taken. The list
    // is emptied on claiming, as it may still hold contacts from before.
    if (lists_in_use_ == contact_lists_.size()) contact_lists_.emplace_back();
    contact_lists_[lists_in_use_].clear();
    e.slot = slots_.insert(ReductionSlot{0, 0, lists_in_use_++, std::fmax(margin, 0.0f)});
}

void BatchesReductionContext::set_expected_children(uint64_t key, uint64_t count) {
    slot(entry(key).slot).expected = count;
}

uint64_t BatchesReductionContext::pair_number(uint64_t key) const { return entries_[index_of(key)].pair_number; }

// Has to be called once for each child, also with an empty manifold, because completion is counted
// in calls and not in contacts. With three children expected, the first two calls only collect and
// the third reduces and reports.
void BatchesReductionContext::on_pair_complete(uint64_t key, const Convex4ContactManifold& manifold,
                                               CollisionCallBack& callback) {
    const PairEntry& e = entry(key);
    if (!e.concave) {
        if (manifold.count > 0) callback.on_pair_complete(e.pair_number, manifold);
        return;
    }
    ReductionSlot& s = slot(e.slot);
    InlineVec<ConcaveContact, 16>& contacts = contact_lists_[s.list];
    s.completed += 1;
    for (uint64_t k = 0; k < manifold.count; ++k) {
        const auto& contact = manifold.contacts[k];
        // Each contact keeps its child's offset and normal, since these differ between the
        // children of one pair.
        contacts.push_back(
            ConcaveContact{manifold.offset_b, manifold.normal, contact.offset, contact.depth, contact.feature_id});
    }
    if (s.completed != s.expected) return;
    const ConcaveManifold reduced = reduce_concave_contacts(contacts.span(), s.margin);
    if (reduced.count > 0) callback.on_pair_complete(e.pair_number, reduced);
    s.expected = 0;
    s.completed = 0;
    contacts.clear();
}

void BatchesReductionContext::clear() {
    slots_.clear();
    entries_.clear();
    ++epoch_;
    // Only the count goes back to zero; the lists themselves stay for the next round.
    lists_in_use_ = 0;
}

}  // namespace phys_collision
