/*
 * Turns an expanded element tree into a model::Mujoco, driven by the schemas declared beside the
 * records. For each element, read_record walks the attributes and then the children, looks them up
 * in the RecordTable of the record type and calls the stored function that converts the text or
 * recurses. The Reader carries the state these calls share: the path to the current place, the
 * declared xsi prefixes and the list of ignored content. A conversion error is thrown as
 * ReadFailure with a copy of the path and becomes an error result in deserialize, so a failed read
 * yields no model.
 */
#include "vazo_vivaru/de_wrap/de.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "vazo_vivaru/utils.hpp"
#include "velor_utils/format.hpp"

namespace vazo_vivaru::de_wrap {

namespace {

constexpr std::string_view kMujocoTag = "mujoco";
// An attribute of this name is passed over both in known and in ignored elements; positions come
// from the node itself.
constexpr std::string_view kInfoAttribute = "__info";
constexpr std::string_view kNilName = "nil";
// This prefix is accepted by is_nil even when the document does not declare it.
constexpr std::string_view kXsiPrefix = "xsi";
constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr std::string_view kXmlnsPrefix = "xmlns:";
// Any key holding this makes no ignored entry, the injected position key first.
constexpr std::string_view kInfoText = "_info";
constexpr std::string_view kBoolean = "a boolean";
constexpr std::string_view kStructMujoco = "struct Mujoco";

using pre_parse::Document;
using pre_parse::Node;
using Kind = path::Segment::Kind;

template <class T>
struct IsStdArray : std::false_type {};
template <class T, size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

template <class T>
struct IsStdVector : std::false_type {};
template <class T>
struct IsStdVector<std::vector<T>> : std::true_type {};

// C++ counts bool as arithmetic, so it is taken out here; otherwise a list of bool would pass the
// check on list items and be parsed as numbers.
template <class T>
constexpr bool kIsNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

// What a number type is called in messages.
template <class T>
constexpr std::string_view number_name() {
    if constexpr (std::is_same_v<T, float>) return "f32";
    if constexpr (std::is_same_v<T, double>) return "f64";
    if constexpr (std::is_same_v<T, int32_t>) return "i32";
    if constexpr (std::is_same_v<T, uint8_t>) return "u8";
    if constexpr (std::is_same_v<T, uint32_t>) return "u32";
    // The 64-bit unsigned type is called usize in messages, not u64.
    if constexpr (std::is_same_v<T, uint64_t>) return "usize";
}

// Exactly the four characters XML treats as white space, independent of the locale.
bool is_xml_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The result is a view into the same characters, so it is valid only as long as the caller's text.
std::string_view trim_xml_blanks(std::string_view text) {
    while (!text.empty() && is_xml_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_xml_blank(text.back())) text.remove_suffix(1);
    return text;
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
template <class Words>
std::string expected_words(const Words& words) {
    if (words.size() == 1) return fmt::format("`{}`", words[0]);
    if (words.size() == 2) return fmt::format("`{}` or `{}`", words[0], words[1]);
    std::string text = "one of ";
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += ", ";
        text += fmt::format("`{}`", words[i]);
    }
    return text;
}

// The text is built on the first failure that needs it and then kept for the life of the program,
// so the returned reference stays valid.
template <IsKeyword E>
const std::string& expected_keywords() {
    static const std::string text = [] {
        std::vector<std::string_view> words;
        for (const auto& keyword : Keywords<E>::words) words.push_back(keyword.word);
        return expected_words(words);
    }();
    return text;
}

template <IsChoice C>
const std::string& expected_tags() {
    static const std::string text = expected_words(ChoiceTags<C>::tags);
    return text;
}

// Items of an attribute list: runs of spaces separate them.
template <class Visit>
void for_each_item(std::string_view text, Visit&& visit) {
    // For " 1  2" the loop skips index 0, visits "1" at index 1, skips 2 and 3, finds no further
    // space and visits "2" up to the end. Only ' ' separates: a tab written directly in an
    // attribute has already been normalised to a space, but one written as a character reference
    // stays inside its item.
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        // The visitor returns false to stop early, as read_fixed_array does at the first surplus
        // item.
        if (!visit(text.substr(at, end - at))) return;
        at = end;
    }
}

// Internal to the reader: thrown by fail through any depth of read_record calls and caught in
// deserialize.
struct ReadFailure {
    Error error;
};

// The text is only borrowed. Whoever pushes a segment must keep its characters alive until the
// segment is popped; snapshot makes the owned copy.
struct SegmentView {
    Kind kind;
    uint64_t index;
    std::string_view text;
};

class Reader;

template <class R>
struct RecordTable;

// One Reader serves one document, which must outlive it, because nodes, names and prefixes are
// held as references and views. The path and prefix lists are used as stacks, and the scope
// objects restore them on normal return and during unwinding alike.
class Reader {
public:
    // The 64 is a starting capacity, not a limit on depth; a longer path makes the vector grow.
    explicit Reader(const Document& document) : document_(document) { path_.reserve(64); }

