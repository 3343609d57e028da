// The documentation texts of velorin.kvr: the tables of class, variant
// constructor and property texts, and the texts made by rule for the rest.

#include <algorithm>
#include <map>
#include <utility>

#include "korvane_scene_descriptor/pybindings/draft.hpp"

namespace korvane_scene_descriptor::pybindings {

namespace {

using Key = std::pair<std::string_view, std::string_view>;

}  // namespace

// The table is built on the first call and looked up by record and property together. Should the
// .inc repeat a key, std::map keeps the first entry. A pair without an entry gets a text made from
// the type: type_text float and property fovy give "float: (Read/Write) fovy", and the record
// plays no part in it.
std::string property_doc(std::string_view record, std::string_view property, const std::string& type_text) {
    static const std::map<Key, std::string_view> kDocs = {
#define VELORIN_KVR_DOC(record, property, text) {{record, property}, text},
#include "property_docs.inc"
#undef VELORIN_KVR_DOC
    };
    const auto found = kDocs.find({record, property});
    if (found != kDocs.end()) return std::string(found->second);
    return type_text + ": (Read/Write) " + std::string(property);
}

// A name without an entry yields a default string_view, whose data() is null rather than an empty
// C string.
std::string_view class_doc(std::string_view name) {
    static const std::map<std::string_view, std::string_view> kDocs = {
#define VELORIN_KVR_CLASS_DOC(name, text) {name, text},
#include "class_docs.inc"
#undef VELORIN_KVR_CLASS_DOC
    };
    const auto found = kDocs.find(name);
    return found == kDocs.end() ? std::string_view() : found->second;
}

// Unlike property_doc, a missing pair gets no generated text; the empty view leaves that case to
// the caller.
std::string_view variant_doc(std::string_view name, std::string_view method) {
    static const std::map<Key, std::string_view> kDocs = {
#define VELORIN_KVR_VARIANT_DOC(name, method, text) {{name, method}, text},
#include "variant_docs.inc"
#undef VELORIN_KVR_VARIANT_DOC
    };
    const auto found = kDocs.find({name, method});
    return found == kDocs.end() ? std::string_view() : found->second;
}

// Methods scale and linear end the text with "scale", "linear", each in its own quotes and in the
// order given.
std::string variant_property_doc(const std::vector<std::string>& methods) {
    std::string out = "str: Active variant name.\n\nPossible values: ";
    for (std::size_t i = 0; i < methods.size(); ++i) {
        if (i > 0) out += ", ";
        out += "\"" + methods[i] + "\"";
    }
    return out;
}

std::string value_property_doc(const std::vector<std::string>& payload_types) {
    // Repeats are dropped while first-seen order stays: float, None, float becomes "float | None".
    std::vector<std::string> distinct;
    for (const std::string& type : payload_types) {
        if (std::find(distinct.begin(), distinct.end(), type) == distinct.end()) distinct.push_back(type);
    }
    std::string out;
    for (std::size_t i = 0; i < distinct.size(); ++i) out += (i > 0 ? " | " : "") + distinct[i];
    out += ": Associated data of the active variant.";
    const auto holds = [&](const char* type) {
        return std::find(distinct.begin(), distinct.end(), type) != distinct.end();
    };
    // dict is tested first, so a type list with both dict and None gets the dict sentence alone.
    if (holds("dict")) {
        out += "\n\nReturns dict for named-field variants.";
    } else if (holds("None")) {
        out += "\n\nReturns None for unit variants.";
    }
    return out;
}

std::string wrapper_class_doc(std::string_view description, const std::vector<std::string>& lines) {
    // A description that lists the variants itself stands alone.
    if (description.find("Variants:") != std::string_view::npos) return std::string(description);
    // Each line goes below the Variants heading with a three-space indent, in the caller's order.
    std::string out(description);
    out += "\nVariants:";
    for (const std::string& line : lines) out += "\n   " + line;
    return out;
}

}  // namespace korvane_scene_descriptor::pybindings
