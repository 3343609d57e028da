#pragma once
// The report of what a document holds that the element model does not read:
// attributes, text and child elements, each under its path text, with the
// position of the element it belongs to.

#include <span>
#include <string>
#include <vector>

#include "vazo_vivaru/source_info.hpp"

namespace vazo_vivaru::de_wrap {

inline constexpr const char kIgnoredWarning[] = "These fields are not support yet, will be ignored:\n{}";

struct Ignored {
    std::string path;  // "geom@bounce", "fancy", "$text", "@units"
    SourceInfo info;   // empty when the entry has no position
};

// Drops the attribute entries of an element that is itself reported
// ("fancy@level" when "fancy" is): everything before the first '@' is
// compared with the entries that hold no '@'.
void clean_ignored(std::vector<Ignored>& ignored);

// The entries without a file first, in list order ("compiler@foo at line: 2"
// or the bare path), then one group per file in path order, its entries by
// line and path text:
//   In file: /models/robot.xml :
//     compiler@foo at line: 2
std::string display_ignored(std::span<const Ignored> ignored);

}  // namespace vazo_vivaru::de_wrap
