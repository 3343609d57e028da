/*
 * Describes which contacts a scene states by hand: pairs of geometries with their own contact
 * parameters, and pairs of links whose collisions are ignored. Both sets are plain lists of name
 * pairs, so the names have to be resolved against the scene elsewhere. Each set can take in
 * another set through merge, and the describe overloads map the records to documents.
 */
#pragma once
// Explicit geometry contact pairs and ignored link pairs.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvane_scene_descriptor/force.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "velor_utils/merge.hpp"

namespace korvane_scene_descriptor::collision {

struct ContactPair {
    std::optional<std::string> name;
    // Equality compares the two names in order, so a pair (a, b) differs from (b, a).
    std::array<std::string, 2> geoms;
    std::uint8_t condim = 3;
    // Two tangential, one spinning and two rolling coefficients.
    std::array<float, 5> friction{1.0f, 1.0f, 0.005f, 0.0001f, 0.0001f};
    // Starts as the Impedance alternative, with k = 2500 and d = 100 from the force defaults.
    force::ConstraintForceModel contact_model = force::default_impedance_model();
    std::optional<force::ConstraintForceModel> friction_model;
    float margin = 0.0f;
    float gap = 0.0f;
    bool operator==(const ContactPair&) const = default;
};

struct ContactPairSet {
    std::vector<ContactPair> pairs;
    bool operator==(const ContactPairSet&) const = default;

    // Binds to an rvalue, so a caller passes a temporary or std::move and must not rely on the
    // contents of other afterwards.
    velor_utils::merge::MergeResult merge(ContactPairSet&& other, velor_utils::merge::MergeStrategy strategy);
};

struct CollisionIgnores {
    std::vector<std::array<std::string, 2>> link_pairs;
    bool operator==(const CollisionIgnores&) const = default;

    velor_utils::merge::MergeResult merge(CollisionIgnores&& other, velor_utils::merge::MergeStrategy strategy);
};

constexpr auto describe(std::type_identity<ContactPair>) {
    using namespace schema;
    using P = ContactPair;
    // Each field may be left out. A pair without geoms therefore reads as two empty names.
    return record("ContactPair", defaulted("name", &P::name), defaulted("geoms", &P::geoms),
                  defaulted("condim", &P::condim), defaulted("friction", &P::friction),
                  defaulted("contact_model", &P::contact_model), defaulted("friction_model", &P::friction_model),
                  defaulted("margin", &P::margin), defaulted("gap", &P::gap));
}
constexpr auto describe(std::type_identity<ContactPairSet>) {
    using namespace schema;
    return record("ContactPairSet", defaulted("pairs", &ContactPairSet::pairs));
}
constexpr auto describe(std::type_identity<CollisionIgnores>) {
    using namespace schema;
    // Unlike the pairs of ContactPairSet, this list has to be present even when it is empty.
    return record("CollisionIgnores", required("link_pairs", &CollisionIgnores::link_pairs));
}

}  // namespace korvane_scene_descriptor::collision
