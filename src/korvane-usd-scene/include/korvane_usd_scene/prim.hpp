#pragma once
// Prim references and the attribute and relationship handles the schema
// readers use: a path plus the composed stage.

#include <memory>
#include <string>
#include <string_view>

#include "korvane_usd_scene/composed_stage.hpp"

namespace korvane_usd_scene::prim {

// A path reduced to its prim part (/World/Body.physics:mass -> /World/Body).
class PrimRef {
public:
    explicit PrimRef(std::string_view path);
    const std::string& path() const { return path_; }
    bool operator==(const PrimRef&) const = default;
    auto operator<=>(const PrimRef&) const = default;

private:
    std::string path_;
};

// A property of a prim: "/World/Body.physics:mass".
struct Property {
    std::shared_ptr<const ComposedStage> stage;
    std::string path;

    std::string_view prim_path() const;
    std::string_view name() const;
    const ComposedPrim* prim() const { return stage->prim(prim_path()); }
};

Property property(const std::shared_ptr<const ComposedStage>& stage, std::string_view prim_path, std::string_view name);

}  // namespace korvane_usd_scene::prim
