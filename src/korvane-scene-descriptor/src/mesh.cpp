/*
 * Checks that a mesh's arrays agree with one another, applies affine transforms to a copy of the
 * mesh, and renders asset paths as text. A transform has to treat the attributes differently:
 * positions take the full map, normals the inverse transpose, and tangents the linear part.
 * Mirroring also changes tangent handedness and triangle winding.
 */
#include "korvane_scene_descriptor/mesh.hpp"

#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace korvane_scene_descriptor::mesh {
namespace {

using tools::affine_trans::LinearTransform;

// Expansion along the first row. A negative result means that the matrix mirrors.
float determinant(const Mat3& m) {
    return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) - m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
           m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
}

// (M⁻¹)ᵀ = cof(M) / det M.
Mat3 inverse_transpose(const Mat3& m, float det) {
    Mat3 cofactor{};
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            // Cyclic indices build the cofactor's sign in, so no separate sign factor is needed.
            // For r = 0, c = 1 they are 1, 2 and 2, 0, giving m12*m20 - m10*m22. The det passed in
            // must not be zero.
            const std::size_t r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cofactor(r, c) = (m(r1, c1) * m(r2, c2) - m(r1, c2) * m(r2, c1)) / det;
        }
    }
    return cofactor;
}

Vec3 normalized(const Vec3& v) {
    const float squared = korvane_math::dot(v, v);
    // A zero vector has no direction and is returned unchanged, which avoids dividing by zero.
    if (squared == 0.0f) return v;
    return v * (1.0f / std::sqrt(squared));
}

template <class List>
velor_utils::Result<void> check_length(const std::optional<List>& list, const char* message, const std::string& name,
                                       std::size_t expected) {
    // An absent list passes; a present but empty one passes only for a mesh without vertices.
    if (list && list->size() != expected) {
        return velor_utils::error(fmt::format(fmt::runtime(message), name, list->size(), expected));
    }
    return {};
}

}  // namespace

velor_utils::Result<void> MeshData::validate() const {
    const std::size_t n = vertices.size();
    if (auto ok = check_length(texcoord, kBadTexcoordLength, name, n); !ok) return ok;
    if (auto ok = check_length(normal, kBadNormalLength, name, n); !ok) return ok;
    if (auto ok = check_length(tangents, kBadTangentsLength, name, n); !ok) return ok;
    // Cooking reads vertices through these indices.
    if (triangles) {
        for (std::size_t t = 0; t < triangles->size(); ++t) {
            for (std::uint32_t index : (*triangles)[t].data) {
                if (index >= n) return velor_utils::error(fmt::format(kTriangleIndexOutOfRange, name, t, index, n));
            }
        }
    }
    return {};
}

velor_utils::Result<MeshData> MeshData::try_transform(const tools::affine_trans::AffineTransform& transform) const {
    const bool linear_identity = !transform.linear || transform.linear->is_identity();
    const bool translation_zero = !transform.translation || *transform.translation == Vec3::zero();
    // A transform with no effect returns a plain copy. A NaN translation does not compare equal to
    // zero, so it still reaches the finiteness check below.
    if (linear_identity && translation_zero) return *this;
    if (transform.translation) {
        for (std::size_t i = 0; i < 3; ++i) {
            if (!std::isfinite((*transform.translation)[i])) {
                return velor_utils::error(std::string(kTranslationNotFinite));
            }
        }
    }
    MeshData out = *this;
    const Vec3 t = transform.translation.value_or(Vec3::zero());
    if (!transform.linear) {
        for (Vec3& p : out.vertices) p += t;
        return out;
    }
    if (auto valid = transform.linear->validate(); !valid) return velor_utils::error(valid.error());
    const Mat3 m = transform.linear->matrix();
    // Off the diagonal a pure scale is zero, so the product of its diagonal is the whole
    // determinant.
    const float det = transform.linear->is_scale() ? m(0, 0) * m(1, 1) * m(2, 2) : determinant(m);
    const Mat3 n = inverse_transpose(m, det);
    for (Vec3& p : out.vertices) {
        p = m * p;
        if (transform.translation) p += t;
    }
    if (out.normal) {
        // Under the scale (2, 1, 1) the normal direction (1, 1, 0) becomes (0.5, 1, 0) before
        // normalising, which stays perpendicular to the stretched surface. Multiplying by m would
        // tilt it the wrong way.
        for (Vec3& normal_vector : *out.normal) normal_vector = normalized(n * normal_vector);
    }
    if (out.tangents) {
        for (auto& tangent : *out.tangents) {
            // Tangents lie in the surface and so follow m itself. The fourth component is a sign,
            // flipped when the map mirrors.
            const Vec3 direction = normalized(m * Vec3{{tangent[0], tangent[1], tangent[2]}});
            tangent =
                Vector<float, 4>{{direction[0], direction[1], direction[2], det < 0.0f ? -tangent[3] : tangent[3]}};
        }
    }
    if (det < 0.0f && out.triangles) {
        // Mirroring reverses the winding; swapping two corners, (0, 1, 2) to (0, 2, 1), turns the
        // faces outward again.
        for (auto& triangle : *out.triangles) std::swap(triangle[1], triangle[2]);
    }
    return out;
}

std::string display(const AssetPath& path) {
    std::string text = std::visit(
        [](const auto& location) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(location)>, AssetPath::Memory>) {
                return fmt::format("memory:{}", location.name);
            } else {
                return location.path;
            }
        },
        path.location);
    // A sub-asset follows a hash sign: "memory:box" with sub-asset "lid" reads "memory:box#lid".
    if (path.sub_asset) text += fmt::format("#{}", *path.sub_asset);
    return text;
}

}  // namespace korvane_scene_descriptor::mesh
