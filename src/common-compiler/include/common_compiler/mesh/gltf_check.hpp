#pragma once
// The checks a glTF document passes before the glTF reader sees it. That
// reader copies a buffer's bytes without looking at their count (a GLB
// buffer of byteLength 0 ends in a C++ range error with no file named), and
// reads buffer views and accessors by the ranges they declare: each range is
// checked here against what holds it, naming the file and the buffer, and
// so are the offsets and strides that must fall on whole components, the
// strides that must hold a whole element, and the stride that a view whose
// accessors interleave must give.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace common_compiler::mesh::gltf_check {

inline constexpr const char kEmptyBuffer[] = "buffer {} has a byteLength of 0 at file {}";
inline constexpr const char kViewOutsideBuffer[] =
    "buffer view {} reads bytes {}..{} of buffer {}, which holds {} bytes, at file {}";
inline constexpr const char kViewWithoutBuffer[] = "buffer view {} names buffer {}, which the file lacks, at file {}";
inline constexpr const char kAccessorOutsideView[] =
    "accessor {} reads bytes {}..{} of buffer view {}, which holds {} bytes, at file {}";
inline constexpr const char kViewOffsetNoCount[] = "buffer view {} has a byteOffset of {}, which is no byte count, at file {}";
inline constexpr const char kAccessorOffsetNoCount[] =
    "accessor {} has a byteOffset of {}, which is no byte count, at file {}";
inline constexpr const char kAccessorMisaligned[] =
    "accessor {} starts at byte {} of buffer view {}, which starts at byte {} of its buffer: both must be multiples "
    "of the component size {}, at file {}";
inline constexpr const char kStrideMisaligned[] =
    "accessor {} reads buffer view {} with a byteStride of {}, which is no multiple of the component size {}, at file "
    "{}";
inline constexpr const char kStrideNoCount[] =
    "accessor {} reads buffer view {} with a byteStride of {}, which is no integer from {} to {}, at file {}";
inline constexpr const char kStrideBelowElement[] =
    "accessor {} reads buffer view {} with a byteStride of {}, which is less than its element size {}, at file {}";
inline constexpr const char kSharedViewWithoutStride[] =
    "buffer view {} is shared by the overlapping accessors {} without a byteStride, which glTF requires of a view "
    "that two accessors share, at file {}";
inline constexpr uint64_t kMinimumStride = 4;
inline constexpr uint64_t kMaximumStride = 252;

// The first fault of the document, or nothing; a document that is no JSON
// object is left to the reader, which names its own fault.
std::optional<std::string> check_document(std::span<const uint8_t> bytes, const std::string& path_text);

}  // namespace common_compiler::mesh::gltf_check
