/*
 * Shortens a path to its innermost named element, followed by the innermost attribute if one lies
 * below it.
 */
#include "vazo_vivaru/de_wrap/path.hpp"

#include <fmt/format.h>

namespace vazo_vivaru::de_wrap::path {

std::string text(const Path& path) {
    const std::vector<Segment>& segments = path.segments;
    if (segments.empty()) return ".";
    const Segment* attribute = nullptr;
    // Walking from the end, worldbody, geom, index 2, "@size" gives "geom@size": the index is
    // skipped and the attribute is held until an element turns up.
    for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment) {
        if (segment->kind == Segment::Kind::Index || segment->kind == Segment::Kind::Unnamed) continue;
        if (segment->kind == Segment::Kind::Key && !segment->text.empty() && segment->text.front() == '@') {
            if (attribute == nullptr) attribute = &*segment;
            continue;
        }
        // The innermost element (a child key or an ordered child's tag).
        return attribute != nullptr ? segment->text + attribute->text : segment->text;
    }
    if (attribute != nullptr) return attribute->text;
    const Segment& last = segments.back();
    // No named segment was found, so the last one decides: index 2 gives "[2]".
    return last.kind == Segment::Kind::Index ? fmt::format("[{}]", last.index) : std::string("?");
}

}  // namespace vazo_vivaru::de_wrap::path
