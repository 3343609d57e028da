// Declared USDA type names and the kinds their values take.

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <limits>

#include "usda_raw.hpp"

namespace korvane_usd_scene::usda {

namespace {

using K = ValueKind;

// Selects the parser and range check for one component. Half, Float and Double all land in the
// same list of doubles and differ only in how far the number is rounded first.
enum class Elem : std::uint8_t { Bool, Uchar, Int, Uint, Int64, Uint64, Half, Float, Double, String, Token, Asset };

// Maps one declared name to the kinds of its scalar and array forms. An array of K::None means the
// type has no array form, so a name ending in [] is refused for it. An element always holds rows ×
// columns components, and that product must agree with the component count kind_info gives for the
// same kind.
struct TypeRow {
    std::string_view name;
    K scalar;
    K array;
    Elem elem;
    std::uint8_t rows;  // 1 for scalars and vectors; n for n × n matrices
    std::uint8_t columns;
};

// Role names (point3f, color3f, texCoord2f, frame4d) share their base kinds.
constexpr std::array kTypes{
    TypeRow{"bool", K::Bool, K::BoolVec, Elem::Bool, 1, 1},
    TypeRow{"uchar", K::Uchar, K::UcharVec, Elem::Uchar, 1, 1},
    TypeRow{"int", K::Int, K::IntVec, Elem::Int, 1, 1},
    TypeRow{"uint", K::Uint, K::UintVec, Elem::Uint, 1, 1},
    TypeRow{"int64", K::Int64, K::Int64Vec, Elem::Int64, 1, 1},
    TypeRow{"uint64", K::Uint64, K::Uint64Vec, Elem::Uint64, 1, 1},
    TypeRow{"half", K::Half, K::HalfVec, Elem::Half, 1, 1},
    TypeRow{"float", K::Float, K::FloatVec, Elem::Float, 1, 1},
    TypeRow{"double", K::Double, K::DoubleVec, Elem::Double, 1, 1},
    TypeRow{"timecode", K::TimeCode, K::TimeCodeVec, Elem::Double, 1, 1},
    TypeRow{"string", K::String, K::StringVec, Elem::String, 1, 1},
    TypeRow{"token", K::Token, K::TokenVec, Elem::Token, 1, 1},
    TypeRow{"asset", K::AssetPath, K::AssetPathVec, Elem::Asset, 1, 1},
    // Collection membership expressions; no array form.
    TypeRow{"pathExpression", K::PathExpression, K::None, Elem::String, 1, 1},
    TypeRow{"half2", K::Vec2h, K::Vec2hVec, Elem::Half, 1, 2},
    TypeRow{"float2", K::Vec2f, K::Vec2fVec, Elem::Float, 1, 2},
    TypeRow{"double2", K::Vec2d, K::Vec2dVec, Elem::Double, 1, 2},
    TypeRow{"int2", K::Vec2i, K::Vec2iVec, Elem::Int, 1, 2},
    TypeRow{"texCoord2h", K::Vec2h, K::Vec2hVec, Elem::Half, 1, 2},
    TypeRow{"texCoord2f", K::Vec2f, K::Vec2fVec, Elem::Float, 1, 2},
    TypeRow{"texCoord2d", K::Vec2d, K::Vec2dVec, Elem::Double, 1, 2},
    TypeRow{"half3", K::Vec3h, K::Vec3hVec, Elem::Half, 1, 3},
    TypeRow{"float3", K::Vec3f, K::Vec3fVec, Elem::Float, 1, 3},
    TypeRow{"double3", K::Vec3d, K::Vec3dVec, Elem::Double, 1, 3},
    TypeRow{"int3", K::Vec3i, K::Vec3iVec, Elem::Int, 1, 3},
    TypeRow{"point3h", K::Vec3h, K::Vec3hVec, Elem::Half, 1, 3},
    TypeRow{"point3f", K::Vec3f, K::Vec3fVec, Elem::Float, 1, 3},
    TypeRow{"point3d", K::Vec3d, K::Vec3dVec, Elem::Double, 1, 3},
    TypeRow{"vector3h", K::Vec3h, K::Vec3hVec, Elem::Half, 1, 3},
    TypeRow{"vector3f", K::Vec3f, K::Vec3fVec, Elem::Float, 1, 3},
    TypeRow{"vector3d", K::Vec3d, K::Vec3dVec, Elem::Double, 1, 3},
    TypeRow{"normal3h", K::Vec3h, K::Vec3hVec, Elem::Half, 1, 3},
    TypeRow{"normal3f", K::Vec3f, K::Vec3fVec, Elem::Float, 1, 3},
    TypeRow{"normal3d", K::Vec3d, K::Vec3dVec, Elem::Double, 1, 3},
    TypeRow{"color3h", K::Vec3h, K::Vec3hVec, Elem::Half, 1, 3},
    TypeRow{"color3f", K::Vec3f, K::Vec3fVec, Elem::Float, 1, 3},
    TypeRow{"color3d", K::Vec3d, K::Vec3dVec, Elem::Double, 1, 3},
    TypeRow{"texCoord3h", K::Vec3h, K::Vec3hVec, Elem::Half, 1, 3},
    TypeRow{"texCoord3f", K::Vec3f, K::Vec3fVec, Elem::Float, 1, 3},
    TypeRow{"texCoord3d", K::Vec3d, K::Vec3dVec, Elem::Double, 1, 3},
    TypeRow{"half4", K::Vec4h, K::Vec4hVec, Elem::Half, 1, 4},
    TypeRow{"float4", K::Vec4f, K::Vec4fVec, Elem::Float, 1, 4},
    TypeRow{"double4", K::Vec4d, K::Vec4dVec, Elem::Double, 1, 4},
    TypeRow{"int4", K::Vec4i, K::Vec4iVec, Elem::Int, 1, 4},
    TypeRow{"color4h", K::Vec4h, K::Vec4hVec, Elem::Half, 1, 4},
    TypeRow{"color4f", K::Vec4f, K::Vec4fVec, Elem::Float, 1, 4},
    TypeRow{"color4d", K::Vec4d, K::Vec4dVec, Elem::Double, 1, 4},
    TypeRow{"quath", K::Quath, K::QuathVec, Elem::Half, 1, 4},
    TypeRow{"quatf", K::Quatf, K::QuatfVec, Elem::Float, 1, 4},
    TypeRow{"quatd", K::Quatd, K::QuatdVec, Elem::Double, 1, 4},
    TypeRow{"matrix2d", K::Matrix2d, K::Matrix2dVec, Elem::Double, 2, 2},
    TypeRow{"matrix3d", K::Matrix3d, K::Matrix3dVec, Elem::Double, 3, 3},
    TypeRow{"matrix4d", K::Matrix4d, K::Matrix4dVec, Elem::Double, 4, 4},
    TypeRow{"frame4d", K::Matrix4d, K::Matrix4dVec, Elem::Double, 4, 4},
};

// Linear scan for an exact, case-sensitive match, so callers strip a trailing [] first. The
// pointer refers to the static table and stays valid for the life of the program.
const TypeRow* find_type(std::string_view name) {
    for (const TypeRow& row : kTypes) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

// Rounds to the nearest value a 16-bit half can hold, but returns it as a double. For 0.1 the
// exponent is -4, so the step is 2^-14; 0.1 / step is 1638.4, which rounds to 1638 and gives
// 0.0999755859375.
double round_half(double x) {
    // Zero has no usable exponent for ilogb, and returning x itself keeps the sign of a negative
    // zero. Infinities and NaN pass through unchanged.
    if (!std::isfinite(x) || x == 0.0) return x;
    // 65504 is the largest finite half and 65520 lies midway to the next step, 65536, so from
    // there on the result is infinity. 65519 still goes down to 65504.
    if (std::fabs(x) >= 65520.0) return std::copysign(std::numeric_limits<double>::infinity(), x);
    // -14 is the smallest exponent of a normal half. Holding it there fixes the step at 2^-24 for
    // subnormals, so tinier values lose digits gradually and finally become zero.
    const int exponent = std::max(std::ilogb(x), -14);
    // A half stores 10 fraction bits, so neighbouring values are 2^(exponent - 10) apart.
    const double step = std::ldexp(1.0, exponent - 10);
    // The step is a power of two, so the division and multiplication are exact and nearbyint does
    // the only rounding. Ties go to the even neighbour in the default rounding mode.
    return std::nearbyint(x / step) * step;
}

// Collects one typed value. Components are appended flat, in source order, to the list that fits
// their storage; a failure part way leaves the earlier ones in place, so the contents count only
// once typed_value has set ok.
struct Builder {
    TypedValue out;

    // Keeps the first message and always returns false, so a check can report and leave in one
    // return statement.
    bool failed(std::string message) {
        if (out.message.empty()) out.message = std::move(message);
        return false;
    }

    // Parses in 64 bits, then checks the range of the declared type, so 256 for a uchar parses
    // well but is refused by the limit of 255. Signed types and bools go to ints, unsigned ones to
    // uints.
    bool integer(const Raw& raw, Elem elem) {
        // Only a bool accepts a bare word. It may also be written 0 or 1, which the numeric path
        // below handles.
        if (raw.tag == Raw::Tag::Ident && elem == Elem::Bool && (raw.text == "true" || raw.text == "false")) {
            out.value.ints.push_back(raw.text == "true" ? 1 : 0);
            return true;
        }
        if (raw.tag != Raw::Tag::Number) return failed(fmt::format("expected a number, got `{}`", raw.text));
        std::string_view text = raw.text;
        // from_chars does not accept a leading plus sign.
        if (text.starts_with('+')) text.remove_prefix(1);
        if (elem == Elem::Uchar || elem == Elem::Uint || elem == Elem::Uint64) {
            std::uint64_t v = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            const std::uint64_t max = elem == Elem::Uchar ? 255u : elem == Elem::Uint ? 0xffffffffu : ~0ull;
            // The end check refuses leftover text: 1.5 stops at the point after reading 1. A minus
            // sign is not matched for unsigned types, so -1 fails too.
            if (ec != std::errc() || end != text.data() + text.size() || v > max)
                return failed(fmt::format("`{}` is not a valid unsigned integer of this type", raw.text));
            out.value.uints.push_back(v);
            return true;
        }
        std::int64_t v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        const bool narrow = elem == Elem::Int;
        // Overflow of int64 shows up in ec, while int needs its own check: 2147483648 fits in v
        // but not in 32 bits.
        if (ec != std::errc() || end != text.data() + text.size() ||
            (narrow && (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())) ||
            (elem == Elem::Bool && v != 0 && v != 1)) {
            return failed(fmt::format("`{}` is not a valid integer of this type", raw.text));
        }
        out.value.ints.push_back(v);
        return true;
    }

    // Stores doubles whatever the declared precision, after rounding to that precision, so a
    // reader sees the value the type can really hold.
    bool real(const Raw& raw, Elem elem) {
        double v = 0;
        if (!raw_real(raw, v)) return failed(fmt::format("expected a number, got `{}`", raw.text));
        // Narrowing and widening again drops the digits a float lacks: 0.1 is kept as about
        // 0.10000000149.
        if (elem == Elem::Float) v = double(static_cast<float>(v));
        // Rounds from the double directly; going through float first would round twice and could
        // shift a value lying near a tie.
        if (elem == Elem::Half) v = round_half(v);
        out.value.reals.push_back(v);
        return true;
    }

    // Tokens and path expressions are written as quoted strings, so they share the String tag.
    // Only assets need their own tag, and a quoted string is not accepted in their place.
    bool text(const Raw& raw, Elem elem) {
        const bool fits = elem == Elem::Asset ? raw.tag == Raw::Tag::Asset : raw.tag == Raw::Tag::String;
        if (!fits) return failed(elem == Elem::Asset ? "expected an asset path" : "expected a string");
        out.value.texts.push_back(raw.text);
        return true;
    }

    bool component(const Raw& raw, Elem elem) {
        switch (elem) {
            case Elem::Bool: case Elem::Uchar: case Elem::Int: case Elem::Uint: case Elem::Int64: case Elem::Uint64:
                return integer(raw, elem);
            case Elem::Half: case Elem::Float: case Elem::Double: return real(raw, elem);
            case Elem::String: case Elem::Token: case Elem::Asset: return text(raw, elem);
        }
        // Reached only if elem holds no listed enumerator. With no default case, the compiler can
        // warn when a new one is left out.
        return false;
    }

    // One element: a scalar, a tuple of columns, or rows of tuples.
    bool element(const Raw& raw, const TypeRow& row) {
        // Scalars are read bare, so a one-item tuple such as (5) is not accepted for an int.
        if (row.rows == 1 && row.columns == 1) return component(raw, row.elem);
        if (raw.tag != Raw::Tag::Tuple) return failed("expected a tuple");
        if (row.rows == 1) {
            // The count must match exactly: (1, 2) for a float3 fails before any component is
            // stored.
            if (raw.items.size() != row.columns)
                return failed(fmt::format("expected {} components, got {}", row.columns, raw.items.size()));
            for (const Raw& item : raw.items) if (!component(item, row.elem)) return false;
            return true;
        }
        if (raw.items.size() != row.rows) return failed(fmt::format("expected {} matrix rows", row.rows));
        // Rows are appended one after another, so ((1, 2), (3, 4)) for a matrix2d becomes 1, 2, 3,
        // 4.
        for (const Raw& r : raw.items) {
            if (r.tag != Raw::Tag::Tuple || r.items.size() != row.columns)
                return failed(fmt::format("expected matrix rows of {} components", row.columns));
            for (const Raw& item : r.items) if (!component(item, row.elem)) return false;
        }
        return true;
    }
};

}  // namespace

// Reads a number token as a double and writes out only on success. The sign is taken off first and
// put back at the end, which lets from_chars see plain digits and keeps -0 negative.
bool raw_real(const Raw& raw, double& out) {
    if (raw.tag != Raw::Tag::Number) return false;
    std::string_view text = raw.text;
    bool negative = false;
    if (text.starts_with('+') || text.starts_with('-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text == "inf") {
        out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    // The sign is dropped here: -nan gives the same quiet NaN as nan.
    if (text == "nan") {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Tested before the range error, because from_chars still moves end past a well-formed number
    // that is too large or too small. 1e999 goes on to the next step, while 1e999x is refused
    // here.
    if (end != text.data() + text.size() || text.empty()) return false;
    // from_chars leaves v unmodified in this case. The copy into a string supplies the terminating
    // null that strtod needs and a string_view does not promise.
    if (ec == std::errc::result_out_of_range) {
        // Beyond the doubles: strtod gives the infinity or the zero it rounds to.
        v = std::strtod(std::string(text).c_str(), nullptr);
    } else if (ec != std::errc()) {
        return false;
    }
    out = negative ? -v : v;
    return true;
}

// Applies the same test as typed_value, so a name accepted here is never refused there as unknown.
// Only one [] is removed: int[][] looks up int[] and finds nothing, and pathExpression[] fails for
// want of an array kind.
bool known_type_name(std::string_view type_name) {
    const bool array = type_name.ends_with("[]");
    if (array) type_name.remove_suffix(2);
    const TypeRow* row = find_type(type_name);
    return row && (!array || row->array != K::None);
}

// Converts a parsed raw value to the declared type. Callers must check ok before using the value,
// since a failed result may already carry a kind and some components.
TypedValue typed_value(const Raw& raw, std::string_view type_name) {
    Builder b;
    const bool array = type_name.ends_with("[]");
    if (array) type_name.remove_suffix(2);
    const TypeRow* row = find_type(type_name);
    if (!row || (array && row->array == K::None)) {
        b.out.message = fmt::format("unknown value type `{}`", type_name);
        return b.out;
    }
    // The kind comes from the declared name, not the content, so an empty list still yields a
    // correctly typed array of size 0.
    b.out.value.kind = array ? row->array : row->scalar;
    if (array) {
        if (raw.tag != Raw::Tag::List) {
            b.out.message = "expected an array";
            return b.out;
        }
        // The first bad element ends the conversion, and its message is the one returned.
        for (const Raw& item : raw.items) if (!b.element(item, *row)) return b.out;
    } else if (!b.element(raw, *row)) {
        return b.out;
    }
    b.out.ok = true;
    return b.out;
}

}  // namespace korvane_usd_scene::usda
