/*
 * Separates a splat cloud's file, stored once as a named asset, from the instances that place it
 * in a scene by that name. Reading is lenient, since the described fields all have defaults, so an
 * incomplete record can be read and the validate methods are what report it. The message constants
 * state the rules that a source and an instance have to meet.
 */
#pragma once
// Gaussian splat clouds: the reusable cloud asset and its placed instances.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvane_scene_descriptor/math.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "velor_utils/result.hpp"

namespace korvane_scene_descriptor::gaussian_splat {

inline constexpr std::string_view kEmptyAsset = "Gaussian splat asset name must not be empty.";
inline constexpr std::string_view kBadOpacity = "Gaussian splat opacity must be finite and in [0, 1].";
// Positive excludes zero, here and for the per-axis scale below, while an opacity of 0 is allowed.
inline constexpr std::string_view kBadSplatScale = "Gaussian splat scale multiplier must be finite and positive.";
inline constexpr std::string_view kBadScale = "Gaussian splat scale must contain finite positive values.";
inline constexpr const char kBadGroup[] = "Gaussian splat group must be smaller than {}.";
// An exclusive bound: group numbers run from 0 to 7.
inline constexpr std::uint8_t kGroupCount = 8;
inline constexpr std::string_view kEmptyCloudPath = "Gaussian cloud path must not be empty.";
inline constexpr const char kBadCloudExtension[] = "Gaussian cloud path '{}' must use .ply or .gcloud extension.";

struct GaussianCloudSource {
    std::string path;
    std::optional<std::string> content_type;  // carried, never checked
    bool operator==(const GaussianCloudSource&) const = default;

    // The path is not empty and ends in .ply or .gcloud, in any letter case.
    velor_utils::Result<void> validate() const;
};

struct GaussianCloudSpec {
    GaussianCloudSource source;
    bool operator==(const GaussianCloudSpec&) const = default;
};

// One placed instance of a cloud asset.
struct GaussianSplat {
    std::optional<std::string> name;
    std::string asset;  // a key of the assets' gaussian_clouds
    Vec3 position{};
    // Stored x, y, z, w, so the identity ends in 1.
    Quat orientation = Quat::identity();
    Vec3 scale{{1.0f, 1.0f, 1.0f}};
    float opacity = 1.0f;
    float splat_scale = 1.0f;
    std::uint8_t group = 0;
    bool operator==(const GaussianSplat&) const = default;

    // Sees just this instance, so it cannot tell whether asset names an existing cloud; that needs
    // a lookup in the asset set.
    velor_utils::Result<void> validate() const;
};

constexpr auto describe(std::type_identity<GaussianCloudSource>) {
    using namespace schema;
    // A missing path reads as an empty one, which validate then rejects, whereas the path of a
    // mesh file is required at reading.
    return record("GaussianCloudSource", path(defaulted("path", &GaussianCloudSource::path)),
                  defaulted("content_type", &GaussianCloudSource::content_type));
}
constexpr auto describe(std::type_identity<GaussianCloudSpec>) {
    using namespace schema;
    return record("GaussianCloudSpec", defaulted("source", &GaussianCloudSpec::source));
}
constexpr auto describe(std::type_identity<GaussianSplat>) {
    using namespace schema;
    using G = GaussianSplat;
    // An omitted asset likewise stays empty until validation. Omitted scale, opacity and
    // splat_scale become 1, which leaves the cloud at its own size and opacity.
    return record("GaussianSplat", defaulted("name", &G::name), defaulted("asset", &G::asset),
                  defaulted("position", &G::position), defaulted("orientation", &G::orientation),
                  defaulted("scale", &G::scale), defaulted("opacity", &G::opacity),
                  defaulted("splat_scale", &G::splat_scale), defaulted("group", &G::group));
}

}  // namespace korvane_scene_descriptor::gaussian_splat