    // Pushes a path segment for the lifetime of the scope.
    class Scope {
    public:
        Scope(Reader& reader, Kind kind, std::string_view text, uint64_t index = 0) : reader_(reader) {
            reader_.path_.push_back({kind, index, text});
        }
        ~Scope() { reader_.path_.pop_back(); }
        // A copy would pop a second segment in its destructor and leave the path too short.
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Reader& reader_;
    };

    model::Mujoco read_root() {
        const Node& root = document_.root();
        if (root.is_text()) {
            // No node is passed, so this message carries no position.
            fail(nullptr, fmt::format(kInvalidType, velor_utils::format::quoted(root.text), kStructMujoco));
        }
        if (root.name != kMujocoTag) fail(&root, fmt::format(kRootMustBeMujoco, root.name));
        model::Mujoco model;
        read_record(root, model);
        return model;
    }

    std::vector<Ignored> take_ignored() { return std::move(ignored_); }

    // Out of line, so that the frames of deeply nested documents stay small.
    template <class R>
    [[gnu::noinline]] void read_record(const Node& node, R& record);

    // Values of attributes.
    template <class T>
    void read_attribute(const Node& element, std::string_view text, T& out) {
        // The order of the branches matters little for the result, but optional comes first so
        // that it can unwrap and recurse into any of the others. The optional is assigned only
        // after its value was read, and it is then present even for an empty string or list.
        if constexpr (IsOptional<T>::value) {
            typename T::value_type value{};
            read_attribute(element, text, value);
            out = std::move(value);
        } else if constexpr (std::is_same_v<T, std::string>) {
            // Strings are taken as they stand, without trimming, unlike numbers and booleans.
            out.assign(text);
        } else if constexpr (std::is_same_v<T, bool>) {
            out = read_bool(element, text);
        } else if constexpr (kIsNumber<T>) {
            out = read_number<T>(element, text);
        } else if constexpr (IsKeyword<T>) {
            out = read_keyword<T>(element, text);
        } else if constexpr (IsStdArray<T>::value) {
            read_fixed_array(element, text, out);
        } else if constexpr (IsStdVector<T>::value) {
            using Item = typename T::value_type;
            static_assert(kIsNumber<Item> || IsKeyword<Item>, "attribute lists hold numbers or keywords");
            // Items are collected apart and then moved in, so the attribute replaces a default
            // list instead of adding to it.
            T items;
            for_each_item(text, [&](std::string_view item) {
                if constexpr (IsKeyword<Item>) {
                    items.push_back(read_keyword<Item>(element, item));
                } else {
                    items.push_back(read_number<Item>(element, item));
                }
                return true;
            });
            out = std::move(items);
        } else {
            // The condition depends on T so that it fails only when a schema really uses an
            // unsupported member type, not whenever this template is parsed.
            static_assert(sizeof(T) == 0, "no attribute reading for this member type");
        }
    }

    // A child element read into a record, a list of records or a wrapper.
    template <class T>
    void read_child_value(const Node& child, T& out) {
        // A newtype adds no level to the path or the document: the element is read straight into
        // the record it wraps.
        if constexpr (IsNewtype<T>) {
            read_record(child, out.*(Newtype<T>::member));
        } else {
            read_record(child, out);
        }
    }

