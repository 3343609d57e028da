/*
 * Turns a parsed Layer into the bytes of a binary crate file, so that tests can compare both forms
 * of one stage. The Writer walks the layer from its pseudo-root; on the way it interns tokens,
 * strings, paths and fields into index tables and appends values that do not fit a 64-bit
 * representation to the file's data. Since specs refer to those tables by index, the tables are
 * written as sections after the walk, followed by the table of contents, whose offset is then
 * patched into the header. Integer columns and the longer number arrays pass through one shared
 * delta coder and LZ4. Input that the writer cannot express throws std::runtime_error.
 */
#include "crate_writer.hpp"

#include <lz4.h>

#include <cmath>
#include <array>
#include <cstring>
#include <tuple>
#include <map>
#include <stdexcept>

namespace usd2kvr::test {

namespace {

using namespace korvane_usd_scene;
using K = ValueKind;

// Crate type numbers and the element each stores.
enum Type : std::uint8_t {
    // The position is the number written to the file: Bool is 1, Double 9, Matrix4d 15. An entry
    // added or moved in the middle would renumber those after it. Specifier_ has its underscore
    // because prim_spec uses the scene library's Specifier.
    Bool = 1, Uchar, Int, Uint, Int64, Uint64, Half, Float, Double, String, Token, AssetPath, Matrix2d, Matrix3d,
    Matrix4d, Quatd, Quatf, Quath, Vec2d, Vec2f, Vec2h, Vec2i, Vec3d, Vec3f, Vec3h, Vec3i, Vec4d, Vec4f, Vec4h, Vec4i,
    Dictionary, TokenListOp, StringListOp, PathListOp, ReferenceListOp, IntListOp, Int64ListOp, UintListOp,
    Uint64ListOp, PathVector, TokenVector, Specifier_, Permission, Variability, VariantSelectionMap, TimeSamples,
    Payload, DoubleVector, LayerOffsetVector, StringVector, ValueBlock, ValueType, UnregisteredValue,
    UnregisteredValueListOp, PayloadListOp, TimeCode, PathExpression, Relocates,
};

// Joins a scalar kind and its array kind to one crate type; in the file the two differ by the
// array bit of the representation.
struct KindRow {
    K scalar;
    K array;
    Type type;
};
// Searched from the top by value_rep; a kind without a row here, other than a block or a
// dictionary, makes the writer throw.
const KindRow kKinds[] = {
    {K::Bool, K::BoolVec, Bool}, {K::Uchar, K::UcharVec, Uchar}, {K::Int, K::IntVec, Int}, {K::Uint, K::UintVec, Uint},
    {K::Int64, K::Int64Vec, Int64}, {K::Uint64, K::Uint64Vec, Uint64}, {K::Half, K::HalfVec, Half},
    {K::Float, K::FloatVec, Float}, {K::Double, K::DoubleVec, Double}, {K::TimeCode, K::TimeCodeVec, TimeCode},
    {K::String, K::StringVec, String}, {K::Token, K::TokenVec, Token}, {K::AssetPath, K::AssetPathVec, AssetPath},
    {K::Matrix2d, K::Matrix2dVec, Matrix2d}, {K::Matrix3d, K::Matrix3dVec, Matrix3d},
    {K::Matrix4d, K::Matrix4dVec, Matrix4d}, {K::Quatd, K::QuatdVec, Quatd}, {K::Quatf, K::QuatfVec, Quatf},
    {K::Quath, K::QuathVec, Quath}, {K::Vec2d, K::Vec2dVec, Vec2d}, {K::Vec2f, K::Vec2fVec, Vec2f},
    {K::Vec2h, K::Vec2hVec, Vec2h}, {K::Vec2i, K::Vec2iVec, Vec2i}, {K::Vec3d, K::Vec3dVec, Vec3d},
    {K::Vec3f, K::Vec3fVec, Vec3f}, {K::Vec3h, K::Vec3hVec, Vec3h}, {K::Vec3i, K::Vec3iVec, Vec3i},
    {K::Vec4d, K::Vec4dVec, Vec4d}, {K::Vec4f, K::Vec4fVec, Vec4f}, {K::Vec4h, K::Vec4hVec, Vec4h},
    {K::Vec4i, K::Vec4iVec, Vec4i},
};

// Bytes per component: 1 bool/uchar, 2 half, 4 int/uint/float/index, 8 others.
std::size_t component_bytes(Type t) {
    // Texts count as 4 bytes because the file holds a table index in their place. The default
    // covers 64-bit integers, doubles, time codes and the double-based vectors, quaternions and
    // matrices.
    switch (t) {
        case Bool: case Uchar: return 1;
        case Half: case Vec2h: case Vec3h: case Vec4h: case Quath: return 2;
        case Int: case Uint: case Float: case String: case Token: case AssetPath: case Vec2f: case Vec3f: case Vec4f:
        case Quatf: case Vec2i: case Vec3i: case Vec4i: return 4;
        default: return 8;
    }
}
bool is_half(Type t) { return t == Half || t == Vec2h || t == Vec3h || t == Vec4h || t == Quath; }
bool is_float(Type t) { return t == Float || t == Vec2f || t == Vec3f || t == Vec4f || t == Quatf; }
bool is_quat(Type t) { return t == Quatd || t == Quatf || t == Quath; }
// Rows of a square matrix, or 0 for other types, so the result also serves as a yes or no.
int matrix_dim(Type t) { return t == Matrix2d ? 2 : t == Matrix3d ? 3 : t == Matrix4d ? 4 : 0; }

// Packs a double into the 16 bits of a half: sign, 5 exponent bits biased by 15, 10 mantissa bits.
// For 1.5 the exponent is 0 and the mantissa 1536 - 1024 = 512, which gives 0x3e00.
std::uint16_t to_half(double v) {
    // Exact for the halves the text reader rounds to (normal and subnormal).
    if (v == 0) return std::signbit(v) ? 0x8000 : 0;
    // Negative zero does not get this far: v < 0 is false for it, so the zero case above has to
    // keep its sign.
    const std::uint16_t sign = v < 0 ? 0x8000 : 0;
    v = std::fabs(v);
    if (std::isinf(v)) return sign | 0x7c00;
    int exponent = std::ilogb(v);
    // Below 2^-14 a half has no implicit leading bit and counts steps of 2^-24, so the scaled
    // value is itself the bit pattern.
    if (exponent < -14) return sign | std::uint16_t(std::lround(std::ldexp(v, 24)));
    // Scaling puts the value between 1024 and 2047; taking 1024 away drops the leading bit that
    // the format implies.
    const auto mantissa = std::uint16_t(std::lround(std::ldexp(v, 10 - exponent)) - 1024);
    return sign | std::uint16_t((exponent + 15) << 10) | mantissa;
}

// Compresses into a buffer one byte longer than LZ4's worst case, because the block is preceded by
// a chunk-count byte. Sizes stored beside the result include that byte.
std::string lz4(std::string_view raw) {
    std::string out(std::size_t(LZ4_compressBound(int(raw.size()))) + 1, '\0');
    const int n = LZ4_compress_default(raw.data(), out.data() + 1, int(raw.size()), int(out.size() - 1));
    if (n <= 0) throw std::runtime_error("LZ4 compression failed");
    out.resize(std::size_t(n) + 1);  // chunk count 0: one block
    return out;
}

// Appends the value's bytes in the host's order. The width written is that of the argument's type,
// so a count passed without its cast to 64 bits could shift everything after it.
template <class T>
void put(std::string& out, T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// An integer run: the most common delta, 2-bit width codes and the deltas.
std::string int_run(const std::vector<std::int64_t>& values, bool wide) {
    std::map<std::int64_t, int> counts;
    std::vector<std::int64_t> deltas;
    // Starting from 0 makes the first delta the first value itself, so no separate start value is
    // stored.
    std::int64_t previous = 0;
    for (const std::int64_t v : values) {
        deltas.push_back(v - previous);
        previous = v;
        ++counts[deltas.back()];
    }
    std::int64_t common = 0;
    int best = 0;
    // The map runs in ascending order and the test is strict, so on a tie the smallest delta wins
    // and the output is the same each time.
    for (const auto& [d, n] : counts) if (n > best) best = n, common = d;
    std::string raw;
    if (wide) put(raw, common); else put(raw, std::int32_t(common));
    // Two bits per value, rounded up to whole bytes: 18 values take (36 + 7) / 8 = 5 bytes.
    std::string codes((values.size() * 2 + 7) / 8, '\0');
    std::string body;
    for (std::size_t i = 0; i < deltas.size(); ++i) {
        const std::int64_t d = deltas[i];
        // Code 0 means the common delta and adds nothing to the body; 1, 2 and 3 mean a delta of
        // 1, 2 or 4 bytes, or of 2, 4 or 8 in a wide run. The values 0, 1, 2, 3, 5 have deltas 0,
        // 1, 1, 1, 2, so the common one is 1, the codes are 1, 0, 0, 0, 1 and the body holds just
        // 0 and 2.
        int code = 3;
        if (d == common) code = 0;
        else if (wide ? d == std::int16_t(d) : d == std::int8_t(d)) code = 1;
        else if (wide ? d == std::int32_t(d) : d == std::int16_t(d)) code = 2;
        // Four codes share a byte, the earliest in the lowest bits.
        codes[i / 4] = char(codes[i / 4] | (code << (2 * (i % 4))));
        if (code == 1) wide ? put(body, std::int16_t(d)) : put(body, std::int8_t(d));
        if (code == 2) wide ? put(body, std::int32_t(d)) : put(body, std::int16_t(d));
        // In a narrow run a delta beyond 32 bits is cut to its low 32 bits. The value comes back
        // when the deltas are added modulo 2^32, so narrow runs can also carry uint values such as
        // 4000000000.
        if (code == 3) wide ? put(body, d) : put(body, std::int32_t(d));
    }
    const std::string packed = lz4(raw + codes + body);
    std::string out;
    // The packed size goes in front, so that runs can stand one after another, as in SPECS and
    // PATHS.
    put(out, std::uint64_t(packed.size()));
    return out + packed;
}

// Holds the tables for one layer. Indexes are handed out at first use and do not change, so they
// can be written into values long before the tables themselves are. Write does not clear the
// tables, so an object serves for one call.
class Writer {
public:
    std::string write(const Layer& layer) {
        // Reserves the 88-byte header. Bytes 16 to 23 stay zero until finish knows where the table
        // of contents lies.
        data_.assign(88, '\0');
        std::memcpy(data_.data(), "PXR-USDC", 8);
        data_[9] = 8;  // version 0.8.0
        // Taking index 0 for the empty token also matters to paths_section: it marks properties by
        // a negative token index, and 0 has no negative.
        token("");  // the root path's element
        // Makes node 0 the root, from which path starts its descent; SIZE_MAX stands for no
        // parent.
        path_node(SIZE_MAX, "", false);
        pseudo_root(layer);
        return finish();
    }

private:
    // One element of the path tree. Children are indexes into nodes_ in order of creation, and a
    // node's own index is its path index in the file.
    struct Node {
        std::uint32_t token;
        bool property;
        std::vector<std::size_t> children;
    };

    // Gives the index of a text in the token table, adding the text at first use.
    std::uint32_t token(const std::string& t) {
        auto [it, inserted] = token_index_.try_emplace(t, std::uint32_t(tokens_.size()));
        if (inserted) tokens_.push_back(t);
        return it->second;
    }
    // A string is stored as an index into strings_, whose entry is in turn a token index. The
    // result is therefore not interchangeable with that of token, even for the same text.
    std::uint32_t string(const std::string& s) {
        const std::uint32_t t = token(s);
        auto [it, inserted] = string_index_.try_emplace(t, std::uint32_t(strings_.size()));
        if (inserted) strings_.push_back(t);
        return it->second;
    }
    // Finds or adds a child element. The property flag is part of the key, so a prim and a
    // property with the same name under one parent get separate nodes. A parent must exist before
    // its child, which gives children higher indexes than their parents.
    std::size_t path_node(std::size_t parent, const std::string& element, bool property) {
        const auto key = std::make_tuple(parent, element, property);
        if (const auto it = node_index_.find(key); it != node_index_.end()) return it->second;
        nodes_.push_back({token(element), property, {}});
        if (parent != SIZE_MAX) nodes_[parent].children.push_back(nodes_.size() - 1);
        node_index_[key] = nodes_.size() - 1;
        return nodes_.size() - 1;
    }
    // An absolute path's node: prims after "/", a variant selection "{s=v}"
    // after its prim, a property after ".".
    std::uint32_t path(const std::string& text) {
        // Refuses relative and empty paths, because the descent has to begin at the root node.
        if (text.empty() || text.front() != '/') throw std::runtime_error("the writer stores absolute paths only: " + text);
        std::size_t node = 0;
        std::size_t i = 1;
        while (i < text.size()) {
            // Slashes are skipped wherever they stand, so "/" alone gives node 0, and
            // "{look=tall}/Ground" and "{look=tall}Ground" lead to the same node.
            if (text[i] == '/') { ++i; continue; }
            std::size_t end = i;
            if (text[i] == '{') {
                // The selection stays one element with its braces, for example "{look=tall}".
                end = text.find('}', i) + 1;
                node = path_node(node, text.substr(i, end - i), false);
            } else if (text[i] == '.') {
                // Takes the rest of the text as the property name, colons included, and ends the
                // walk.
                node = path_node(node, text.substr(i + 1), true);
                break;
            } else {
                end = text.find_first_of("/{.", i);
                if (end == std::string::npos) end = text.size();
                node = path_node(node, text.substr(i, end - i), false);
            }
            i = end;
        }
        return std::uint32_t(node);
    }

    // Packs a value's representation: array in bit 63, inlined in bit 62, compressed in bit 61,
    // the type from bit 48 and the payload below. The payload is the value when inlined and
    // otherwise a file offset, and must stay under 2^48. An inlined double 2 has float bits
    // 0x40000000 and becomes 0x4009000040000000.
    static std::uint64_t rep(Type type, std::uint64_t payload, bool inlined, bool array = false, bool compressed = false) {
        return (std::uint64_t(array) << 63) | (std::uint64_t(inlined) << 62) | (std::uint64_t(compressed) << 61) |
               (std::uint64_t(type) << 48) | payload;
    }
    // Stored data: its offset in the file.
    std::uint64_t store(const std::string& bytes) {
        // Data is only appended, so the offset stays valid. The bytes must be complete when they
        // are passed: a value's nested data is stored first and named by its offset.
        const std::uint64_t at = data_.size();
        data_ += bytes;
        return at;
    }

    std::uint64_t text_list_rep(Type type, const std::vector<std::string>& items) {
        // A plain vector has the same body as one item list of a list op, so the vector type is
        // mapped to the op type that selects the right index table.
        return rep(type, store(text_list(type == PathVector ? PathListOp : type == StringVector ? StringListOp : TokenListOp, items)), false);
    }
    // Writes a 64-bit count and then a 32-bit index per item; the op type decides whether it is a
    // path, string or token index.
    std::string text_list(Type list_op_type, const std::vector<std::string>& items) {
        std::string out;
        put(out, std::uint64_t(items.size()));
        for (const auto& item : items)
            put(out, list_op_type == PathListOp ? path(item) : list_op_type == StringListOp ? string(item) : token(item));
        return out;
    }
    template <class Item, class Encode>
    std::string list_op(const ListOp<Item>& op, Encode&& encode) {
        std::uint8_t header = 0;
        // An explicit list that is empty sets bit 1 without bit 2: it still replaces weaker
        // opinions, but no item list follows.
        if (op.explicit_items) header |= 1 | (op.explicit_items->empty() ? 0 : 2);
        if (!op.added.empty()) header |= 4;
        if (!op.deleted.empty()) header |= 8;
        if (!op.ordered.empty()) header |= 16;
        if (!op.prepended.empty()) header |= 32;
        if (!op.appended.empty()) header |= 64;
        std::string out(1, char(header));
        // The lists follow in this fixed order, which is not that of the header bits: prepended
        // and appended come before deleted and ordered. A reader has just the header to tell which
        // lists are there, so bits and order must change together.
        if (header & 2) out += encode(*op.explicit_items);
        if (header & 4) out += encode(op.added);
        if (header & 32) out += encode(op.prepended);
        if (header & 64) out += encode(op.appended);
        if (header & 8) out += encode(op.deleted);
        if (header & 16) out += encode(op.ordered);
        return out;
    }
    std::uint64_t text_op_rep(Type type, const ListOp<std::string>& op) {
        return rep(type, store(list_op(op, [&](const std::vector<std::string>& items) { return text_list(type, items); })), false);
    }
    // Encodes references and payloads alike: asset string, prim path, offset and scale, 24 bytes
    // in total. References add an 8-byte custom data count of 0. An internal reference stores the
    // empty string as its asset.
    std::uint64_t reference_op_rep(Type type, const ListOp<Reference>& op) {
        return rep(type, store(list_op(op, [&](const std::vector<Reference>& items) {
                       std::string out;
                       put(out, std::uint64_t(items.size()));
                       for (const Reference& r : items) {
                           put(out, string(r.asset));
                           // An arc to the target's default prim names the root path.
                           put(out, path(r.prim_path.empty() ? "/" : r.prim_path));
                           put(out, r.offset.offset);
                           put(out, r.offset.scale);
                           if (type == ReferenceListOp) put(out, std::uint64_t(0));  // no custom data
                       }
                       return out;
                   })),
                   false);
    }

    // Chooses the encoding by the value's kind; the result is complete, with any larger data
    // already stored.
    std::uint64_t value_rep(const Value& v) {
        if (v.kind == K::ValueBlock) return rep(ValueBlock, 0, true);
        if (v.kind == K::Dictionary) {
            std::string empty;
            // A dictionary is written with a count of 0 whatever it holds, so its entries do not
            // take part in comparisons with the text form.
            put(empty, std::uint64_t(0));
            return rep(Dictionary, store(empty), false);
        }
        for (const KindRow& row : kKinds) {
            if (row.scalar == v.kind) return scalar_rep(row.type, v);
            if (row.array == v.kind) return array_rep(row.type, v);
        }
        throw std::runtime_error("the writer cannot store a value of kind " + std::string(kind_name(v.kind)));
    }

    // Component i of a value as stored (quaternions imaginary part first).
    static double real_component(Type t, const Value& v, std::size_t element, std::size_t i, std::size_t n) {
        // Values hold the real part of a quaternion first and the file holds it last: (1, 0, 0, 0)
        // is written as 0, 0, 0, 1.
        if (!is_quat(t)) return v.reals[element * n + i];
        return v.reals[element * n + (i + 1) % 4];
    }
    void put_component(std::string& out, Type t, const Value& v, std::size_t element, std::size_t i, std::size_t n) {
        // The kind's storage tells which vector holds the numbers, and the crate type tells how
        // wide each one is written.
        switch (kind_info(v.kind).storage) {
            case Storage::Signed: {
                const std::int64_t x = v.ints[element * n + i];
                if (component_bytes(t) == 1) put(out, std::int8_t(x));
                else if (component_bytes(t) == 4) put(out, std::int32_t(x));
                else put(out, x);
                return;
            }
            case Storage::Unsigned: {
                const std::uint64_t x = v.uints[element * n + i];
                if (component_bytes(t) == 1) put(out, std::uint8_t(x));
                else if (component_bytes(t) == 4) put(out, std::uint32_t(x));
                else put(out, x);
                return;
            }
            case Storage::Real: {
                const double x = real_component(t, v, element, i, n);
                if (is_half(t)) put(out, to_half(x));
                else if (is_float(t)) put(out, float(x));
                else put(out, x);
                return;
            }
            case Storage::Text:
                // Asset paths share the token table with tokens; String alone goes through the
                // string table.
                put(out, t == String ? string(v.texts[element]) : token(v.texts[element]));
                return;
            case Storage::None: return;
        }
    }

    // Tries to place the value in the representation itself and falls through to stored data at
    // the end if it does not fit.
    std::uint64_t scalar_rep(Type t, const Value& v) {
        const KindInfo info = kind_info(v.kind);
        const std::size_t n = info.components;
        if (info.storage == Storage::Text) return rep(t, t == String ? string(v.texts[0]) : token(v.texts[0]), true);
        if (n == 1) {
            std::uint32_t bits = 0;
            bool fits = true;
            switch (info.storage) {
                // Going through uint32 keeps the sign of a negative number out of the type and
                // flag bits: -7 becomes 0xfffffff9, not a 64-bit pattern.
                case Storage::Signed: fits = v.ints[0] == std::int32_t(v.ints[0]); bits = std::uint32_t(std::int32_t(v.ints[0])); break;
                case Storage::Unsigned: fits = v.uints[0] <= 0xffffffffu; bits = std::uint32_t(v.uints[0]); break;
                case Storage::Real:
                    if (is_half(t)) bits = to_half(v.reals[0]);
                    else {
                        const float f = float(v.reals[0]);
                        // A double is inlined as a float when nothing is lost: 12.5 fits, 1e300
                        // does not. NaN equals nothing, itself included, and so needs its own
                        // test.
                        fits = double(f) == v.reals[0] || std::isnan(v.reals[0]);
                        std::memcpy(&bits, &f, 4);
                    }
                    break;
                default: break;
            }
            if (fits) return rep(t, bits, true);
        } else {
            // Small integral vectors inline one signed byte per component;
            // diagonal matrices one per row.
            const int dim = matrix_dim(t);
            bool fits = true;
            std::uint32_t bits = 0;
            for (std::size_t i = 0; i < n && fits; ++i) {
                const double x = info.storage == Storage::Real ? real_component(t, v, 0, i, n) : double(v.ints[i]);
                // In row order the diagonal entries lie dim + 1 apart: 0, 4 and 8 for a 3 × 3
                // matrix.
                const bool on_diagonal = dim && i % std::size_t(dim + 1) == 0;
                if (dim && !on_diagonal) { fits = x == 0; continue; }
                // Fractions and numbers outside -128 to 127 do not fit a byte, and negative zero
                // would lose its sign there, so these send the whole value to stored data.
                fits = x == std::trunc(x) && x >= -128 && x <= 127 && !(x == 0 && std::signbit(x));
                const std::size_t slot = dim ? i / std::size_t(dim + 1) : i;
                // The first component takes the lowest byte: the diagonal (2, 3) gives 0x0302.
                if (fits) bits |= std::uint32_t(std::uint8_t(std::int8_t(x))) << (8 * slot);
            }
            if (fits && n <= 4 && !dim) return rep(t, bits, true);
            if (fits && dim) return rep(t, bits, true);
        }
        std::string raw;
        for (std::size_t i = 0; i < n; ++i) put_component(raw, t, v, 0, i, n);
        return rep(t, store(raw), false);
    }

    // Writes the element count and then one of four bodies: an integer run, numbers as integers
    // behind 'i', a lookup table behind 't', or plain elements. The count itself is not
    // compressed, and an empty array is the count alone.
    std::uint64_t array_rep(Type t, const Value& v) {
        const KindInfo info = kind_info(v.kind);
        const std::size_t n = info.components;
        const std::size_t count = v.size();
        std::string out;
        put(out, std::uint64_t(count));
        const bool integer = t == Int || t == Uint || t == Int64 || t == Uint64;
        const bool real = t == Half || t == Float || t == Double;
        // Shorter arrays stay plain and carry no compressed flag. The limit must agree with what
        // the reader expects of compressed arrays.
        if (count >= 16 && integer) {
            std::vector<std::int64_t> values;
            for (std::size_t i = 0; i < count; ++i)
                values.push_back(info.storage == Storage::Signed ? v.ints[i] : std::int64_t(v.uints[i]));
            out += int_run(values, t == Int64 || t == Uint64);
            return rep(t, store(out), false, true, true);
        }
        if (count >= 16 && real) {
            bool integral = true;
            std::map<double, std::int64_t> distinct;
            for (const double x : v.reals) {
                // The bound 1e9 keeps the numbers within the 32-bit run, and negative zero is
                // ruled out because an integer cannot carry its sign.
                integral = integral && x == std::trunc(x) && std::fabs(x) < 1e9 && !(x == 0 && std::signbit(x));
                // The size is read before the insertion, so values are numbered 0, 1, 2 in the
                // order they first occur.
                distinct.try_emplace(x, std::int64_t(distinct.size()));
            }
            if (integral) {
                out += 'i';
                out += int_run(std::vector<std::int64_t>(v.reals.begin(), v.reals.end()), false);
                return rep(t, store(out), false, true, true);
            }
            // A table pays off when it has at most a quarter as many entries as the array: 3
            // distinct values in 16 elements pass, 5 do not.
            if (distinct.size() * 4 <= count) {
                out += 't';
                put(out, std::uint32_t(distinct.size()));
                std::vector<double> table(distinct.size());
                // The map runs in order of value, so each one is put back at the number it was
                // given.
                for (const auto& [x, i] : distinct) table[std::size_t(i)] = x;
                // Wraps the table as a value of the same kind, so that put_component writes its
                // entries at the array's own element width.
                Value row{v.kind, {}, {}, table, {}};
                for (std::size_t i = 0; i < table.size(); ++i) put_component(out, t, row, i, 0, 1);
                std::vector<std::int64_t> indexes;
                for (const double x : v.reals) indexes.push_back(distinct.at(x));
                out += int_run(indexes, false);
                return rep(t, store(out), false, true, true);
            }
        }
        for (std::size_t e = 0; e < count; ++e)
            for (std::size_t i = 0; i < (info.storage == Storage::Text ? 1 : n); ++i) put_component(out, t, v, e, i, n);
        return rep(t, store(out), false, true);
    }

    // Stores the times, then the values, and last the body that refers to both by representation.
    // With two samples the body takes 8 + 8 + 8 + 8 + 16 = 48 bytes.
    std::uint64_t time_samples_rep(const std::vector<TimeSample>& samples) {
        std::string times;
        put(times, std::uint64_t(samples.size()));
        for (const TimeSample& s : samples) put(times, s.time);
        const std::uint64_t times_rep = rep(DoubleVector, store(times), false);
        std::vector<std::uint64_t> reps;
        // Must come before the body is stored, since a value too large to inline appends its own
        // data here.
        for (const TimeSample& s : samples) reps.push_back(value_rep(s.value));
        // Jump (from its own start) to the times' representation, which is
        // followed by the jump to the values.
        std::string body;
        // A jump counts from its own first byte, so 8 leads to what follows directly.
        put(body, std::int64_t(8));
        put(body, times_rep);
        put(body, std::int64_t(8));
        put(body, std::uint64_t(reps.size()));
        for (const std::uint64_t r : reps) put(body, r);
        return rep(TimeSamples, store(body), false);
    }

    // Adds a field to a spec's set. Fields with the same name and representation share one entry,
    // such as the "custom" field of each property; stored values have offsets of their own and so
    // remain separate entries.
    void field(std::vector<std::uint32_t>& set, const std::string& name, std::uint64_t r) {
        const auto key = std::make_pair(token(name), r);
        auto [it, inserted] = field_index_.try_emplace(key, std::uint32_t(fields_.size()));
        if (inserted) fields_.push_back(key);
        set.push_back(it->second);
    }
    // Appends the set to one flat list, ended by ~0u, and lets the spec point at its start. The
    // set is taken as it stands, so its fields must be complete before the call.
    void spec(const std::string& path_text, std::uint32_t type, std::vector<std::uint32_t> set) {
        const auto at = std::uint32_t(field_sets_.size());
        field_sets_.insert(field_sets_.end(), set.begin(), set.end());
        field_sets_.push_back(~0u);
        specs_.push_back({path(path_text), at, type});
    }

    std::uint64_t names_rep(const std::vector<std::string>& names) { return text_list_rep(TokenVector, names); }

    void pseudo_root(const Layer& layer) {
        std::vector<std::uint32_t> set;
        if (layer.default_prim) field(set, "defaultPrim", value_rep(*layer.default_prim));
        if (layer.up_axis) field(set, "upAxis", value_rep(*layer.up_axis));
        if (layer.meters_per_unit) field(set, "metersPerUnit", value_rep(*layer.meters_per_unit));
        if (!layer.sublayers.empty()) {
            // Sub-layer paths are strings, not tokens or asset paths; their offsets go in a field
            // of their own, matched by position.
            field(set, "subLayers", text_list_rep(StringVector, layer.sublayers));
            std::string offsets;
            put(offsets, std::uint64_t(layer.sublayer_offsets.size()));
            for (const LayerOffset& o : layer.sublayer_offsets) put(offsets, o.offset), put(offsets, o.scale);
            field(set, "subLayerOffsets", rep(LayerOffsetVector, store(offsets), false));
        }
        // Wrapped as a double value to go through the usual scalar encoding, which inlines a rate
        // such as 24.
        if (layer.time_codes_per_second) field(set, "timeCodesPerSecond", value_rep(Value{K::Double, {}, {}, {*layer.time_codes_per_second}, {}}));
        if (layer.frames_per_second) field(set, "framesPerSecond", value_rep(Value{K::Double, {}, {}, {*layer.frames_per_second}, {}}));
        if (!layer.relocates.empty()) field(set, "layerRelocates", relocates_rep(layer.relocates));
        children_fields(layer.pseudo_root, set);
        // The last argument is the spec's type number: 7 here, 6 for a prim, 10 for a variant, 11
        // for a variant set, 1 for an attribute and 8 for a relationship.
        spec("/", 7, set);
        prim_children("/", layer.pseudo_root);
    }

    std::uint64_t relocates_rep(const std::vector<std::pair<std::string, std::string>>& relocates) {
        std::string out;
        put(out, std::uint64_t(relocates.size()));
        // Calling path also creates nodes for places that have no spec, so the path table can be
        // longer than the spec table.
        for (const auto& [source, target] : relocates) put(out, path(source)), put(out, path(target));
        return rep(Relocates, store(out), false);
    }

    // Shared by the pseudo-root, prims and variants: the children's names in their order, and the
    // authored reorder as a field apart from them.
    void children_fields(const PrimSpec& prim, std::vector<std::uint32_t>& set) {
        if (!prim.child_names.empty()) field(set, "primChildren", names_rep(prim.child_names));
        if (!prim.child_order.empty()) field(set, "primOrder", names_rep(prim.child_order));
    }

    void prim_children(const std::string& path_text, const PrimSpec& prim) {
        for (const std::string& name : prim.child_names)
            prim_spec(path_text == "/" ? "/" + name : path_text + "/" + name, *prim.children.at(name), 6);
    }

    // Writes a prim or, with type 10, the body of a variant, which has the same fields. It
    // recurses through children and variants, so variant sets inside variants need no special
    // case.
    void prim_spec(const std::string& path_text, const PrimSpec& prim, std::uint32_t type) {
        std::vector<std::uint32_t> set;
        field(set, "specifier", rep(Specifier_, prim.specifier == Specifier::Def ? 0 : prim.specifier == Specifier::Over ? 1 : 2, true));
        if (!prim.type_name.empty()) field(set, "typeName", rep(Token, token(prim.type_name), true));
        // The test is whether active is authored, not whether it is true; an authored false must
        // be written.
        if (prim.active) field(set, "active", rep(Bool, *prim.active, true));
        if (prim.api_schemas.authored()) field(set, "apiSchemas", text_op_rep(TokenListOp, prim.api_schemas));
        if (prim.references.authored()) field(set, "references", reference_op_rep(ReferenceListOp, prim.references));
        if (prim.payloads.authored()) field(set, "payload", reference_op_rep(PayloadListOp, prim.payloads));
        if (prim.inherits.authored()) field(set, "inherits", text_op_rep(PathListOp, prim.inherits));
        if (prim.specializes.authored()) field(set, "specializes", text_op_rep(PathListOp, prim.specializes));
        if (!prim.variant_selections.empty()) {
            std::string out;
            put(out, std::uint64_t(prim.variant_selections.size()));
            // The comma fixes the order of the two calls: set name first, then the chosen variant.
            for (const auto& [set_name, variant] : prim.variant_selections) put(out, string(set_name)), put(out, string(variant));
            field(set, "variantSelection", rep(VariantSelectionMap, store(out), false));
        }
        if (!prim.relocates.empty()) field(set, "relocates", relocates_rep(prim.relocates));
        children_fields(prim, set);
        if (!prim.property_names.empty()) field(set, "properties", names_rep(prim.property_names));
        if (!prim.property_order.empty()) field(set, "propertyOrder", names_rep(prim.property_order));
        std::vector<std::string> set_names;
        for (const auto& [name, variants] : prim.variant_sets) set_names.push_back(name);
        if (!set_names.empty()) field(set, "variantSetChildren", names_rep(set_names));
        spec(path_text, type, set);
        for (const std::string& name : prim.property_names) property_spec(path_text + "." + name, prim.properties.at(name));
        prim_children(path_text, prim);
        for (const auto& [name, variants] : prim.variant_sets) {
            std::vector<std::string> variant_names;
            for (const auto& [variant, body] : variants) variant_names.push_back(variant);
            std::vector<std::uint32_t> vs;
            field(vs, "variantChildren", names_rep(variant_names));
            // The variant set has its own path with an empty selection, "/World{look=}", beside
            // "/World{look=tall}" for a variant.
            spec(path_text + "{" + name + "=}", 11, vs);
            for (const auto& [variant, body] : variants) prim_spec(path_text + "{" + name + "=" + variant + "}", *body, 10);
        }
    }

    void property_spec(const std::string& path_text, const PropertySpec& p) {
        std::vector<std::uint32_t> set;
        field(set, "custom", rep(Bool, 0, true));
        // Relationships have no value type, so they get no typeName.
        if (!p.relationship) field(set, "typeName", rep(Token, token(p.type_name), true));
        if (p.default_value) field(set, "default", value_rep(*p.default_value));
        if (p.time_samples) field(set, "timeSamples", time_samples_rep(*p.time_samples));
        // One member holds both kinds of targets; the field name tells relationship targets from
        // attribute connections.
        if (p.targets.authored()) field(set, p.relationship ? "targetPaths" : "connectionPaths", text_op_rep(PathListOp, p.targets));
        for (const auto& [name, value] : p.metadata) field(set, name, value_rep(value));
        spec(path_text, p.relationship ? 8 : 1, set);
    }

    // A narrow run, which also carries the ~0u ends of the field sets because deltas wrap at 32
    // bits.
    std::string ints_section(const std::vector<std::int64_t>& values) { return int_run(values, false); }

    // Runs after the walk, when the tables are final. Nothing here may intern a new token, since
    // TOKENS is built first.
    std::string finish() {
        std::vector<std::pair<std::string, std::string>> sections;
        std::string tokens_raw;
        // Tokens are ended by a zero byte and stand in index order, as their indexes are not
        // stored.
        for (const std::string& t : tokens_) tokens_raw += t + '\0';
        const std::string tokens_packed = lz4(tokens_raw);
        std::string s;
        put(s, std::uint64_t(tokens_.size()));
        put(s, std::uint64_t(tokens_raw.size()));
        put(s, std::uint64_t(tokens_packed.size()));
        sections.emplace_back("TOKENS", s + tokens_packed);
        s.clear();
        put(s, std::uint64_t(strings_.size()));
        for (const std::uint32_t t : strings_) put(s, t);
        sections.emplace_back("STRINGS", s);
        s.clear();
        put(s, std::uint64_t(fields_.size()));
        std::vector<std::int64_t> names;
        std::string reps;
        // Names and representations go into separate columns: the names as an integer run, the
        // representations as plain LZ4 with their size in front.
        for (const auto& [name, r] : fields_) names.push_back(name), put(reps, r);
        s += ints_section(names);
        const std::string reps_packed = lz4(reps);
        put(s, std::uint64_t(reps_packed.size()));
        sections.emplace_back("FIELDS", s + reps_packed);
        s.clear();
        put(s, std::uint64_t(field_sets_.size()));
        sections.emplace_back("FIELDSETS", s + ints_section(std::vector<std::int64_t>(field_sets_.begin(), field_sets_.end())));
        sections.emplace_back("PATHS", paths_section());
        s.clear();
        put(s, std::uint64_t(specs_.size()));
        std::vector<std::int64_t> paths, sets, types;
        // Column by column rather than spec by spec, so that each run holds numbers of one sort.
        for (const auto& sp : specs_) paths.push_back(sp[0]), sets.push_back(sp[1]), types.push_back(sp[2]);
        sections.emplace_back("SPECS", s + ints_section(paths) + ints_section(sets) + ints_section(types));
        std::string toc;
        put(toc, std::uint64_t(sections.size()));
        for (const auto& [name, body] : sections) {
            std::string field_name = name;
            // Names take exactly 16 bytes, padded with zeros, so entries have a fixed size of 32.
            field_name.resize(16, '\0');
            toc += field_name;
            // Stores the section while the table is still a local string, so the sections come
            // before the table in the file and their offsets are known.
            put(toc, std::uint64_t(store(body)));
            put(toc, std::uint64_t(body.size()));
        }
        const std::uint64_t toc_at = store(toc);
        // The header is patched last, as the table's place is known only now.
        std::memcpy(data_.data() + 16, &toc_at, 8);
        return data_;
    }

    // Pre-order entries; a node's jump: -1 a child only, 0 a sibling only,
    // -2 neither, else the distance to its sibling past its subtree.
    std::string paths_section() {
        std::vector<std::int64_t> indexes, elements, jumps;
        std::vector<std::size_t> subtree(nodes_.size(), 1);
        // Children have higher indexes than their parents, so going backwards finds each child's
        // size complete before it is added.
        for (std::size_t i = nodes_.size(); i-- > 0;)
            for (const std::size_t c : nodes_[i].children) subtree[i] += subtree[c];
        struct Item { std::size_t node; bool sibling; };
        std::vector<Item> stack{{0, false}};
        while (!stack.empty()) {
            const Item item = stack.back();
            stack.pop_back();
            const Node& n = nodes_[item.node];
            indexes.push_back(std::int64_t(item.node));
            // The sign tells a property from a prim, which leaves no separate flag to store.
            elements.push_back(n.property ? -std::int64_t(n.token) : std::int64_t(n.token));
            const bool child = !n.children.empty();
            // For a root with children A and C, where A has a child B, the entries are root, A, B,
            // C with jumps -1, 2, -2, -2: A's 2 steps over itself and B to reach C.
            jumps.push_back(child && item.sibling ? std::int64_t(subtree[item.node]) : child ? -1 : item.sibling ? 0 : -2);
            // Pushed last child first, so the first child is taken next and its whole subtree
            // comes out before its sibling, as the jumps assume. Each child but the last has a
            // sibling after it.
            for (std::size_t k = n.children.size(); k-- > 0;) stack.push_back({n.children[k], k + 1 < n.children.size()});
        }
        std::string s;
        // The number of paths and the number of entries are equal, because each node is written
        // once.
        put(s, std::uint64_t(nodes_.size()));
        put(s, std::uint64_t(nodes_.size()));
        return s + int_run(indexes, false) + int_run(elements, false) + int_run(jumps, false);
    }

    // The file as it grows: header, stored values, sections and table of contents.
    std::string data_;
    std::vector<std::string> tokens_;
    std::map<std::string, std::uint32_t> token_index_;
    // For each string, the index of its text in tokens_.
    std::vector<std::uint32_t> strings_;
    std::map<std::uint32_t, std::uint32_t> string_index_;
    std::vector<Node> nodes_;
    std::map<std::tuple<std::size_t, std::string, bool>, std::size_t> node_index_;
    // Name token and value representation of each distinct field.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> fields_;
    std::map<std::pair<std::uint32_t, std::uint64_t>, std::uint32_t> field_index_;
    std::vector<std::uint32_t> field_sets_;
    // Path index, start in field_sets_ and spec type, in that order; finish splits them into
    // columns.
    std::vector<std::array<std::uint32_t, 3>> specs_;
};

}  // namespace

// A new Writer for each call, so no table carries over between layers.
std::string write_crate(const Layer& layer) { return Writer().write(layer); }

}  // namespace usd2kvr::test
