#pragma once
// Values of a binary (crate) layer: a field's 8-byte representation (an
// array bit, an inlined bit, a compressed bit, a type and a 48-bit payload
// that is the value itself or its offset in the file) turned into the values,
// list ops and lists the text reader produces.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "crate_file.hpp"
#include "korvane_usd_scene/layer.hpp"

namespace korvane_usd_scene::crate {

// The crate's value types, by their number in the file.
enum class CrateType : std::uint8_t {
    Invalid = 0, Bool, Uchar, Int, Uint, Int64, Uint64, Half, Float, Double, String, Token, AssetPath,
    Matrix2d, Matrix3d, Matrix4d, Quatd, Quatf, Quath, Vec2d, Vec2f, Vec2h, Vec2i, Vec3d, Vec3f, Vec3h, Vec3i,
    Vec4d, Vec4f, Vec4h, Vec4i, Dictionary, TokenListOp, StringListOp, PathListOp, ReferenceListOp, IntListOp,
    Int64ListOp, UintListOp, Uint64ListOp, PathVector, TokenVector, Specifier, Permission, Variability,
    VariantSelectionMap, TimeSamples, Payload, DoubleVector, LayerOffsetVector, StringVector, ValueBlock, Value,
    UnregisteredValue, UnregisteredValueListOp, PayloadListOp, TimeCode, PathExpression, Relocates,
};

struct Rep {
    std::uint64_t bits;
    bool array() const { return (bits >> 63) & 1u; }
    bool inlined() const { return (bits >> 62) & 1u; }
    bool compressed() const { return (bits >> 61) & 1u; }
    CrateType type() const { return CrateType((bits >> 48) & 0xffu); }
    std::uint64_t payload() const { return bits & ((std::uint64_t{1} << 48) - 1); }
};

// Each decoder fills `out` or returns what was damaged (the caller names
// the field).
class Values {
public:
    explicit Values(const CrateFile& file) : file_(file) {}

    // An attribute value (scalars, vectors, matrices, quaternions, their
    // arrays, texts, a value block) in the kinds of the text reader; other
    // types give a Dictionary placeholder when `placeholder_for_others`.
    Problem value(Rep rep, Value& out, bool placeholder_for_others = false) const;
    Problem time_samples(Rep rep, std::vector<TimeSample>& out) const;
    Problem tokens(Rep rep, std::vector<std::string>& out) const;  // TokenVector, StringVector, PathVector
    Problem token_list_op(Rep rep, ListOp<std::string>& out) const;  // tokens, strings or paths
    Problem reference_list_op(Rep rep, ListOp<Reference>& out) const;  // references or payloads
    Problem layer_offsets(Rep rep, std::vector<LayerOffset>& out) const;
    Problem variant_selections(Rep rep, std::map<std::string, std::string>& out) const;
    Problem relocates(Rep rep, std::vector<std::pair<std::string, std::string>>& out) const;
    Problem specifier(Rep rep, Specifier& out) const;
    Problem real(Rep rep, double& out) const;  // any numeric scalar
    Problem boolean(Rep rep, bool& out) const;

private:
    Problem at_payload(Rep rep, Cursor& out) const;
    Problem token_text(std::uint32_t index, std::string& out) const;
    Problem string_text(std::uint32_t index, std::string& out) const;
    Problem path_text(std::uint32_t index, std::string& out) const;
    Problem target_path(std::uint32_t index, std::string& out) const;
    Problem count(Cursor& c, std::uint64_t& out) const;
    Problem text_list(Cursor& c, CrateType element, std::vector<std::string>& out) const;
    Problem reference_list(Cursor& c, bool payloads, std::vector<Reference>& out) const;
    // Pairs of string (or path) indexes: variant selections, relocates.
    Problem text_pairs(Rep rep, CrateType type, bool paths, std::vector<std::pair<std::string, std::string>>& out) const;

    const CrateFile& file_;
};

}  // namespace korvane_usd_scene::crate