    // Every child of the tag at children[first] from there on, in order.
    template <class Item>
    void read_child_list(const Node& parent, size_t first, std::vector<Item>& out) {
        const auto children = document_.children(parent);
        const std::string_view tag = document_.node(children[first]).name;
        uint64_t index = 0;
        for (size_t k = first; k < children.size(); ++k) {
            const Node& child = document_.node(children[k]);
            // Other tags and text are stepped over without using up an index. With children geom,
            // joint, geom and first = 0, the two geoms get indices 0 and 1.
            if (child.is_text() || child.name != tag) continue;
            Scope item(*this, Kind::Index, {}, index++);
            // The item is read in place. Nested reads fill members inside it and do not append to
            // out, so the reference stays valid.
            read_child_value(child, out.emplace_back());
        }
    }

    // The ordered children of parent from children[first] on: every text and
    // every child whose tag the parent's record does not declare.
    template <class R, IsChoice C>
    void read_choice_list(const Node& parent, size_t first, std::vector<C>& out) {
        const auto children = document_.children(parent);
        if constexpr (ChoiceTags<C>::text_is_words) {
            // Only a lone text child is taken as a word list; text beside elements goes to the
            // loop below and fails there as an unknown variant.
            if (children.size() == 1 && document_.node(children[0]).is_text()) {
                read_choice_words<C>(parent, document_.node(children[0]).text);
            }
        }
        uint64_t index = 0;
        for (size_t k = first; k < children.size(); ++k) {
            const Node& child = document_.node(children[k]);
            // Children the parent's record declares are read through their own fields, so they are
            // skipped here without using an index. With inertial declared and children geom,
            // inertial, body, the list gets geom at 0 and body at 1.
            if (!child.is_text() && RecordTable<R>::get().find_child(child.name) >= 0) continue;
            Scope item(*this, Kind::Index, {}, index++);
            read_choice(parent, child, out.emplace_back());
        }
    }

    template <IsChoice C>
    void read_choice(const Node& parent, const Node& child, C& out) {
        if (child.is_text()) fail_unknown_variant(parent, kTextKey, expected_tags<C>());
        const auto& tags = ChoiceTags<C>::tags;
        const auto found = std::find(tags.begin(), tags.end(), child.name);
        // The search is by exact tag. It runs before the Variant segment is pushed, so an unknown
        // tag appears in the message but not in the path.
        if (found == tags.end()) fail_unknown_variant(child, child.name, expected_tags<C>());
        Scope variant(*this, Kind::Variant, child.name);
        constexpr auto alternatives =
            alternative_readers<C>(std::make_index_sequence<std::tuple_size_v<decltype(ChoiceTags<C>::tags)>>());
        // The position in tags is used as the index into the variant, so both must list the
        // alternatives in the same order; swapping two tags alone would read elements into the
        // wrong record.
        alternatives[static_cast<size_t>(found - tags.begin())](*this, child, out);
    }

    // Text that is the whole content reads as a list of words, each naming an
    // alternative that has no element to be read from; the first word fails.
    template <IsChoice C>
    void read_choice_words(const Node& parent, std::string_view text) {
        uint64_t index = 0;
        // Text nodes may start or end with line breaks, which for_each_item would keep as part of
        // a word, so they are trimmed first.
        for_each_item(trim_xml_blanks(text), [&](std::string_view word) {
            Scope item(*this, Kind::Index, {}, index++);
            const auto& tags = ChoiceTags<C>::tags;
            const auto found = std::find(tags.begin(), tags.end(), word);
            if (found == tags.end()) fail_unknown_variant(parent, word, expected_tags<C>());
            Scope variant(*this, Kind::Variant, word);
            constexpr auto names =
                alternative_names<C>(std::make_index_sequence<std::tuple_size_v<decltype(ChoiceTags<C>::tags)>>());
            fail(&parent, fmt::format(kInvalidUnit, names[static_cast<size_t>(found - tags.begin())]));
            // Never reached, as fail does not return; it gives the lambda the bool result that
            // for_each_item tests.
            return false;
        });
    }

