/*
 * Lets actuators pull on tendons. It provides the data for their constraint rows, the length and
 * jacobian those rows are built from, and the merging of articulations that a tendon couples: mass
 * groups for actuators applied as forces, islands for those solved as rows. The row methods count
 * on is_active, which requires an actuator model with tendon rows as well as a tendon model.
 */
#include "velorin_actuator/low/tendon.hpp"

#include <cmath>

#include "velorin_actuator/low/force_law.hpp"
#include "velorin_actuator/low/kinds.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/pipeline/constraints/buffer.hpp"
#include "velorin_core/pipeline/constraints/constraint_data.hpp"
#include "velorin_core/pipeline/union/union_context.hpp"
#include "velorin_tendon/model.hpp"

namespace velorin_actuator::low::tendon {

namespace {

namespace buffer = velorin_core::pipeline::constraints::buffer;
using velorin_tendon::DofTendon;
using velorin_tendon::DofTendonNode;
using velorin_tendon::TendonModel;

// Follows the constraint buffer's own threshold, so a change there also changes which nodes join
// islands.
constexpr float kEntryThreshold = buffer::kPushThreshold;

// Joins the articulation of the first node kept by keep(node) with those of the others.
template <class Keep, class Unite>
void unite_nodes(const velorin_core::pipeline::union_::UnionContext& context, const DofTendon& tendon, Keep&& keep,
                 Unite&& unite) {
    bool have_first = false;
    uint64_t first = 0;
    for (const DofTendonNode& node : tendon.nodes) {
        if (!keep(node)) continue;
        const uint64_t articulation = context.articulation_of_dof(node.dof_vel_index);
        // Joining each later node to the first is enough because merging is transitive:
        // articulations 4, 7 and 9 give (4, 7) and (4, 9). With a single kept node nothing is
        // merged.
        if (!have_first) {
            first = articulation;
            have_first = true;
        } else {
            unite(first, articulation);
        }
    }
}

}  // namespace

std::vector<std::unique_ptr<velorin_core::data::AnyData>> TendonActuatorSupportModule::on_require_data_plugins(
    const velorin_core::model::Model& model) const {
    auto rows = std::make_unique<TendonActuatorConstraintData>();
    // Without a tendon group the data is still added, with no rows, so that rows() can find it.
    if (const model::ActuatorGroup* group = model.get<model::LowActuatorModel>().group(kinds::tendon())) {
        rows->rows.assign(group->constraint_actuators.size(), {});
    }
    std::vector<std::unique_ptr<velorin_core::data::AnyData>> out;
    out.push_back(std::move(rows));
    return out;
}

void TendonTargets::unite_mass_groups(const model::ForceGroup& group,
                                      velorin_core::pipeline::union_::UnionContext& context) {
    const auto& tendons = context.model.get<TendonModel>();
    for (const uint64_t e : group.actuators) {
        // Every node counts here, even one with zero weight, unlike in unite_islands.
        unite_nodes(
            context, tendons.tendon(group.entries[e].target), [](const DofTendonNode&) { return true; },
            [&](uint64_t a, uint64_t b) { context.unite_mass_groups(a, b); });
    }
}

model::TargetKind TendonTargets::kind() { return kinds::tendon(); }

bool TendonTargets::is_active(const velorin_core::model::Model& model) {
    const auto* low = model.try_get<model::LowActuatorModel>();
    return low != nullptr && low->has_constraint_rows(kind()) && model.contains<TendonModel>();
}

void TendonTargets::unite_islands(velorin_core::pipeline::union_::UnionContext& context) {
    const auto& low = context.model.get<model::LowActuatorModel>();
    const auto& tendons = context.model.get<TendonModel>();
    const auto& params = model::params_of(context.model, context.data).params;
    // group() returns null when no actuator targets a tendon, so this method may run only where
    // is_active holds.
    for (const uint64_t e : low.group(kinds::tendon())->constraint_actuators) {
        const float g0 = params.at(e).gear[0];
        // Gear times weight is the node's coefficient in the row; a node with a negligible one
        // does not tie its articulation to the island.
        unite_nodes(
            context, tendons.tendon(low.entries.at(e).target),
            [&](const DofTendonNode& node) { return std::fabs(g0 * node.weight) > kEntryThreshold; },
            [&](uint64_t a, uint64_t b) { context.dsu.unite_islands(a, b); });
    }
}

std::span<data::RowLambda> TendonTargets::rows(velorin_core::data::InstanceState& data) {
    return data.get_mut<TendonActuatorConstraintData>().rows;
}

TendonTargets::TendonTargets(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& data)
    : tendons_(model.get<TendonModel>()), lengths_(data.get<velorin_tendon::TendonKinematics>().lengths) {}

float TendonTargets::length(uint64_t target, const model::LowActuatorParams& params) const {
    return lengths_.at(target) * params.gear[0];
}

ScaledNodes TendonTargets::jacobian(uint64_t target, const model::LowActuatorParams& params) const {
    // length() uses the same gear factor. Scaling just one of the two would make the row's
    // velocity disagree with the rate of change of the length.
    return ScaledNodes{tendons_.tendon(target).nodes, params.gear[0]};
}

}  // namespace velorin_actuator::low::tendon
