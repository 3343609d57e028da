/*
 * Turns 8-byte representations from a binary layer into values, text lists, list ops, references
 * and time samples. Each decoder checks the type, then takes the result from the payload itself or
 * moves a cursor to the payload's offset in the file and reads there. Texts are stored as indexes,
 * which are resolved through the file's token, string and path tables. Numbers are widened into
 * the signed, unsigned or real storage of a Value, and its kind records what they were. Counts and
 * offsets come from the file, so they are checked against the bytes that remain before anything is
 * reserved or read in bulk. A decoder that returns a problem may leave its output partly filled,
 * so the output counts only when no problem came back.
 */
#include "crate_values.hpp"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cmath>
#include <type_traits>

#include "velor_utils/format.hpp"
#include "velor_utils/utf8.hpp"

namespace korvane_usd_scene::crate {

namespace {

using K = ValueKind;
using T = CrateType;

// How one component lies in the file. Token and String are both 4-byte indexes, but a String index
// takes one more step, through the string table.
enum class Elem : std::uint8_t { Bool, Uchar, Int, Uint, Int64, Uint64, Half, Float, Double, Token, String };

// Size of one component in the file, not in memory: a Half takes 2 bytes here but is kept as an
// 8-byte double.
constexpr std::size_t elem_bytes(Elem e) {
    switch (e) {
        case Elem::Bool: case Elem::Uchar: return 1;
        case Elem::Half: return 2;
        case Elem::Int: case Elem::Uint: case Elem::Float: case Elem::Token: case Elem::String: return 4;
        case Elem::Int64: case Elem::Uint64: case Elem::Double: return 8;
    }
    // Never 0, because value() divides by a product of this size.
    return 1;
}

// One row steers the whole decoding of a type. The component count is the flat total, so a 3 × 3
// matrix has 9 components and a matrix value of 3.
struct TypeRow {
    CrateType type;
    ValueKind scalar;
    ValueKind array;
    Elem elem;
    std::uint8_t components;
    std::uint8_t matrix;  // n of an n × n matrix, else 0
    bool quaternion;      // stored (x, y, z, w), kept (w, x, y, z)
};

// The types an attribute value can take, with their element storage.
constexpr std::array kTypes{
    TypeRow{T::Bool, K::Bool, K::BoolVec, Elem::Bool, 1, 0, false},
    TypeRow{T::Uchar, K::Uchar, K::UcharVec, Elem::Uchar, 1, 0, false},
    TypeRow{T::Int, K::Int, K::IntVec, Elem::Int, 1, 0, false},
    TypeRow{T::Uint, K::Uint, K::UintVec, Elem::Uint, 1, 0, false},
    TypeRow{T::Int64, K::Int64, K::Int64Vec, Elem::Int64, 1, 0, false},
    TypeRow{T::Uint64, K::Uint64, K::Uint64Vec, Elem::Uint64, 1, 0, false},
    TypeRow{T::Half, K::Half, K::HalfVec, Elem::Half, 1, 0, false},
    TypeRow{T::Float, K::Float, K::FloatVec, Elem::Float, 1, 0, false},
    TypeRow{T::Double, K::Double, K::DoubleVec, Elem::Double, 1, 0, false},
    TypeRow{T::TimeCode, K::TimeCode, K::TimeCodeVec, Elem::Double, 1, 0, false},
    TypeRow{T::String, K::String, K::StringVec, Elem::String, 1, 0, false},
    TypeRow{T::Token, K::Token, K::TokenVec, Elem::Token, 1, 0, false},
    TypeRow{T::AssetPath, K::AssetPath, K::AssetPathVec, Elem::Token, 1, 0, false},
    TypeRow{T::Matrix2d, K::Matrix2d, K::Matrix2dVec, Elem::Double, 4, 2, false},
    TypeRow{T::Matrix3d, K::Matrix3d, K::Matrix3dVec, Elem::Double, 9, 3, false},
    TypeRow{T::Matrix4d, K::Matrix4d, K::Matrix4dVec, Elem::Double, 16, 4, false},
    TypeRow{T::Quatd, K::Quatd, K::QuatdVec, Elem::Double, 4, 0, true},
    TypeRow{T::Quatf, K::Quatf, K::QuatfVec, Elem::Float, 4, 0, true},
    TypeRow{T::Quath, K::Quath, K::QuathVec, Elem::Half, 4, 0, true},
    TypeRow{T::Vec2d, K::Vec2d, K::Vec2dVec, Elem::Double, 2, 0, false},
    TypeRow{T::Vec2f, K::Vec2f, K::Vec2fVec, Elem::Float, 2, 0, false},
    TypeRow{T::Vec2h, K::Vec2h, K::Vec2hVec, Elem::Half, 2, 0, false},
    TypeRow{T::Vec2i, K::Vec2i, K::Vec2iVec, Elem::Int, 2, 0, false},
    TypeRow{T::Vec3d, K::Vec3d, K::Vec3dVec, Elem::Double, 3, 0, false},
    TypeRow{T::Vec3f, K::Vec3f, K::Vec3fVec, Elem::Float, 3, 0, false},
    TypeRow{T::Vec3h, K::Vec3h, K::Vec3hVec, Elem::Half, 3, 0, false},
    TypeRow{T::Vec3i, K::Vec3i, K::Vec3iVec, Elem::Int, 3, 0, false},
    TypeRow{T::Vec4d, K::Vec4d, K::Vec4dVec, Elem::Double, 4, 0, false},
    TypeRow{T::Vec4f, K::Vec4f, K::Vec4fVec, Elem::Float, 4, 0, false},
    TypeRow{T::Vec4h, K::Vec4h, K::Vec4hVec, Elem::Half, 4, 0, false},
    TypeRow{T::Vec4i, K::Vec4i, K::Vec4iVec, Elem::Int, 4, 0, false},
};

// Null means the type has no row, as with dictionaries, list ops and time samples. A returned
// pointer stays valid, since the table is static.
const TypeRow* find_type(CrateType type) {
    for (const TypeRow& row : kTypes) if (row.type == type) return &row;
    return nullptr;
}

// Arrays shorter than this are stored plainly even when marked compressed.
constexpr std::uint64_t kMinCompressedArray = 16;

// Widens a 16-bit float: 1 sign bit, 5 exponent bits, 10 mantissa bits. For example 0x3C00 has
// exponent 15 and mantissa 0, which gives 1024 × 2^-10 = 1.
double half_to_double(std::uint16_t h) {
    const int exponent = (h >> 10) & 0x1f;
    const int mantissa = h & 0x3ff;
    double v = 0;
    if (exponent == 0) {
        // Zero and subnormals have no implicit leading bit: 0x0001 is 2^-24.
        v = std::ldexp(double(mantissa), -24);
    } else if (exponent == 31) {
        v = mantissa ? std::nan("") : INFINITY;
    } else {
        // 0x400 restores the implicit leading bit. The 25 is the exponent bias of 15 plus the 10
        // mantissa bits that are treated as an integer.
        v = std::ldexp(double(mantissa | 0x400), exponent - 25);
    }
    // The sign is applied last, so it also holds for infinity and turns 0x8000 into -0.
    return (h & 0x8000) ? -v : v;
}

// Appends one stored element component to the value's storage.
void append_component(Value& out, Elem elem, std::string_view raw) {
    // Copies the bytes out, because an element in the file need not be aligned for its type. The
    // caller must pass at least as many bytes as the type has.
    auto as = [&](auto v) {
        std::memcpy(&v, raw.data(), sizeof v);
        return v;
    };
    switch (elem) {
        case Elem::Bool: out.ints.push_back(as(std::uint8_t{}) != 0); break;
        case Elem::Uchar: out.uints.push_back(as(std::uint8_t{})); break;
        case Elem::Int: out.ints.push_back(as(std::int32_t{})); break;
        case Elem::Uint: out.uints.push_back(as(std::uint32_t{})); break;
        case Elem::Int64: out.ints.push_back(as(std::int64_t{})); break;
        case Elem::Uint64: out.uints.push_back(as(std::uint64_t{})); break;
        case Elem::Half: out.reals.push_back(half_to_double(as(std::uint16_t{}))); break;
        case Elem::Float: out.reals.push_back(double(as(float{}))); break;
        case Elem::Double: out.reals.push_back(as(double{})); break;
        case Elem::Token: case Elem::String: break;  // texts go through the token tables
    }
}

// Quaternions are stored imaginary part first; values keep the real part first.
void quaternions_real_first(Value& out) {
    // For example (0, 0, 0, 1) becomes (1, 0, 0, 0). The real part is saved first and the others
    // move up from the last, so no component is overwritten before it is read. Adding 3 to i,
    // rather than subtracting it from the size, keeps an empty list from wrapping around.
    for (std::size_t i = 0; i + 3 < out.reals.size(); i += 4) {
        const double w = out.reals[i + 3];
        out.reals[i + 3] = out.reals[i + 2];
        out.reals[i + 2] = out.reals[i + 1];
        out.reals[i + 1] = out.reals[i];
        out.reals[i] = w;
    }
}

// Int is the type the number was unpacked in, which can differ from the element's own: a signed
// byte for small inlined vectors, 32 or 64 bits for compressed arrays.
template <class Int>
void append_integer(Value& out, Elem elem, Int v) {
    // The element type picks the storage, and it must be the same one append_component uses, so
    // that a value looks alike however it was stored. An unsigned element unpacked as the 32-bit
    // number -1 becomes 4294967295.
    switch (elem) {
        // A 32-bit run holds unsigned values in its signed type: no sign extension.
        case Elem::Uint: out.uints.push_back(std::uint64_t(std::make_unsigned_t<Int>(v)) & 0xffffffffu); break;
        case Elem::Uint64: out.uints.push_back(std::uint64_t(v)); break;
        // Goes through float so that the result has the precision of a float: 16777217 becomes
        // 16777216.
        case Elem::Half: case Elem::Float: out.reals.push_back(double(float(v))); break;
        case Elem::Double: out.reals.push_back(double(v)); break;
        default: out.ints.push_back(std::int64_t(v)); break;
    }
}

}  // namespace

// Only for a representation that is not inlined; otherwise the payload is the value and not an
// offset. The cursor runs from there to the end of the file, so later size checks are made against
// the whole rest of the file.
Problem Values::at_payload(Rep rep, Cursor& out) const {
    if (rep.payload() >= file_.bytes.size()) return fmt::format("a value at {} past the end of the file", rep.payload());
    out = Cursor(file_.bytes, std::size_t(rep.payload()), file_.bytes.size());
    return std::nullopt;
}

Problem Values::token_text(std::uint32_t index, std::string& out) const {
    if (index >= file_.tokens.size()) return fmt::format("token {} does not exist", index);
    // Names and texts reach messages and Python: they must be UTF-8.
    if (!velor_utils::utf8::is_valid(file_.tokens[index]))
        return fmt::format("the text {} is not valid UTF-8", velor_utils::format::quoted(file_.tokens[index]));
    out = file_.tokens[index];
    return std::nullopt;
}

// Two lookups: the string table gives a token index, and token_text checks that index in turn.
Problem Values::string_text(std::uint32_t index, std::string& out) const {
    if (index >= file_.strings.size()) return fmt::format("string {} does not exist", index);
    return token_text(file_.strings[index], out);
}

// An entry that the path tree left empty counts as missing here, while target_path accepts it.
Problem Values::path_text(std::uint32_t index, std::string& out) const {
    if (index >= file_.paths.size() || file_.paths[index].empty()) return fmt::format("path {} does not exist", index);
    out = file_.paths[index];
    return std::nullopt;
}

// An arc's prim path; the root or an entry the path tree leaves unset is
// the empty path (the target's default prim).
Problem Values::target_path(std::uint32_t index, std::string& out) const {
    if (index >= file_.paths.size()) return fmt::format("path {} does not exist", index);
    out = file_.paths[index] == "/" ? std::string() : file_.paths[index];
    return std::nullopt;
}

// Reads an array's element count, whose layout depends on the file's version: 64 bits from 7 on,
// 32 bits before that, and before 5 a 32-bit rank in front of it.
Problem Values::count(Cursor& c, std::uint64_t& out) const {
    if (file_.at_least(7)) {
        if (!c.read(out)) return "a truncated element count";
        return std::nullopt;
    }
    std::uint32_t rank = 0;
    std::uint32_t n = 0;
    // The rank is read only to step over it. It has to come first, or the rank would be taken for
    // the count.
    if ((!file_.at_least(5) && !c.read(rank)) || !c.read(n)) return "a truncated element count";
    out = n;
    return std::nullopt;
}

// Tries the forms in order: a value block, a type without a row, an inlined value, a compressed
// array, then plain elements. A plain scalar shares the last path with arrays, as an array of one.
Problem Values::value(Rep rep, Value& out, bool placeholder_for_others) const {
    out = Value{};
    // A value block has no row in the table, so it must be caught before the lookup.
    if (rep.type() == T::ValueBlock) {
        out.kind = K::ValueBlock;
        return std::nullopt;
    }
    const TypeRow* row = find_type(rep.type());
    if (!row) {
        if (!placeholder_for_others) return fmt::format("value type {} is not read", int(rep.type()));
        out.kind = K::Dictionary;  // kept only as "not a number or text"
        return std::nullopt;
    }
    // Set before any element is read, so an empty array still has its array kind.
    out.kind = rep.array() ? row->array : row->scalar;
    const bool text = row->elem == Elem::Token || row->elem == Elem::String;
    auto append_text = [&](std::uint32_t index) -> Problem {
        std::string s;
        if (auto p = row->elem == Elem::String ? string_text(index, s) : token_text(index, s)) return p;
        out.texts.push_back(std::move(s));
        return std::nullopt;
    };
    if (rep.inlined()) {
        if (rep.array()) return std::nullopt;  // an empty array
        // The payload has 48 bits, but an inlined value uses only the low 32.
        const auto bits = std::uint32_t(rep.payload());
        if (text) return append_text(bits);
        if (row->components == 1) {
            // A 64-bit type is inlined only in a 32-bit form, which is widened here.
            switch (row->elem) {
                case Elem::Bool: out.ints.push_back(bits != 0); break;
                case Elem::Uchar: out.uints.push_back(bits & 0xffu); break;
                // The signed cast extends the sign: 0xFFFFFFFF gives -1 for both widths.
                case Elem::Int: case Elem::Int64: out.ints.push_back(std::int32_t(bits)); break;
                case Elem::Uint: case Elem::Uint64: out.uints.push_back(bits); break;
                case Elem::Half: out.reals.push_back(half_to_double(std::uint16_t(bits))); break;
                // An inlined double is stored as the bits of a float: 0x3F800000 gives 1.0.
                case Elem::Float: case Elem::Double: out.reals.push_back(double(std::bit_cast<float>(bits))); break;
                default: break;
            }
            return std::nullopt;
        }
        // Small vectors store one signed byte per component; matrices their
        // diagonal, one signed byte per row.
        const std::size_t stored = row->matrix ? row->matrix : row->components;
        // The lowest byte is the first component. For a vector of three, 0x0003FF01 gives (1, -1,
        // 3).
        for (std::size_t i = 0; i < row->components; ++i) {
            std::int8_t b = 0;
            if (row->matrix) {
                // Diagonal entries of an n × n matrix lie n + 1 apart. With n = 4 these are 0, 5,
                // 10 and 15, taken from bytes 0 to 3, so 0x01010101 is the identity. The other
                // entries stay 0.
                if (i % (row->matrix + 1u) == 0) b = std::int8_t((bits >> (8 * (i / (row->matrix + 1u)))) & 0xffu);
            } else if (i < stored) {
                b = std::int8_t((bits >> (8 * i)) & 0xffu);
            }
            append_integer(out, row->elem, b);
        }
        if (row->quaternion) quaternions_real_first(out);
        return std::nullopt;
    }
    // An empty cursor as a placeholder; at_payload replaces it.
    Cursor c(file_.bytes, 0, 0);
    if (auto p = at_payload(rep, c)) return p;
    std::uint64_t n = 1;
    if (rep.array()) {
        if (auto p = count(c, n)) return p;
    }
    // Size of a whole element, such as 12 for three floats.
    const std::size_t bytes = elem_bytes(row->elem) * row->components;
    // All four conditions must hold. If one fails, the array is read plainly below, even with its
    // compressed bit set.
    if (rep.array() && rep.compressed() && n >= kMinCompressedArray && file_.at_least(5)) {
        // Compressed arrays are read only for single numbers. Vectors, matrices, quaternions,
        // texts, bools and bytes are refused rather than read as something else.
        if (row->components != 1 || text || row->elem == Elem::Bool || row->elem == Elem::Uchar)
            return fmt::format("a compressed array of type {}", int(rep.type()));
        const bool real = row->elem == Elem::Half || row->elem == Elem::Float || row->elem == Elem::Double;
        if (!real) {
            // The vector's element type has to match the width of the stored integers;
            // append_integer then gives unsigned types their range back.
            if (row->elem == Elem::Int64 || row->elem == Elem::Uint64) {
                std::vector<std::int64_t> ints;
                if (auto p = read_compressed_ints(c, n, ints)) return p;
                for (const std::int64_t v : ints) append_integer(out, row->elem, v);
            } else {
                std::vector<std::int32_t> ints;
                if (auto p = read_compressed_ints(c, n, ints)) return p;
                for (const std::int32_t v : ints) append_integer(out, row->elem, v);
            }
            return std::nullopt;
        }
        // Reals: integers ('i') or indexes into a table of distinct values ('t').
        const auto code = c.take(1);
        if (!code) return "a truncated compressed array";
        std::vector<std::int32_t> ints;
        if ((*code)[0] == 'i') {
            // Here the reals are whole numbers packed as 32-bit integers, whatever the width of
            // the real type.
            if (auto p = read_compressed_ints(c, n, ints)) return p;
            out.reals.reserve(ints.size());
            for (const std::int32_t v : ints) append_integer(out, row->elem, v);
            return std::nullopt;
        }
        if ((*code)[0] != 't') return "an unknown array compression";
        std::uint32_t table_size = 0;
        // This check must come before the loop, which uses the result of take without testing it.
        if (!c.read(table_size) || table_size > c.remaining() / bytes) return "a lookup table past the end of the file";
        // Only single-component types get this far, so entry i of the table is exactly reals[i].
        Value table;
        for (std::uint32_t i = 0; i < table_size; ++i) append_component(table, row->elem, *c.take(bytes));
        if (auto p = read_compressed_ints(c, n, ints)) return p;
        out.reals.reserve(ints.size());
        for (const std::int32_t index : ints) {
            // With a table of 0.5 and 2.0, the indexes 1, 0, 1 give 2.0, 0.5, 2.0. Negative
            // indexes are refused before the cast, which would turn them into large unsigned
            // numbers.
            if (index < 0 || std::uint32_t(index) >= table_size) return fmt::format("table index {} out of range", index);
            out.reals.push_back(table.reals[std::size_t(index)]);
        }
        return std::nullopt;
    }
    // Divides instead of multiplying, since a huge count times the element size could overflow.
    // With 30 bytes left and 12-byte elements, at most 2 fit. The unchecked reads below and the
    // reserve depend on this limit.
    if (n > c.remaining() / bytes) return fmt::format("{} elements past the end of the file", n);
    if (text) {
        out.texts.reserve(std::size_t(n));
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint32_t index = 0;
            c.read(index);
            if (auto p = append_text(index)) return p;
        }
        return std::nullopt;
    }
    const std::size_t component = elem_bytes(row->elem);
    const std::size_t total = std::size_t(n) * row->components;
    // Reads component by component, so vectors and matrices end up flat in the storage, in file
    // order.
    for (std::size_t i = 0; i < total; ++i) append_component(out, row->elem, *c.take(component));
    if (row->quaternion) quaternions_real_first(out);
    return std::nullopt;
}