    template <class C, size_t... I>
    static constexpr std::array<std::string_view, sizeof...(I)> alternative_names(std::index_sequence<I...>) {
        return {Schema<std::variant_alternative_t<I, decltype(C::value)>>::name...};
    }

    template <class C>
    using AlternativeRead = void (*)(Reader&, const Node&, C&);

    template <class C, size_t... I>
    static constexpr std::array<AlternativeRead<C>, sizeof...(I)> alternative_readers(std::index_sequence<I...>) {
        // Each lambda captures nothing, so it converts to a plain function pointer. Emplacing by
        // index, not by type, also works when two alternatives hold the same type.
        return {[](Reader& reader, const Node& child, C& out) {
            reader.read_record(child, out.value.template emplace<I>());
        }...};
    }

    // Undeclared content: read whole, reported; only malformed text in it fails.
    [[gnu::noinline]] void ignore_attribute(const Node& element, const pre_parse::Attribute& attribute,
                                            bool located) {
        // The key must be a named local declared before the scope: the path keeps a view of it,
        // and locals are destroyed in reverse order, so the segment goes first.
        const std::string key = "@" + std::string(attribute.name);
        Scope scope(*this, Kind::Key, key);
        check_references(element, attribute);
        // Ignored attributes of the root element are recorded without a position; those of other
        // elements carry the element's.
        add_ignored(located ? &element : nullptr);
    }

    // Under the attribute's key, so the failure names it and its file.
    void check_references(const Node& element, const pre_parse::Attribute& attribute) {
        if (attribute.malformed.empty()) return;
        fail(&element, fmt::format(kMalformedReference, attribute.malformed));
    }

    void ignore_text(const Node& element) {
        Scope scope(*this, Kind::Key, kTextKey);
        add_ignored(&element);
    }

    // The element's own content first, then the element.
    [[gnu::noinline]] void ignore_element(const Node& element) {
        Scope scope(*this, Kind::Key, element.name);
        for (const pre_parse::Attribute& attribute : document_.attributes(element)) {
            if (attribute.name != kInfoAttribute) ignore_attribute(element, attribute, true);
        }
        for (uint32_t index : document_.children(element)) {
            const Node& child = document_.node(index);
            if (child.is_text()) {
                ignore_text(element);
            } else {
                ignore_element(child);
            }
        }
        add_ignored(&element);
    }

    [[noreturn, gnu::noinline, gnu::cold]] void fail_unknown_variant(const Node& concerning, std::string_view text,
                                                                     std::string_view expected) {
        fail(&concerning, fmt::format(kUnknownVariant, text, expected));
    }

    // A fixed array of `found` items where `expected` are due; more than
    // expected is reported without counting the surplus.
    [[noreturn, gnu::noinline, gnu::cold]] void fail_length(const Node& concerning, size_t found, size_t expected) {
        // A surplus is passed in as expected + 1 and only means "too many"; the true count is
        // unknown because reading stopped there.
        if (found > expected) fail(&concerning, fmt::format(kSurplusElements, expected));
        fail(&concerning, fmt::format(kInvalidLength, found, expected));
    }

    [[noreturn, gnu::noinline, gnu::cold]] void fail_field(const Node& concerning, const char* format,
                                                           std::string_view key) {
        // The format arrives as a pointer at run time, so the compile-time check is bypassed; it
        // must have a single placeholder, for the key.
        fail(&concerning, fmt::format(fmt::runtime(format), key));
    }

    [[noreturn, gnu::noinline, gnu::cold]] void fail(const Node* concerning, std::string message) {
        std::optional<std::string> info;
        // Without a node the info stays empty, and to_parse_error then adds nothing after the
        // message.
        if (concerning != nullptr) info = display(document_.position(*concerning));
        // The path is copied before the throw, because unwinding runs the Scope destructors and
        // would leave it empty for the handler.
        throw ReadFailure{Error{snapshot(), std::move(info), std::move(message)}};
    }

