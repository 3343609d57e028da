#pragma once
// The byte-level pieces of a binary (crate) layer: a cursor that never reads
// past the file, the chunked LZ4 streams and the compressed integer runs.
// Every failure is a short text naming what was damaged; the layer reader
// adds the file and the section.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane_usd_scene::crate {

// A decompressed stream may not grow past this (a guard against a damaged
// size field asking for more memory than any layer needs).
inline constexpr std::size_t kMaxDecompressedBytes = std::size_t{1} << 28;

// Reads little-endian fields from [begin, end) of the file's bytes.
class Cursor {
public:
    Cursor(std::string_view bytes, std::size_t position, std::size_t end)
        : bytes_(bytes), position_(position), end_(end > bytes.size() ? bytes.size() : end) {}
    explicit Cursor(std::string_view bytes) : Cursor(bytes, 0, bytes.size()) {}

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return position_ > end_ ? 0 : end_ - position_; }
    bool seek(std::size_t position) {
        if (position > end_) return false;
        position_ = position;
        return true;
    }

    // The next `count` bytes, or none when the range is shorter.
    std::optional<std::string_view> take(std::size_t count) {
        if (count > remaining()) return std::nullopt;
        const std::string_view out = bytes_.substr(position_, count);
        position_ += count;
        return out;
    }

    template <class T>
    bool read(T& out) {
        const auto raw = take(sizeof(T));
        if (!raw) return false;
        std::memcpy(&out, raw->data(), sizeof(T));
        return true;
    }

private:
    std::string_view bytes_;
    std::size_t position_;
    std::size_t end_;
};

// The outcome of a decoding step: empty on success, else what went wrong.
using Problem = std::optional<std::string>;

// A chunked LZ4 stream (a chunk count, then one block, or that many blocks
// each after its 4-byte size) expanded into at most `capacity` bytes; `out`
// holds what it expanded to.
Problem decompress(std::string_view compressed, std::size_t capacity, std::vector<char>& out);

// The most a chunked stream of `compressed` bytes can expand to (LZ4 gains
// at most 255 to 1), within kMaxDecompressedBytes.
std::size_t expansion_bound(std::size_t compressed);

// `count` integers stored as a compressed run (an 8-byte size, then a chunked
// LZ4 stream of a common delta, 2-bit width codes and the deltas) read at the
// cursor; 32- or 64-bit wide.
Problem read_compressed_ints(Cursor& cursor, std::uint64_t count, std::vector<std::int32_t>& out);
Problem read_compressed_ints(Cursor& cursor, std::uint64_t count, std::vector<std::int64_t>& out);

}  // namespace korvane_usd_scene::crate
