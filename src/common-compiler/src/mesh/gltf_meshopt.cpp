/*
 * Rewrites a glTF document that uses the compressed-view extension as a plain GLB with decoded
 * data. A cheap text search and then the extension lists decide whether there is work to do; if
 * not, the caller gets nothing back and keeps its input. Otherwise the buffers are loaded, and the
 * views are decoded or copied one after another into a single blob, keeping their order so that
 * accessors still point at the right view. The JSON is then patched to describe that blob, and
 * both are packed into a new container. Failures travel up as messages that gain context at each
 * level.
 */
#include "common_compiler/mesh/gltf_meshopt.hpp"

#include <cstring>
#include <filesystem>
#include <limits>

#include <fmt/format.h>
#include <meshoptimizer.h>
#include <nlohmann/json.hpp>

#include "common_compiler/load_buf.hpp"
#include "gltf_json.hpp"

namespace common_compiler::mesh::gltf_meshopt {

using gltf_json::unsigned_member;
using nlohmann::json;
using velor_utils::error;

namespace {

constexpr uint32_t kGlbMagic = 0x46546C67;
constexpr uint32_t kJsonChunk = 0x4E4F534A;
constexpr uint32_t kBinChunk = 0x004E4942;
constexpr size_t kProbeLength = sizeof(kExtensionName) - 1;

// Assembles the value byte by byte, so it depends neither on the host's byte order nor on
// alignment: bytes 20, 0, 0, 0 give 20. The caller makes sure that four bytes are there.
uint32_t read_u32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void write_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}

// A quick filter that spares most documents a JSON parse. It can hit on the name inside an
// unrelated string, so lists_extension has the final say.
bool mentions_extension(std::span<const uint8_t> text) {
    if (text.size() < kProbeLength) return false;
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    return view.find(kExtensionName) != std::string_view::npos;
}

bool lists_extension(const json& document, const char* list) {
    const auto found = document.find(list);
    if (found == document.end() || !found->is_array()) return false;
    for (const auto& entry : *found) {
        if (entry.is_string() && entry.get_ref<const std::string&>() == kExtensionName) return true;
    }
    return false;
}

// The fallback also stands in for a member that is present but not a string.
std::string string_member_or(const json& object, const char* name, const char* fallback) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string(fallback);
}

using Buffers = std::vector<std::vector<uint8_t>>;

// Loads the buffers into memory, one vector per entry in document order, since views refer to them
// by index. bin is the GLB's binary chunk, if there was one. Relative file names resolve against
// the directory of path_text.
velor_utils::Result<Buffers, error::LoadError> read_buffers(const json& document,
                                                            std::optional<std::span<const uint8_t>> bin,
                                                            const std::string& path_text) {
    const auto found = document.find("buffers");
    if (found == document.end() || !found->is_array()) return error(error::LoadError::parse(kNoBuffers));
    Buffers buffers;
    bool bin_used = false;
    const std::filesystem::path dir = std::filesystem::path(path_text).parent_path();
    for (size_t i = 0; i < found->size(); ++i) {
        const json& buffer = (*found)[i];
        const auto uri = buffer.is_object() ? buffer.find("uri") : buffer.end();
        if (!buffer.is_object() || uri == buffer.end() || !uri->is_string()) {
            // The binary chunk serves the first buffer without a uri and no other. Later ones stay
            // empty but still take their place in the list, so a view that needs bytes from them
            // fails in slice.
            if (bin && !bin_used) {
                buffers.emplace_back(bin->begin(), bin->end());
                bin_used = true;
            } else {
                buffers.emplace_back();
            }
            continue;
        }
        const std::string& text = uri->get_ref<const std::string&>();
        if (text.starts_with("data:")) {
            const size_t marker = text.find("base64,");
            if (marker == std::string::npos) {
                return error(error::LoadError::parse(fmt::format(kDataUri, i, kOnlyBase64)));
            }
            // Skips the 7 characters of "base64,"; what precedes the marker, such as the media
            // type, is not looked at.
            auto decoded = decode_base64(std::string_view(text).substr(marker + 7));
            if (!decoded) {
                return error(error::LoadError::parse(
                    fmt::format(kDataUri, i, fmt::format(fmt::runtime(kInvalidBase64), decoded.error()))));
            }
            buffers.push_back(std::move(*decoded));
            continue;
        }
        const std::filesystem::path file = dir / text;
        auto content = FileLoader().try_load(file);
        if (!content) {
            return error(error::LoadError::parse(
                fmt::format(kBufferFile, i, text, fmt::format("{}: {}", file.string(), content.error().e))));
        }
        buffers.push_back(std::move(*content));
    }
    return buffers;
}

