#include "vazo_vivaru/pre_parse.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "vazo_vivaru/xml_references.hpp"
#include "velor_utils/utf8.hpp"

namespace vazo_vivaru::pre_parse {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMujoco = "mujoco";
constexpr std::string_view kInclude = "include";
constexpr std::string_view kFile = "file";
constexpr std::string_view kInSeparator = " in: ";
constexpr const char kNoRoot[] = "unexpected `Event::Eof`";

// Parsed XML: references expanded, attribute white space normalised to
// spaces (XML 1.0), line ends normalised, comments and declarations dropped.
constexpr unsigned kParseOptions = pugi::parse_default;

struct ExpandFailure {
    error::ParseError error;
};

[[noreturn]] void fail(error::ParseError error) { throw ExpandFailure{std::move(error)}; }


bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// The end of the markup that starts at `at` with `open` and ends with `close`
// (the whole rest when it does not end).
size_t markup_end(std::string_view source, size_t at, std::string_view close) {
    const size_t end = source.find(close, at);
    return end == std::string_view::npos ? source.size() : end + close.size();
}

// The name of the innermost element still open at `offset` (inside its start
// tag or its content), or nothing outside the root. The parser that failed
// there keeps no such record, so the markup before it is read again:
// comments, declarations, character data and quoted values are passed over.
// The parser puts an attribute fault at its start tag's '>' (or just
// behind it), and the end of input at the last byte: `at_end_tag` (a
// mismatched end tag or the end of input) says that a start tag ending at
// `offset` is whole.
std::optional<std::string_view> open_element_at(std::string_view source, size_t offset, bool at_end_tag) {
    std::vector<std::string_view> open;
    size_t at = 0;
    while (at < offset) {
        if (source[at] != '<') {
            at = std::min(source.find('<', at), source.size());
            continue;
        }
        const std::string_view rest = source.substr(at);
        if (rest.starts_with("<!--")) {
            at = markup_end(source, at, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at = markup_end(source, at, "]]>");
        } else if (rest.starts_with("<?")) {
            at = markup_end(source, at, "?>");
        } else if (rest.starts_with("<!")) {
            at = markup_end(source, at, ">");
        } else if (rest.starts_with("</")) {
            const size_t end = markup_end(source, at, ">");
            if (end > offset) break;  // the failure lies in this end tag
            if (!open.empty()) open.pop_back();
            at = end;
        } else {
            const size_t name_end = std::min(source.find_first_of(" \t\r\n/>", at + 1), source.size());
            open.push_back(source.substr(at + 1, name_end - at - 1));
            char quote = 0;
            size_t i = name_end;
            for (; i < source.size(); ++i) {
                const char c = source[i];
                if (quote != 0) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (i >= source.size() || i > offset || (i == offset && !at_end_tag)) break;  // the failure lies in this start tag
            if (source[i - 1] == '/') open.pop_back();
            at = i + 1;
        }
    }
    if (open.empty() || open.back().empty()) return std::nullopt;
    return open.back();
}

}  // namespace

// Builds one Document from a file and everything it includes.
class Expander {
public:
    Expander(Document& document, const common_compiler::Load2Buf& byte_source,
             common_compiler::utils::CycleIncludeChecker& include_checker)
        : document_(document), byte_source_(byte_source), include_checker_(include_checker) {}

    // Appends the top-level nodes of one file (after expansion) to out.
    void expand_file(std::span<const uint8_t> bytes, const std::optional<fs::path>& source_path, bool keep_root,
                     std::vector<uint32_t>& out, uint32_t depth) {
        // The parser works in place on its own copy; the nodes' texts point into it.
        auto buffer = std::make_unique<char[]>(bytes.size() + 1);
        if (!bytes.empty()) std::memcpy(buffer.get(), bytes.data(), bytes.size());
        buffer[bytes.size()] = '\0';
        File file{std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                  buffer.get(),
                  0,
                  1,
                  static_cast<uint32_t>(document_.files_.size()),
                  source_path,
                  keep_root};
        document_.files_.push_back(source_path ? std::make_shared<const fs::path>(*source_path) : nullptr);

        pugi::xml_document parsed;
        pugi::xml_parse_result result =
            parsed.load_buffer_inplace(buffer.get(), bytes.size(), kParseOptions, pugi::encoding_utf8);
        document_.buffers_.push_back(std::move(buffer));
        if (!result) {
            const size_t offset = std::min(static_cast<size_t>(std::max<ptrdiff_t>(result.offset, 0)), bytes.size());
            // The offset may fall inside a character; only what lies before it is judged.
            const uint32_t line = line_at(file, offset, true);
            // Named as a value that fails to read is: its element, then where it stands.
            const std::string position = display(SourceInfo{line, document_.files_[file.index]});
            const auto element =
                open_element_at(file.source, offset, result.status == pugi::status_end_element_mismatch);
            fail(error::ParseError::parse(element ? fmt::format(kSyntaxInElement, *element, result.description(), position)
                                                  : fmt::format("{} {}", result.description(), position)));
        }
        if (keep_root) add_leading_text(parsed, file, out);
        add_children(parsed, file, out, depth);
    }

    void set_root(uint32_t root) { document_.root_ = root; }

    // Text that is not UTF-8 behind a file's last element is only refused
    // once the whole document has been expanded.
    std::optional<error::ParseError> take_deferred() { return std::move(deferred_); }

private:
    struct File {
        std::string_view source;  // the bytes as written, for positions
        const char* base;         // the parsed copy
        size_t counted = 0;       // newlines are counted up to here
        uint32_t line = 1;
        uint32_t index = 0;
        std::optional<fs::path> path;
        bool keep_root = true;
    };

    // The line of a byte offset; offsets must not go backwards within a file.
    // The bytes are checked for UTF-8 as they are counted, so a bad byte is
    // found at the first element read behind it.
    uint32_t line_at(File& file, size_t offset, bool may_cut_character = false) {
        if (offset > file.counted) {
            const std::string_view stretch = file.source.substr(file.counted, offset - file.counted);
            const auto valid = velor_utils::utf8::validate(stretch);
            if (!valid && (valid.error().error_length || !may_cut_character)) {
                const std::string_view before = stretch.substr(0, valid.error().valid_up_to);
                const auto line = file.line + static_cast<uint32_t>(std::count(before.begin(), before.end(), '\n'));
                fail(error::ParseError::parse(
                    fmt::format("{} {}", kInvalidUtf8, display(SourceInfo{line, document_.files_[file.index]}))));
            }
            file.line += static_cast<uint32_t>(std::count(stretch.begin(), stretch.end(), '\n'));
            file.counted = offset;
        }
        return file.line;
    }

    static size_t offset_of(const File& file, const char* text) { return static_cast<size_t>(text - file.base); }

    // The offset just behind the '>' that closes the start tag of element. An
    // attribute value never holds its delimiting quote, so the search starts
    // behind the last attribute's closing quote.
    static size_t start_tag_end(const File& file, const pugi::xml_node& element) {
        size_t from = offset_of(file, element.name());
        if (const pugi::xml_attribute last = element.last_attribute()) {
            // An empty value may be the parser's shared empty string, outside the text.
            const std::optional<size_t> value = offset_in(file, last.value());
            if (!value || *value == 0 || (file.source[*value - 1] != '"' && file.source[*value - 1] != '\'')) {
                return scan_start_tag(file, from);
            }
            const size_t close = file.source.find(file.source[*value - 1], *value);
            from = close == std::string_view::npos ? file.source.size() : close + 1;
        }
        const size_t end = file.source.find('>', from);
        return end == std::string_view::npos ? file.source.size() : end + 1;
    }

    // The same by reading every byte, quotes skipped.
    static size_t scan_start_tag(const File& file, size_t from) {
        char quote = 0;
        for (size_t i = from; i < file.source.size(); ++i) {
            const char c = file.source[i];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i + 1;
            }
        }
        return file.source.size();
    }

    static std::optional<size_t> offset_in(const File& file, const char* text) {
        const auto at = reinterpret_cast<uintptr_t>(text);
        const auto base = reinterpret_cast<uintptr_t>(file.base);
        if (at < base || at - base > file.source.size()) return std::nullopt;
        return at - base;
    }

    // The parser drops text outside the root element; text before it is kept
    // as the document's first node, which the reader refuses.
    void add_leading_text(const pugi::xml_document& parsed, File& file, std::vector<uint32_t>& out) {
        const pugi::xml_node root = parsed.document_element();
        if (!root) return;
        const size_t end = offset_of(file, root.name()) - 1;  // the root's '<'
        const std::string_view source = file.source.substr(0, end);
        size_t at = 0;
        while (at < source.size()) {
            if (source[at] != '<') {
                const size_t next = std::min(source.find('<', at), source.size());
                const std::string_view run = source.substr(at, next - at);
                if (!is_blank(run)) {
                    Node text_node;
                    text_node.text = run;
                    text_node.file = file.index;
                    text_node.line = line_at(file, at);
                    out.push_back(static_cast<uint32_t>(document_.nodes_.size()));
                    document_.nodes_.push_back(text_node);
                    return;
                }
                at = next;
                continue;
            }
            // Markup the parser passes over: a declaration, comment or doctype.
            const std::string_view close = source.substr(at, 4) == "<!--" ? "-->" : ">";
            const size_t markup_end = source.find(close, at);
            if (markup_end == std::string_view::npos) return;
            at = markup_end + close.size();
        }
    }

    void add_children(const pugi::xml_node& parent, File& file, std::vector<uint32_t>& out, uint32_t depth) {
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            add_node(child, file, out, depth);
        }
    }

