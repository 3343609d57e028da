#include "velorin_core/algorithm/world_frame_dynamics.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "korvane_math/lane3.hpp"
#include "korvane_math/wide.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_core/algorithm/articulated_body.hpp"

namespace velorin_core::algorithm::world_frame {

namespace {

using korvane_math::F32x4;
using korvane_math::Vec3;
using korvane_math::spatial::ForceVector;
using korvane_math::spatial::MotionVector;
using korvane_math::spatial::PluckerTransform;
using korvane_math::spatial::RigidBodyInertia;

using korvane_math::lane3::cross;
using korvane_math::lane3::dot;
using korvane_math::lane3::lane;
using korvane_math::lane3::load3;
using korvane_math::lane3::load3_after;
using korvane_math::lane3::load3_of_4;
using korvane_math::lane3::load4;
using korvane_math::lane3::store3;
using korvane_math::lane3::sum3;

// A 3 x 3 matrix by columns.
struct Mat3x4 {
    F32x4 col[3];

    F32x4 operator*(F32x4 v) const { return col[0] * lane<0>(v) + col[1] * lane<1>(v) + col[2] * lane<2>(v); }
};

Spatial4 operator+(const Spatial4& a, const Spatial4& b) { return {a.angular + b.angular, a.linear + b.linear}; }
F32x4 products(const Spatial4& a, const Spatial4& b) { return a.angular * b.angular + a.linear * b.linear; }
float dot(const Spatial4& a, const Spatial4& b) { return sum3(products(a, b)); }
// Two dot products in lanes 0 and 1 from their lane products: the same sums, in the same
// order, as two separate dots.
F32x4 sum3_pair(F32x4 p, F32x4 q) {
    const F32x4 xy = __builtin_shufflevector(p, q, 0, 4, 1, 5);
    return (xy + __builtin_shufflevector(xy, xy, 2, 3, 2, 3)) + __builtin_shufflevector(p, q, 2, 6, 2, 6);
}
// Four dot products with one force, one a lane: the lane products transposed and summed
// (the same sums, in the same order, as four separate dots).
F32x4 dots(const Spatial4* a, const Spatial4& f) {
    const F32x4 p0 = a[0].angular * f.angular + a[0].linear * f.linear;
    const F32x4 p1 = a[1].angular * f.angular + a[1].linear * f.linear;
    const F32x4 p2 = a[2].angular * f.angular + a[2].linear * f.linear;
    const F32x4 p3 = a[3].angular * f.angular + a[3].linear * f.linear;
    const F32x4 xy01 = __builtin_shufflevector(p0, p1, 0, 4, 1, 5);
    const F32x4 xy23 = __builtin_shufflevector(p2, p3, 0, 4, 1, 5);
    const F32x4 z01 = __builtin_shufflevector(p0, p1, 2, 6, 3, 7);
    const F32x4 z23 = __builtin_shufflevector(p2, p3, 2, 6, 3, 7);
    return (__builtin_shufflevector(xy01, xy23, 0, 1, 4, 5) + __builtin_shufflevector(xy01, xy23, 2, 3, 6, 7)) +
           __builtin_shufflevector(z01, z23, 0, 1, 4, 5);
}

// (ω; v) × (ω'; v') for motions.
Spatial4 cross_motion(const Spatial4& a, const Spatial4& b) {
    return {cross(a.angular, b.angular), cross(a.angular, b.linear) + cross(a.linear, b.angular)};
}

// A rigid body's inertia about the articulation's origin: Ī by columns, h = m c, m.
struct Inertia4 {
    Mat3x4 inertia;
    F32x4 first_moment;
    float mass;

