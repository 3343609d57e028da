// <contact>: explicit geometry pairs with their own contact and friction
// models, and excluded body pairs.

#include "mjcf2kvr/compile.hpp"

namespace mjcf2kvr::compile {

namespace kvr = korvane_scene_descriptor;

// Appends to the lists in the world and doesn't clear them, so repeated sections add up. On an
// error, the pairs added before it stay there, and the caller has to discard the world.
LoadResult<void> compile_contact(const std::vector<vazo_vivaru::model::Contact>& sections, kvr::World& world) {
    constexpr std::array<float, 5> kSolimp{0.9f, 0.95f, 0.001f, 0.5f, 2.0f};
    for (const auto& section : sections) {
        for (const auto& pair : section.pair) {
            kvr::collision::ContactPair out;
            out.name = pair.name;
            out.geoms = {pair.geom1, pair.geom2};
            out.condim = pair.condim.value_or(3);
            out.friction = completed<5>(pair.friction, {1.0f, 1.0f, 0.005f, 0.0001f, 0.0001f});
            out.margin = pair.margin.value_or(0.0f);
            out.gap = pair.gap.value_or(0.0f);
            // Completed once because the contact model and the optional friction model share the
            // same impedance; they differ only in the solref values.
            const auto solimp = completed<5>(pair.solimp, kSolimp);
            auto contact =
                impedance_spring(completed<2>(pair.solref, {0.02f, 1.0f}), solimp, {"pair", "solimp", pair.info});
            if (!contact) return velor_utils::error(contact.error());
            out.contact_model = *contact;
            const auto friction_ref = completed<2>(pair.solreffriction, {0.0f, 0.0f});
            // A solreffriction that is absent or 0 0 leaves friction_model unset. One non-zero
            // value, as in 0.02 0, is enough to build a separate model.
            if (pair.solreffriction && (friction_ref[0] != 0.0f || friction_ref[1] != 0.0f)) {
                auto friction = impedance_spring(friction_ref, solimp, {"pair", "solimp", pair.info});
                if (!friction) return velor_utils::error(friction.error());
                out.friction_model = kvr::force::ConstraintForceModel{*friction};
            }
            world.contact_pairs.pairs.push_back(std::move(out));
        }
        for (const auto& exclude : section.exclude) {
            // Stores the two names as written, without looking up here whether such bodies exist.
            world.collision_ignores.link_pairs.push_back({exclude.body1, exclude.body2});
        }
    }
    return {};
}

}  // namespace mjcf2kvr::compile