// Decodes one view from its extension record, whose buffer, offset and length locate the
// compressed bytes, while count and stride give the decoded size. The codec preconditions are
// tested here first, because meshoptimizer asserts on them instead of returning an error.
velor_utils::Result<std::vector<uint8_t>, std::string> decode_view(const json& record, const Buffers& buffers) {
    const auto buffer = unsigned_member(record, "buffer");
    if (!buffer) return error(std::string(kMissingCompressedBuffer));
    const uint64_t offset = unsigned_member(record, "byteOffset").value_or(0);
    const auto length = unsigned_member(record, "byteLength");
    if (!length) return error(std::string(kMissingCompressedLength));
    const auto stride = unsigned_member(record, "byteStride");
    if (!stride) return error(std::string(kMissingStride));
    const auto count = unsigned_member(record, "count");
    if (!count) return error(std::string(kMissingCount));
    const std::string mode = string_member_or(record, "mode", "ATTRIBUTES");
    const std::string filter = string_member_or(record, "filter", "NONE");
    auto compressed = slice(buffers, *buffer, size_t(offset), *length);
    if (!compressed) return error(compressed.error());
    // Divides instead of multiplying, so that count * stride can be formed below without wrapping.
    // A stride of 0 is let through here to avoid dividing by it, and the mode branches refuse it.
    if (*stride != 0 && *count > std::numeric_limits<size_t>::max() / *stride) {
        return error(fmt::format(kSizeOverflow, *count, *stride));
    }
    // The codecs never expand data more than about 64 times (a vertex byte
    // costs at least 1/64 byte, an index at least half a byte): a larger claim
    // is corrupt and must not allocate.
    if (*count * *stride > 256 * compressed->size() + 65536) {
        return error(fmt::format(kImpossibleSize, *count, *stride, compressed->size()));
    }
    std::vector<uint8_t> decoded(*count * *stride);
    int code;
    if (mode == "ATTRIBUTES") {
        if (*stride == 0 || *stride > 256 || *stride % 4 != 0)
            return error(fmt::format(kUnsupportedStride, *stride, mode));
        code = meshopt_decodeVertexBuffer(decoded.data(), *count, *stride, compressed->data(), compressed->size());
    } else if (mode == "TRIANGLES" || mode == "INDICES") {
        // For both index modes the stride is the size of one index, 2 or 4 bytes.
        if (*stride != 2 && *stride != 4) return error(fmt::format(kUnsupportedStride, *stride, mode));
        if (mode == "TRIANGLES") {
            // Triangles need three indices each. The -1 fills the place of a decoder code, though
            // the decoder was not called.
            if (*count % 3 != 0) return error(fmt::format(kDecodeFailed, mode, -1));
            code = meshopt_decodeIndexBuffer(decoded.data(), *count, *stride, compressed->data(), compressed->size());
        } else {
            code = meshopt_decodeIndexSequence(decoded.data(), *count, *stride, compressed->data(), compressed->size());
        }
    } else {
        return error(fmt::format(kUnsupportedMode, mode));
    }
    if (code != 0) return error(fmt::format(kDecodeFailed, mode, code));
    // Filtered data would still need a further step after decoding, so any filter but NONE is an
    // error. As the test comes after decoding, a corrupt stream is reported first.
    if (filter != "NONE") return error(fmt::format(kUnsupportedFilter, filter));
    return decoded;
}

// The counterpart of decode_view for a view without an extension record. It returns its own copy,
// so the caller handles both kinds alike.
velor_utils::Result<std::vector<uint8_t>, std::string> copy_view(const json& view, const Buffers& buffers) {
    const auto buffer = unsigned_member(view, "buffer");
    if (!buffer) return error(std::string(kMissingBuffer));
    const uint64_t offset = unsigned_member(view, "byteOffset").value_or(0);
    const auto length = unsigned_member(view, "byteLength");
    if (!length) return error(std::string(kMissingLength));
    auto range = slice(buffers, *buffer, offset, *length);
    if (!range) return error(range.error());
    return std::vector<uint8_t>(range->begin(), range->end());
}

void pad_to_four(std::vector<uint8_t>& bytes, uint8_t fill) {
    while (bytes.size() % 4 != 0) bytes.push_back(fill);
}

// Removes the extension's name from one of the lists, since a reader may refuse a file that still
// requires it. Other names keep their order.
void drop_extension(json& document, const char* list) {
    const auto found = document.find(list);
    if (found == document.end() || !found->is_array()) return;
    json kept = json::array();
    for (auto& entry : *found) {
        if (!(entry.is_string() && entry.get_ref<const std::string&>() == kExtensionName)) kept.push_back(entry);
    }
    // glTF allows no empty extension list, so the member goes with its last entry.
    if (kept.empty()) {
        document.erase(list);
    } else {
        *found = std::move(kept);
    }
}

}  // namespace

