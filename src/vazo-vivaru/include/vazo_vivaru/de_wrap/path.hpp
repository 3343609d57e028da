#pragma once
// The key path of a value in the element model, outermost first, and its
// short text form: the innermost element and attribute ("geom@size"), the
// element alone ("geom"), the attribute alone ("@model"), or "." when empty.

#include <cstdint>
#include <string>
#include <vector>

namespace vazo_vivaru::de_wrap::path {

struct Segment {
    enum class Kind : uint8_t {
        Index,    // an item of a list, from 0
        Key,      // "@attr", a child tag, "$value" or "$text"
        Variant,  // the tag of an ordered child
        Unnamed,  // a key whose text is not known
    };
    Kind kind;
    uint64_t index = 0;
    std::string text;
};

struct Path {
    std::vector<Segment> segments;
};

std::string text(const Path& path);

}  // namespace vazo_vivaru::de_wrap::path