// The payload leads to a jump, then the representation of the times, then a second jump to a count
// and one representation per sample. Samples keep the file's order.
Problem Values::time_samples(Rep rep, std::vector<TimeSample>& out) const {
    out.clear();
    if (rep.type() != T::TimeSamples || rep.inlined()) return "time samples of another type";
    Cursor c(file_.bytes, 0, 0);
    if (auto p = at_payload(rep, c)) return p;
    // Two jumps, each counted from its own start: to the times, then past
    // their representation to the sample values.
    auto jump = [&]() -> Problem {
        // Taken before the offset is read, so the offset counts from its own first byte: at
        // position 100, an offset of 8 leads to 108, just past the field.
        const std::size_t start = c.position();
        std::int64_t offset = 0;
        if (!c.read(offset)) return "a truncated time-sample jump";
        // The sign is tested before the cast to unsigned, and the comparison uses the bytes left
        // after the start, so the sum cannot overflow.
        if (offset < 0 || std::uint64_t(offset) > file_.bytes.size() - start || !c.seek(start + std::size_t(offset)))
            return "a time-sample jump past the end of the file";
        return std::nullopt;
    };
    if (auto p = jump()) return p;
    std::uint64_t times_bits = 0;
    if (!c.read(times_bits)) return "truncated sample times";
    Value times;
    const Rep times_rep{times_bits};
    // This type has no row in the table, so value() would refuse it. It is read here as a count
    // followed by 8-byte doubles.
    if (times_rep.type() == T::DoubleVector) {
        Cursor t(file_.bytes, 0, 0);
        std::uint64_t n = 0;
        if (times_rep.inlined()) {
            n = 0;
        } else {
            if (auto p = at_payload(times_rep, t)) return p;
            if (auto p = count(t, n)) return p;
            if (n > t.remaining() / 8) return "sample times past the end of the file";
            for (std::uint64_t i = 0; i < n; ++i) append_component(times, Elem::Double, *t.take(8));
        }
    } else if (auto p = value(times_rep, times); p || kind_info(times.kind).storage != Storage::Real) {
        // Covers both times that could not be decoded and times of another kind; the inner message
        // is dropped.
        return "sample times that are not numbers";
    }
    // The times were read through other cursors, so this one still stands just past their
    // representation, where the second jump starts.
    if (auto p = jump()) return p;
    std::uint64_t n = 0;
    // The counts must match, because sample i takes time i. Each sample is an 8-byte
    // representation.
    if (!c.read(n) || n != times.reals.size() || n > c.remaining() / 8) return "as many sample values as times are not there";
    out.reserve(std::size_t(n));
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint64_t bits = 0;
        c.read(bits);
        // Time samples have no row either, so without this test a nested one would pass as a
        // placeholder.
        if (Rep{bits}.type() == T::TimeSamples) return "time samples nested in time samples";
        Value v;
        // The placeholder is allowed here so that one sample of an unread type does not reject the
        // whole set.
        if (auto p = value(Rep{bits}, v, true)) return p;
        out.push_back({times.reals[std::size_t(i)], std::move(v)});
    }
    return std::nullopt;
}

