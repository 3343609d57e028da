#pragma once
// Questions about one world's contacts after a step, asked from outside the
// step: whether two geometries touch, how many contacts there are, which
// geometries touch a geometry, and the net contact wrench on links. They
// only read. Geometries and links are the compiled model's (its apparent
// model); a model without one answers nothing.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velor_utils/mem/object.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin_hl::model::apparent {
class ApparentModel;
}  // namespace velorin_hl::model::apparent

namespace velorin_collision {
class ContactSet;
}  // namespace velorin_collision

namespace velorin_collision::ext {

inline constexpr std::string_view kGeometryOutOfRange = "geometry index {} out of range ({} geometries)";
inline constexpr std::string_view kLinkOutOfRange = "link index {} out of range ({} links)";
inline constexpr std::string_view kWrenchBufferTooShort = "wrench output holds {} floats; {} links need {}";

class ContactQuery {
public:
    ContactQuery(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& data);

    // Some collider of a and some collider of b share a contact; a geometry never collides with itself.
    // The first call reads the world's contacts; past a few contacts, the second indexes them by geometry
    // pair, and each call is then one lookup.
    velor_utils::Result<bool, std::string> is_colliding(uint64_t a, uint64_t b) const;
    // Every stored contact of the last collision pass (a step's or forward kinematics'), active or not.
    uint64_t num_contacts() const;
    // The other geometries in contact with `geometry`, ascending, each once;
    // none unless the last step ran with the contacting-geometry report on.
    velor_utils::Result<void, std::string> collect_contacting_geoms(uint64_t geometry,
                                                                    std::vector<uint64_t>& out) const;

private:
    // The geometry pairs of the world's contacts (smaller index first) in an
    // open-addressing table of a power-of-two size at least twice their count,
    // its storage lent by the thread's pools (a query lives on one thread).
    class TouchingGeometries {
    public:
        explicit TouchingGeometries(size_t pairs);
        void insert(uint64_t a, uint64_t b);
        bool contains(uint64_t a, uint64_t b) const;

    private:
        size_t home(uint64_t a, uint64_t b) const;
        velor_utils::mem::Guard<std::vector<std::array<uint64_t, 2>>> slots_;  // empty slots hold the empty pair
        size_t mask_;
    };

    const velorin_core::model::Model& model_;
    const velorin_core::data::InstanceState& data_;
    // Looked up once for all the questions asked of one world.
    const velorin_hl::model::apparent::ApparentModel* apparent_;
    const ContactSet* contacts_;
    mutable bool asked_ = false;
    mutable std::optional<TouchingGeometries> touching_;
};

// Per requested link six floats: the net contact force, then the net torque
// about the link's world centre of mass, world axes, from the last step's
// contact forces at the contacts they were solved for (which forward
// kinematics may have replaced since). A link requested twice gets its wrench
// at every position.
velor_utils::Result<void, std::string> fill_link_net_contact_wrenches(const velorin_core::model::Model& model,
                                                                      const velorin_core::data::InstanceState& data,
                                                                      std::span<const uint64_t> links,
                                                                      std::span<float> out);

}  // namespace velorin_collision::ext
