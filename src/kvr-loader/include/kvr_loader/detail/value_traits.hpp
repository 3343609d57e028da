#pragma once
// What both document readers need to know about a value type: its kind of
// container, the name of a number type in messages, and how a variant
// enumeration's alternative is chosen by index; and the steps both take
// alike once a value's encoding is read (catalogue entries, variant names,
// linear transforms).

#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "korvane_scene_descriptor/assets.hpp"
#include "korvane_scene_descriptor/math.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/schema/type_traits.hpp"
#include "korvane_scene_descriptor/tools/affine_trans.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/format.hpp"

namespace kvr_loader::detail {

namespace schema = korvane_scene_descriptor::schema;

// The container kinds, told apart as the debug texts do.
using schema::is_array_v;
using schema::is_map_v;
using schema::is_optional_v;
using schema::is_set_v;
using schema::is_vector_v;

// Column vectors written as arrays of exactly N numbers ("a matrix array").
template <class T>
struct VectorTraits {
    static constexpr bool is_vector = false;
};
template <>
struct VectorTraits<korvane_scene_descriptor::Vec3> {
    static constexpr bool is_vector = true;
    static constexpr std::size_t size = 3;
    using component = float;
    static float* data(korvane_scene_descriptor::Vec3& v) { return v.data; }
};
template <>
struct VectorTraits<korvane_scene_descriptor::Quat> {
    static constexpr bool is_vector = true;
    static constexpr std::size_t size = 4;
    using component = float;
    static float* data(korvane_scene_descriptor::Quat& q) { return &q.x; }
};
template <class T, std::size_t N>
struct VectorTraits<korvane_scene_descriptor::Vector<T, N>> {
    static constexpr bool is_vector = true;
    static constexpr std::size_t size = N;
    using component = T;
    static T* data(korvane_scene_descriptor::Vector<T, N>& v) { return v.data.data(); }
};
static_assert(sizeof(korvane_scene_descriptor::Quat) == 4 * sizeof(float));

// The values of the asset set's catalogues, keyed by asset name.
template <class T>
concept AssetValue = std::is_same_v<T, korvane_scene_descriptor::mesh::MeshAsset> ||
    std::is_same_v<T, korvane_scene_descriptor::visuals::Material> ||
    std::is_same_v<T, korvane_scene_descriptor::visuals::Texture> ||
    std::is_same_v<T, korvane_scene_descriptor::assets::HFieldSource> ||
    std::is_same_v<T, korvane_scene_descriptor::gaussian_splat::GaussianCloudSpec>;

inline constexpr std::string_view kLogTarget = "kvr_loader";
inline constexpr const char kRepeatedAsset[] = "asset '{}' is given more than once in {}; the last one is kept";

// A mesh attribute array: a list of column vectors, possibly optional.
template <class T>
inline constexpr bool is_mesh_list_v = false;
template <class E, class A>
inline constexpr bool is_mesh_list_v<std::vector<E, A>> = VectorTraits<E>::is_vector;
template <class L>
inline constexpr bool is_mesh_list_v<std::optional<L>> = is_mesh_list_v<L>;

template <class T>
inline constexpr bool is_number_v = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

// The type's name in "expected ..." texts.
template <class T>
constexpr std::string_view number_name() {
    if constexpr (std::is_same_v<T, float>) return "f32";
    if constexpr (std::is_same_v<T, double>) return "f64";
    if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
    if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    if constexpr (std::is_same_v<T, std::uint64_t>) return "usize";
    if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
    return "number";
}

// A double rounded to float; beyond the float range it becomes an infinity
// of its sign (a plain conversion would be undefined there).
inline float to_f32(double value) {
    // Halfway between the largest float and 2^128: anything at or above
    // rounds to infinity.
    const double limit = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    if (value >= limit) return std::numeric_limits<float>::infinity();
    if (value <= -limit) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// "floating point `2.0`": the shortest decimal that reads back, never in
// exponent form, with ".0" when it has no point.
inline std::string describe_float(double value) {
    std::string text = velor_utils::format::display(value);
    if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
    return "floating point `" + text + "`";
}

// A catalogue that names one asset twice keeps the last entry, and says so.
template <class Reader, class Map>
void warn_if_repeated_asset(const Reader& reader, const Map& map, const std::string& key) {
    if constexpr (AssetValue<typename Map::mapped_type>) {
        if (map.contains(key)) velor_log::warn(kLogTarget, kRepeatedAsset, key, reader.document());
    }
}

// Reads a catalogue entry's value at the reader and keeps it under key.
template <class Reader, class Map>
void read_map_entry(Reader& reader, Map& map, std::string key) {
    typename Map::mapped_type value{};
    read(reader, value);
    warn_if_repeated_asset(reader, map, key);
    map.insert_or_assign(std::move(key), std::move(value));
}

// "array of {element} or binary bytes", or for an optional list
// "null, array of {element}, or binary bytes".
template <class List>
std::string mesh_array_expectation(std::string_view element) {
    return std::string(is_optional_v<List> ? "null, array of " : "array of ") + std::string(element) +
           (is_optional_v<List> ? ", or binary bytes" : " or binary bytes");
}

// After a record read from its map form, whose fields present are marked in
// seen: a required field that was absent is an error (fail(message) throws),
// an optional one is reset to absent and a defaulted one keeps its default.
template <schema::DescribedRecord T, class Fail>
void settle_absent_fields(T& out, const std::bitset<64>& seen, Fail&& fail) {
    std::size_t index = 0;
    schema::for_each_field<T>([&](const auto& field) {
        const std::size_t i = index++;
        if (field.presence == schema::Presence::Internal || seen[i]) return;
        if (field.presence == schema::Presence::Required) fail("missing field `" + std::string(field.name) + "`");
        if (field.presence == schema::Presence::Optional) {
            if constexpr (is_optional_v<std::remove_cvref_t<decltype(out.*(field.member))>>) {
                (out.*(field.member)).reset();
            }
        }
    });
}

// After a record read from its array form that ended after `given`
// elements: the fields left out keep their defaults, unless one of them has
// none to keep; the length reported is then that field's position, which is
// more than the elements given when defaulted fields come before it.
template <schema::DescribedRecord T>
std::optional<std::size_t> unsettled_position(std::size_t given) {
    std::size_t position = 0;
    const bool settled = schema::all_fields<T>([&](const auto& field) {
        if (position >= given && field.presence != schema::Presence::Internal &&
            field.presence != schema::Presence::Default)
            return false;
        ++position;
        return true;
    });
    if (settled) return std::nullopt;
    return position;
}

template <schema::DescribedRecord T, class Fail>
void settle_short_array(std::size_t given, Fail&& fail) {
    if (const auto position = unsettled_position<T>(given))
        fail("invalid length " + std::to_string(*position) + ", expected " + schema::length_expectation<T>());
}

// An array of `given` elements that leaves a field without a default unset
// is refused by its length: its elements are skipped rather than read, so
// that no element is read (and refused) as the field after the one it holds.
template <schema::DescribedRecord T>
bool too_short_array(std::size_t given) {
    return unsettled_position<T>(given).has_value();
}

// The index of a document field by its key; npos for an unknown key.
template <schema::DescribedRecord T>
std::size_t field_index(std::string_view key) {
    std::size_t index = 0;
    std::size_t found = std::string_view::npos;
    schema::for_each_field<T>([&](const auto& field) {
        if (found == std::string_view::npos && field.presence != schema::Presence::Internal && field.name == key) {
            found = index;
        }
        ++index;
    });
    return found;
}

// visit(field) for the field of that index.
template <schema::DescribedRecord T, class Visit>
void visit_field(std::size_t index, Visit&& visit) {
    std::size_t i = 0;
    schema::for_each_field<T>([&](const auto& field) {
        if (i++ == index) visit(field);
    });
}

// Sets the value to the alternative of that index (default-built) and calls
// visit(alternative) with its compile-time index.
template <schema::DescribedVariantEnum T, class Visit>
void emplace_alternative(T& value, std::size_t index, Visit&& visit) {
    constexpr std::size_t count = std::variant_size_v<schema::variant_base_t<T>>;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)((index == I ? (visit(value.template emplace<I>(), std::integral_constant<std::size_t, I>{}), true)
                           : false) ||
               ...);
    }
    (std::make_index_sequence<count>{});
}