    const Document& document() const { return document_; }

    // nil="true" or nil="1" in the schema-instance namespace: under the usual
    // "xsi" prefix, or under any prefix declared for that namespace.
    bool is_nil(const Node& element) const {
        for (const pre_parse::Attribute& attribute : document_.attributes(element)) {
            // A qualified name no longer than the local name has no prefix, so a plain nil
            // attribute is left to ordinary lookup.
            if (attribute.name != kNilName || attribute.qualified.size() <= attribute.name.size()) continue;
            // For "xsi:nil" the lengths are 7 and 3, and 7 - 3 - 1 for the colon leaves the 3
            // characters "xsi".
            const std::string_view prefix =
                attribute.qualified.substr(0, attribute.qualified.size() - attribute.name.size() - 1);
            // The element's own declarations are searched separately because a child is tested
            // before its read_record opens an XsiScope; declarations of the enclosing elements are
            // already in xsi_prefixes_.
            if (prefix != kXsiPrefix && !names_xsi(element, prefix) &&
                std::find(xsi_prefixes_.begin(), xsi_prefixes_.end(), prefix) == xsi_prefixes_.end()) {
                continue;
            }
            const std::string_view value = trim_xml_blanks(attribute.value);
            if (value == "true" || value == "1") return true;
        }
        return false;
    }

    // The prefixes an element declares for the schema-instance namespace stay
    // known while its content is read.
    class XsiScope {
    public:
        // The old length is stored before any prefix is added, so the destructor can cut the list
        // back to exactly what the enclosing element had.
        XsiScope(Reader& reader, const Node& element) : reader_(reader), size_(reader.xsi_prefixes_.size()) {
            for (const pre_parse::Attribute& attribute : reader.document_.attributes(element)) {
                if (attribute.qualified.starts_with(kXmlnsPrefix) && attribute.value == kXsiNamespace) {
                    // The stored part follows "xmlns:", and it is a view into the document's text,
                    // not a copy.
                    reader.xsi_prefixes_.push_back(attribute.qualified.substr(kXmlnsPrefix.size()));
                }
            }
        }
        ~XsiScope() { reader_.xsi_prefixes_.resize(size_); }
        XsiScope(const XsiScope&) = delete;
        XsiScope& operator=(const XsiScope&) = delete;

    private:
        Reader& reader_;
        size_t size_;
    };

private:
    bool names_xsi(const Node& element, std::string_view prefix) const {
        for (const pre_parse::Attribute& attribute : document_.attributes(element)) {
            if (attribute.qualified.starts_with(kXmlnsPrefix) &&
                attribute.qualified.substr(kXmlnsPrefix.size()) == prefix && attribute.value == kXsiNamespace) {
                return true;
            }
        }
        return false;
    }

    path::Path snapshot() const {
        path::Path path;
        path.segments.reserve(path_.size());
        for (const SegmentView& segment : path_) {
            // Text is copied here so that the path outlives both the Reader's scopes and local
            // keys such as the one in ignore_attribute.
            path.segments.push_back({segment.kind, segment.index, std::string(segment.text)});
        }
        return path;
    }

    void add_ignored(const Node* position) {
        std::string text = path::text(snapshot());
        // The test is on the whole path, so content anywhere below an element whose name holds
        // this text is left out as well.
        if (text.find(kInfoText) != std::string::npos) return;
        ignored_.push_back({std::move(text), position ? document_.position(*position) : SourceInfo{}});
    }

    [[noreturn, gnu::noinline, gnu::cold]] void fail_invalid_type(const Node& element, std::string_view text,
                                                                  std::string_view expected) {
        fail(&element, fmt::format(kInvalidType, velor_utils::format::quoted(text), expected));
    }

    bool read_bool(const Node& element, std::string_view text) {
        // Only the blanks around the word are forgiven: " true " is read, "True" fails. The
        // message quotes the text as written.
        const std::string_view word = trim_xml_blanks(text);
        if (word == "true" || word == "1") return true;
        if (word == "false" || word == "0") return false;
        fail_invalid_type(element, text, kBoolean);
    }