// The count is always 64 bits here, unlike in count(). Items are appended without clearing, so the
// caller passes an empty list.
Problem Values::text_list(Cursor& c, CrateType element, std::vector<std::string>& out) const {
    std::uint64_t n = 0;
    if (!c.read(n)) return "a truncated list";
    // Each item is a 4-byte index; with this check passed, the reads in the loop need no test.
    if (n > c.remaining() / 4) return fmt::format("{} list items past the end of the file", n);
    out.reserve(std::size_t(n));
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint32_t index = 0;
        c.read(index);
        std::string s;
        // Whatever is neither Token nor String is looked up as a path, which is why callers may
        // pass either PathVector or PathListOp.
        Problem p = element == T::Token ? token_text(index, s) : element == T::String ? string_text(index, s)
                                                                                       : path_text(index, s);
        if (p) return p;
        out.push_back(std::move(s));
    }
    return std::nullopt;
}

Problem Values::tokens(Rep rep, std::vector<std::string>& out) const {
    out.clear();
    const T element = rep.type() == T::TokenVector ? T::Token : rep.type() == T::StringVector ? T::String
                      : rep.type() == T::PathVector ? T::PathVector : T::Invalid;
    if (element == T::Invalid) return fmt::format("value type {} where a list of names belongs", int(rep.type()));
    // An inlined list has no items, and the output is already cleared.
    if (rep.inlined()) return std::nullopt;
    Cursor c(file_.bytes, 0, 0);
    if (auto p = at_payload(rep, c)) return p;
    return text_list(c, element, out);
}

