/*
 * Merges contact pair sets and collision ignores field by field, taking the fields from each
 * type's schema, so a field added there joins the merge with no change here. The strategy is
 * passed through, and the caller must check the result.
 */
#include "korvane_scene_descriptor/collision.hpp"

namespace korvane_scene_descriptor::collision {

velor_utils::merge::MergeResult ContactPairSet::merge(ContactPairSet&& other,
                                                      velor_utils::merge::MergeStrategy strategy) {
    return velor_utils::merge::merge_record(*this, std::move(other), strategy,
                                            schema::schema_of<ContactPairSet>.fields);
}

velor_utils::merge::MergeResult CollisionIgnores::merge(CollisionIgnores&& other,
                                                        velor_utils::merge::MergeStrategy strategy) {
    return velor_utils::merge::merge_record(*this, std::move(other), strategy,
                                            schema::schema_of<CollisionIgnores>.fields);
}

}  // namespace korvane_scene_descriptor::collision
