#pragma once
// A small reader of MDL module files: the base colour and base colour texture
// of a material's call of OmniPBR, OmniGlass or GlassWithVolume.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "korvane_usd_scene/schema/shade.hpp"

namespace usd2kvr::mdl {

struct MdlMaterial {
    std::optional<std::filesystem::path> texture;
    std::optional<std::array<float, 3>> color;
};

korvane_usd_scene::Result<std::optional<MdlMaterial>> material_for_shader(const korvane_usd_scene::schema::shade::UsdShader& shader);

// Comments removed ("//" to the line end, "/* */"), strings kept.
std::string strip_comments(std::string_view text);
struct BaseCall {
    bool glass;
    std::string arguments;
};
std::optional<BaseCall> base_call_args_after(std::string_view text, std::size_t start);
std::optional<std::string> function_inner(std::string_view text, std::string_view name);
// The material's colour and texture from the stripped text of its module.
std::optional<MdlMaterial> parse_material(std::string_view stripped, const std::optional<std::string>& sub_identifier,
                                          const std::filesystem::path& mdl_file);

}  // namespace usd2kvr::mdl