    template <class T>
    T read_number(const Node& element, std::string_view text) {
        // parse_number accepts no white space, so it is trimmed here; a value outside the type's
        // range, such as "256" for u8, fails like any other bad text.
        std::optional<T> value = utils::parse_number<T>(trim_xml_blanks(text));
        if (!value) fail_invalid_type(element, text, number_name<T>());
        return *value;
    }

    template <IsKeyword E>
    E read_keyword(const Node& element, std::string_view text) {
        for (const auto& keyword : Keywords<E>::words) {
            // Keywords are compared exactly, with case and blanks: " box" does not match "box".
            if (keyword.word == text) return keyword.value;
        }
        // A keyword set that declares a catch_all takes every unknown word as that value; for the
        // others an unknown word is an error.
        if constexpr (requires { Keywords<E>::catch_all; }) {
            return Keywords<E>::catch_all;
        } else {
            fail_unknown_variant(element, text, expected_keywords<E>());
        }
    }

    // Exactly N items; one surplus item is detected without being read.
    template <class T, size_t N>
    void read_fixed_array(const Node& element, std::string_view text, std::array<T, N>& out) {
        size_t count = 0;
        bool surplus = false;
        for_each_item(text, [&](std::string_view item) {
            // Tested before the write, which keeps count below N when indexing out. With N = 3, "1
            // 2 3 4" stores three items and stops at the fourth unread, while "1 2" ends with
            // count 2 and fails below.
            if (count == N) {
                surplus = true;
                return false;
            }
            out[count++] = read_number<T>(element, item);
            return true;
        });
        if (surplus) fail_length(element, N + 1, N);
        if (count < N) fail_length(element, count, N);
    }

    const Document& document_;
    std::vector<SegmentView> path_;
    std::vector<std::string_view> xsi_prefixes_;
    std::vector<Ignored> ignored_;
};

template <class R, size_t I>
inline constexpr auto kField = std::get<I>(Schema<R>::fields);

// The reading plan of one record, made once from its schema.
template <class R>
struct RecordTable {
    using AttributeRead = void (*)(Reader&, const Node& element, std::string_view text, R& record);
    using ChildRead = void (*)(Reader&, const Node& parent, size_t child, R& record);
    using InfoSet = void (*)(R& record, SourceInfo info);

    // Counts every schema entry, aliases and the position member included, so an entry's index is
    // its place in the schema.
    static constexpr size_t kFieldCount = std::tuple_size_v<std::decay_t<decltype(Schema<R>::fields)>>;

    struct Entry {
        std::string_view key;
        Presence presence;
        size_t slot;  // where "seen" is kept: an alias shares the key before it
        bool list;
        AttributeRead attribute = nullptr;
        ChildRead child = nullptr;
    };

    std::array<Entry, kFieldCount> entries{};
    std::vector<std::pair<std::string_view, uint16_t>> attributes;  // by name without '@'
    std::vector<std::pair<std::string_view, uint16_t>> children;    // by tag
    int value = -1;                                                 // the "$value" entry
    InfoSet info = nullptr;

    static const RecordTable& get() {
        // Built on first use and shared by all later reads of R; it is constant from then on, and
        // initialisation of the local static is thread-safe.
        static const RecordTable table = build(std::make_index_sequence<kFieldCount>());
        return table;
    }

    int find_attribute(std::string_view name) const { return find(attributes, name); }
    int find_child(std::string_view tag) const { return find(children, tag); }

private:
    static int find(const std::vector<std::pair<std::string_view, uint16_t>>& keys, std::string_view key) {
        // Binary search, which needs the lists in the order build sorts them into; -1 means the
        // record does not declare the name.
        auto at = std::lower_bound(keys.begin(), keys.end(), key,
                                   [](const auto& entry, std::string_view text) { return entry.first < text; });
        return at != keys.end() && at->first == key ? at->second : -1;
    }

