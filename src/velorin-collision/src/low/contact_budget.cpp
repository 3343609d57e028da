/*
 * Derives a contact budget from the collider count and trims a contact list to a budget in place,
 * keeping the smallest distances in their original order.
 */
#include "velorin_collision/low/contact_budget.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velorin_collision::low {

namespace {

// NaN would break the ordering nth_element needs; as infinity it ranks last and still equals
// itself.
float selection_key(const Contact& contact) {
    return std::isnan(contact.distance) ? std::numeric_limits<float>::infinity() : contact.distance;
}

}  // namespace

uint64_t contact_budget(uint64_t colliders) {
    // Comparing with the quotient first keeps the product from wrapping.
    const uint64_t per_collider = colliders > kMaxContactBudget / kContactsPerCollider
                                      ? kMaxContactBudget
                                      : kContactsPerCollider * colliders;
    return std::clamp(per_collider, kMinContactBudget, kMaxContactBudget);
}

void keep_deepest(std::vector<Contact>& contacts, uint64_t budget, std::vector<float>& scratch) {
    if (contacts.size() <= budget) return;
    if (budget == 0) {
        contacts.clear();
        return;
    }
    scratch.resize(contacts.size());
    std::transform(contacts.begin(), contacts.end(), scratch.begin(), selection_key);
    // With distances -3, -1, -2, -1 and budget 3, the threshold is -1, two are deeper, and only
    // the first -1 stays.
    std::nth_element(scratch.begin(), scratch.begin() + std::ptrdiff_t(budget - 1), scratch.end());
    const float threshold = scratch[budget - 1];
    // Those strictly deeper than the threshold all stay; equal ones fill the rest in order.
    uint64_t deeper = 0;
    for (const Contact& contact : contacts) deeper += selection_key(contact) < threshold ? 1 : 0;
    // At most budget - 1 keys lie below the threshold, so this cannot underflow.
    uint64_t equal_room = budget - deeper;
    size_t kept = 0;
    for (size_t i = 0; i < contacts.size(); ++i) {
        const float key = selection_key(contacts[i]);
        const bool keep = key < threshold || (key == threshold && equal_room > 0 && (--equal_room, true));
        // kept never passes i, so no unread contact is overwritten.
        if (keep) contacts[kept++] = contacts[i];
    }
    contacts.resize(kept);
}

}  // namespace velorin_collision::low