    void add_node(const pugi::xml_node& node, File& file, std::vector<uint32_t>& out, uint32_t depth) {
        const pugi::xml_node_type type = node.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata) {
            const std::string_view text = node.value();
            if (!velor_utils::utf8::is_valid(text)) {
                auto invalid = error::ParseError::parse(
                    fmt::format(kAtLine, fmt::format(kInvalidUtf8InText, parent_name(node)), file.line));
                // Bad bytes as written are refused by the file's next element,
                // if any; a reference naming no character is refused here.
                const bool as_written = type == pugi::node_cdata || !velor_utils::utf8::is_valid(raw_text(file, text));
                if (!as_written) fail(std::move(invalid));
                if (!deferred_) deferred_ = std::move(invalid);
                return;
            }
            if (type == pugi::node_pcdata) {
                // Checked before the blank test: "&#0;" reads as no text at all.
                if (const auto bad = xml_references::first_malformed(raw_text(file, text))) {
                    const std::string message = fmt::format(kMalformedReferenceInText, *bad, parent_name(node));
                    fail(error::ParseError::parse(fmt::format(kAtLine, message, file.line)));
                }
            }
            if (is_blank(text)) return;
            Node text_node;
            text_node.text = text;
            text_node.file = file.index;
            text_node.line = file.line;
            out.push_back(static_cast<uint32_t>(document_.nodes_.size()));
            document_.nodes_.push_back(text_node);
            return;
        }
        if (type != pugi::node_element) return;