    template <size_t I>
    static void add_entry(RecordTable& table) {
        constexpr auto field = kField<R, I>;
        using Member = typename decltype(field)::member_type;
        using Value = typename Unoptional<Member>::type;
        Entry& entry = table.entries[I];
        entry.key = field.key;
        entry.presence = field.presence;
        // An alias must directly follow the field it doubles. At index 5 it takes slot 4, so
        // writing both spellings in one element is a duplicate, and either of them satisfies a
        // required field. An alias can not stand first.
        entry.slot = field.alias ? I - 1 : I;
        // The position member is recognised by its type and enters neither name list, so no
        // attribute or tag in a document can set it.
        if constexpr (std::is_same_v<Member, SourceInfo>) {
            table.info = [](R& record, SourceInfo position) { record.*(kField<R, I>.member) = std::move(position); };
        } else if constexpr (field.key.front() == '@') {
            // Keys that begin with '@' are attributes; the sign is dropped for lookup but kept in
            // entry.key, which appears in paths and messages.
            entry.attribute = [](Reader& reader, const Node& element, std::string_view text, R& record) {
                reader.read_attribute(element, text, record.*(kField<R, I>.member));
            };
            table.attributes.emplace_back(field.key.substr(1), static_cast<uint16_t>(I));
        } else if constexpr (IsStdVector<Value>::value) {
            using Item = typename Value::value_type;
            entry.list = true;
            if constexpr (IsChoice<Item>) {
                // No key segment is pushed here, as read_record pushes the "$value" key around
                // this call; the list has no tag of its own and so is not added to children.
                entry.child = [](Reader& reader, const Node& parent, size_t first, R& record) {
                    reader.template read_choice_list<R>(parent, first, record.*(kField<R, I>.member));
                };
                table.value = static_cast<int>(I);
            } else {
                entry.child = [](Reader& reader, const Node& parent, size_t first, R& record) {
                    // One key segment covers the whole list, and read_child_list adds the index of
                    // each item below it.
                    Reader::Scope key(reader, Kind::Key, kField<R, I>.key);
                    reader.read_child_list(parent, first, record.*(kField<R, I>.member));
                };
                table.children.emplace_back(field.key, static_cast<uint16_t>(I));
            }
        } else {
            entry.child = [](Reader& reader, const Node& parent, size_t child, R& record) {
                Reader::Scope key(reader, Kind::Key, kField<R, I>.key);
                const Node& node = reader.document().node(reader.document().children(parent)[child]);
                if constexpr (IsOptional<Member>::value) {
                    // A nil mark on the child, or on the element holding it,
                    // writes an optional child as absent.
                    if (reader.is_nil(node) || reader.is_nil(parent)) return;
                    // A nil child returns before this line, so its content is neither read nor
                    // reported as ignored. Its slot is already marked as seen, so a second element
                    // of the tag is still a duplicate.
                    reader.read_child_value(node, (record.*(kField<R, I>.member)).emplace());
                } else {
                    reader.read_child_value(node, record.*(kField<R, I>.member));
                }
            };
            table.children.emplace_back(field.key, static_cast<uint16_t>(I));
        }
    }

