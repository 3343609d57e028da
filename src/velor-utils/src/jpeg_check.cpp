#include "velor_utils/jpeg_check.hpp"

#include <fmt/format.h>

namespace velor_utils::jpeg {

namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kDefineHuffmanTables = 0xC4;
constexpr uint64_t kMaxCodes = 256;

// Markers without a length: a stuffed 0xFF of scan data, TEM and the restarts.
bool stands_alone(uint8_t marker) { return marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

}  // namespace

std::optional<std::string> huffman_table_fault(std::span<const uint8_t> bytes) {
    // The decoder reads a byte past the end as 0, and fill bytes before any
    // marker, the first included.
    auto byte = [&](uint64_t at) -> uint64_t { return at < bytes.size() ? bytes[at] : 0; };
    uint64_t at = 0;
    if (byte(at++) != kMarker) return std::nullopt;
    while (byte(at) == kMarker) ++at;
    if (byte(at++) != kStartOfImage) return std::nullopt;
    // Every marker the decoder may meet, scan data walked byte by byte as it
    // looks for the next marker there too.
    while (at < bytes.size()) {
        if (bytes[at++] != kMarker) continue;
        while (at < bytes.size() && bytes[at] == kMarker) ++at;
        if (at >= bytes.size()) break;
        const uint8_t marker = bytes[at++];
        if (marker == kEndOfImage) break;
        if (stands_alone(marker)) continue;
        const uint64_t length = byte(at) << 8 | byte(at + 1);
        if (marker == kDefineHuffmanTables) {
            // As the decoder reads them: tables while the length lasts, each
            // one's 16 code counts read whatever the length says.
            int64_t left = int64_t(length) - 2;
            uint64_t table = at + 2;
            while (left > 0) {
                uint64_t codes = 0;
                for (uint64_t i = 1; i <= 16; ++i) codes += byte(table + i);
                if (codes > kMaxCodes) {
                    return fmt::format(kHuffmanTableTooLarge, byte(table) & 15, byte(table) >> 4, codes);
                }
                table += 17 + codes;
                left -= int64_t(17 + codes);
            }
        }
        at += length;
    }
    return std::nullopt;
}

}  // namespace velor_utils::jpeg