namespace {

// The list-op header's bits: which of the lists follow, in the order
// explicit, added, prepended, appended, deleted, ordered.
constexpr unsigned kIsExplicit = 1u << 0;
constexpr unsigned kHasExplicit = 1u << 1;
constexpr unsigned kHasAdded = 1u << 2;
constexpr unsigned kHasDeleted = 1u << 3;
constexpr unsigned kHasOrdered = 1u << 4;
constexpr unsigned kHasPrepended = 1u << 5;
constexpr unsigned kHasAppended = 1u << 6;

// Shared by text and reference list ops. The lists follow each other without gaps, so read_list
// must append to the vector it gets and leave the cursor just past its last item.
template <class Item, class ReadList>
Problem list_op(Cursor& c, ListOp<Item>& out, ReadList&& read_list) {
    out = ListOp<Item>{};
    std::uint8_t header = 0;
    if (!c.read(header)) return "a truncated list op";
    // An explicit list op without items thus keeps an empty list that is present, which differs
    // from having no explicit list.
    if (header & kIsExplicit) out.explicit_items.emplace();
    // The order here is the reading order, not the order of the bits. A header of 0x28 has deleted
    // and prepended: the prepended items are read first. The null entry stands for the explicit
    // list, which has no vector until it is created.
    const std::pair<unsigned, std::vector<Item>*> lists[] = {
        {kHasExplicit, nullptr}, {kHasAdded, &out.added}, {kHasPrepended, &out.prepended},
        {kHasAppended, &out.appended}, {kHasDeleted, &out.deleted}, {kHasOrdered, &out.ordered}};
    for (const auto& [bit, list] : lists) {
        if (!(header & bit)) continue;
        std::vector<Item>* target = list;
        if (!target) {
            // A header that announces explicit items without the explicit bit still gives an
            // explicit list.
            if (!out.explicit_items) out.explicit_items.emplace();
            target = &*out.explicit_items;
        }
        if (auto p = read_list(c, *target)) return p;
    }
    return std::nullopt;
}

}  // namespace

