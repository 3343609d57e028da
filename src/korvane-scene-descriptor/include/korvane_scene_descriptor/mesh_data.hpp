/*
 * Holds mesh arrays in memory, names the asset they come from and applies a linear map to them in
 * place. A transform is stored either as axis factors or as nine floats, and both equality and
 * try_transform_into go through the matrix form, so the two storages behave alike there. Asset
 * locations compare by value and have a matching hash, which lets them serve as keys in unordered
 * containers.
 */
#pragma once
// An in-memory mesh and the transforms a mesh asset carries from mesh space
// to geometry space.

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvane_scene_descriptor::assets {

using Vec2f = std::array<float, 2>;
using Vec3f = std::array<float, 3>;
using Vec4f = std::array<float, 4>;
using Triangle = std::array<uint32_t, 3>;
using Matrix3 = std::array<float, 9>;  // row major

// An absent optional array differs from a present but empty one under ==. Floats compare by value,
// so a mesh holding a NaN is unequal even to its own copy.
struct MeshData {
    std::vector<Vec3f> vertices;
    std::optional<std::vector<Triangle>> triangles;
    std::optional<std::vector<Vec2f>> texcoord;
    std::optional<std::vector<Vec3f>> normal;
    std::optional<std::vector<Vec4f>> tangents;
    std::string name;
    bool operator==(const MeshData&) const = default;
};

// A per-axis scale or a general row-major 3 x 3 matrix. Equality compares the
// matrices, so a scale equals the diagonal matrix of its factors.
struct Scale {
    Vec3f factors;
};
struct Linear {
    Matrix3 matrix;
};
// Default construction picks the first alternative, a Scale whose factors are all zero rather than
// one; try_transform_into rejects that as singular, so set the value before use.
struct LinearTransform {
    std::variant<Scale, Linear> value;

    Matrix3 matrix() const {
        if (const auto* scale = std::get_if<Scale>(&value)) {
            const Vec3f& s = scale->factors;
            return {s[0], 0.0f, 0.0f, 0.0f, s[1], 0.0f, 0.0f, 0.0f, s[2]};
        }
        return std::get<Linear>(value).matrix;
    }
    // Tells which alternative is stored, not what the matrix looks like: a Linear holding a
    // diagonal matrix gives false, yet equals the corresponding Scale.
    bool is_scale() const { return std::holds_alternative<Scale>(value); }
    bool operator==(const LinearTransform& other) const { return matrix() == other.matrix(); }
};

// try_transform_into takes just the linear part; it does not apply the translation.
struct AffineTransform {
    std::optional<LinearTransform> linear;
    std::optional<Vec3f> translation;
};

// Where an asset comes from: a file or a named in-memory buffer, and the
// optional name of one item inside it. Shown as "path#sub" or "memory:name#sub".
struct AssetPath {
    // A type of its own keeps a buffer called "a.obj" unequal to the file path "a.obj".
    struct Memory {
        std::string name;
        bool operator==(const Memory&) const = default;
    };
    std::variant<std::filesystem::path, Memory> location;
    std::optional<std::string> sub_asset;

    // Paths compare lexically without touching the disk, so "x/../a.obj" and "a.obj" are different
    // keys.
    bool operator==(const AssetPath&) const = default;

    std::string display() const {
        std::string text;
        if (const auto* path = std::get_if<std::filesystem::path>(&location)) {
            text = path->string();
        } else {
            text = "memory:" + std::get<Memory>(location).name;
        }
        if (sub_asset) text += "#" + *sub_asset;
        return text;
    }
};

struct AssetPathHash {
    size_t operator()(const AssetPath& path) const {
        // Seeding with the alternative's index separates a file from a buffer of the same name.
        size_t hash = path.location.index();
        if (const auto* file = std::get_if<std::filesystem::path>(&path.location)) {
            hash ^= std::filesystem::hash_value(*file) * 31;
        } else {
            hash ^= std::hash<std::string>{}(std::get<AssetPath::Memory>(path.location).name) * 31;
        }
        // The multiplier differs from the 31 above because equal terms would cancel under XOR:
        // with a shared factor, every buffer whose sub-asset repeats its name would hash to the
        // bare index.
        if (path.sub_asset) hash ^= std::hash<std::string>{}(*path.sub_asset) * 131;
        return hash;
    }
};

enum class MeshCollisionCookPolicy { Default, ConvexDecomposition, Sdf };

inline const char* name(MeshCollisionCookPolicy policy) {
    switch (policy) {
        case MeshCollisionCookPolicy::Default:
            return "Default";
        case MeshCollisionCookPolicy::ConvexDecomposition:
            return "ConvexDecomposition";
        case MeshCollisionCookPolicy::Sdf:
            return "Sdf";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "Default";
}

inline constexpr const char kNonFiniteTransform[] = "mesh transform is not finite";
inline constexpr const char kSingularTransform[] = "mesh transform is singular";

// Positions by the matrix, normals by its inverse transpose (renormalised),
// tangents' xyz by the matrix (renormalised, w kept).
inline std::optional<std::string> try_transform_into(MeshData& mesh, const LinearTransform& transform) {
    // Both checks come before the first write, so a returned message means the mesh is unchanged;
    // nullopt means success.
    const Matrix3 m = transform.matrix();
    for (float value : m) {
        if (!std::isfinite(value)) return kNonFiniteTransform;
    }
    // Widening first keeps small scales usable: factors of 1e-20 give a determinant near 1e-60,
    // which a float would round to zero.
    const double c00 = double(m[4]) * m[8] - double(m[5]) * m[7];
    const double c01 = double(m[5]) * m[6] - double(m[3]) * m[8];
    const double c02 = double(m[3]) * m[7] - double(m[4]) * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    // Only an exact zero counts as singular, for example a scale of (1, 1, 0); nearly flat
    // matrices pass.
    if (!std::isfinite(det) || det == 0.0) return kSingularTransform;
    // Cofactor matrix / det is the inverse transpose.
    const double c10 = double(m[2]) * m[7] - double(m[1]) * m[8];
    const double c11 = double(m[0]) * m[8] - double(m[2]) * m[6];
    const double c12 = double(m[1]) * m[6] - double(m[0]) * m[7];
    const double c20 = double(m[1]) * m[5] - double(m[2]) * m[4];
    const double c21 = double(m[2]) * m[3] - double(m[0]) * m[5];
    const double c22 = double(m[0]) * m[4] - double(m[1]) * m[3];
    // For a scale of (2, 1, 1) the determinant is 2 and the diagonal becomes (0.5, 1, 1), so the
    // normal (1, 1, 0) turns into (0.5, 1, 0) and, renormalised, about (0.447, 0.894, 0).
    const std::array<double, 9> inverse_transpose{c00 / det, c01 / det, c02 / det, c10 / det, c11 / det,
                                                  c12 / det, c20 / det, c21 / det, c22 / det};
    auto apply = [](const auto& a, const Vec3f& v) {
        return Vec3f{float(a[0] * v[0] + a[1] * v[1] + a[2] * v[2]), float(a[3] * v[0] + a[4] * v[1] + a[5] * v[2]),
                     float(a[6] * v[0] + a[7] * v[1] + a[8] * v[2])};
    };
    auto normalized = [](Vec3f v) {
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A zero vector is returned as it is, since dividing by its length would yield NaN.
        if (length > 0.0f) {
            for (float& c : v) c /= length;
        }
        return v;
    };
    for (Vec3f& v : mesh.vertices) v = apply(m, v);
    if (mesh.normal) {
        for (Vec3f& n : *mesh.normal) n = normalized(apply(inverse_transpose, n));
    }
    if (mesh.tangents) {
        for (Vec4f& t : *mesh.tangents) {
            const Vec3f xyz = normalized(apply(m, Vec3f{t[0], t[1], t[2]}));
            t = {xyz[0], xyz[1], xyz[2], t[3]};
        }
    }
    return std::nullopt;
}

}  // namespace korvane_scene_descriptor::assets
