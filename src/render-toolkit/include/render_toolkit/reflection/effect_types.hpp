#pragma once
// The reflection identities of the screen-space effects' settings types
// (type path and module path), a dynamic value that reflected values are
// read into and applied from, and the kinds the apply rules compare.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace render_toolkit::reflection {

struct TypeIdentity {
    std::string_view type_path;
    std::string_view module_path;
    // The last path segment.
    std::string_view short_name() const;
};

std::span<const TypeIdentity> effect_types();
std::optional<TypeIdentity> find_type(std::string_view type_path);

enum class ReflectKind : uint8_t { Struct, Enum, Value };
std::string_view kind_name(ReflectKind kind);

using FieldValue = std::variant<uint32_t, int32_t, float, bool, std::string>;

struct DynamicField {
    std::string name;
    FieldValue value;
};

// A reflected value held by names: for an enum, its variant and that variant's fields in order.
struct DynamicValue {
    ReflectKind kind = ReflectKind::Enum;
    std::string variant;
    std::vector<DynamicField> fields;
    const FieldValue* field(std::string_view name) const;
};

}  // namespace render_toolkit::reflection
