/*
 * Serves a fixed table of effect type names, looked up by full path, together with small helpers
 * that name a reflected kind and find a field of a dynamic value by name.
 */
#include "render_toolkit/reflection/effect_types.hpp"

#include <array>

namespace render_toolkit::reflection {

namespace {

// The size must match the rows: a larger number would add empty identities at the end.
constexpr std::array<TypeIdentity, 9> kEffectTypes{{
    {"render_toolkit::ssao::ScreenSpaceAmbientOcclusionQualityLevel", "render_toolkit::ssao"},
    {"render_toolkit::ssao::ScreenSpaceAmbientOcclusion", "render_toolkit::ssao"},
    {"render_toolkit::ssao::ViewportSize", "render_toolkit::ssao"},
    {"render_toolkit::ssgi::ScreenSpaceGlobalIllumination", "render_toolkit::ssgi"},
    {"render_toolkit::ssgi::SampleData", "render_toolkit::ssgi"},
    {"render_toolkit::ssgi::DenoiseParams", "render_toolkit::ssgi"},
    {"render_toolkit::shader::Pbr", "render_toolkit::shader"},
    {"render_toolkit::taa::TemporalAntiAliasing", "render_toolkit::taa"},
    {"render_toolkit::taa::MipBias", "render_toolkit::taa"},
}};

}  // namespace

// For "render_toolkit::taa::MipBias" this gives "MipBias"; a path without "::" comes back whole.
// The result is a view into type_path.
std::string_view TypeIdentity::short_name() const {
    const size_t at = type_path.rfind("::");
    return at == std::string_view::npos ? type_path : type_path.substr(at + 2);
}

std::span<const TypeIdentity> effect_types() { return kEffectTypes; }

std::optional<TypeIdentity> find_type(std::string_view type_path) {
    for (const TypeIdentity& type : kEffectTypes)
        if (type.type_path == type_path) return type;
    return std::nullopt;
}

std::string_view kind_name(ReflectKind kind) {
    switch (kind) {
        case ReflectKind::Struct:
            return "struct";
        case ReflectKind::Enum:
            return "enum";
        case ReflectKind::Value:
            return "value";
    }
    // Reached only by a number outside the enum.
    return "value";
}

// The pointer leads into fields, so changing that container can invalidate it. With duplicate
// names the first one wins.
const FieldValue* DynamicValue::field(std::string_view name) const {
    for (const DynamicField& f : fields)
        if (f.name == name) return &f.value;
    return nullptr;
}

}  // namespace render_toolkit::reflection
