/*
 * Reads a composed attribute's default value as a C++ type. try_parse fetches the value through
 * the stage, asks Output<T> whether its kind is acceptable, rejects numbers that are not finite
 * unless the attribute's name gives an infinity a meaning, and only then converts. That order
 * matters, because the parse functions index the storage that an accepted kind implies. A missing
 * prim or value is an empty optional, not an error. The template's body lives here, so callers
 * elsewhere can use just the types instantiated at the end.
 */
#include "korvane_usd_scene/schema/attribute.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "velor_utils/fatal.hpp"

namespace korvane_usd_scene::schema::attribute {

namespace {

using K = ValueKind;
// Reached only when an Output's accepts lets through a kind whose storage its parse cannot read as
// a number.
inline constexpr const char kCheckedBefore[] = "value compatibility was checked before parsing";

// The primary template stays undefined, so try_parse for a type without a specialization fails to
// compile.
template <class T>
struct Output;

bool any_of(K kind, std::initializer_list<K> kinds) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }

// Bool and TimeCode are left out, so a float or double attribute holding `true` is refused rather
// than read as 1.
constexpr std::initializer_list<K> kNumeric{K::Uchar, K::Int, K::Uint, K::Int64, K::Uint64, K::Half, K::Float, K::Double};

// The storage class, not the kind itself, picks the array to read, so each listed numeric kind is
// covered by three cases.
double numeric(const Value& v) {
    switch (kind_info(v.kind).storage) {
        case Storage::Signed: return double(v.ints.at(0));
        case Storage::Unsigned: return double(v.uints.at(0));
        case Storage::Real: return v.reals.at(0);
        default: velor_utils::fatal(kCheckedBefore);
    }
}

// Cuts the flat component array into groups of N, narrowing to float. With N = 3, six reals give
// two tuples, and out[1][2] comes from reals[5].
template <std::size_t N>
std::vector<std::array<float, N>> real_tuples(const Value& v) {
    std::vector<std::array<float, N>> out(v.reals.size() / N);
    for (std::size_t i = 0; i < out.size(); ++i)
        for (std::size_t c = 0; c < N; ++c) out[i][c] = static_cast<float>(v.reals[i * N + c]);
    return out;
}

template <>
struct Output<std::vector<Vec2>> {
    static constexpr const char* kExpected = "2-component floating-point vector array";
    static bool accepts(K k) { return any_of(k, {K::Vec2hVec, K::Vec2fVec, K::Vec2dVec}); }
    static Result<std::vector<Vec2>> parse(const Value& v) { return real_tuples<2>(v); }
};
template <>
struct Output<std::vector<Vec3>> {
    static constexpr const char* kExpected = "3-component floating-point vector array";
    static bool accepts(K k) { return any_of(k, {K::Vec3hVec, K::Vec3fVec, K::Vec3dVec}); }
    static Result<std::vector<Vec3>> parse(const Value& v) { return real_tuples<3>(v); }
};
template <>
struct Output<Vec3> {
    static constexpr const char* kExpected = "3-component floating-point vector";
    static bool accepts(K k) { return any_of(k, {K::Vec3h, K::Vec3f, K::Vec3d}); }
    // A single vector is stored like an array of one tuple, so the array reader serves here too
    // and its first element is the value.
    static Result<Vec3> parse(const Value& v) { return real_tuples<3>(v).at(0); }
};
template <>
struct Output<float> {
    static constexpr const char* kExpected = "numeric scalar";
    static bool accepts(K k) { return any_of(k, kNumeric); }
    static Result<float> parse(const Value& v) { return static_cast<float>(numeric(v)); }
};
template <>
struct Output<double> {
    static constexpr const char* kExpected = "numeric scalar";
    static bool accepts(K k) { return any_of(k, kNumeric); }
    // Stays in double throughout; the finiteness check makes the same distinction for this type.
    static Result<double> parse(const Value& v) { return numeric(v); }
};
template <>
struct Output<QuatWxyz> {
    static constexpr const char* kExpected = "quaternion";
    static bool accepts(K k) { return any_of(k, {K::Quath, K::Quatf, K::Quatd}); }
    // The value keeps its components as w, x, y, z, the order QuatWxyz expects, so nothing is
    // reordered.
    static Result<QuatWxyz> parse(const Value& v) { return QuatWxyz{real_tuples<4>(v).at(0)}; }
};
template <>
struct Output<std::string> {
    static constexpr const char* kExpected = "string or token";
    static bool accepts(K k) { return any_of(k, {K::String, K::Token}); }
    static Result<std::string> parse(const Value& v) { return v.texts.at(0); }
};
template <>
struct Output<std::vector<std::int64_t>> {
    static constexpr const char* kExpected = "integer array";
    static bool accepts(K k) { return any_of(k, {K::UcharVec, K::IntVec, K::UintVec, K::Int64Vec, K::Uint64Vec}); }
    static Result<std::vector<std::int64_t>> parse(const Value& v) {
        // Signed kinds are already held as 64-bit integers and are copied whole; unsigned ones
        // have to be checked one by one.
        if (kind_info(v.kind).storage == Storage::Signed) return v.ints;
        std::vector<std::int64_t> out;
        out.reserve(v.uints.size());
        for (const std::uint64_t u : v.uints) {
            // 9223372036854775807 still passes; one more is refused, with the number in the
            // message, instead of turning negative in the cast below.
            if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return fail(fmt::format(kOutOfI64Range, u));
            out.push_back(std::int64_t(u));
        }
        return out;
    }
};
template <>
struct Output<bool> {
    static constexpr const char* kExpected = "bool";
    static bool accepts(K k) { return k == K::Bool; }
    // Booleans share the signed integer storage, so any nonzero entry reads as true.
    static Result<bool> parse(const Value& v) { return v.ints.at(0) != 0; }
};
template <>
struct Output<std::int64_t> {
    static constexpr const char* kExpected = "integer scalar";
    // Floating-point kinds are refused, so an authored 2.0 is an error here rather than being
    // truncated to 2.
    static bool accepts(K k) { return any_of(k, {K::Uchar, K::Int, K::Uint, K::Int64, K::Uint64}); }
    static Result<std::int64_t> parse(const Value& v) {
        if (kind_info(v.kind).storage == Storage::Signed) return v.ints.at(0);
        const std::uint64_t u = v.uints.at(0);
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return fail(fmt::format(kOutOfI64Range, u));
        return std::int64_t(u);
    }
};

// Attributes whose schema gives an infinity a meaning (no limit, no cap, an
// unbreakable joint, "not specified"), by the end of their name, with the
// signs that keep it.
struct InfinitySentinel {
    // Matched against the end of the name, so instance prefixes don't matter:
    // `limit:transX:physics:low` matches `:physics:low`.
    std::string_view name_end;
    bool negative;
    bool positive;
};
// An attribute that isn't listed here must be finite throughout. A new row should not end with
// another row's suffix, since the lookup keeps the last match.
constexpr InfinitySentinel kInfinitySentinels[] = {
    {"physics:lowerLimit", true, true}, {"physics:upperLimit", true, true}, {":physics:low", true, true},
    {":physics:high", true, true}, {"physics:maxForce", false, true}, {"physics:breakForce", false, true},
    {"physics:breakTorque", false, true}, {"physics:centerOfMass", true, false},
    {"physics:gravityMagnitude", true, false}, {"physxRigidBody:maxLinearVelocity", false, true},
    {"physxRigidBody:maxAngularVelocity", false, true}, {"physxRigidBody:maxDepenetrationVelocity", false, true},
    {"physxRigidBody:maxContactImpulse", false, true}, {"physxScene:maxBiasCoefficient", false, true},
    {"physxJoint:maxJointVelocity", false, true},
};

// The first component that is not finite where it should be, as read by an
// output of single or double precision.
std::optional<double> non_finite(const Value& v, std::string_view name, bool single) {
    // Integers, booleans and text cannot hold an infinity or NaN, so only real storage is
    // examined.
    if (kind_info(v.kind).storage != Storage::Real) return std::nullopt;
    const InfinitySentinel* sentinel = nullptr;
    for (const InfinitySentinel& s : kInfinitySentinels) if (name.ends_with(s.name_end)) sentinel = &s;
    for (const double x : v.reals) {
        // Checks the number as the caller will see it: 1e300 is finite as a double but becomes
        // infinite as a float, so it fails for float outputs and passes for double.
        const double read = single ? double(static_cast<float>(x)) : x;
        if (std::isfinite(read)) continue;
        // NaN is not an infinity and so is never kept. For `physics:maxForce`, positive infinity
        // passes and negative infinity is reported.
        const bool kept = sentinel && std::isinf(read) && (read < 0 ? sentinel->negative : sentinel->positive);
        // Returns the stored number, not the narrowed one, so the message shows 1e300 rather than
        // inf.
        if (!kept) return x;
    }
    return std::nullopt;
}

}  // namespace

