/*
 * Stores tendons as weighted sums over degrees of freedom and sizes the per-instance data that
 * goes with them. add_dof_tendon reduces a node list to one node per dof in ascending order and
 * returns an index, through which springs, limits and dampers later reach the tendon by way of
 * tendon(). on_require_data_plugins allocates the lengths, velocities and row states that the
 * plug-ins refill while stepping.
 */
#include "velorin_tendon/model.hpp"

#include <algorithm>

#include "velor_utils/fatal.hpp"

namespace velorin_tendon {

namespace {

constexpr size_t kInsertionSortLimit = 20;

bool by_dof(const DofTendonNode& a, const DofTendonNode& b) { return a.dof_vel_index < b.dof_vel_index; }

}  // namespace

uint64_t TendonModel::add_dof_tendon(std::vector<DofTendonNode> nodes) {
    if (nodes.size() <= kInsertionSortLimit) {
        for (size_t i = 1; i < nodes.size(); ++i) {
            for (size_t j = i; j > 0 && by_dof(nodes[j], nodes[j - 1]); --j) std::swap(nodes[j], nodes[j - 1]);
        }
    } else {
        std::sort(nodes.begin(), nodes.end(), by_dof);
    }
    DofTendon tendon;
    for (const DofTendonNode& node : nodes) {
        // Sorting has put equal dofs side by side, so comparing with the last kept node finds
        // every duplicate. Dofs 1, 0, 1 with weights 0.5, 2, 0.25 become dof 0 with 2 and dof 1
        // with 0.75.
        if (!tendon.nodes.empty() && tendon.nodes.back().dof_vel_index == node.dof_vel_index) {
            if (tendon.nodes.back().dof_pos_index != node.dof_pos_index) velor_utils::fatal(kSameDofDifferentPosition);
            tendon.nodes.back().weight += node.weight;
            continue;
        }
        tendon.nodes.push_back(node);
    }
    dof_tendons.push_back(std::move(tendon));
    return dof_tendons.size() - 1;
}

const DofTendon& TendonModel::tendon(uint64_t index) const {
    if (index >= dof_tendons.size()) velor_utils::fatal(kTendonOutOfBounds);
    return dof_tendons[index];
}

std::vector<std::unique_ptr<velorin_core::data::AnyData>> TendonModel::on_require_data_plugins(
    const velorin_core::model::Model& model) const {
    (void)model;
    auto kinematics = std::make_unique<TendonKinematics>();
    kinematics->lengths.assign(dof_tendons.size(), 0.0f);
    kinematics->velocities.assign(dof_tendons.size(), 0.0f);
    auto rows = std::make_unique<TendonConstraintData>();
    rows->limit_rows.assign(tendon_limits.size(), {});
    // Sized by the number of tendons, not of friction constraints, so code that walks both lists
    // must stop at the shorter one.
    rows->friction_rows.assign(dof_tendons.size(), {});
    std::vector<std::unique_ptr<velorin_core::data::AnyData>> out;
    out.push_back(std::move(kinematics));
    out.push_back(std::move(rows));
    return out;
}

std::optional<uint64_t> ApparentTendonModel::find(std::string_view name) const {
    const auto found = names.find(std::string(name));
    if (found == names.end()) return std::nullopt;
    // The name leads to an entry of tendons, whose index field is the value returned; the entry's
    // own position is not.
    return tendons.at(found->second).index;
}

}  // namespace velorin_tendon