// Splits a GLB into its JSON chunk and first binary chunk. The spans in the result point into
// bytes, which must outlive them. Other chunks are stepped over.
velor_utils::Result<GlbChunks, std::string> parse_glb(std::span<const uint8_t> bytes) {
    // 20 bytes are the 12-byte header plus the 8-byte header of the first chunk.
    if (bytes.size() < 20) return error(std::string("GLB is shorter than its header and first chunk header"));
    if (read_u32(bytes.data()) != kGlbMagic) return error(std::string("missing glTF magic"));
    if (read_u32(bytes.data() + 4) != 2)
        return error(fmt::format("unsupported GLB version {}", read_u32(bytes.data() + 4)));
    // The smaller of the declared and the actual size bounds the walk, so trailing bytes are
    // ignored and a declared size that is too large can't lead past the end.
    const size_t total = std::min<size_t>(read_u32(bytes.data() + 8), bytes.size());
    GlbChunks chunks;
    size_t at = 12;
    for (int index = 0; at + 8 <= total; ++index) {
        const size_t length = read_u32(bytes.data() + at);
        const uint32_t type = read_u32(bytes.data() + at + 4);
        at += 8;
        // The loop condition leaves at no greater than total after the 8-byte step, so the
        // subtraction can't wrap, and the length is compared without adding to it.
        if (length > total - at)
            return error(fmt::format("GLB chunk {} of {} bytes exceeds the container", index, length));
        const std::span<const uint8_t> data = bytes.subspan(at, length);
        if (index == 0) {
            if (type != kJsonChunk) return error(std::string("first GLB chunk is not JSON"));
            chunks.json = data;
        } else if (type == kBinChunk && !chunks.bin) {
            chunks.bin = data;
        }
        at += length;
    }
    // Reached with at unmoved when the declared size is below 20: with 16, 12 + 8 <= 16 fails and
    // no chunk is read.
    if (at == 12) return error(std::string("GLB has no JSON chunk"));
    return chunks;
}

// Gives a view into one of the buffers, not a copy, so the buffers must stay alive and unchanged
// while it is in use.
velor_utils::Result<std::span<const uint8_t>, std::string> slice(const Buffers& buffers, size_t buffer, size_t offset,
                                                                 size_t length) {
    if (buffer >= buffers.size()) return error(fmt::format(kBufferIndexOutOfRange, buffer));
    // Tested before the sum is formed, as a wrapped end could look as if it lay inside the buffer.
    if (offset > std::numeric_limits<size_t>::max() - length) {
        return error(fmt::format(kRangeOverflow, offset, length, buffer));
    }
    const size_t end = offset + length;
    if (end > buffers[buffer].size()) return error(fmt::format(kRangeOutOfBuffer, offset, end, buffer));
    return std::span<const uint8_t>(buffers[buffer].data() + offset, length);
}

// Packs JSON text and blob into a version 2 GLB. The 28 bytes are the 12-byte header and two
// 8-byte chunk headers. JSON of 10 bytes and a blob of 5 give 28 + 12 + 8 = 48.
std::vector<uint8_t> build_glb(std::span<const uint8_t> json_text, std::span<const uint8_t> blob) {
    const size_t json_padded = (json_text.size() + 3) / 4 * 4;
    const size_t blob_padded = (blob.size() + 3) / 4 * 4;
    std::vector<uint8_t> out;
    out.reserve(28 + json_padded + blob_padded);
    write_u32(out, kGlbMagic);
    write_u32(out, 2);
    write_u32(out, uint32_t(28 + json_padded + blob_padded));
    write_u32(out, uint32_t(json_padded));
    write_u32(out, kJsonChunk);
    out.insert(out.end(), json_text.begin(), json_text.end());
    // Pads the whole output, which equals padding the chunk because the 20 bytes before it are a
    // multiple of 4: 30 bytes become 32, so the chunk holds 12. Spaces keep the JSON valid.
    pad_to_four(out, 0x20);
    write_u32(out, uint32_t(blob_padded));
    write_u32(out, kBinChunk);
    out.insert(out.end(), blob.begin(), blob.end());
    pad_to_four(out, 0x00);
    return out;
}