Problem Values::token_list_op(Rep rep, ListOp<std::string>& out) const {
    const T element = rep.type() == T::TokenListOp ? T::Token : rep.type() == T::StringListOp ? T::String
                      : rep.type() == T::PathListOp ? T::PathListOp : T::Invalid;
    if (element == T::Invalid) return fmt::format("value type {} where a list op belongs", int(rep.type()));
    out = {};
    if (rep.inlined()) return std::nullopt;
    Cursor c(file_.bytes, 0, 0);
    if (auto p = at_payload(rep, c)) return p;
    return list_op(c, out, [&](Cursor& cur, std::vector<std::string>& items) { return text_list(cur, element, items); });
}

// References and payloads share the start of an item: a string index for the asset and a path
// index. The flag decides what follows, and a wrong one would misplace every later item.
Problem Values::reference_list(Cursor& c, bool payloads, std::vector<Reference>& out) const {
    std::uint64_t n = 0;
    if (!c.read(n)) return "a truncated list";
    // Each item takes at least its asset and path indexes.
    if (n > c.remaining() / 8) return fmt::format("{} references past the end of the file", n);
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint32_t asset = 0, path = 0;
        Reference ref;
        if (!c.read(asset) || !c.read(path)) return "a truncated reference";
        if (auto p = string_text(asset, ref.asset)) return p;
        if (auto p = target_path(path, ref.prim_path)) return p;
        // Payloads have a layer offset only from 8 on; in older files the default one stays.
        if (!payloads || file_.at_least(8)) {
            if (!c.read(ref.offset.offset) || !c.read(ref.offset.scale)) return "a truncated layer offset";
            if (!std::isfinite(ref.offset.offset) || !std::isfinite(ref.offset.scale) || ref.offset.scale == 0)
                return "a layer offset that is not finite or scales by 0";
        }
        if (!payloads) {
            // Custom data: entries of a key and a jump to its value; skipped.
            std::uint64_t entries = 0;
            // An entry is a 4-byte key and an 8-byte jump. The limit also keeps the product below
            // from overflowing.
            if (!c.read(entries) || entries > c.remaining() / 12) return "truncated reference custom data";
            // The entries must be stepped over even though they are not used, or the next item
            // would be read from the wrong place.
            if (!c.take(std::size_t(entries) * 12)) return "truncated reference custom data";
        }
        out.push_back(std::move(ref));
    }
    return std::nullopt;
}