// Takes what follows the last dot: `/World/Cube.physics:mass` gives `physics:mass`. Namespaces
// within the name use colons and stay whole.
Result<std::string> property_name(const prim::Property& attribute) {
    const std::size_t dot = attribute.path.rfind('.');
    if (dot == std::string::npos) return fail(fmt::format(kNoPropertyName, attribute.path));
    return attribute.path.substr(dot + 1);
}

template <class T>
Result<std::optional<T>> try_parse(const prim::Property& attribute) {
    const ComposedPrim* prim = attribute.prim();
    if (!prim) return std::optional<T>();
    // A blocked default also comes back empty, so blocking an attribute reads the same as not
    // authoring it.
    std::optional<Value> value = attribute.stage->default_value(*prim, attribute.name());
    if (!value) return std::optional<T>();
    const std::optional<std::string> declared = attribute.stage->type_name(*prim, attribute.name());
    // Used for messages only; acceptance goes by the kind of the value. Without a declared type,
    // the kind's name stands in.
    const std::string found = declared ? *declared : std::string(kind_name(value->kind));
    if (!Output<T>::accepts(value->kind)) {
        return fail(fmt::format(kExpectedGot, attribute.path, Output<T>::kExpected, found));
    }
    // Has to come before parsing, which narrows to float and would lose the number that the
    // message reports. Every output but double is checked at single precision.
    if (const auto bad = non_finite(*value, attribute.name(), !std::is_same_v<T, double>))
        return fail(fmt::format(kFailedToParse, attribute.path, Output<T>::kExpected, found, fmt::format(kNotFinite, *bad)));
    auto parsed = Output<T>::parse(*value);
    if (!parsed) {
        return fail(fmt::format(kFailedToParse, attribute.path, Output<T>::kExpected, found, parsed.error().message));
    }
    return std::optional<T>(std::move(*parsed));
}

// T is deduced from the return type. A new output type needs both an Output specialization and a
// line here, or its callers fail to link.
template Result<std::optional<std::vector<Vec2>>> try_parse(const prim::Property&);
template Result<std::optional<std::vector<Vec3>>> try_parse(const prim::Property&);
template Result<std::optional<Vec3>> try_parse(const prim::Property&);
template Result<std::optional<float>> try_parse(const prim::Property&);
template Result<std::optional<QuatWxyz>> try_parse(const prim::Property&);
template Result<std::optional<std::string>> try_parse(const prim::Property&);
template Result<std::optional<std::vector<std::int64_t>>> try_parse(const prim::Property&);
template Result<std::optional<bool>> try_parse(const prim::Property&);
template Result<std::optional<double>> try_parse(const prim::Property&);
template Result<std::optional<std::int64_t>> try_parse(const prim::Property&);

}  // namespace korvane_usd_scene::schema::attribute
