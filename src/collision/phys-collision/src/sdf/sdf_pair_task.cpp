#include "phys_collision/sdf/sdf_pair_task.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "phys_collision/narrow_phase/point_generators.hpp"

namespace phys_collision {
namespace {

using korvane_math::Quat;

constexpr float kEqualDistances = 1e-6f;

Vec3 rotate(const Quat& q, const Vec3& v) {
    const Vec3 u{{q.x, q.y, q.z}};
    const Vec3 t = 2.0f * korvane_math::cross(u, v);
    return v + q.w * t + korvane_math::cross(u, t);
}
Quat conjugate(const Quat& q) { return Quat{-q.x, -q.y, -q.z, q.w}; }
Vec3 normalized(const Vec3& v) { return (1.0f / korvane_math::norm(v)) * v; }

// A shape as a field: the octree of a distance-field shape or a closed-form field.
struct FieldView {
    std::variant<std::monostate, const SdfShape*, AnalyticSphereField, AnalyticCuboidField, AnalyticCapsuleField,
                 AnalyticCylinderField>
        field;
    Aabb3 domain{};
    Aabb3 shape_box{};

    bool present() const { return field.index() != 0; }
    SdfResult<SdfSample> sample(const Vec3& p) const {
        if (const auto* shape = std::get_if<const SdfShape*>(&field)) return (*shape)->field.sample(p);
        return std::visit(
            [&](const auto& f) -> SdfResult<SdfSample> {
                if constexpr (std::is_same_v<std::decay_t<decltype(f)>, std::monostate> ||
                              std::is_same_v<std::decay_t<decltype(f)>, const SdfShape*>) {
                    return velor_utils::error(SdfFieldError::OutsideDomain);
                } else {
                    return f.sample(p);
                }
            },
            field);
    }
};

bool usable_size(float value) { return std::isnormal(value) && value > 0.0f; }

Aabb3 grown(const Aabb3& box, float by) {
    const Vec3 g{{by, by, by}};
    return Aabb3{box.min - g, box.max + g};
}

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

FieldView view_of(const SdfPairShape& shape, const ShapeContainer& container, float m) {
    FieldView view;
    auto closed = [&](const Vec3& half, auto make) {
        const Aabb3 box{-half, half};
        const Aabb3 domain = grown(box, m);
        if (!finite(domain.min) || !finite(domain.max)) return;
        view.shape_box = box;
        view.domain = domain;
        view.field = make(domain, box);
    };
    if (const auto* s = std::get_if<sdf_pair_shape::Sdf>(&shape)) {
        const ShapeSet<SdfShape>* set = container.set<SdfShape>();
        const SdfShape* found = set != nullptr ? set->find(s->id) : nullptr;
        if (found != nullptr) {
            view.field = found;
            view.domain = found->field.octree.root;
            view.shape_box = found->field.shape_bounds;
        }
    } else if (const auto* s = std::get_if<sdf_pair_shape::Sphere>(&shape)) {
        if (usable_size(s->radius)) {
            closed(Vec3{{s->radius, s->radius, s->radius}},
                   [&](const Aabb3& d, const Aabb3& b) { return AnalyticSphereField(d, b, s->radius); });
        }
    } else if (const auto* s = std::get_if<sdf_pair_shape::Cuboid>(&shape)) {
        const Vec3& e = s->half_extents;
        if (usable_size(e[0]) && usable_size(e[1]) && usable_size(e[2])) {
            closed(e, [&](const Aabb3& d, const Aabb3& b) { return AnalyticCuboidField(d, b, e); });
        }
    } else if (const auto* s = std::get_if<sdf_pair_shape::Capsule>(&shape)) {
        if (usable_size(s->radius) && (s->half_height == 0.0f || usable_size(s->half_height))) {
            closed(Vec3{{s->radius, s->half_height + s->radius, s->radius}}, [&](const Aabb3& d, const Aabb3& b) {
                return AnalyticCapsuleField(d, b, s->half_height, s->radius);
            });
        }
    } else if (const auto* s = std::get_if<sdf_pair_shape::Cylinder>(&shape)) {
        if (usable_size(s->radius) && usable_size(s->half_height)) {
            closed(Vec3{{s->radius, s->half_height, s->radius}}, [&](const Aabb3& d, const Aabb3& b) {
                return AnalyticCylinderField(d, b, s->half_height, s->radius);
            });
        }
    }
    return view;
}

// B's box turned by the rotation and moved by the translation, boxed in A's frame.
Aabb3 transform_b_bound_to_a(const Aabb3& box, const korvane_math::Mat3& rotation, const Vec3& translation) {
    const Vec3 centre = 0.5f * (box.min + box.max);
    const Vec3 half = 0.5f * (box.max - box.min);
    Vec3 extent{};
    for (size_t i = 0; i < 3; ++i) {
        extent[i] = std::fabs(rotation(i, 0)) * half[0] + std::fabs(rotation(i, 1)) * half[1] +
                    std::fabs(rotation(i, 2)) * half[2];
    }
    const Vec3 moved = rotation * centre + translation;
    return Aabb3{moved - extent, moved + extent};
}

Aabb3 intersect(const Aabb3& a, const Aabb3& b) {
    Aabb3 out;
    for (size_t i = 0; i < 3; ++i) {
        out.min[i] = std::max(a.min[i], b.min[i]);
        out.max[i] = std::min(a.max[i], b.max[i]);
    }
    return out;
}

Vec3 clamp_point_to_aabb(const Vec3& p, const Aabb3& box) {
    Vec3 out{};
    for (size_t i = 0; i < 3; ++i) out[i] = std::max(std::min(p[i], box.max[i]), box.min[i]);
    return out;
}

struct Frame {
    Aabb3 query;
    korvane_math::Mat3 rotation;  // B's axes in A's frame
    Vec3 translation;             // B's origin in A's frame
};

struct Sample {
    Vec3 p;
    float da, db;
    Vec3 ga, gb;
    float objective() const { return da + db + std::fabs(std::max(da, db)); }
};

std::optional<Frame> frame_of(const FieldView& a, const FieldView& b, const SdfPairTask& task, float m) {
    const Quat relative = conjugate(task.orientation_a) * task.orientation_b;
    Frame frame{{}, relative.rotation_matrix(), rotate(conjugate(task.orientation_a), task.offset_b)};
    const Aabb3 shape_b = transform_b_bound_to_a(b.shape_box, frame.rotation, frame.translation);
    const Aabb3 domain_b = transform_b_bound_to_a(b.domain, frame.rotation, frame.translation);
    float gap_squared = 0.0f;
    for (size_t i = 0; i < 3; ++i) {
        const float gap = std::max({a.shape_box.min[i] - shape_b.max[i], shape_b.min[i] - a.shape_box.max[i], 0.0f});
        gap_squared += gap * gap;
    }
    if (std::sqrt(gap_squared) > m) return std::nullopt;
    frame.query =
        intersect(intersect(a.domain, domain_b), intersect(grown(a.shape_box, 0.5f * m), grown(shape_b, 0.5f * m)));
    for (size_t i = 0; i < 3; ++i) {
        if (!(frame.query.min[i] <= frame.query.max[i])) return std::nullopt;
    }
    return frame;
}

std::optional<Sample> sample_at(const FieldView& a, const FieldView& b, const Frame& frame, const Vec3& p) {
    const SdfResult<SdfSample> sa = a.sample(p);
    if (!sa) return std::nullopt;
    const Vec3 in_b = korvane_math::transpose_mul(frame.rotation, p - frame.translation);
    const SdfResult<SdfSample> sb = b.sample(in_b);
    if (!sb) return std::nullopt;
    return Sample{p, sa->value, sb->value, sa->gradient, frame.rotation * sb->gradient};
}

Vec3 larger_gradient(const Sample& s) {
    if (std::fabs(s.da - s.db) < kEqualDistances) return 0.5f * (s.ga + s.gb);
    return s.da > s.db ? s.ga : s.gb;
}

std::optional<Sample> optimize(const FieldView& a, const FieldView& b, const Frame& frame, const Vec3& start,
                               const SdfPairSettings& settings) {
    std::optional<Sample> current = sample_at(a, b, frame, start);
    if (!current || !std::isfinite(current->objective())) return std::nullopt;
    const float gradient_floor = settings.gradient_tolerance * settings.gradient_tolerance;
    for (uint64_t iteration = 0; iteration < settings.max_iterations; ++iteration) {
        const float larger = std::max(current->da, current->db);
        const float sign = larger > 0.0f ? 1.0f : (larger < 0.0f ? -1.0f : 0.0f);
        const Vec3 g = current->ga + current->gb + sign * larger_gradient(*current);
        if (!finite(g)) return std::nullopt;
        const float g_squared = korvane_math::dot(g, g);
        if (g_squared <= gradient_floor) return current;
        if (settings.initial_step < settings.min_step) return std::nullopt;
        const float f = current->objective();
        float alpha = settings.initial_step;
        std::optional<Sample> accepted;
        for (;;) {
            const std::optional<Sample> next =
                sample_at(a, b, frame, clamp_point_to_aabb(current->p - alpha * g, frame.query));
            if (next && next->objective() <= f - settings.armijo * alpha * g_squared) {
                accepted = next;
                break;
            }
            alpha *= settings.step_shrink;
            if (alpha < settings.min_step) return std::nullopt;
        }
        if (!std::isfinite(accepted->objective())) return std::nullopt;
        const float change = std::fabs(f - accepted->objective());
        current = accepted;
        if (change <= settings.value_tolerance) return current;
    }
    return current;
}

std::optional<SdfContact> filtered(const FieldView& a, const FieldView& b, const Frame& frame, Sample c,
                                   const SdfPairSettings& settings, float margin) {
    const float floor = settings.gradient_tolerance * settings.gradient_tolerance;
    const float d = std::max(c.da, c.db);
    if (d > 0.0f) {
        const Vec3 h = larger_gradient(c);
        const float h_squared = korvane_math::dot(h, h);
        if (finite(h) && h_squared > floor) {
            const auto stepped =
                sample_at(a, b, frame, clamp_point_to_aabb(c.p - (d / std::sqrt(h_squared)) * h, frame.query));
            if (stepped && std::max(stepped->da, stepped->db) < d) c = *stepped;
        }
    }
    if (!std::isfinite(c.da) || !std::isfinite(c.db)) return std::nullopt;
    if (!(korvane_math::dot(c.ga, c.ga) > floor) || !(korvane_math::dot(c.gb, c.gb) > floor)) return std::nullopt;
    const Vec3 point_a = c.p - c.da * normalized(c.ga);
    const Vec3 point_b = c.p - c.db * normalized(c.gb);
    const Vec3 w = point_a - point_b;
    const Vec3 difference = c.ga - c.gb;
    Vec3 normal;
    if (korvane_math::dot(difference, difference) > floor) {
        normal = normalized(difference);
    } else if (korvane_math::dot(w, w) > floor) {
        normal = normalized(w);
    } else if (korvane_math::dot(frame.translation, frame.translation) > floor) {
        normal = normalized(frame.translation);
    } else {
        return std::nullopt;
    }
    const float separation = korvane_math::dot(w, normal);
    if (!std::isfinite(separation)) return std::nullopt;
    if (separation > 0.0f && korvane_math::dot(w, w) > floor &&
        korvane_math::dot(normalized(w), normal) < settings.normal_agreement_cos) {
        return std::nullopt;
    }
    const float larger = std::max(c.da, c.db);
    if (larger > std::max(margin, 0.0f)) return std::nullopt;
    return SdfContact{point_a, point_b, normal, separation, -larger};
}

}  // namespace

void SdfContactSetBuilder::push(const SdfContact& c, const SdfPairSettings& settings) {
    for (SdfContact& q : contacts_) {
        if (korvane_math::norm(c.point_a - q.point_a) <= settings.duplicate_distance &&
            korvane_math::norm(c.point_b - q.point_b) <= settings.duplicate_distance &&
            korvane_math::dot(c.normal, q.normal) >= settings.duplicate_normal_cos) {
            if (c.separation > q.separation) q = c;
            return;
        }
    }
    contacts_.push_back(c);
}

ConcaveManifold SdfContactSetBuilder::into_manifold(const SdfPairTask& task, const SdfPairSettings& settings) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(settings.max_contacts, 4));
    if (k == 0 || contacts_.empty()) return ConcaveManifold{};
    std::stable_sort(contacts_.begin(), contacts_.end(),
                     [](const SdfContact& x, const SdfContact& y) { return x.separation > y.separation; });
    const SdfContact first = contacts_.front();
    std::vector<SdfContact> kept{first};
    for (size_t i = 1; i < contacts_.size(); ++i) {
        if (korvane_math::dot(contacts_[i].point_a - first.point_a, first.normal) >= -settings.plane_tolerance) {
            kept.push_back(contacts_[i]);
        }
    }
    if (kept.size() > k) {
        std::vector<SdfContact> taken{kept.front()};
        std::vector<bool> used(kept.size(), false);
        used[0] = true;
        while (taken.size() < k) {
            size_t best = kept.size();
            float best_distance = -1.0f;
            for (size_t i = 0; i < kept.size(); ++i) {
                if (used[i]) continue;
                float nearest = std::numeric_limits<float>::max();
                for (const SdfContact& t : taken) {
                    const Vec3 d = kept[i].point_a - t.point_a;
                    nearest = std::min(nearest, korvane_math::dot(d, d));
                }
                if (nearest > best_distance) {
                    best_distance = nearest;
                    best = i;
                }
            }
            used[best] = true;
            taken.push_back(kept[best]);
        }
        kept = std::move(taken);
    }
    return concave_manifold_from_contacts(kept, task);
}