Problem Values::reference_list_op(Rep rep, ListOp<Reference>& out) const {
    out = {};
    const bool payloads = rep.type() == T::PayloadListOp || rep.type() == T::Payload;
    if (rep.type() != T::ReferenceListOp && !payloads) return fmt::format("value type {} where references belong", int(rep.type()));
    if (rep.inlined()) return std::nullopt;
    Cursor c(file_.bytes, 0, 0);
    if (auto p = at_payload(rep, c)) return p;
    // This type has neither a header nor a count, so it cannot go through list_op.
    if (rep.type() == T::Payload) {
        // A single payload, stored as one item: an explicit list of it.
        std::vector<Reference> one;
        std::uint32_t asset = 0, path = 0;
        Reference ref;
        if (!c.read(asset) || !c.read(path)) return "a truncated payload";
        if (auto p = string_text(asset, ref.asset)) return p;
        if (auto p = target_path(path, ref.prim_path)) return p;
        if (file_.at_least(8) && (!c.read(ref.offset.offset) || !c.read(ref.offset.scale))) return "a truncated payload";
        out.explicit_items.emplace().push_back(std::move(ref));
        return std::nullopt;
    }
    return list_op(c, out, [&](Cursor& cur, std::vector<Reference>& items) { return reference_list(cur, payloads, items); });
}