    template <size_t... I>
    static RecordTable build(std::index_sequence<I...>) {
        RecordTable table;
        (add_entry<I>(table), ...);
        // Names must be sorted only after all entries are in; the pairs carry the schema index
        // along, so entries itself keeps its order.
        std::sort(table.attributes.begin(), table.attributes.end());
        std::sort(table.children.begin(), table.children.end());
        return table;
    }
};

// Handles attributes, then children, then the check for missing fields, so an error in the content
// is reported before a missing field of the same element.
template <class R>
[[gnu::noinline]] void Reader::read_record(const Node& node, R& record) {
    const RecordTable<R>& table = RecordTable<R>::get();
    // Opened before the children are read and held to the end, so that prefixes declared here
    // apply to nil marks at any depth below.
    const XsiScope xsi(*this, node);
    if (table.info != nullptr) table.info(record, document_.position(node));
    // Compared by address: both references point into the document's own node storage, so only the
    // root itself gives false.
    const bool located = &node != &document_.root();
    // Fresh for each element and indexed by slot, not by entry, which is how an alias and its
    // field share one mark.
    std::array<bool, RecordTable<R>::kFieldCount> seen{};

    for (const pre_parse::Attribute& attribute : document_.attributes(node)) {
        if (attribute.name == kInfoAttribute) continue;
        const int index = table.find_attribute(attribute.name);
        if (index < 0) {
            ignore_attribute(node, attribute, located);
            continue;
        }
        const auto& entry = table.entries[static_cast<size_t>(index)];
        // Checked before the key segment is pushed, so the path ends at the element and the
        // message names the key. For an alias that is the second spelling.
        if (seen[entry.slot]) fail_field(node, kDuplicateField, entry.key);
        seen[entry.slot] = true;
        Scope key(*this, Kind::Key, entry.key);
        // Done before conversion, so a broken reference is reported as such and not as a bad
        // number or keyword.
        check_references(node, attribute);
        entry.attribute(*this, node, attribute.value, record);
    }

    const auto children = document_.children(node);
    for (size_t k = 0; k < children.size(); ++k) {
        const Node& child = document_.node(children[k]);
        // Text nodes have an empty name and are never looked up as tags; they go to the choice
        // list if there is one and are otherwise ignored.
        const int index = child.is_text() ? -1 : table.find_child(child.name);
        if (index >= 0) {
            const auto& entry = table.entries[static_cast<size_t>(index)];
            if (seen[entry.slot]) {
                if (entry.list) continue;  // read with the first child of its tag
                fail_field(child, kDuplicateField, entry.key);
            }
            // Marked before reading, so later children of a list tag are skipped by the test
            // above: the first call already read all of them.
            seen[entry.slot] = true;
            entry.child(*this, node, k, record);
        } else if (table.value >= 0) {
            const auto slot = static_cast<size_t>(table.value);
            // The first undeclared child or text triggers read_choice_list, which takes every
            // later one too. With children geom, inertial, body, the body is already read when the
            // loop reaches it.
            if (seen[slot]) continue;
            seen[slot] = true;
            Scope key(*this, Kind::Key, kValueKey);
            // Passes k, not k + 1, so the child that triggered the read becomes the first item.
            table.entries[slot].child(*this, node, k, record);
        } else if (child.is_text()) {
            ignore_text(node);
        } else {
            ignore_element(child);
        }
    }

    for (size_t i = 0; i < table.entries.size(); ++i) {
        const auto& entry = table.entries[i];
        // Goes through the fields in schema order, so with several missing the first declared one
        // is named.
        if (entry.presence == Presence::Required && !seen[entry.slot]) {
            fail_field(node, kMissingField, entry.key);
        }
    }
}

}  // namespace

// Joins the parts as path, colon, message, position, for instance "PATH: MESSAGE at line: 7 in:
// /m/a.xml"; a part that is absent takes its separator with it.
error::ParseError to_parse_error(const Error& error) {
    std::string message;
    // An empty path, or one made only of unnamed segments, gives false, and the message then
    // starts without a prefix.
    const bool named = std::any_of(error.path.segments.begin(), error.path.segments.end(),
                                   [](const path::Segment& segment) { return segment.kind != Kind::Unnamed; });
    if (named) {
        message = path::text(error.path);
        message += ": ";
    }
    message += error.message;
    if (error.info && !error.info->empty()) {
        message += ' ';
        message += *error.info;
    }
    return error::ParseError::parse(std::move(message));
}

namespace de {

velor_utils::Result<Deserialized, Error> deserialize(const pre_parse::Document& document) {
    Reader reader(document);
    try {
        // The braces matter: members in a braced list are initialised from left to right, so the
        // ignored entries are taken only after read_root has collected them.
        Deserialized result{reader.read_root(), reader.take_ignored()};
        clean_ignored(result.ignored);
        return result;
    } catch (ReadFailure& failure) {
        // Only ReadFailure is turned into a result; other exceptions, such as a failed allocation,
        // pass on to the caller.
        return velor_utils::error(std::move(failure.error));
    }
}

}  // namespace de

}  // namespace vazo_vivaru::de_wrap
