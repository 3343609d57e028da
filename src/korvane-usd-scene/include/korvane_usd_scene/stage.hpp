#pragma once
// The one object through which the importer sees a stage file: the composed
// stage, the prims the importer looks at (in traversal order), metadata,
// asset paths and memoised transforms. Dropping it logs the composition
// errors the reader collected.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvane_usd_scene/composed_stage.hpp"
#include "korvane_usd_scene/prim.hpp"
#include "korvane_usd_scene/transform.hpp"

namespace korvane_usd_scene::stage {

inline constexpr std::string_view kLogTarget = "korvane_usd_scene::stage";
inline constexpr const char kPathNotUtf8[] = "USD path is not valid UTF-8: {}";
inline constexpr const char kBadMetersPerUnit[] = "expected numeric metersPerUnit stage metadata, got {}";
inline constexpr const char kNotAsset[] = "expected asset attribute {}, got {}";
inline constexpr const char kCompositionSummary[] = "USD composition errors reported for `{}`: total={}\n{}";
inline constexpr const char kCompositionDetail[] = "USD composition error for `{}`: kind={}, message={}, detail={}";

struct UsdAssetPath {
    std::string authored;
    std::string identifier;
    std::optional<std::string> resolved;
};

class UsdStage {
public:
    // Either way a file name that is not UTF-8 is refused.
    static Result<UsdStage> open(const std::filesystem::path& path);
    // A stage from its root layer's bytes; the identifier names the layer
    // and anchors file arcs.
    static Result<UsdStage> open_text(std::string_view text, const std::filesystem::path& identifier);

    UsdStage(UsdStage&&) noexcept;
    UsdStage& operator=(UsdStage&&) noexcept;
    ~UsdStage();

    const std::filesystem::path& path() const { return path_; }
    const std::vector<prim::PrimRef>& prims() const { return prims_; }
    const std::shared_ptr<const ComposedStage>& stage() const { return stage_; }

    Result<prim::PrimRef> prim_at(std::string_view path) const;
    Result<std::optional<float>> meters_per_unit() const;
    Result<std::string> up_axis() const;
    std::optional<std::string> default_prim_path() const;
    Result<std::optional<std::string>> type_name(std::string_view path) const;
    Result<std::optional<UsdAssetPath>> asset_path_attribute(const prim::Property& attribute) const;
    Result<transform::Matrix4d> local_transform_matrix(std::string_view path) const;
    Result<transform::Matrix4d> world_transform_matrix(std::string_view path) const;
    Result<transform::UsdTransform> world_transform(const prim::PrimRef& prim) const;
    // Root prim paths, in composed order.
    std::vector<std::string> root_prim_paths() const;

private:
    UsdStage(std::filesystem::path path, std::shared_ptr<const ComposedStage> stage);
    void report_composition_errors() const;

    std::filesystem::path path_;
    std::vector<prim::PrimRef> prims_;
    std::shared_ptr<const ComposedStage> stage_;
    mutable std::map<std::string, transform::Matrix4d, std::less<>> local_transform_cache_;
    mutable std::map<std::string, transform::Matrix4d, std::less<>> world_transform_cache_;
};

}  // namespace korvane_usd_scene::stage