    // (Ī ω + h × v; m v − h × ω).
    Spatial4 operator*(const Spatial4& m) const {
        return {inertia * m.angular + cross(first_moment, m.linear), mass * m.linear - cross(first_moment, m.angular)};
    }
    Inertia4& operator+=(const Inertia4& other) {
        for (size_t c = 0; c < 3; ++c) inertia.col[c] += other.inertia.col[c];
        first_moment += other.first_moment;
        mass += other.mass;
        return *this;
    }
    static Inertia4 zero() { return {{{F32x4{}, F32x4{}, F32x4{}}}, F32x4{}, 0.0f}; }
};

// A link during the pass, in its articulation's frame.
struct LinkTerms {
    Inertia4 composite;  // the link's inertia about the origin, then its subtree's
    Spatial4 velocity;
    Spatial4 acceleration;  // at zero joint acceleration, gravity included
    Spatial4 force;         // the link's, then its subtree's

    // Left unset, like Spatial4: the pooled table is not zeroed every step.
    LinkTerms() {}
};

}  // namespace

// The pass's tables.
struct SmoothDynamicsScratch::Tables {
    std::vector<LinkTerms> terms;  // per link
    std::vector<Spatial4> axes;    // per dof, about the articulation's origin
};

SmoothDynamicsScratch::SmoothDynamicsScratch() : tables(std::make_unique<Tables>()) {}
SmoothDynamicsScratch::~SmoothDynamicsScratch() = default;
SmoothDynamicsScratch::SmoothDynamicsScratch(const SmoothDynamicsScratch&) : tables(std::make_unique<Tables>()) {}
SmoothDynamicsScratch& SmoothDynamicsScratch::operator=(const SmoothDynamicsScratch&) { return *this; }

namespace {

// A body's mass, centre of mass and rotational inertia about it, in world axes.
struct BodyInWorld {
    float mass;
    F32x4 com;  // from the articulation's origin
    Mat3x4 about_com;
};

// A link's centre-of-mass terms moved by its pose: the rotation turns Ī_c once, and no
// shift of it is needed.
BodyInWorld body_in_world(const LinkCentroid& body, const PluckerTransform& pose, F32x4 origin) {
    // The rows, then the columns. Only the third row's fourth lane (the position's first
    // float) would reach the columns, so only it is cleared.
    const korvane_math::Mat3& r = pose.rotation;
    const F32x4 row0 = load4(r.data);
    const F32x4 row1 = load4(r.data + 3);
    const F32x4 row2 = load3_of_4(r.data + 6);
    const F32x4 low = __builtin_shufflevector(row0, row1, 0, 4, 1, 5);
    const F32x4 high = __builtin_shufflevector(row0, row1, 2, 6, 3, 7);
    const Mat3x4 rotation{{__builtin_shufflevector(low, row2, 0, 1, 4, 7),
                           __builtin_shufflevector(low, row2, 2, 3, 5, 7),
                           __builtin_shufflevector(high, row2, 0, 1, 6, 7)}};
    const F32x4 com = rotation * load4(body.com) + (load3_after(pose.position.data) - origin);
    // R Ī_c Rᵀ, column j of it R Ī_c (row j of R): a diagonal Ī_c scales the row lane by lane
    // (its fourth lane, zero, clears the row's).
    if (body.diagonal) {
        const F32x4 d = load4(body.principal);
        return {body.mass, com, {{rotation * (d * row0), rotation * (d * row1), rotation * (d * row2)}}};
    }
    const float* ic = body.about_com;
    const Mat3x4 t{{rotation * load4(ic), rotation * load4(ic + 4), rotation * load4(ic + 8)}};
    return {body.mass, com, {{t * row0, t * row1, t * row2}}};
}

// The body's spatial inertia about the origin: Ī = Ī_c + m(|c|²·1 − c cᵀ), h = m c.
Inertia4 about_origin(const BodyInWorld& body) {
    const F32x4 c = body.com;
    const F32x4 h = body.mass * c;
    const float hc = dot(h, c);
    const Mat3x4& ic = body.about_com;
    return {{{ic.col[0] - h * lane<0>(c) + F32x4{hc, 0.0f, 0.0f, 0.0f},
              ic.col[1] - h * lane<1>(c) + F32x4{0.0f, hc, 0.0f, 0.0f},
              ic.col[2] - h * lane<2>(c) + F32x4{0.0f, 0.0f, hc, 0.0f}}},
            h,
            body.mass};
}

// The force that moves the body with velocity v and acceleration a (about the
// origin): m times the acceleration of the centre of mass, and the rate of the
// angular momentum about it (Ī_c α + ω × Ī_c ω) moved to the origin.
Spatial4 momentum_rate(const BodyInWorld& body, const Spatial4& v, const Spatial4& a) {
    const F32x4 w = v.angular;
    const F32x4 com_velocity = v.linear + cross(w, body.com);
    const F32x4 com_acceleration = a.linear + cross(a.angular, body.com) + cross(w, com_velocity);
    const F32x4 f = body.mass * com_acceleration;
    const F32x4 n = body.about_com * a.angular + cross(w, body.about_com * w) + cross(body.com, f);
    return {n, f};
}

// Whether a force has a nonzero entry: its six floats in two overlapping loads.
bool is_nonzero(const ForceVector& f) {
    const float* values = f.data();
    const korvane_math::Mask4 nonzero = (load4(values) != 0.0f) | (load4(values + 2) != 0.0f);
    return korvane_math::any(nonzero);
}

// Xᵀ·f for a link-frame force, with the pose taken about the origin.
Spatial4 force_to_origin(const ForceVector& f, const PluckerTransform& pose, F32x4 origin) {
    const Vec3 force = pose.rotation * f.linear;
    const F32x4 linear = load3(force);
    return {load3(pose.rotation * f.angular) + cross(load3(pose.position) - origin, linear), linear};
}

// Link velocities, accelerations, inertias and forces from the root down; the dof
// axes about the origin on the way (axes: the world axes of the articulation's dofs).
void forward_pass(const model::LowPhyScene& scene, const model::Articulation& articulation,
                  const SmoothDynamicsInput& input, F32x4 origin, LinkTerms* terms, Spatial4* axes) {
    const uint64_t d0 = articulation.dof_start;
    const float* qd = input.dof_velocities.data() + d0;
    const float* world_axes = input.world_axes.data() + 6 * d0;
    const bool shifted = (origin[0] != 0.0f) | (origin[1] != 0.0f) | (origin[2] != 0.0f);
    // The tables read in the loop, fetched once: its lane stores could alias anything.
    const model::Link* links = scene.links.data();
    const model::Joint* joints = scene.joints.joints.data();
    const LinkCentroid* centroids = input.centroids.data();
    const PluckerTransform* poses = input.world_transforms.data();
    // Null when no link force is applied: the world's table of them is then not read at all.
    const ForceVector* external_forces = input.external_forces.empty() ? nullptr : input.external_forces.data();
    const uint64_t end = articulation.link_start + articulation.link_count;
    for (uint64_t i = articulation.link_start; i < end; ++i) {
        const model::Link& link = links[i];
        const model::Joint& joint = joints[link.joint];
        const LinkTerms& up = terms[model::LowPhyScene::parent_of(link)];
        LinkTerms& t = terms[i];
        const uint64_t first = joint.dof_vel_index - d0;
        const uint64_t end_dof = first + joint.dof_count();
        // (ω; v + ω × o): the axis about the origin. Every joint has a first dof; most have no other.
        auto axis_about_origin = [&](uint64_t d) -> const Spatial4& {
            Spatial4& s = axes[d];
            s = {load3_of_4(world_axes + 6 * d), load3_after(world_axes + 6 * d + 3)};
            if (shifted) s.linear += cross(s.angular, origin);
            return s;
        };
        const Spatial4& s0 = axis_about_origin(first);
        Spatial4 joint_velocity{s0.angular * qd[first], s0.linear * qd[first]};
        for (uint64_t d = first + 1; d < end_dof; ++d) {
            const Spatial4& s = axis_about_origin(d);
            joint_velocity = joint_velocity + Spatial4{s.angular * qd[d], s.linear * qd[d]};
        }
        // The axes turn with the link: d/dt (S q̇) = v × S q̇ at zero joint acceleration.
        t.velocity = up.velocity + joint_velocity;
        t.acceleration = up.acceleration + cross_motion(t.velocity, joint_velocity);
        if (link.is_virtual) {
            t.composite = Inertia4::zero();
            t.force = {F32x4{}, F32x4{}};
            continue;
        }
        const PluckerTransform& pose = poses[i];
        const BodyInWorld body = body_in_world(centroids[i], pose, origin);
        t.composite = about_origin(body);
        t.force = momentum_rate(body, t.velocity, t.acceleration);
        if (external_forces != nullptr && is_nonzero(external_forces[i])) {
            const Spatial4 applied = force_to_origin(external_forces[i], pose, origin);
            t.force = {t.force.angular - applied.angular, t.force.linear - applied.linear};
        }
    }
}

// From this many dofs a chain's pass writes only the rows of its block and mirrors them after,
// tile by tile: writing each value's column twin in place touches a page per value, which
// doubles the pass at 10,000 dofs, while at 2,000 the twins in place are still 5 to 15 % faster.
constexpr uint64_t kMirrorMinDofs = 4096;

// Upper triangle ← lower triangle of a row-major n × n block.
void mirror_lower_triangle(float* block, uint64_t n) {
    constexpr uint64_t kTile = 32;
    for (uint64_t r0 = 0; r0 < n; r0 += kTile) {
        const uint64_t r1 = std::min(n, r0 + kTile);
        for (uint64_t c0 = r0; c0 < n; c0 += kTile) {
            const uint64_t c1 = std::min(n, c0 + kTile);
            for (uint64_t r = r0; r < r1; ++r) {
                for (uint64_t c = std::max(c0, r + 1); c < c1; ++c) block[r * n + c] = block[c * n + r];
            }
        }
    }
}

// Row l of a chain's block left of the diagonal and, unless the block is mirrored after, column l
// above it: the ancestors are the dofs before l, one run.
void write_chain_ancestors(float* block, uint64_t n, uint64_t l, const Spatial4* axes, const Spatial4& f,
                           bool mirrored) {
    float* row = block + l * n;
    uint64_t j = l;
    for (; j >= 4; j -= 4) {
        const F32x4 values = dots(axes + (j - 4), f);
        std::memcpy(row + (j - 4), &values, sizeof(values));
        if (!mirrored) {
            for (uint64_t q = 0; q < 4; ++q) block[(j - 4 + q) * n + l] = values[q];
        }
    }
    for (; j >= 2; j -= 2) {
        const F32x4 values = sum3_pair(products(axes[j - 1], f), products(axes[j - 2], f));
        row[j - 1] = values[0];
        row[j - 2] = values[1];
        if (!mirrored) {
            block[(j - 1) * n + l] = values[0];
            block[(j - 2) * n + l] = values[1];
        }
    }
    if (j == 1) {
        const float value = dot(axes[0], f);
        row[0] = value;
        if (!mirrored) block[l] = value;
    }
}

// Row and column `column` of a tree's block at the ancestors of dof `first` (the column's joint's first dof).
void write_tree_ancestors(float* block, uint64_t n, uint64_t column, uint64_t first, const int64_t* dof_parents,
                          const Spatial4* axes, const Spatial4& f) {
    for (int64_t j = dof_parents[first]; j >= 0; j = dof_parents[j]) {
        const auto ancestor = static_cast<uint64_t>(j);
        const float value = dot(axes[ancestor], f);
        block[ancestor * n + column] = value;
        block[column * n + ancestor] = value;
    }
}

// The entries of a three-dof joint (a ball, a free body's turn or shift) from l: a row's three
// values, and an ancestor's row and column, from one four-dot pass (dot is symmetric to the bit).
void write_three_dof_entries(float* block, uint64_t n, uint64_t l, const int64_t* dof_parents, const Spatial4* axes,
                             const Spatial4* f) {
    const Spatial4 columns[4] = {f[0], f[1], f[2], {F32x4{}, F32x4{}}};
    for (uint64_t a = 0; a < 3; ++a) store3(block + (l + a) * n + l, dots(columns, axes[l + a]));
    for (int64_t j = dof_parents[l]; j >= 0; j = dof_parents[j]) {
        const auto ancestor = static_cast<uint64_t>(j);
        const F32x4 values = dots(columns, axes[ancestor]);
        store3(block + ancestor * n + l, values);
        for (uint64_t b = 0; b < 3; ++b) block[(l + b) * n + ancestor] = values[b];
    }
}

// The entries of a joint of k > 1 dofs from l: its own k × k block and its columns' entries at its ancestors.
void write_joint_entries(float* block, uint64_t n, uint64_t l, uint64_t k, const int64_t* dof_parents,
                         const Spatial4* axes, const Spatial4* f) {
    if (k == 3) {
        write_three_dof_entries(block, n, l, dof_parents, axes, f);
        return;
    }
    for (uint64_t a = 0; a < k; ++a) {
        for (uint64_t b = 0; b < k; ++b) block[(l + a) * n + l + b] = dot(axes[l + a], f[b]);
    }
    for (uint64_t b = 0; b < k; ++b) write_tree_ancestors(block, n, l + b, l, dof_parents, axes, f[b]);
}

// Where the pass keeps a waiting articulation's terms, from its first dof.
struct WaitingTerms {
    Spatial4* columns;
    float* diagonal;
};

// Composite inertias and forces from the leaves up: the mass-matrix block (or, for a waiting
// one, the columns and diagonal it is written from) and the bias forces.
void backward_pass(const model::LowPhyScene& scene, const model::Articulation& articulation, const Spatial4* axes,
                   LinkTerms* terms, float* block, float* tau, const WaitingTerms* waiting) {
    const uint64_t n = articulation.dof_count;
    const uint64_t d0 = articulation.dof_start;
    const int64_t* dof_parents = articulation.dof_parents.data();
    const bool chain = articulation.single_chain;
    const bool mirrored = chain && n >= kMirrorMinDofs;
    const uint64_t start = articulation.link_start;
    // Fetched once, as in the forward pass.
    const model::Link* links = scene.links.data();
    const model::Joint* joints = scene.joints.joints.data();
    for (uint64_t i = start + articulation.link_count; i-- > start;) {
        const model::Link& link = links[i];
        const model::Joint& joint = joints[link.joint];
        const uint64_t k = joint.dof_count();
        const uint64_t l = joint.dof_vel_index - d0;
        // The subtree below i is complete: its links come later in the table.
        LinkTerms& t = terms[i];
        const Inertia4& composite = t.composite;
        if (k == 1) {
            // Hinges and slides, most joints: one column.
            const Spatial4 f = composite * axes[l];
            const F32x4 own = sum3_pair(products(axes[l], t.force), products(axes[l], f));
            tau[l] = own[0];
            if (waiting != nullptr) {
                waiting->columns[l] = f;
                waiting->diagonal[l] = own[1];
            } else {
                block[l * n + l] = own[1];
                if (chain) {
                    write_chain_ancestors(block, n, l, axes, f, mirrored);
                } else {
                    write_tree_ancestors(block, n, l, l, dof_parents, axes, f);
                }
            }
        } else {
            Spatial4 f[6];
            for (uint64_t b = 0; b < k; ++b) {
                tau[l + b] = dot(axes[l + b], t.force);
                f[b] = composite * axes[l + b];
            }
            if (waiting != nullptr) {
                for (uint64_t b = 0; b < k; ++b) {
                    waiting->columns[l + b] = f[b];
                    waiting->diagonal[l + b] = dot(axes[l + b], f[b]);
                }
            } else {
                write_joint_entries(block, n, l, k, dof_parents, axes, f);
            }
        }
        const uint64_t parent = model::LowPhyScene::parent_of(link);
        if (parent != 0) {
            terms[parent].composite += composite;
            terms[parent].force = terms[parent].force + t.force;
        }
    }
    if (mirrored && waiting == nullptr) mirror_lower_triangle(block, n);
}

}  // namespace

void link_centroids(std::span<const RigidBodyInertia> link_inertias, std::vector<LinkCentroid>& out) {
    out.resize(link_inertias.size());
    for (size_t i = 0; i < link_inertias.size(); ++i) {
        const RigidBodyInertia& body = link_inertias[i];
        const float m = body.mass;
        const float* d = body.inertia.data;
        Mat3x4 ic{{F32x4{d[0], d[1], d[2], 0.0f}, F32x4{d[1], d[3], d[4], 0.0f}, F32x4{d[2], d[4], d[5], 0.0f}}};
        F32x4 c{};
        if (m != 0.0f) {
            const F32x4 h = load3(body.first_moment);
            c = (1.0f / m) * h;
            const float hc = dot(h, c);
            ic.col[0] += h * lane<0>(c) - F32x4{hc, 0.0f, 0.0f, 0.0f};
            ic.col[1] += h * lane<1>(c) - F32x4{0.0f, hc, 0.0f, 0.0f};
            ic.col[2] += h * lane<2>(c) - F32x4{0.0f, 0.0f, hc, 0.0f};
        }
        LinkCentroid& out_i = out[i];
        for (size_t col = 0; col < 3; ++col) {
            for (size_t row = 0; row < 4; ++row) out_i.about_com[4 * col + row] = ic.col[col][row];
        }
        for (size_t row = 0; row < 4; ++row) out_i.com[row] = c[row];
        for (size_t row = 0; row < 3; ++row) out_i.principal[row] = ic.col[row][row];
        out_i.principal[3] = 0.0f;
        out_i.mass = m;
        out_i.diagonal = (ic.col[0][1] == 0.0f) & (ic.col[0][2] == 0.0f) & (ic.col[1][0] == 0.0f) &
                         (ic.col[1][2] == 0.0f) & (ic.col[2][0] == 0.0f) & (ic.col[2][1] == 0.0f);
    }
}

void smooth_dynamics(const model::LowPhyScene& scene, const SmoothDynamicsInput& input,
                     const SmoothDynamicsOutput& output, velor_utils::mem::ObjectPools& pools) {
    velor_utils::mem::Guard<SmoothDynamicsScratch> scratch = pools.take<SmoothDynamicsScratch>();
    smooth_dynamics(scene, input, output, *scratch);
}

void smooth_dynamics(const model::LowPhyScene& scene, const SmoothDynamicsInput& input,
                     const SmoothDynamicsOutput& output, SmoothDynamicsScratch& scratch) {
    const size_t n_links = scene.links.size();
    const uint64_t n_dofs = scene.num_dof_vel;
    if (input.centroids.size() < n_links || input.world_transforms.size() < n_links ||
        (!input.external_forces.empty() && input.external_forces.size() < n_links) ||
        input.world_axes.size() < 6 * n_dofs || input.dof_velocities.size() < n_dofs ||
        output.bias_force.size() < n_dofs) {
        velor_utils::fatal(kInputShorterThanScene);
    }
    if (n_links <= 1) return;
    std::vector<LinkTerms>& terms = scratch.tables->terms;
    std::vector<Spatial4>& axes = scratch.tables->axes;
    terms.resize(n_links);
    axes.resize(n_dofs);
    // The world link rests; accelerating it upwards by g stands for gravity (the same
    // spatial acceleration about any point, so about every articulation's origin).
    terms[0].velocity = {F32x4{}, F32x4{}};
    terms[0].acceleration = {F32x4{}, -load3(input.gravity)};

    if (!output.block_offsets.empty() && output.block_offsets.size() != scene.articulations.size()) {
        velor_utils::fatal(kInputShorterThanScene);
    }
    for (size_t a = 0; a < scene.articulations.size(); ++a) {
        const model::Articulation& articulation = scene.articulations[a];
        const uint64_t n = articulation.dof_count;
        const uint64_t d0 = articulation.dof_start;
        if (articulation.link_count == 0) continue;
        if (articulation.dof_parents.size() < n || d0 + n > n_dofs ||
            articulation.link_start + articulation.link_count > n_links) {
            velor_utils::fatal(kInputShorterThanScene);
        }
        // Articulations rooted at the world origin (fixed arms, most often) keep the world axes as they are.
        const F32x4 origin = load3(input.world_transforms[articulation.link_start].position);
        forward_pass(scene, articulation, input, origin, terms.data(), axes.data() + d0);
        float* tau = output.bias_force.data() + d0;
        if (output.waiting == nullptr || !articulated_body::block_waits(articulation)) {
            const uint64_t offset =
                output.block_offsets.empty() ? articulation.mass_matrix_offset : output.block_offsets[a];
            if (offset > output.inertia_matrix.size() || n * n > output.inertia_matrix.size() - offset) {
                velor_utils::fatal(kInputShorterThanScene);
            }
            backward_pass(scene, articulation, axes.data() + d0, terms.data(), output.inertia_matrix.data() + offset,
                          tau, nullptr);
            continue;
        }
        WaitingBlockTerms& waiting = *output.waiting;
        if (waiting.diagonal.size() < n_dofs) velor_utils::fatal(kInputShorterThanScene);
        const WaitingTerms kept{waiting.columns.data() + d0, waiting.diagonal.data() + d0};
        backward_pass(scene, articulation, axes.data() + d0, terms.data(), nullptr, tau, &kept);
        std::copy_n(axes.data() + d0, n, waiting.axes.data() + d0);
    }
}

void WaitingBlockTerms::resize(uint64_t num_dofs) {
    axes.resize(num_dofs);
    columns.resize(num_dofs);
    diagonal.resize(num_dofs);
}

void write_waiting_block(const model::LowPhyScene& scene, const model::Articulation& articulation,
                         const WaitingBlockTerms& terms, std::span<float> block) {
    const uint64_t n = articulation.dof_count;
    const uint64_t d0 = articulation.dof_start;
    if (block.size() < n * n || terms.diagonal.size() < d0 + n || terms.axes.size() < d0 + n ||
        terms.columns.size() < d0 + n || articulation.dof_parents.size() < n ||
        articulation.link_start + articulation.link_count > scene.links.size()) {
        velor_utils::fatal(kInputShorterThanScene);
    }
    const Spatial4* axes = terms.axes.data() + d0;
    const Spatial4* columns = terms.columns.data() + d0;
    const float* diagonal = terms.diagonal.data() + d0;
    const int64_t* dof_parents = articulation.dof_parents.data();
    const bool chain = articulation.single_chain;
    const bool mirrored = chain && n >= kMirrorMinDofs;
    float* values = block.data();
    for (uint64_t i = articulation.link_start; i < articulation.link_start + articulation.link_count; ++i) {
        const model::Joint& joint = scene.joints[scene.links[i].joint];
        const uint64_t k = joint.dof_count();
        const uint64_t l = joint.dof_vel_index - d0;
        if (k == 1) {
            if (chain) {
                write_chain_ancestors(values, n, l, axes, columns[l], mirrored);
            } else {
                write_tree_ancestors(values, n, l, l, dof_parents, axes, columns[l]);
            }
        } else {
            write_joint_entries(values, n, l, k, dof_parents, axes, columns + l);
        }
        for (uint64_t d = l; d < l + k; ++d) values[d * n + d] = diagonal[d];
    }
    if (mirrored) mirror_lower_triangle(values, n);
}

}  // namespace velorin_core::algorithm::world_frame
