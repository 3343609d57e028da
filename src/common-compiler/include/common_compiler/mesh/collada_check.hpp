#pragma once
// The checks a Collada document passes before the platform's Collada reader
// sees it. That reader trusts the document's counts, index lists and source
// references: a count larger than its data makes it reserve gigabytes, an
// index list shorter than its count trips its internal assertion (which ends
// the process), an accessor that reads past its array reads foreign memory,
// a source without an id is what it reads for every input a skin lacks, and
// it reads primitives and index lists wherever they sit below a mesh.
// Each check here refuses such a document with a text that names the element
// at fault.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace common_compiler::mesh::collada {

inline constexpr const char kXmlUnreadable[] = "XML {} at byte {}";
inline constexpr const char kNotACount[] = "<{}> {}=\"{}\" is not a count";
inline constexpr const char kCountAboveFileSize[] = "<{}> {}=\"{}\" is more than the file's {} bytes";
inline constexpr const char kSourceWithoutId[] = "<source> in \"{}\" has no id";
inline constexpr const char kIdTwice[] = "<{}> id \"{}\" is the id of another source, array, geometry or controller";
inline constexpr const char kControllerCycle[] = "<controller> \"{}\" deforms its own output";
inline constexpr const char kArrayShort[] = "<{}> \"{}\" holds {} values for its count {}";
inline constexpr const char kUnresolved[] = "<{}> names \"{}\", which is no {} of the document";
inline constexpr const char kNoAccessor[] = "<source> \"{}\" has no <accessor>";
inline constexpr const char kParamsOverStride[] = "<accessor> of \"{}\" has {} params for a stride of {}";
inline constexpr const char kAccessorOutside[] = "<accessor> of \"{}\" reads {} values of \"{}\", which holds {}";
inline constexpr const char kOutOfPlace[] = "<{}> in \"{}\" sits inside <{}>, not directly in its <{}>";
inline constexpr const char kNotAnIndex[] = "<{}> in \"{}\" holds \"{}\", which is not an index";
inline constexpr const char kNoVertexInput[] = "<{}> in \"{}\" has no VERTEX input of the mesh's <vertices>";
inline constexpr const char kIndexCount[] = "<{}> in \"{}\" has {} indices where {} are needed";
inline constexpr const char kListCount[] = "<{}> in \"{}\" has {} <p> lists for its count {}";
inline constexpr const char kTooFewVertices[] = "<{}> in \"{}\" has a list of {} vertices, fewer than {}";
inline constexpr const char kIndexOutside[] = "<{}> in \"{}\": index {} of input {} is beyond the {} elements of \"{}\"";
inline constexpr const char kEmptyPolygon[] = "<vcount> in \"{}\" holds a polygon of 0 vertices";
inline constexpr const char kVcountShort[] = "<{}> in \"{}\" has {} <vcount> values for its count {}";
inline constexpr const char kWeightIndexOutside[] = "<vertex_weights> of \"{}\": {} index {} is beyond {}";
inline constexpr const char kWeightsShort[] = "<vertex_weights> of \"{}\" weighs {} vertices of a mesh of {}";
inline constexpr const char kBindMatrixStride[] = "<joints> of \"{}\": INV_BIND_MATRIX has a stride of {}, not 16";
inline constexpr const char kSkinSourceShort[] = "<joints> of \"{}\": {} has {} entries for {} joints";

// The first fault of the document, or nothing when the Collada reader may read it.
std::optional<std::string> check_document(std::span<const uint8_t> bytes);

}  // namespace common_compiler::mesh::collada