ConcaveManifold concave_manifold_from_contacts(std::span<const SdfContact> contacts, const SdfPairTask& task) {
    ConcaveManifold out;
    for (size_t i = 0; i < contacts.size() && out.count < ConcaveManifold::MAX_CONTACTS; ++i) {
        ConcaveContact c{task.offset_b, -rotate(task.orientation_a, contacts[i].normal),
                         rotate(task.orientation_a, contacts[i].point_a), contacts[i].depth, static_cast<uint32_t>(i)};
        if (task.flipped) flip_sdf_contact(c);
        out.contacts[out.count++] = c;
    }
    return out;
}

void flip_sdf_contact(ConcaveContact& c) {
    c.offset_b = -c.offset_b;
    c.normal = -c.normal;
    c.offset = c.offset + c.depth * c.normal - c.offset_b;
}

void execute_sdf_pair_batch(std::span<const SdfPairTask> tasks, const BatchesReductionContext& pairs,
                            CollisionCallBack& callback, const ShapeContainer* container,
                            const SdfPairSettings& settings) {
    if (container == nullptr) velor_utils::fatal(kSdfContainerRequired);
    for (const SdfPairTask& task : tasks) {
        const float m = std::isnan(task.margin) ? 0.0f : std::max(task.margin, 0.0f);
        if (std::isinf(m)) continue;
        const FieldView a = view_of(task.shape_a, *container, m);
        const FieldView b = view_of(task.shape_b, *container, m);
        if (!a.present() || !b.present()) continue;
        const std::optional<Frame> frame = frame_of(a, b, task, m);
        SdfContactSetBuilder builder;
        if (frame) {
            const auto seeds = halton_points_in_box(frame->query, 1, static_cast<uint32_t>(settings.init_points));
            for (const Vec3& seed : settings.init_points == 0 ? std::vector<Vec3>{} : seeds) {
                const std::optional<Sample> candidate = optimize(a, b, *frame, seed, settings);
                if (!candidate) continue;
                if (auto contact = filtered(a, b, *frame, *candidate, settings, task.margin))
                    builder.push(*contact, settings);
            }
        }
        const ConcaveManifold manifold = builder.into_manifold(task, settings);
        if (manifold.count > 0) callback.on_pair_complete(pairs.pair_number(task.pair_key), manifold);
    }
}

}  // namespace phys_collision
