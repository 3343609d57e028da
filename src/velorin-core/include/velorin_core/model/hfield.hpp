#pragma once
// Height fields: a grid of nrow x ncol samples; sample (column i, row j) has index j·ncol + i.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velor_utils/asset.hpp"
#include "velorin_core/model/collider.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin_core::model::hfield {

inline constexpr std::string_view kUnreachable = "internal error: entered unreachable code";

struct HField {
    std::optional<std::string> asset_name;
    uint64_t nrow = 0;
    uint64_t ncol = 0;
    std::vector<float> heights;      // nrow x ncol, row-major
    std::array<float, 2> spacing{};  // distance between neighbouring samples along x, y
    collider::Aabb local_box{};

    const std::optional<std::string>& name() const { return asset_name; }
};

// The model's height-field assets (the model component AssetSet<HField>).
class HFieldAssets final : public plugin::ModuleImpl<HFieldAssets>, public velor_utils::asset::AssetSet<HField> {
public:
    static constexpr std::string_view kTypePath = "velor_utils::asset::AssetSet<velorin_core::model::hfield::HField>";
    using velor_utils::asset::AssetSet<HField>::AssetSet;
    velor_utils::TypeId type_key() const override { return velor_utils::type_id<HFieldAssets>(); }
    // Also answers as the asset set it is, through either of its bases.
    const void* as_identity(velor_utils::TypeId identity) const override {
        using Set = velor_utils::asset::AssetSet<HField>;
        return identity == velor_utils::type_id<Set>() ? static_cast<const Set*>(this) : nullptr;
    }
};

// The vertex indices of a height field's triangles, three per triangle: per
// cell (column fastest, then row) the triangles (v(i,j), v(i+1,j), v(i,j+1))
// and (v(i+1,j), v(i+1,j+1), v(i,j+1)). A grid with fewer than two rows or
// columns yields nothing.
class TrianglesIter {
public:
    TrianglesIter(uint64_t ncol, uint64_t nrow) : ncol_(ncol), nrow_(nrow) {}
    explicit TrianglesIter(const HField& field) : TrianglesIter(field.ncol, field.nrow) {}

    std::optional<uint64_t> next();

private:
    uint64_t ncol_;
    uint64_t nrow_;
    uint64_t row_ = 0;
    uint64_t column_ = 0;
    uint8_t position_ = 0;  // 0 … 5 within the cell
};

}  // namespace velorin_core::model::hfield
