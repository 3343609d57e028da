#pragma once
// Include expansion: an MJCF file and every file it includes become one
// element tree. Each file is parsed once; an <include> is replaced by the
// included file's content (its <mujoco> wrapper dropped), and every element
// keeps the file and line it was written on in a side table, so that
// messages can name them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common_compiler/load_buf.hpp"
#include "common_compiler/utils/cycle_include_checker.hpp"
#include "vazo_vivaru/error.hpp"
#include "vazo_vivaru/source_info.hpp"
#include "velor_utils/result.hpp"

namespace vazo_vivaru::pre_parse {

inline constexpr const char kAtLine[] = "{} at line: {}";
// An XML syntax error: the element it lies in, the parser's text, the position.
inline constexpr const char kSyntaxInElement[] = "{}: {} {}";
inline constexpr const char kIncludeWithoutFile[] = "include element must have `file` attribute at line: {}";
inline constexpr const char kInvalidUtf8[] = "Invalid UTF-8";
inline constexpr const char kInvalidUtf8InIncludePath[] = "Invalid UTF-8 in include file path";
// A character reference can name what UTF-8 cannot hold (a surrogate, or
// beyond U+10FFFF); the parser writes such bytes anyway.
inline constexpr const char kInvalidUtf8InAttribute[] = "Invalid UTF-8 in attribute `{}` of element `{}`";
inline constexpr const char kInvalidUtf8InText[] = "Invalid UTF-8 in the text of element `{}`";
inline constexpr const char kMalformedReferenceInAttribute[] =
    "malformed character or entity reference `{}` in attribute `{}` of element `{}`";
inline constexpr const char kMalformedReferenceInText[] =
    "malformed character or entity reference `{}` in the text of element `{}`";
inline constexpr const char kRelativeIncludeWithoutSource[] =
    "relative include cannot be resolved without a source file path";
inline constexpr const char kDuplicatedAttribute[] =
    "position {}: duplicated attribute, previous declaration at position {}";
inline constexpr const char kNestingTooDeep[] = "elements nested deeper than {} levels";
inline constexpr uint32_t kMaxNesting = 1000;

struct Attribute {
    std::string_view name;       // the local name (a namespace prefix dropped), without the reader's '@'
    std::string_view value;      // as XML defines it: references expanded, white space normalised
    std::string_view qualified;  // the name as written
    std::string_view malformed;  // the first malformed reference as written; empty when none
};

// A name without its namespace prefix ("xsi:nil" gives "nil"); namespace
// declarations ("xmlns", "xmlns:x") keep their whole name.
std::string_view local_name(std::string_view name);

// An element, or a run of non-blank text inside one.
struct Node {
    std::string_view name;  // the tag's local name; empty for text
    std::string_view text;  // the text of a text node
    uint32_t first_attribute = 0;
    uint32_t attribute_count = 0;
    uint32_t first_child = 0;  // into Document::child_indices
    uint32_t child_count = 0;
    uint32_t line = 0;
    uint32_t file = 0;  // into Document::files

    bool is_text() const { return name.empty(); }
};

class Document {
public:
    // The first top-level node of the first file: its root element, or text
    // written before it.
    const Node& root() const { return nodes_[root_]; }
    const Node& node(uint32_t index) const { return nodes_[index]; }
    std::span<const Attribute> attributes(const Node& node) const {
        return {attributes_.data() + node.first_attribute, node.attribute_count};
    }
    std::span<const uint32_t> children(const Node& node) const {
        return {child_indices_.data() + node.first_child, node.child_count};
    }
    SourceInfo position(const Node& node) const { return {node.line, files_[node.file]}; }

private:
    friend class Expander;
    std::vector<std::unique_ptr<char[]>> buffers_;  // the parsed texts the views point into
    std::vector<std::shared_ptr<void>> parsed_;     // the parsers' documents
    std::vector<Node> nodes_;
    std::vector<Attribute> attributes_;
    std::vector<uint32_t> child_indices_;
    std::vector<std::shared_ptr<const std::filesystem::path>> files_;
    uint32_t root_ = 0;
};

// Expands buf (the file at source_path, or MJCF text when there is none).
// Included files are read through byte_source and entered into the include
// checker while they are expanded; the caller enters source_path itself.
velor_utils::Result<Document, error::ParseError> expand(std::span<const uint8_t> buf,
                                                        const std::optional<std::filesystem::path>& source_path,
                                                        const common_compiler::Load2Buf& byte_source,
                                                        common_compiler::utils::CycleIncludeChecker& include_checker);

// The file named by a position text ("at line: 7 in: /m/a.xml" gives
// "/m/a.xml", trimmed); nothing when it names none.
std::optional<std::string> get_mjcf_file_path(std::string_view info);

}  // namespace vazo_vivaru::pre_parse