template <class T>
inline constexpr std::size_t variant_count_v = [] {
    if constexpr (schema::DescribedUnitEnum<T>) {
        return schema::schema_of<T>.names.size();
    } else {
        return schema::schema_of<T>.variants.size();
    }
}();

// The index of the variant of that name; npos for none.
template <class T>
std::size_t variant_index(std::string_view name) {
    const auto names = schema::variant_names<T>();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    return std::string_view::npos;
}

// The unknown-variant text.
template <class T>
std::string unknown_variant(std::string_view name) {
    return "unknown variant `" + std::string(name) + "`, expected " +
           schema::expected_names(schema::variant_names<T>());
}

inline std::string_view kind_text(schema::VariantKind kind) {
    switch (kind) {
        case schema::VariantKind::Unit:
            return "unit variant";
        case schema::VariantKind::Newtype:
            return "newtype variant";
        case schema::VariantKind::Tuple:
            return "tuple variant";
        case schema::VariantKind::Struct:
            return "struct variant";
    }
    return "";
}

// The linear transform of the first count values read: 3 scales or a 3×3
// matrix of 9, all finite; anything else is refused through fail(message),
// which throws.
template <class Fail>
korvane_scene_descriptor::tools::affine_trans::LinearTransform linear_transform_from(const std::array<float, 9>& values,
                                                                                     std::size_t count, Fail&& fail) {
    using korvane_scene_descriptor::tools::affine_trans::kLinearExpectation;
    using korvane_scene_descriptor::tools::affine_trans::kLinearNotFinite;
    using korvane_scene_descriptor::tools::affine_trans::LinearTransform;
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) fail(std::string(kLinearNotFinite));
    }
    if (count == 3) return LinearTransform::scale(values[0], values[1], values[2]);
    if (count != 9) fail("invalid length " + std::to_string(count) + ", expected " + std::string(kLinearExpectation));
    korvane_scene_descriptor::Mat3 m{};
    for (std::size_t i = 0; i < 9; ++i) m.data[i] = values[i];
    return LinearTransform::from_matrix(m);
}

// The expectation of a field's value beyond its type.
template <class T>
std::string_view string_expectation(schema::ValueHint hint) {
    return hint == schema::ValueHint::Path ? "path string" : "a string";
}

}  // namespace kvr_loader::detail
