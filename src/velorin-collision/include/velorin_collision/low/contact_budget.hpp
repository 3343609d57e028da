#pragma once
// The most contacts one world keeps in a step. Every pair yields at most four
// points, but bodies piled into one place make pairs by the square of their
// count, and their rows and the solve grow with them: a thousand boxes at one
// point would take gigabytes. A world keeps at most kContactsPerCollider
// points per collider (never fewer than kMinContactBudget, never more than
// kMaxContactBudget), the deepest
// ones, in the order the dispatch made them; a scene that stays under its
// budget, as every scene whose bodies rest rather than interpenetrate does,
// is not touched.

#include <cstdint>
#include <string_view>
#include <vector>

#include "velorin_collision/contact.hpp"

namespace velorin_collision::low {

inline constexpr uint64_t kContactsPerCollider = 32;
inline constexpr uint64_t kMinContactBudget = 4096;
// Whatever the colliders: a contact's rows and solver state take about
// 2.3 KB, so a million take 2.4 GB of one world's step (a scene within the
// model's memory budget, about 140,000 bodies, rests on far fewer; the load's
// estimate of a pile counts them).
inline constexpr uint64_t kMaxContactBudget = uint64_t(1) << 20;
// The pairs the collision stage hands to the dispatch at once; a step with
// more tests them in runs of this many (which orders their contacts by run).
inline constexpr uint64_t kPairsPerDispatch = uint64_t(1) << 17;
// The same for the child pairs the queued pairs made (a height field's
// triangles under each body): many bodies over one field run in several runs.
inline constexpr uint64_t kChildrenPerDispatch = uint64_t(1) << 18;
inline constexpr std::string_view kContactBudgetExceeded =
    "a world made more than its {} contacts in one step ({} per collider of {}, at least {} and at most {}); the "
    "deepest are kept and the others dropped while the bodies overlap this much";

uint64_t contact_budget(uint64_t colliders);

// Keeps the `budget` deepest contacts (the smallest distances; a distance
// that is not a number counts as the farthest, equal ones by their order) in
// their order; the others go. `scratch` holds the distances while choosing.
void keep_deepest(std::vector<Contact>& contacts, uint64_t budget, std::vector<float>& scratch);

}  // namespace velorin_collision::low
