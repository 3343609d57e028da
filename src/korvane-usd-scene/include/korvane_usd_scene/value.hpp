#pragma once
// Values as the stage reader delivers them: a kind (whose name appears in
// messages) and flat components. Vectors, quaternions (w, x, y, z) and
// matrices (row by row) keep their components in one array; an array kind
// holds count × components entries.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane_usd_scene {

// The kinds the text reader produces, with the element storage each uses.
#define KORVANE_USD_VALUE_KINDS(X) \
    X(None)                        \
    X(Bool) X(BoolVec) X(Uchar) X(UcharVec) X(Int) X(IntVec) X(Uint) X(UintVec) X(Int64) X(Int64Vec) X(Uint64) \
    X(Uint64Vec) X(Half) X(HalfVec) X(Float) X(FloatVec) X(Double) X(DoubleVec) X(String) X(StringVec) X(Token) \
    X(TokenVec) X(AssetPath) X(AssetPathVec) X(Quath) X(Quatf) X(Quatd) X(QuathVec) X(QuatfVec) X(QuatdVec) \
    X(Vec2h) X(Vec2f) X(Vec2d) X(Vec2i) X(Vec2hVec) X(Vec2fVec) X(Vec2dVec) X(Vec2iVec) X(Vec3h) X(Vec3f) \
    X(Vec3d) X(Vec3i) X(Vec3hVec) X(Vec3fVec) X(Vec3dVec) X(Vec3iVec) X(Vec4h) X(Vec4f) X(Vec4d) X(Vec4i) \
    X(Vec4hVec) X(Vec4fVec) X(Vec4dVec) X(Vec4iVec) X(Matrix2d) X(Matrix3d) X(Matrix4d) X(Matrix2dVec) \
    X(Matrix3dVec) X(Matrix4dVec) X(Dictionary) X(PathVec) X(TimeSamples) X(ValueBlock) X(TimeCode) \
    X(TimeCodeVec) X(PathExpression)

enum class ValueKind : std::uint8_t {
#define KORVANE_USD_KIND_ENUM(name) name,
    KORVANE_USD_VALUE_KINDS(KORVANE_USD_KIND_ENUM)
#undef KORVANE_USD_KIND_ENUM
};

std::string_view kind_name(ValueKind kind);

// Where a kind keeps its components.
enum class Storage : std::uint8_t { None, Signed, Unsigned, Real, Text };

struct KindInfo {
    Storage storage;
    std::uint8_t components;  // per element
    bool array;
};
KindInfo kind_info(ValueKind kind);

struct Value {
    ValueKind kind = ValueKind::None;
    std::vector<std::int64_t> ints;    // Bool, Int, Int64 and the integer vectors
    std::vector<std::uint64_t> uints;  // Uchar, Uint, Uint64
    std::vector<double> reals;         // half, float, double components (as rounded when read)
    std::vector<std::string> texts;    // strings, tokens, asset paths, paths

    // Elements (not components) held.
    std::size_t size() const;
    // A short rendering for messages ("Float(0.5)", "Token(\"Z\")").
    std::string debug() const;
};

}  // namespace korvane_usd_scene
