#pragma once
// The step's contact data that no reader outside the step needs, kept in the
// thread's step workspace and reused from world to world: the collider-to-contact
// map. The collision stage empties it at its start and fills it while the contact
// model's collider_map switch is on; the stages after it in the same step (conveyors,
// the contact report) read it there. A world's own data does not carry it, so a step
// of a world in a large batch does not bring its lines from memory.

#include <string_view>

#include "velorin_collision/contact.hpp"
#include "velorin_core/data/pipeline_data.hpp"

namespace velorin_collision::low::data {

class ContactPipelineData final : public velorin_core::data::PipelineDataImpl<ContactPipelineData> {
public:
    static constexpr std::string_view kTypePath = "velorin_collision::low::data::ContactPipelineData";
    ColliderToContactMap collider_to_contact;
};

}  // namespace velorin_collision::low::data

namespace velorin_collision::low {
using data::ContactPipelineData;
}  // namespace velorin_collision::low