Problem Values::layer_offsets(Rep rep, std::vector<LayerOffset>& out) const {
    out.clear();
    if (rep.type() != T::LayerOffsetVector) return "layer offsets of another type";
    if (rep.inlined()) return std::nullopt;
    Cursor c(file_.bytes, 0, 0);
    if (auto p = at_payload(rep, c)) return p;
    std::uint64_t n = 0;
    // An offset and a scale of 8 bytes each, so the reads in the loop stay within the file.
    if (!c.read(n) || n > c.remaining() / 16) return "layer offsets past the end of the file";
    for (std::uint64_t i = 0; i < n; ++i) {
        LayerOffset o;
        c.read(o.offset);
        c.read(o.scale);
        if (!std::isfinite(o.offset) || !std::isfinite(o.scale) || o.scale == 0)
            return "a layer offset that is not finite or scales by 0";
        out.push_back(o);
    }
    return std::nullopt;
}

// The caller names the one type it accepts, and the flag picks the table for both halves of a
// pair. Order and duplicates are kept as stored.
Problem Values::text_pairs(Rep rep, CrateType type, bool paths, std::vector<std::pair<std::string, std::string>>& out) const {
    out.clear();
    if (rep.type() != type) return fmt::format("value type {} where type {} belongs", int(rep.type()), int(type));
    if (rep.inlined()) return std::nullopt;
    Cursor c(file_.bytes, 0, 0);
    if (auto p = at_payload(rep, c)) return p;
    std::uint64_t n = 0;
    // A pair is two 4-byte indexes.
    if (!c.read(n) || n > c.remaining() / 8) return "pairs past the end of the file";
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint32_t first = 0, second = 0;
        c.read(first);
        c.read(second);
        std::pair<std::string, std::string> entry;
        if (auto p = paths ? path_text(first, entry.first) : string_text(first, entry.first)) return p;
        if (auto p = paths ? path_text(second, entry.second) : string_text(second, entry.second)) return p;
        out.push_back(std::move(entry));
    }
    return std::nullopt;
}

