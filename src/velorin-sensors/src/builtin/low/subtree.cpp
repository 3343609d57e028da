/*
 * Computes the centre of mass, mean linear velocity and angular momentum of each link's subtree,
 * then copies out the quantity each sensor asks for. Sums flow from the highest link index down to
 * 1, so a parent must have a lower index than its children. The centre of mass comes first because
 * the angular momentum is taken about it. Link 0 adds no mass of its own and just collects from
 * the others.
 */
#include "velorin_sensors/builtin/low/subtree.hpp"

#include <cmath>
#include <limits>
#include <type_traits>

#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/overridable.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/model/subtree.hpp"

namespace velorin_sensors::builtin::low::subtree {

namespace {

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

bool massless(float m) { return std::fabs(m) < kEpsilon; }

// v / m, or zero when m carries no mass.
Vec3 per_mass(const Vec3& v, float m) { return massless(m) ? Vec3::zero() : (1.0f / m) * v; }

template <class T>
const T& world_or_model(const velorin_sensors::low::model::SensorComputeContext& context) {
    // Data held by the simulation takes precedence over the model's copy. The branch is compiled
    // just for types derived from AnyData.
    if constexpr (std::is_base_of_v<velorin_core::data::AnyData, T>) {
        if (const T* own = context.data.try_get<T>()) return *own;
    }
    return context.model.modules().query_ref<T>();
}

}  // namespace

void compute_subtree_com(const SubtreeInputs& in, std::vector<Vec3>& com) {
    const size_t n = in.scene.link_count();
    com.assign(n, Vec3::zero());
    for (size_t i = n; i-- > 1;) {
        const auto& inertia = in.inertias[i];
        const auto& pose = in.transforms[i];
        // Until the final loop, com holds mass times position, which can be summed. A link of mass
        // 3 at x = 0 with a child of mass 1 at x = 4 holds 4, and dividing by the subtree mass of
        // 4 gives 1.
        com[i] += inertia.mass * pose.position + pose.rotation * inertia.first_moment;
        if (const auto parent = in.scene.links[i].parent) com[*parent] += com[i];
    }
    for (size_t i = 0; i < n; ++i) com[i] = per_mass(com[i], in.subtree_masses[i]);
}

void compute_subtree_vel(const SubtreeInputs& in, std::span<const Vec3> com, std::vector<Vec3>& lin_vel,
                         std::vector<Vec3>& ang_mom, std::vector<Vec3>& x, std::vector<Vec3>& u) {
    const size_t n = in.scene.link_count();
    lin_vel.assign(n, Vec3::zero());  // the subtree momentum until divided by the subtree mass
    ang_mom.assign(n, Vec3::zero());
    x.assign(n, Vec3::zero());
    u.assign(n, Vec3::zero());
    for (size_t i = n; i-- > 1;) {
        const auto& inertia = in.inertias[i];
        const auto& pose = in.transforms[i];
        const auto& v = in.velocities[i];
        const uint64_t parent = in.scene.parent_of(i);
        x[i] = pose.position + pose.rotation * inertia.center_of_mass();
        // A massless link has no velocity of its centre of mass to divide out, so u stays zero.
        if (!massless(inertia.mass)) {
            // Linear momentum in link axes: the link's velocity times its mass, plus what the
            // rotation adds when the centre of mass is off the origin.
            const Vec3 momentum = inertia.mass * v.linear + cross(v.angular, inertia.first_moment);
            const Vec3 momentum_world = pose.rotation * momentum;
            u[i] = (1.0f / inertia.mass) * momentum_world;
            lin_vel[i] += momentum_world;
            // Angular momentum about the world origin, still in link axes. Subtracting x ×
            // momentum below leaves the part about the link's own centre of mass.
            const Vec3 about_origin = inertia.inertia * v.angular + cross(inertia.first_moment, v.linear) +
                                      cross(transpose_mul(pose.rotation, pose.position), momentum);
            ang_mom[i] += pose.rotation * about_origin - cross(x[i], momentum_world);
        }
        // Outside the mass test, so that a massless link still passes on its descendants'
        // momentum.
        lin_vel[parent] += lin_vel[i];
    }
    for (size_t i = 0; i < n; ++i) lin_vel[i] = per_mass(lin_vel[i], in.subtree_masses[i]);
    // A second pass is needed because the shifts below use finished subtree velocities, not
    // momenta.
    for (size_t i = n; i-- > 1;) {
        const float m = in.inertias[i].mass;
        const float subtree_mass = in.subtree_masses[i];
        const uint64_t parent = in.scene.parent_of(i);
        // Moves the link's own share from its centre of mass to that of its subtree. This has to
        // precede the addition to the parent.
        if (!massless(m)) ang_mom[i] += m * cross(x[i] - com[i], u[i] - lin_vel[i]);
        ang_mom[parent] += ang_mom[i];
        if (!massless(subtree_mass)) {
            // Accounts for the subtree moving as one mass about the parent's centre: mass 2,
            // offset (1, 0, 0) and relative velocity (0, 3, 0) add (0, 0, 6).
            ang_mom[parent] += subtree_mass * cross(com[i] - com[parent], lin_vel[i] - lin_vel[parent]);
        }
    }
}

void SubtreeSensorBatch::compute_sensor_values(velorin_sensors::low::model::SensorComputeContext& context) const {
    if (batch.sensors.empty()) return;
    const SubtreeInputs in{
        world_or_model<velorin_core::model::LowPhyScene>(context),
        world_or_model<velorin_core::model::SubtreeModel>(context).masses,
        world_or_model<velorin_core::model::LinkInertias>(context).values,
        context.data.get<velorin_core::data::GlobalTransforms>().transforms,
        context.data.get<velorin_core::data::LinkKinematics>().velocities,
    };
    // Pooled vectors may carry old contents; the compute functions assign every element before
    // use.
    auto com = context.pools.take<std::vector<Vec3>>();
    auto lin_vel = context.pools.take<std::vector<Vec3>>();
    auto ang_mom = context.pools.take<std::vector<Vec3>>();
    auto x = context.pools.take<std::vector<Vec3>>();
    auto u = context.pools.take<std::vector<Vec3>>();
    compute_subtree_com(in, *com);
    compute_subtree_vel(in, *com, *lin_vel, *ang_mom, *x, *u);
    for (size_t i = 0; i < batch.sensors.size(); ++i) {
        const SubtreeSensor& s = batch.sensors[i];
        const std::vector<Vec3>& source = s.quantity == SubtreeQuantity::Com      ? *com
                                          : s.quantity == SubtreeQuantity::LinVel ? *lin_vel
                                                                                  : *ang_mom;
        const Vec3& value = source.at(s.link);
        const uint64_t start = batch.range(i).first;
        for (size_t k = 0; k < 3; ++k) context.values[start + k] = value[k];
    }
}

}  // namespace velorin_sensors::builtin::low::subtree
