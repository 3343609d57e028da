/*
 * Describes how each value kind is stored and uses that to count and print values. A Value keeps
 * its components flat in one of several lists; kind_info tells which list applies and how many
 * components make one element, and both size() and debug() start from it. A new kind therefore
 * needs an entry there before its values can be counted or printed.
 */
#include "korvane_usd_scene/value.hpp"

#include <fmt/format.h>

#include <array>

namespace korvane_usd_scene {

namespace {

// Turns each name in the kind list into a string literal. kind_name indexes this array by
// enumerator value, so the list must run in the same order as ValueKind, with no gaps.
constexpr std::array kKindNames{
#define KORVANE_USD_KIND_NAME(name) std::string_view(#name),
    KORVANE_USD_VALUE_KINDS(KORVANE_USD_KIND_NAME)
#undef KORVANE_USD_KIND_NAME
};

}  // namespace

// The kind must be a listed enumerator, as the index is used unchecked. The view refers to a
// string literal and never expires.
std::string_view kind_name(ValueKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

// Gives storage, components per element and whether the kind is an array. Precision does not
// matter here: Vec3h, Vec3f and Vec3d all give Real, 3, false.
KindInfo kind_info(ValueKind kind) {
    using K = ValueKind;
    using S = Storage;
    switch (kind) {
        case K::Bool: case K::Int: case K::Int64: return {S::Signed, 1, false};
        case K::BoolVec: case K::IntVec: case K::Int64Vec: return {S::Signed, 1, true};
        case K::Uchar: case K::Uint: case K::Uint64: return {S::Unsigned, 1, false};
        case K::UcharVec: case K::UintVec: case K::Uint64Vec: return {S::Unsigned, 1, true};
        case K::Half: case K::Float: case K::Double: case K::TimeCode: return {S::Real, 1, false};
        case K::HalfVec: case K::FloatVec: case K::DoubleVec: case K::TimeCodeVec: return {S::Real, 1, true};
        case K::String: case K::Token: case K::AssetPath: case K::PathExpression: return {S::Text, 1, false};
        case K::StringVec: case K::TokenVec: case K::AssetPathVec: case K::PathVec: return {S::Text, 1, true};
        case K::Quath: case K::Quatf: case K::Quatd: case K::Vec4h: case K::Vec4f: case K::Vec4d:
            return {S::Real, 4, false};
        case K::QuathVec: case K::QuatfVec: case K::QuatdVec: case K::Vec4hVec: case K::Vec4fVec: case K::Vec4dVec:
            return {S::Real, 4, true};
        case K::Vec2h: case K::Vec2f: case K::Vec2d: return {S::Real, 2, false};
        case K::Vec2hVec: case K::Vec2fVec: case K::Vec2dVec: return {S::Real, 2, true};
        case K::Vec3h: case K::Vec3f: case K::Vec3d: return {S::Real, 3, false};
        case K::Vec3hVec: case K::Vec3fVec: case K::Vec3dVec: return {S::Real, 3, true};
        case K::Vec2i: return {S::Signed, 2, false};
        case K::Vec2iVec: return {S::Signed, 2, true};
        case K::Vec3i: return {S::Signed, 3, false};
        case K::Vec3iVec: return {S::Signed, 3, true};
        case K::Vec4i: return {S::Signed, 4, false};
        case K::Vec4iVec: return {S::Signed, 4, true};
        // Matrices count all their cells, since the rows are stored end to end: 3 × 3 gives 9.
        case K::Matrix2d: return {S::Real, 4, false};
        case K::Matrix3d: return {S::Real, 9, false};
        case K::Matrix4d: return {S::Real, 16, false};
        case K::Matrix2dVec: return {S::Real, 4, true};
        case K::Matrix3dVec: return {S::Real, 9, true};
        case K::Matrix4dVec: return {S::Real, 16, true};
        // These kinds use none of the component lists, hence zero components.
        case K::None: case K::Dictionary: case K::TimeSamples: case K::ValueBlock: return {S::None, 0, false};
    }
    return {S::None, 0, false};
}

// Counts elements, not stored numbers: six reals under Vec3fVec make 2, and a complete scalar
// makes 1.
std::size_t Value::size() const {
    const KindInfo info = kind_info(kind);
    // Keeps a zero out of the divisions below.
    if (info.components == 0) return 0;
    switch (info.storage) {
        case Storage::Signed: return ints.size() / info.components;
        case Storage::Unsigned: return uints.size() / info.components;
        case Storage::Real: return reals.size() / info.components;
        // No division, because every text kind has one component per element.
        case Storage::Text: return texts.size();
        case Storage::None: return 0;
    }
    return 0;
}

// Prints the kind name and the flat components, without grouping: two float3 elements appear as
// six numbers in a row. Kinds without storage get empty parentheses.
std::string Value::debug() const {
    const KindInfo info = kind_info(kind);
    std::string body;
    switch (info.storage) {
        case Storage::Signed: body = fmt::format("{}", fmt::join(ints, ", ")); break;
        case Storage::Unsigned: body = fmt::format("{}", fmt::join(uints, ", ")); break;
        case Storage::Real: body = fmt::format("{}", fmt::join(reals, ", ")); break;
        case Storage::Text:
            // The {:?} format quotes and escapes each text, so a comma inside one cannot be
            // mistaken for the separator.
            for (std::size_t i = 0; i < texts.size(); ++i) body += fmt::format("{}{:?}", i ? ", " : "", texts[i]);
            break;
        case Storage::None: break;
    }
    return fmt::format("{}({})", kind_name(kind), body);
}

}  // namespace korvane_usd_scene
