/*
 * Expands chunked LZ4 streams and decodes the delta-coded integer runs packed inside them.
 * read_compressed_ints picks the delta widths for 32 or 64 bits and hands over to read_ints, which
 * takes the run's bytes off the cursor, expands them through decompress and sums the deltas.
 * Announced sizes and counts are measured against the bytes at hand before memory is set aside for
 * them. An output vector is meaningful only when the returned Problem is empty.
 */
#include "crate_bytes.hpp"

#include <lz4.h>

#include <fmt/format.h>

#include <limits>

namespace korvane_usd_scene::crate {

// The comparison comes before the multiplication, so a huge size cannot overflow it. A 10-byte
// stream gives 10 * 255 + 64 = 2614.
std::size_t expansion_bound(std::size_t compressed) {
    if (compressed > kMaxDecompressedBytes / 255) return kMaxDecompressedBytes;
    return compressed * 255 + 64;
}

Problem decompress(std::string_view compressed, std::size_t capacity, std::vector<char>& out) {
    out.clear();
    if (compressed.empty()) return "an empty compressed stream";
    // A tiny stream with a large announced size allocates only what its own bytes could expand to.
    capacity = std::min(capacity, expansion_bound(compressed.size()));
    out.resize(capacity);
    const auto chunks = static_cast<unsigned char>(compressed.front());
    compressed.remove_prefix(1);
    std::size_t filled = 0;
    // Each block is written right after the previous one and may use only the room still left, so
    // the chunks together stay within capacity.
    auto block = [&](std::string_view in) -> Problem {
        const std::size_t room = capacity - filled;
        if (in.size() > std::size_t(std::numeric_limits<int>::max()) || room == 0) return "an LZ4 block out of range";
        const int room_int = int(std::min<std::size_t>(room, std::numeric_limits<int>::max()));
        const int n = LZ4_decompress_safe(in.data(), out.data() + filled, int(in.size()), room_int);
        if (n < 0) return "a damaged LZ4 block";
        filled += std::size_t(n);
        return std::nullopt;
    };
    // With a count of zero the whole rest is one block and carries no size field.
    if (chunks == 0) {
        if (auto problem = block(compressed)) return problem;
    } else {
        for (unsigned chunk = 0; chunk < chunks; ++chunk) {
            std::int32_t size = 0;
            if (compressed.size() < sizeof size) return "a truncated LZ4 chunk size";
            std::memcpy(&size, compressed.data(), sizeof size);
            compressed.remove_prefix(sizeof size);
            if (size < 0 || std::size_t(size) > compressed.size()) return "an LZ4 chunk past its stream";
            if (auto problem = block(compressed.substr(0, std::size_t(size)))) return problem;
            compressed.remove_prefix(std::size_t(size));
        }
    }
    // Callers compare this size with the one they expect, so it has to be what the blocks
    // produced, not the capacity.
    out.resize(filled);
    return std::nullopt;
}

namespace {

template <class Int, class Small, class Medium>
Problem read_ints(Cursor& cursor, std::uint64_t count, std::vector<Int>& out) {
    out.clear();
    std::uint64_t compressed_size = 0;
    if (!cursor.read(compressed_size)) return "a truncated integer run size";
    if (compressed_size > cursor.remaining())
        return fmt::format("an integer run of {} bytes past the section", compressed_size);
    const auto compressed = cursor.take(std::size_t(compressed_size));
    // Two bits of width code per integer: a count beyond what the stream can
    // expand to is damaged before anything is allocated for it.
    const std::size_t bound = expansion_bound(compressed->size());
    if (count > (bound - std::min(bound, sizeof(Int))) * 4 || count > kMaxDecompressedBytes / sizeof(Int))
        return fmt::format("{} integers in a run of {} bytes", count, compressed->size());
    // Four codes share a byte, rounded up: 5 integers need (10 + 7) / 8 = 2 bytes, so 32-bit
    // deltas start at offset 4 + 2 = 6.
    const std::size_t codes = std::size_t((count * 2 + 7) / 8);
    const std::size_t capacity = std::min(bound, sizeof(Int) + codes + std::size_t(count) * sizeof(Int));
    std::vector<char> raw;
    if (auto problem = decompress(*compressed, capacity, raw)) return problem;
    if (raw.size() < sizeof(Int) + codes) return "an integer run shorter than its codes";
    Int common = 0;
    std::memcpy(&common, raw.data(), sizeof(Int));
    const char* code = raw.data() + sizeof(Int);
    std::size_t at = sizeof(Int) + codes;
    out.resize(std::size_t(count));
    // Deltas add up in the unsigned type: wrapping is the format's, not UB.
    using Unsigned = std::make_unsigned_t<Int>;
    Unsigned value = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The lowest bits come first: with a common delta of 1, a code byte of 0x10 and one stored
        // delta of 5, three integers decode to 1, 2, 7.
        const unsigned width_code = (static_cast<unsigned char>(code[i / 4]) >> (2 * (i % 4))) & 3u;
        Int delta = common;
        auto take = [&](auto small) {
            // The subtraction cannot wrap, because at starts within raw and moves only after this
            // test passes.
            if (raw.size() - at < sizeof small) return false;
            std::memcpy(&small, raw.data() + at, sizeof small);
            at += sizeof small;
            // The cast extends the sign, so a stored byte of -2 lowers the running value by 2.
            delta = Int(small);
            return true;
        };
        bool ok = true;
        if (width_code == 1) ok = take(Small{});
        if (width_code == 2) ok = take(Medium{});
        if (width_code == 3) ok = take(Int{});
        if (!ok) return "an integer run shorter than its deltas";
        value += Unsigned(delta);
        out[i] = Int(value);
    }
    return std::nullopt;
}

}  // namespace

Problem read_compressed_ints(Cursor& cursor, std::uint64_t count, std::vector<std::int32_t>& out) {
    return read_ints<std::int32_t, std::int8_t, std::int16_t>(cursor, count, out);
}

Problem read_compressed_ints(Cursor& cursor, std::uint64_t count, std::vector<std::int64_t>& out) {
    return read_ints<std::int64_t, std::int16_t, std::int32_t>(cursor, count, out);
}

}  // namespace korvane_usd_scene::crate