        const std::string_view name = node.name();
        if (name == kInclude) {
            include(node, file, out, depth);
            return;
        }
        if (name == kMujoco && !file.keep_root) {
            add_children(node, file, out, depth);
            return;
        }
        out.push_back(add_element(node, file, depth + 1));
    }

    uint32_t add_element(const pugi::xml_node& element, File& file, uint32_t depth) {
        const uint32_t line = line_at(file, start_tag_end(file, element));
        if (depth > kMaxNesting) {
            // Named with its file: the depth may come from an included one.
            fail(error::ParseError::parse(fmt::format("{} {}", fmt::format(kNestingTooDeep, kMaxNesting),
                                                      display(SourceInfo{line, document_.files_[file.index]}))));
        }
        check_attributes(element, file, line);

        const auto index = static_cast<uint32_t>(document_.nodes_.size());
        document_.nodes_.emplace_back();
        Node node;
        node.name = local_name(element.name());
        node.line = line;
        node.file = file.index;
        node.first_attribute = static_cast<uint32_t>(document_.attributes_.size());
        for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            document_.attributes_.push_back({local_name(attribute.name()), attribute.value(), attribute.name(),
                                             kept_malformed_reference(file, attribute)});
        }
        node.attribute_count = static_cast<uint32_t>(document_.attributes_.size()) - node.first_attribute;

        std::vector<uint32_t> children;
        add_children(element, file, children, depth);
        node.first_child = static_cast<uint32_t>(document_.child_indices_.size());
        node.child_count = static_cast<uint32_t>(children.size());
        document_.child_indices_.insert(document_.child_indices_.end(), children.begin(), children.end());
        document_.nodes_[index] = node;
        return index;
    }

    static void check_attributes(const pugi::xml_node& element, const File& file, uint32_t line) {
        for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            if (auto message = repeated(element, attribute, file)) fail_at(*message, line);
            if (!velor_utils::utf8::is_valid(attribute.value())) {
                fail_at(fmt::format(kInvalidUtf8InAttribute, attribute.name(), element.name()), line);
            }
        }
    }

    [[noreturn]] static void fail_at(const std::string& message, uint32_t line) {
        fail(error::ParseError::parse(fmt::format(kAtLine, message, line)));
    }

    // The parser accepts an attribute written twice; XML does not.
    static std::optional<std::string> repeated(const pugi::xml_node& element, const pugi::xml_attribute& attribute,
                                               const File& file) {
        for (pugi::xml_attribute earlier = element.first_attribute(); earlier != attribute;
             earlier = earlier.next_attribute()) {
            if (std::strcmp(earlier.name(), attribute.name()) == 0) {
                return fmt::format(kDuplicatedAttribute, offset_of(file, attribute.name()),
                                   offset_of(file, earlier.name()));
            }
        }
        return std::nullopt;
    }

    static std::optional<std::string> malformed_reference(const pugi::xml_node& element,
                                                          const pugi::xml_attribute& attribute, const File& file) {
        const auto bad = xml_references::first_malformed(raw_value(file, attribute.value()));
        if (!bad) return std::nullopt;
        return fmt::format(kMalformedReferenceInAttribute, *bad, attribute.name(), element.name());
    }

    // Kept for the reader, which fails when it reads the attribute and so
    // names its key and file; the source bytes do not outlive the expansion.
    std::string_view kept_malformed_reference(const File& file, const pugi::xml_attribute& attribute) {
        const auto bad = xml_references::first_malformed(raw_value(file, attribute.value()));
        if (!bad) return {};
        auto copy = std::make_unique<char[]>(bad->size());
        std::memcpy(copy.get(), bad->data(), bad->size());
        document_.buffers_.push_back(std::move(copy));
        return {document_.buffers_.back().get(), bad->size()};
    }

    // An attribute's value as written: the parser decodes in place from the
    // value's first byte, so the source holds it from there to its closing quote.
    static std::string_view raw_value(const File& file, const char* value) {
        const std::optional<size_t> at = offset_in(file, value);
        if (!at || *at == 0) return {};
        const char quote = file.source[*at - 1];
        if (quote != '"' && quote != '\'') return {};
        const size_t end = std::min(file.source.find(quote, *at), file.source.size());
        return file.source.substr(*at, end - *at);
    }

    // Character data as written, up to the markup that ends it.
    static std::string_view raw_text(const File& file, std::string_view text) {
        const std::optional<size_t> at = offset_in(file, text.data());
        if (!at) return {};
        const size_t end = std::min(file.source.find('<', *at), file.source.size());
        return file.source.substr(*at, end - *at);
    }

    static std::string_view parent_name(const pugi::xml_node& node) {
        const pugi::xml_node parent = node.parent();
        return parent.type() == pugi::node_element ? std::string_view(parent.name()) : std::string_view("document");
    }

    // Only the `file` attribute of an include is read; the bytes in front of
    // the include are checked at the next element, after its expansion, and
    // the line is only counted for a message.
    void include(const pugi::xml_node& element, File& file, std::vector<uint32_t>& out, uint32_t depth) {
        const size_t tag_end = start_tag_end(file, element);
        pugi::xml_attribute file_attribute;
        for (pugi::xml_attribute attribute = element.first_attribute(); attribute && !file_attribute;
             attribute = attribute.next_attribute()) {
            if (auto message = repeated(element, attribute, file)) fail_at(*message, line_at(file, tag_end));
            if (attribute.name() == kFile) file_attribute = attribute;
        }
        if (!file_attribute) fail(error::ParseError::parse(fmt::format(kIncludeWithoutFile, line_at(file, tag_end))));
        const std::string value = file_attribute.value();
        if (!file.path) {
            fail(error::ParseError::invalid_path(velor_utils::utf8::to_lossy(value), kRelativeIncludeWithoutSource));
        }
        if (!velor_utils::utf8::is_valid(value)) fail(error::ParseError::parse(kInvalidUtf8InIncludePath));
        if (auto message = malformed_reference(element, file_attribute, file)) {
            fail_at(*message, line_at(file, tag_end));
        }

        auto directory = velor_utils::path::parent_path(*file.path);
        if (!directory) fail(error::ParseError::other(directory.error()));
        const fs::path include_path = velor_utils::path::normalize_path(*directory / value);

        {
            auto guard = include_checker_.enter(include_path);
            if (!guard) fail(error::ParseError::cycle_include(guard.error()));
            auto bytes = byte_source_.try_load(include_path);
            if (!bytes) fail(error::ParseError::io(bytes.error()));
            expand_file(*bytes, include_path, false, out, depth);
        }
        // What an <include> element holds itself follows the included content.
        add_children(element, file, out, depth);
    }

    Document& document_;
    const common_compiler::Load2Buf& byte_source_;
    common_compiler::utils::CycleIncludeChecker& include_checker_;
    std::optional<error::ParseError> deferred_;
};

