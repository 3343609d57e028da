/*
 * Finds the first fault in how a glTF document's buffers, views and accessors fit together and
 * words it as a message, or gives nothing. The JSON comes from a GLB's JSON chunk or from the
 * whole input. Three passes then run in a fixed order: one builds a table of views by index, the
 * next measures accessors against that table, and the last looks for attributes that overlap in a
 * view without a stride. Entries too incomplete to measure are skipped rather than reported. The
 * passes compare sizes the JSON declares and never look at buffer data.
 */
#include "common_compiler/mesh/gltf_check.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common_compiler/mesh/gltf_meshopt.hpp"
#include "gltf_json.hpp"

namespace common_compiler::mesh::gltf_check {

namespace {

using gltf_json::unsigned_member;
using nlohmann::json;
using Fault = std::optional<std::string>;
// The ceiling that the saturating helpers below stop at, so a huge count in the JSON ends as a
// huge size and not as a small wrapped one.
constexpr uint64_t kUnbounded = std::numeric_limits<uint64_t>::max();

// Gives a pointer into the document, or null when the member is absent or no array, so callers
// treat both cases as an empty list.
const json* array_member(const json& document, const char* name) {
    const auto found = document.find(name);
    return found != document.end() && found->is_array() ? &*found : nullptr;
}

uint64_t saturating_add(uint64_t a, uint64_t b) { return b > kUnbounded - a ? kUnbounded : a + b; }
// The division tests for overflow before multiplying; a == 0 is ruled out first because it would
// divide by zero.
uint64_t saturating_multiply(uint64_t a, uint64_t b) { return a != 0 && b > kUnbounded / a ? kUnbounded : a * b; }

// Gives 0 for an unknown type. The element size then becomes 0 too, which makes the passes skip
// the accessor before they divide by this value.
uint64_t component_bytes(uint64_t component_type) {
    switch (component_type) {
        case 5120:  // byte
        case 5121:  // unsigned byte
            return 1;
        case 5122:  // short
        case 5123:  // unsigned short
            return 2;
        case 5125:  // unsigned int
        case 5126:  // float
            return 4;
        default:
            return 0;
    }
}

// Matches the type name exactly, case included. A missing or unknown type counts as 0 components,
// so the element size is 0: VEC3 of floats gives 3 * 4 = 12 bytes, an unknown name gives 0.
uint64_t component_count(const json& accessor) {
    const auto type = accessor.find("type");
    if (type == accessor.end() || !type->is_string()) return 0;
    static constexpr std::pair<std::string_view, uint64_t> kTypes[] = {
        {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT2", 4}, {"MAT3", 9}, {"MAT4", 16}};
    for (const auto& [name, count] : kTypes) {
        if (type->get_ref<const std::string&>() == name) return count;
    }
    return 0;
}

// Views by index: their place in their buffer, once checked against the
// buffer, their byteStride as read (nothing when it is no valid stride, which
// an accessor reading the view reports), and the view as written.
struct View {
    uint64_t offset = 0;
    uint64_t length = 0;
    std::optional<uint64_t> stride;
    // Points into the parsed document, so a View must not outlive it.
    const json* source = nullptr;
};

// A view's byteStride: 0 (tightly packed) when absent or 0, nothing when it
// is no integer from 4 to 252 (a negative or fractional one would otherwise
// read as tightly packed).
std::optional<uint64_t> byte_stride(const json& view) {
    // Absence is settled first, because unsigned_member gives nothing both for a missing member
    // and for one of the wrong kind, and only the second is a fault.
    if (!view.contains("byteStride")) return uint64_t{0};
    const auto stride = unsigned_member(view, "byteStride");
    if (!stride || (*stride != 0 && (*stride < kMinimumStride || *stride > kMaximumStride))) return std::nullopt;
    return stride;
}

// A byteOffset member: 0 when absent, nothing when present but no byte count
// (a negative offset would otherwise read as 0).
std::optional<uint64_t> byte_offset(const json& object) {
    if (!object.contains("byteOffset")) return uint64_t{0};
    return unsigned_member(object, "byteOffset");
}

// Appends one entry to views for each bufferViews element it passes, left empty when the view
// can't be measured, so a view's index in the table equals its index in the document. The later
// passes rely on that.
Fault check_views(const json& document, const std::string& path_text, std::vector<std::optional<View>>& views) {
    std::vector<std::optional<uint64_t>> buffer_lengths;
    if (const json* buffers = array_member(document, "buffers")) {
        for (size_t i = 0; i < buffers->size(); ++i) {
            const json& buffer = (*buffers)[i];
            const auto length = buffer.is_object() ? unsigned_member(buffer, "byteLength") : std::nullopt;
            // A missing or malformed byteLength is not equal to 0 here. It is stored as nothing,
            // which keeps the buffer indices aligned and leaves views of that buffer unmeasured.
            if (length == uint64_t{0}) return fmt::format(kEmptyBuffer, i, path_text);
            buffer_lengths.push_back(length);
        }
    }
    const json* source = array_member(document, "bufferViews");
    if (!source) return std::nullopt;
    for (size_t i = 0; i < source->size(); ++i) {
        const json& view = (*source)[i];
        views.emplace_back();
        if (!view.is_object()) continue;
        const auto offset = byte_offset(view);
        if (!offset) return fmt::format(kViewOffsetNoCount, i, view["byteOffset"].dump(), path_text);
        const auto buffer = unsigned_member(view, "buffer");
        const auto length = unsigned_member(view, "byteLength");
        if (!buffer || !length) continue;
        if (*buffer >= buffer_lengths.size()) return fmt::format(kViewWithoutBuffer, i, *buffer, path_text);
        const auto held = buffer_lengths[*buffer];
        if (!held) continue;
        // The offset is compared first so that the subtraction can't wrap, and the sum offset +
        // length is never formed. With 100 bytes held, offset 60 and length 50 fail because 50 >
        // 40.
        if (*offset > *held || *length > *held - *offset) {
            return fmt::format(kViewOutsideBuffer, i, *offset, saturating_add(*offset, *length), *buffer, *held,
                               path_text);
        }
        views.back() = View{*offset, *length, byte_stride(view), &view};
    }
    return std::nullopt;
}

// Needs the table that check_views filled. The tests go from alignment to stride to range, and the
// first that fails decides the message.
Fault check_accessors(const json& document, const std::string& path_text,
                      const std::vector<std::optional<View>>& views) {
    const json* accessors = array_member(document, "accessors");
    if (!accessors) return std::nullopt;
    for (size_t i = 0; i < accessors->size(); ++i) {
        const json& accessor = (*accessors)[i];
        if (!accessor.is_object()) continue;
        const auto view_index = unsigned_member(accessor, "bufferView");
        const auto count = unsigned_member(accessor, "count");
        const auto offset = byte_offset(accessor);
        // Reported before the skip below, so a malformed offset is a fault even in an accessor
        // that has no usable view.
        if (!offset) return fmt::format(kAccessorOffsetNoCount, i, accessor["byteOffset"].dump(), path_text);
        const uint64_t component = component_bytes(unsigned_member(accessor, "componentType").value_or(0));
        const uint64_t element = saturating_multiply(component, component_count(accessor));
        // Past this point component is not 0, so the remainders below are defined, and count is at
        // least 1, so count - 1 does not wrap.
        if (!view_index || *view_index >= views.size() || !views[*view_index] || !count || *count == 0 ||
            element == 0) {
            continue;
        }
        const View& view = *views[*view_index];
        // Components are read where they lie: a start or stride off their size
        // would read every value shifted across its neighbours.
        if (*offset % component != 0 || view.offset % component != 0) {
            return fmt::format(kAccessorMisaligned, i, *offset, *view_index, view.offset, component, path_text);
        }
        const auto& declared_stride = view.stride;
        // byte_stride gives nothing only when the member is present, so at() finds it for the
        // message.
        if (!declared_stride) {
            return fmt::format(kStrideNoCount, i, *view_index, view.source->at("byteStride").dump(), kMinimumStride,
                               kMaximumStride, path_text);
        }
        if (*declared_stride % component != 0)
            return fmt::format(kStrideMisaligned, i, *view_index, *declared_stride, component, path_text);
        // A stride below the element reads each element across the next.
        if (*declared_stride != 0 && *declared_stride < element)
            return fmt::format(kStrideBelowElement, i, *view_index, *declared_stride, element, path_text);
        const uint64_t stride = *declared_stride != 0 ? *declared_stride : element;  // 0: tightly packed
        // The last element ends at offset + (count - 1) * stride + element.
        const uint64_t end = saturating_add(saturating_add(*offset, saturating_multiply(*count - 1, stride)), element);
        if (end > view.length)
            return fmt::format(kAccessorOutsideView, i, *offset, end, *view_index, view.length, path_text);
    }
    return std::nullopt;
}

// The accessors that meshes read as vertex attributes or morph targets; index
// accessors are always tightly packed.
std::vector<bool> attribute_accessors(const json& document, size_t count) {
    std::vector<bool> out(count, false);
    auto mark = [&](const json& attributes) {
        if (!attributes.is_object()) return;
        for (const auto& [name, index] : attributes.items()) {
            // An index that is out of range or no unsigned integer is ignored, which keeps the
            // write inside the vector.
            if (index.is_number_unsigned() && index.get<uint64_t>() < count) out[index.get<uint64_t>()] = true;
        }
    };
    const json* meshes = array_member(document, "meshes");
    if (!meshes) return out;
    for (const json& mesh : *meshes) {
        const json* primitives = mesh.is_object() ? array_member(mesh, "primitives") : nullptr;
        if (!primitives) continue;
        for (const json& primitive : *primitives) {
            if (!primitive.is_object()) continue;
            if (primitive.contains("attributes")) mark(primitive["attributes"]);
            if (const json* targets = array_member(primitive, "targets")) {
                for (const json& target : *targets) mark(target);
            }
        }
    }
    return out;
}

// Without a byteStride each accessor of a view is read tightly packed, so
// attributes that interleave in one view would read each other's bytes.
Fault check_shared_views(const json& document, const std::string& path_text,
                         const std::vector<std::optional<View>>& views) {
    const json* accessors = array_member(document, "accessors");
    if (!accessors) return std::nullopt;
    const std::vector<bool> attribute = attribute_accessors(document, accessors->size());
    struct Range {
        uint64_t start, end;
        size_t accessor;
    };
    std::vector<std::vector<Range>> by_view(views.size());
    for (size_t i = 0; i < accessors->size(); ++i) {
        const json& accessor = (*accessors)[i];
        if (!attribute[i] || !accessor.is_object()) continue;
        const auto view_index = unsigned_member(accessor, "bufferView");
        const auto count = unsigned_member(accessor, "count");
        const uint64_t element = saturating_multiply(
            component_bytes(unsigned_member(accessor, "componentType").value_or(0)), component_count(accessor));
        if (!view_index || *view_index >= views.size() || !views[*view_index] || !count || element == 0) continue;
        // Passes over views with a stride, where interleaving is legitimate, and those with an
        // invalid one.
        if (byte_stride(*views[*view_index]->source) != uint64_t{0}) continue;
        const uint64_t start = byte_offset(accessor).value_or(0);
        // The range is half open. Ten float VEC3 elements at offset 0 cover 0 to 120, so a second
        // attribute at offset 12 overlaps them while one at 120 does not.
        by_view[*view_index].push_back({start, saturating_add(start, saturating_multiply(*count, element)), i});
    }
    for (size_t v = 0; v < by_view.size(); ++v) {
        // Sorts a copy, so that by_view keeps document order for the message.
        std::vector<Range> ranges = by_view[v];
        std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
        bool overlap = false;
        // Comparing neighbours is enough: when two ranges overlap, the one that follows the
        // earlier of them in start order begins no later than the other, so it overlaps too.
        for (size_t k = 1; k < ranges.size(); ++k) overlap = overlap || ranges[k].start < ranges[k - 1].end;
        if (!overlap) continue;
        std::string names;
        for (size_t k = 0; k < by_view[v].size(); ++k) {
            // Accessors 0, 2 and 5 read as "0, 2 and 5". The list names the attribute accessors
            // gathered for the view, not just the overlapping pair.
            if (k > 0) names += k + 1 == by_view[v].size() ? " and " : ", ";
            names += std::to_string(by_view[v][k].accessor);
        }
        return fmt::format(kSharedViewWithoutStride, v, names, path_text);
    }
    return std::nullopt;
}

}  // namespace

// Nothing means no fault was found, which includes input that can't be read as a GLB or as a JSON
// object.
std::optional<std::string> check_document(std::span<const uint8_t> bytes, const std::string& path_text) {
    std::span<const uint8_t> text = bytes;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0) {
        auto chunks = gltf_meshopt::parse_glb(bytes);
        if (!chunks) return std::nullopt;
        text = chunks->json;
    }
    // The last argument turns exceptions off: a syntax error gives a discarded value, which is no
    // object and ends the check on the next line.
    const json document = json::parse(text.begin(), text.end(), nullptr, false);
    if (!document.is_object()) return std::nullopt;
    // Declared after document because its entries point into it.
    std::vector<std::optional<View>> views;
    if (Fault fault = check_views(document, path_text, views)) return fault;
    if (Fault fault = check_accessors(document, path_text, views)) return fault;
    return check_shared_views(document, path_text, views);
}

}  // namespace common_compiler::mesh::gltf_check