// Strict decoding: no line breaks, no missing padding and no other alphabet. "TWE=" has the values
// 19, 22, 4 and one padding, which form 0x4D6100 and yield the two bytes 0x4D and 0x61.
velor_utils::Result<std::vector<uint8_t>, std::string> decode_base64(std::string_view text) {
    auto value_of = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return error(fmt::format("length {} is not a multiple of 4", text.size()));
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text[at + i];
            // Padding counts only in the last two places of the last group. Anywhere else '=' has
            // no value and is refused below.
            if (c == '=' && last && i >= 2) {
                values[i] = 0;
                ++padding;
                continue;
            }
            values[i] = value_of(c);
            // The padding test refuses a character after '=', as in "TQ=A".
            if (values[i] < 0 || padding > 0)
                return error(fmt::format("invalid byte {}, offset {}", int(uint8_t(c)), at + i));
        }
        const uint32_t group =
            uint32_t(values[0]) << 18 | uint32_t(values[1]) << 12 | uint32_t(values[2]) << 6 | uint32_t(values[3]);
        out.push_back(uint8_t(group >> 16));
        if (padding < 2) out.push_back(uint8_t(group >> 8));
        if (padding < 1) out.push_back(uint8_t(group));
    }
    return out;
}

// Gives nothing when the input needs no rewriting, a complete new GLB when it does, and an error
// when the extension is in use but its data can't be read. path_text serves for messages and for
// finding external buffers.
velor_utils::Result<std::optional<std::vector<uint8_t>>, error::LoadError> transcode_if_compressed(
    std::span<const uint8_t> bytes, const std::string& path_text) {
    if (bytes.size() < 4) return std::nullopt;
    std::span<const uint8_t> json_text = bytes;
    std::optional<std::span<const uint8_t>> bin;
    if (std::memcmp(bytes.data(), "glTF", 4) == 0) {
        auto chunks = parse_glb(bytes);
        if (!chunks) return error(error::LoadError::parse(fmt::format(kInvalidGlb, chunks.error(), path_text)));
        json_text = chunks->json;
        bin = chunks->bin;
    }
    if (!mentions_extension(json_text)) return std::nullopt;

    json document;
    try {
        document = json::parse(json_text.begin(), json_text.end());
    } catch (const json::exception& failure) {
        return error(error::LoadError::parse(fmt::format(kInvalidJson, failure.what(), path_text)));
    }
    if (!document.is_object()) return std::nullopt;
    const bool required = lists_extension(document, "extensionsRequired");
    if (!required && !lists_extension(document, "extensionsUsed")) return std::nullopt;

    // Comes after the extension tests, so external files are not loaded for documents that are
    // left as they are.
    auto buffers = read_buffers(document, bin, path_text);
    if (!buffers) return error(buffers.error());

    std::vector<uint8_t> blob;
    // Collected apart from the document, because view and record point into the old array during
    // the loop. It replaces that array only afterwards.
    json views = json::array();
    if (const auto source_views = document.find("bufferViews");
        source_views != document.end() && source_views->is_array()) {
        for (size_t j = 0; j < source_views->size(); ++j) {
            const json& view = (*source_views)[j];
            const json* record = nullptr;
            if (view.is_object()) {
                const auto extensions = view.find("extensions");
                if (extensions != view.end() && extensions->is_object()) {
                    const auto found = extensions->find(kExtensionName);
                    if (found != extensions->end() && found->is_object()) record = &*found;
                }
            }
            auto data = record ? decode_view(*record, *buffers) : copy_view(view, *buffers);
            if (!data) return error(error::LoadError::compile(fmt::format(kBufferView, j, data.error())));
            // Runs before blob.size() is taken as the offset, so views start on multiples of 4:
            // after a first view of 6 bytes the next starts at 8.
            pad_to_four(blob, 0);
            // Built afresh, not edited, so the extension record and the old buffer reference do
            // not survive next to decoded data. Only the stride and target are carried over.
            json rebuilt = {{"buffer", 0}, {"byteOffset", blob.size()}, {"byteLength", data->size()}};
            if (view.contains("byteStride")) rebuilt["byteStride"] = view["byteStride"];
            if (view.contains("target")) rebuilt["target"] = view["target"];
            blob.insert(blob.end(), data->begin(), data->end());
            views.push_back(std::move(rebuilt));
        }
    }
    pad_to_four(blob, 0);
    document["bufferViews"] = std::move(views);
    // One buffer without a uri, which in a GLB stands for the binary chunk. The padding above
    // makes its byteLength equal the chunk's length.
    document["buffers"] = json::array({json{{"byteLength", blob.size()}}});
    drop_extension(document, "extensionsRequired");
    drop_extension(document, "extensionsUsed");

    std::string serialized;
    try {
        // dump throws on a string that is not valid UTF-8, which becomes an error result here.
        serialized = document.dump();
    } catch (const json::exception& failure) {
        return error(error::LoadError::compile(fmt::format(kReserialize, failure.what())));
    }
    return build_glb(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(serialized.data()), serialized.size()),
                     blob);
}

}  // namespace common_compiler::mesh::gltf_meshopt
