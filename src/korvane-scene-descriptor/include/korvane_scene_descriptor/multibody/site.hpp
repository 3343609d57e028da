#pragma once
// Sites: named frames on links or on the world, drawn as simple shapes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvane_scene_descriptor/math.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/tools/name.hpp"
#include "korvane_scene_descriptor/visuals/color.hpp"

namespace korvane_scene_descriptor::multibody::site {

enum class SiteShape : std::uint8_t { Sphere, Capsule, Cylinder, Box };

constexpr auto describe(std::type_identity<SiteShape>) {
    return schema::unit_enum("SiteShape", "Sphere", "Capsule", "Cylinder", "Box");
}

struct Site {
    std::optional<std::string> name;
    Vec3 position{};
    Quat orientation = Quat::identity();
    SiteShape shape = SiteShape::Sphere;
    std::uint8_t group = 0;
    std::optional<std::string> material;  // a material of the World's assets
    visuals::Color rgba{{0.5f, 0.5f, 0.5f, 1.0f}};
    std::array<float, 3> size{0.005f, 0.005f, 0.005f};  // by shape: radius, half height, half extents
    std::optional<std::array<float, 6>> from_to;        // carried only
    bool operator==(const Site&) const = default;
};

constexpr auto describe(std::type_identity<Site>) {
    using namespace schema;
    return record("Site", optional("name", &Site::name), required("position", &Site::position),
                  required("orientation", &Site::orientation), required("shape", &Site::shape),
                  required("group", &Site::group), optional("material", &Site::material), required("rgba", &Site::rgba),
                  required("size", &Site::size), optional("from_to", &Site::from_to));
}

// The site's name and, unless skip_assets, its material.
void modify_name_with_kind(Site& site, NameKind kind, std::string_view affix, bool skip_assets);

}  // namespace korvane_scene_descriptor::multibody::site