velor_utils::Result<Document, error::ParseError> expand(std::span<const uint8_t> buf,
                                                        const std::optional<std::filesystem::path>& source_path,
                                                        const common_compiler::Load2Buf& byte_source,
                                                        common_compiler::utils::CycleIncludeChecker& include_checker) {
    Document document;
    Expander expander(document, byte_source, include_checker);
    std::vector<uint32_t> top;
    try {
        expander.expand_file(buf, source_path, true, top, 0);
    } catch (ExpandFailure& failure) {
        return velor_utils::error(std::move(failure.error));
    }
    if (auto deferred = expander.take_deferred()) return velor_utils::error(std::move(*deferred));
    if (top.empty()) return velor_utils::error(error::ParseError::parse(kNoRoot));
    expander.set_root(top.front());
    return document;
}

std::string_view local_name(std::string_view name) {
    if (name.starts_with("xmlns") && (name.size() == 5 || name[5] == ':')) return name;
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::optional<std::string> get_mjcf_file_path(std::string_view info) {
    const size_t at = info.find(kInSeparator);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = info.substr(at + kInSeparator.size());
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && blank(rest.back())) rest.remove_suffix(1);
    return std::string(rest);
}

}  // namespace vazo_vivaru::pre_parse

namespace vazo_vivaru {

std::string display(const SourceInfo& info) {
    if (info.empty()) return {};
    if (!info.file) return fmt::format("at line: {}", info.line);
    return fmt::format("at line: {} in: {}", info.line, info.file->native());
}

}  // namespace vazo_vivaru
