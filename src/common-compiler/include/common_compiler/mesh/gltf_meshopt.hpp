#pragma once
// glTF files whose buffer views are compressed with EXT_meshopt_compression,
// rewritten into an equivalent plain GLB held in memory: every view decoded
// or copied into one binary buffer, the extension removed from the lists.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common_compiler/error.hpp"
#include "velor_utils/result.hpp"

namespace common_compiler::mesh::gltf_meshopt {

inline constexpr const char kExtensionName[] = "EXT_meshopt_compression";
inline constexpr const char kInvalidGlb[] = "invalid GLB while probing meshopt: <{}> at file {}";
inline constexpr const char kInvalidJson[] = "invalid glTF JSON while probing meshopt: <{}> at file {}";
inline constexpr const char kNoBuffers[] = "meshopt glTF has no buffers";
inline constexpr const char kDataUri[] = "buffer[{}] data URI: {}";
inline constexpr const char kOnlyBase64[] = "only base64 data URIs are supported";
inline constexpr const char kInvalidBase64[] = "invalid base64: {}";
inline constexpr const char kBufferFile[] = "buffer[{}] file `{}`: {}";
inline constexpr const char kBufferView[] = "bufferView[{}]: {}";
inline constexpr const char kReserialize[] = "re-serialize transcoded glTF: <{}>";
inline constexpr const char kMissingCompressedBuffer[] = "meshopt: missing buffer";
inline constexpr const char kMissingCompressedLength[] = "meshopt: missing byteLength";
inline constexpr const char kMissingStride[] = "meshopt: missing byteStride";
inline constexpr const char kMissingCount[] = "meshopt: missing count";
inline constexpr const char kSizeOverflow[] = "meshopt: count {} * stride {} overflows usize";
inline constexpr const char kImpossibleSize[] = "meshopt: count {} * stride {} cannot come from {} compressed bytes";
inline constexpr const char kUnsupportedMode[] = "unsupported meshopt mode `{}`";
inline constexpr const char kDecodeFailed[] = "meshopt decode failed (mode `{}`, code {})";
inline constexpr const char kUnsupportedStride[] = "meshopt byteStride {} is not valid for mode `{}`";
inline constexpr const char kUnsupportedFilter[] =
    "meshopt filter `{}` is unsupported (asset must be encoded without quantization)";
inline constexpr const char kMissingBuffer[] = "missing buffer";
inline constexpr const char kMissingLength[] = "missing byteLength";
inline constexpr const char kBufferIndexOutOfRange[] = "buffer index {} out of range";
inline constexpr const char kRangeOverflow[] = "byte range {}+{} overflows usize for buffer {}";
inline constexpr const char kRangeOutOfBuffer[] = "byte range {}..{} out of buffer {}";

// The chunks of a GLB container: the JSON chunk, and the first BIN chunk when
// there is one.
struct GlbChunks {
    std::span<const uint8_t> json;
    std::optional<std::span<const uint8_t>> bin;
};
velor_utils::Result<GlbChunks, std::string> parse_glb(std::span<const uint8_t> bytes);

// Nothing when the file does not use the extension.
velor_utils::Result<std::optional<std::vector<uint8_t>>, error::LoadError> transcode_if_compressed(
    std::span<const uint8_t> bytes, const std::string& path_text);

velor_utils::Result<std::span<const uint8_t>, std::string> slice(const std::vector<std::vector<uint8_t>>& buffers,
                                                                 size_t buffer, size_t offset, size_t length);

// A GLB container: header, the JSON chunk padded with spaces, the BIN chunk
// padded with zeros (always written).
std::vector<uint8_t> build_glb(std::span<const uint8_t> json, std::span<const uint8_t> blob);

// Standard base64 with padding.
velor_utils::Result<std::vector<uint8_t>, std::string> decode_base64(std::string_view text);

}  // namespace common_compiler::mesh::gltf_meshopt