Problem Values::variant_selections(Rep rep, std::map<std::string, std::string>& out) const {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (auto p = text_pairs(rep, T::VariantSelectionMap, false, pairs)) return p;
    // The map sorts by set name and holds each name once, so repeated names shrink to one entry.
    // It is replaced only after all pairs were read.
    out = {pairs.begin(), pairs.end()};
    return std::nullopt;
}

// Stays a list, in file order. Both paths must exist and be non-empty, as path_text demands.
Problem Values::relocates(Rep rep, std::vector<std::pair<std::string, std::string>>& out) const {
    return text_pairs(rep, T::Relocates, true, out);
}

Problem Values::specifier(Rep rep, Specifier& out) const {
    // The specifier is accepted only inlined. Limiting the payload to 2 means the last branch
    // below stands for exactly 2.
    if (rep.type() != T::Specifier || !rep.inlined() || rep.payload() > 2) return "a specifier that is not def, over or class";
    out = rep.payload() == 0 ? Specifier::Def : rep.payload() == 1 ? Specifier::Over : Specifier::Class;
    return std::nullopt;
}

Problem Values::real(Rep rep, double& out) const {
    Value v;
    // Arrays are refused before decoding, since an empty one would leave nothing for at(0) to
    // return.
    if (rep.array() || value(rep, v)) return "a value that is not a number";
    switch (kind_info(v.kind).storage) {
        case Storage::Real: out = v.reals.at(0); return std::nullopt;
        // Integers beyond 2^53 in size may be rounded by the conversion to double.
        case Storage::Signed: out = double(v.ints.at(0)); return std::nullopt;
        case Storage::Unsigned: out = double(v.uints.at(0)); return std::nullopt;
        default: return "a value that is not a number";
    }
}

Problem Values::boolean(Rep rep, bool& out) const {
    // With the type fixed and arrays excluded, a successful value() leaves exactly one entry in
    // ints.
    if (rep.type() != T::Bool || rep.array()) return "a value that is not true or false";
    Value v;
    if (auto p = value(rep, v)) return p;
    out = v.ints.at(0) != 0;
    return std::nullopt;
}

}  // namespace korvane_usd_scene::crate
