#pragma once
// The check of JPEG bytes that Debian's stb decoder lacks: a Huffman table of
// more than 256 codes makes it write past the table, in every entry of the
// decoder (the header probe included). Every caller of stb on outside bytes
// checks them here first.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velor_utils::jpeg {

inline constexpr const char kHuffmanTableTooLarge[] = "JPEG Huffman table {} of class {} holds {} codes, more than 256";

// The fault of the first such table, or nothing (bytes that are no JPEG
// included).
std::optional<std::string> huffman_table_fault(std::span<const uint8_t> bytes);

}  // namespace velor_utils::jpeg
