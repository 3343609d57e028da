// Value-form checks shared by the value_forms_*_test units: every attribute
// of an element record, driven by the schema tables: each value form the
// attribute's type takes reads to the value it writes, each form it refuses
// fails naming the element, the attribute, the text and the element's line; a
// missing required attribute names the element; an attribute or child the
// record does not declare is reported once, with its line. Each unit checks a
// share of the records, so that no unit instantiates the walks of them all.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "test_support.hpp"
#include "vazo_vivaru/de_wrap/schema.hpp"
#include "vazo_vivaru/model/mujoco.hpp"

namespace vazo_vivaru {
namespace {

using de_wrap::HasSchema;
using de_wrap::IsChoice;
using de_wrap::IsKeyword;
using de_wrap::IsNewtype;
using de_wrap::IsOptional;
using de_wrap::IsVector;
using de_wrap::Presence;
using de_wrap::Schema;
using de_wrap::Unoptional;

// Tells fixed-length arrays from vectors in forms_of and equal, as an array refuses a wrong item
// count where a vector takes lists of differing length.
template <class T>
struct IsArray : std::false_type {};
template <class T, size_t N>
struct IsArray<std::array<T, N>> : std::true_type {
    static constexpr size_t size = N;
};

// bool counts as arithmetic in C++, but its texts and its error message differ from those of
// numbers, so it is left out here.
template <class T>
constexpr bool kIsNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

// The spelling expected in the reader's message for each number type; note that uint64_t is
// expected as usize, not u64.
template <class T>
inline std::string number_name() {
    if constexpr (std::is_same_v<T, float>) return "f32";
    if constexpr (std::is_same_v<T, double>) return "f64";
    if constexpr (std::is_same_v<T, int32_t>) return "i32";
    if constexpr (std::is_same_v<T, uint8_t>) return "u8";
    if constexpr (std::is_same_v<T, uint32_t>) return "u32";
    if constexpr (std::is_same_v<T, uint64_t>) return "usize";
}

// The first record of type R anywhere in the model, found through the
// schema tables.
template <class R, class T>
const R* find_in(const T& value);

// Searches one member depth first. The pointer returned points into the model searched, so the
// model must outlive it. The order of the branches matters: optionals and vectors are unwrapped
// first, and the test for R comes before the descent into a record, so the outermost R wins over
// one nested inside it.
template <class R, class T>
const R* find_member(const T& member) {
    if constexpr (IsOptional<T>::value) {
        return member ? find_member<R>(*member) : nullptr;
    } else if constexpr (IsVector<T>::value) {
        using Item = typename T::value_type;
        // Vectors of numbers, keywords or strings cannot hold a record, so no walk is instantiated
        // for their items.
        if constexpr (HasSchema<Item> || IsChoice<Item> || IsNewtype<Item>) {
            for (const auto& item : member) {
                if (const R* found = find_member<R>(item)) return found;
            }
        }
        return nullptr;
    } else if constexpr (std::is_same_v<T, R>) {
        return &member;
    } else if constexpr (IsNewtype<T>) {
        // Inside the world body, not the world body itself.
        return find_in<R>(member.*(de_wrap::Newtype<T>::member));
    } else if constexpr (IsChoice<T>) {
        // Only the alternative held at run time is searched, though the walk is compiled for each
        // of them.
        return std::visit([](const auto& alternative) { return find_member<R>(alternative); }, member.value);
    } else if constexpr (HasSchema<T>) {
        return find_in<R>(member);
    } else {
        return nullptr;
    }
}

template <class R, class T>
const R* find_in(const T& value) {
    const R* found = nullptr;
    // The fold visits fields in schema order. Once found is set, the conditional keeps it and
    // skips the search of later fields, so the first match stays.
    std::apply([&](const auto&... field) { ((found = found ? found : find_member<R>(value.*(field.member))), ...); },
               Schema<T>::fields);
    return found;
}

// Where an element of record R stands in a document: the text before it, its
// tag, what it must hold, the text after it. The element starts line 2.
struct Place {
    // The views do not own their text; the callers pass string literals, which outlive the checks.
    std::string_view before;
    std::string_view tag;
    std::string_view inside;
    std::string_view after;
};

// One value form of an attribute and what reading it gives.
template <class T>
struct Accepted {
    std::string text;
    T value;
};

// The message is compared as a prefix, so it may stop early where the rest, such as a list of
// allowed keywords, is not checked.
struct Refused {
    std::string text;
    std::string message;  // after "tag@key: "
};

// item is the single piece that failed, not always the whole attribute: for the list "3 x" it is
// "x".
inline std::string invalid_type(std::string_view item, std::string_view expected) {
    return fmt::format("invalid type: string \"{}\", expected {}", item, expected);
}

// The order matters to other callers: some_value takes the first entry for required attributes,
// and arrays take entries in turn from the start. Keep a plain number in front.
template <class T>
std::vector<Accepted<T>> number_forms() {
    if constexpr (std::is_floating_point_v<T>) {
        return {{"1.5", T(1.5)},  {"-1.5", T(-1.5)}, {"+2", T(2)}, {"3", T(3)},     {"1e-3", T(1e-3)},
                {"2.5E2", T(250)}, {".5", T(0.5)},   {"5.", T(5)}, {" 1.5 ", T(1.5)}, {"-0", T(-0.0)},
                {"inf", std::numeric_limits<T>::infinity()}, {"-Infinity", -std::numeric_limits<T>::infinity()}};
    } else if constexpr (std::is_signed_v<T>) {
        return {{"7", T(7)}, {"+7", T(7)}, {"-7", T(-7)}, {" 7 ", T(7)}, {"2147483647", T(2147483647)}};
    } else {
        // The type's own maximum must still be read, 255 for uint8_t for example; refused_numbers
        // holds the number just above it.
        return {{"7", T(7)}, {"+7", T(7)}, {" 7 ", T(7)}, {"0", T(0)},
                {std::to_string(std::numeric_limits<T>::max()), std::numeric_limits<T>::max()}};
    }
}

// Texts a single number must refuse whatever its type. The empty text is among them, so a scalar
// has no blank form, and "1 2" shows that a scalar does not take the first item of a list.
template <class T>
std::vector<std::string> refused_numbers() {
    std::vector<std::string> texts{"x", "1,5", "1.5x", "", "0x10", "1 2", "+", "-", "--1"};
    if constexpr (std::is_integral_v<T>) {
        // An integer takes neither a fraction nor an exponent, even when the value would be whole,
        // as with "1e2".
        texts.insert(texts.end(), {"1.5", "1e2"});
        if constexpr (std::is_unsigned_v<T>) texts.push_back("-1");
        // One past the largest value.
        if constexpr (std::is_same_v<T, uint64_t>) {
            // This is 2 to the power 64, written out because no built-in integer type used here
            // can hold it. The sum below would turn the maximum into -1 and give "0", a valid
            // number.
            texts.push_back("18446744073709551616");
        } else {
            // Widening to int64_t before adding 1 keeps the sum from wrapping: 255 gives "256" and
            // 2147483647 gives "2147483648".
            texts.push_back(std::to_string(static_cast<int64_t>(std::numeric_limits<T>::max()) + 1));
        }
    }
    return texts;
}

// Floating values must agree in sign bit too, because -0.0 == 0.0 holds and the form "-0" would
// otherwise pass when read as plain zero.
template <class T>
inline bool same(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>) {
        return a == b && std::signbit(a) == std::signbit(b);
    } else {
        return a == b;
    }
}

inline std::string join_items(const std::vector<std::string>& items, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += separator;
        text += items[i];
    }
    return text;
}

// The accepted and refused forms of a value of type V.
template <class V>
struct Forms {
    std::vector<Accepted<V>> accepted;
    std::vector<Refused> refused;
};

// Chooses the forms by type at compile time. A type that matches no branch gets two empty lists,
// so check_field then tests nothing for it but a missing required attribute.
template <class V>
Forms<V> forms_of() {
    Forms<V> forms;
    if constexpr (std::is_same_v<V, std::string>) {
        // Strings keep their blanks, and an empty text is a value. The last text is already
        // written as XML entities, and the value beside it is what they decode to.
        forms.accepted = {{"a b", "a b"}, {"", ""}, {" x ", " x "}, {"&lt;&amp;&quot;", "<&\""}};
    } else if constexpr (std::is_same_v<V, bool>) {
        forms.accepted = {{"true", true}, {"false", false}, {"1", true}, {"0", false}, {" true ", true}};
        // Booleans take lower-case words or a single 0 or 1, so other cases, other words, an empty
        // text and "2" must fail.
        for (const char* text : {"True", "FALSE", "yes", "", "2"}) {
            forms.refused.push_back({text, invalid_type(text, "a boolean")});
        }
    } else if constexpr (kIsNumber<V>) {
        forms.accepted = number_forms<V>();
        for (const std::string& text : refused_numbers<V>()) {
            forms.refused.push_back({text, invalid_type(text, number_name<V>())});
        }
    } else if constexpr (IsKeyword<V>) {
        const auto& words = de_wrap::Keywords<V>::words;
        for (const auto& keyword : words) forms.accepted.push_back({std::string(keyword.word), keyword.value});
        // A keyword type that declares catch_all gets no refused words.
        if constexpr (!requires { de_wrap::Keywords<V>::catch_all; }) {
            // Keywords match exactly: no case folding, no blanks.
            std::string upper(words[0].word);
            // toupper is undefined for a negative char, hence the cast to unsigned char first. The
            // first keyword needs a lower-case letter, or its upper-case copy would be the
            // accepted word itself.
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            for (const std::string& text : {upper, fmt::format(" {}", words[0].word), std::string("nokeyword")}) {
                forms.refused.push_back({text, fmt::format("unknown variant `{}`, expected ", text)});
            }
        }
    } else if constexpr (IsArray<V>::value) {
        using Item = typename V::value_type;
        constexpr size_t n = IsArray<V>::size;
        const auto items = number_forms<Item>();
        V value{};
        std::vector<std::string> texts;
        for (size_t i = 0; i < n; ++i) {
            // Takes the number forms in turn and starts again when the array is longer than the
            // list. Three doubles give the texts "1.5", "-1.5", "+2" and the value 1.5, -1.5, 2.
            value[i] = items[i % items.size()].value;
            texts.push_back(std::string(items[i % items.size()].text));
        }
        // Some number forms carry blanks of their own. They are cut off so that join_items alone
        // decides the spacing and the comma case below stays one unbroken item. No accepted number
        // form is all blanks, so first is a valid position.
        for (std::string& text : texts) {
            const size_t first = text.find_first_not_of(' ');
            text = text.substr(first, text.find_last_not_of(' ') - first + 1);
        }
        forms.accepted = {{join_items(texts, " "), value}, {"  " + join_items(texts, "   ") + " ", value}};
        // One item short: for a length of 3 the text is "1.5 -1.5" and the message reports length
        // 2.
        std::vector<std::string> fewer(texts.begin(), texts.end() - 1);
        forms.refused.push_back(
            {join_items(fewer, " "), fmt::format("invalid length {}, expected an array of length {}", n - 1, n)});
        std::vector<std::string> more = texts;
        more.push_back("1");
        forms.refused.push_back(
            {join_items(more, " "), fmt::format("expected array length {}, but found more elements", n)});
        // For an array an empty text is a list of no items, so the failure is about length, not
        // about a bad number as it is for a scalar.
        forms.refused.push_back({"", fmt::format("invalid length 0, expected an array of length {}", n)});
        std::vector<std::string> bad = texts;
        // The bad item stands last, so the items before it must be read first, and the message
        // names "x" alone.
        bad[n - 1] = "x";
        forms.refused.push_back({join_items(bad, " "), invalid_type("x", number_name<Item>())});
        // Only spaces separate items.
        forms.refused.push_back({join_items(texts, ","),
                                 invalid_type(join_items(texts, ","), number_name<Item>())});
    } else if constexpr (IsVector<V>::value) {
        using Item = typename V::value_type;
        if constexpr (IsKeyword<Item>) {
            V all;
            std::vector<std::string> words;
            for (const auto& keyword : de_wrap::Keywords<Item>::words) {
                all.push_back(keyword.value);
                words.push_back(std::string(keyword.word));
            }
            // A keyword list may be empty, and two blanks between words count as one separator.
            forms.accepted = {{join_items(words, "  "), all}, {"", {}}};
            // The valid first word shows that the later items are checked as well.
            forms.refused.push_back({words[0] + " nokeyword", "unknown variant `nokeyword`, expected "});
        } else if constexpr (kIsNumber<Item>) {
            const auto items = number_forms<Item>();
            // Vectors take a list of no items, from an empty or a blank text, and of any length
            // tried here. The values 3 and 7 fit integer and floating items alike.
            forms.accepted = {{"", {}},
                              {"   ", {}},
                              {" 3  7 ", {Item(3), Item(7)}},
                              {"3 7 3 7 3 7 3", {Item(3), Item(7), Item(3), Item(7), Item(3), Item(7), Item(3)}}};
            forms.refused.push_back({"3 x", invalid_type("x", number_name<Item>())});
            forms.refused.push_back({"3,7", invalid_type("3,7", number_name<Item>())});
            if constexpr (std::is_unsigned_v<Item>) forms.refused.push_back({"3 -1", invalid_type("-1", "u32")});
        }
    }
    return forms;
}

// A value the reader takes for a required attribute of type V.
template <class V>
inline std::string some_value() {
    // For a type without forms the result is an empty text, so the attribute is still written,
    // with nothing between its quotes.
    const auto forms = forms_of<V>();
    return forms.accepted.empty() ? std::string() : forms.accepted.front().text;
}

// Only the quote is replaced, since it would end the attribute early. An ampersand stays as it is:
// the string form with entities must reach the reader undoubled in order to be decoded.
inline std::string escape_attribute(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        if (c == '"') {
            escaped += "&quot;";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// The reader's failure alone: no default classes, no validation.
inline std::string read_error(std::string_view mjcf) {
    // An empty result means the text was read. The callers compare against a non-empty message, so
    // a wrongly accepted text fails there.
    auto read = testing::read_text(mjcf);
    return read ? std::string() : error::display(read.error());
}

// Runs the checks for one record type at one place. Each form gets a document of its own with a
// single attribute under test, so a failure points at one attribute and one text.
template <class R>
class RecordForms {
public:
    explicit RecordForms(Place place) : place_(place) {}

    void run() {
        // The fields have different types, so they are walked by compile-time index rather than by
        // a loop.
        check_fields(std::make_index_sequence<std::tuple_size_v<std::decay_t<decltype(Schema<R>::fields)>>>());
        check_undeclared();
    }

private:
    // The element with one attribute set to text (none when key is empty), the
    // required attributes other than it given valid values.
    std::string document(std::string_view key, std::optional<std::string_view> text,
                         std::string_view extra = {}) const {
        std::string attributes;
        // Keys carry a leading '@' in the schema, which is cut off to get the XML name. With a key
        // but no text the attribute is left out altogether, which gives the missing-attribute
        // document. The text must already be escaped.
        if (text) attributes += fmt::format(" {}=\"{}\"", key.substr(1), *text);
        {
            std::apply(
                [&](const auto&... field) {
                    (
                        [&] {
                            // The return leaves the inner lambda, so it skips this field and not
                            // the rest. An empty key matches no field, so then every required
                            // attribute is filled in.
                            if (field.presence != Presence::Required || field.key.front() != '@' || field.key == key)
                                return;
                            using V = typename Unoptional<typename std::decay_t<decltype(field)>::member_type>::type;
                            attributes += fmt::format(" {}=\"{}\"", field.key.substr(1), some_value<V>());
                        }(),
                        ...);
                },
                Schema<R>::fields);
        }
        const bool child = !extra.empty() && !kOrdersChildren;
        return fmt::format("<mujoco>{}\n<{}{}{}>{}{}</{}>{}</mujoco>", place_.before, place_.tag, attributes, extra,
                           place_.inside, child ? "<undeclared_child/>" : "", place_.tag, place_.after);
    }

    std::string where(std::string_view key) const {
        return fmt::format("{} {}@{}", Schema<R>::name, place_.tag, key.substr(1));
    }

    template <size_t... I>
    void check_fields(std::index_sequence<I...>) {
        (check_field<I>(), ...);
    }

    template <size_t I>
    void check_field() {
        static constexpr auto field = std::get<I>(Schema<R>::fields);
        using Member = typename std::decay_t<decltype(field)>::member_type;
        // Keys without '@' are not attributes and are not tested here; a SourceInfo member is
        // skipped whatever its key.
        if constexpr (field.key.front() == '@' && !std::is_same_v<Member, SourceInfo>) {
            using V = typename Unoptional<Member>::type;
            const Forms<V> forms = forms_of<V>();
            for (const Accepted<V>& form : forms.accepted) {
                const std::string mjcf = document(field.key, escape_attribute(form.text));
                auto read = testing::read_text(mjcf);
                if (!read) {
                    ADD_FAILURE() << where(field.key) << " refused `" << form.text << "`: " << error::display(read.error())
                                  << "\n  in: " << mjcf;
                    // Going on to the next form lets one run show all failing forms of the
                    // attribute.
                    continue;
                }
                // record points into read->model, so read has to stay alive until the comparison
                // is done.
                const R* record = find_in<R>(read->model);
                if (record == nullptr) {
                    ADD_FAILURE() << where(field.key) << ": no " << Schema<R>::name << " read from " << mjcf;
                    continue;
                }
                const Member& member = record->*(field.member);
                bool matches = false;
                if constexpr (IsOptional<Member>::value) {
                    // An optional attribute that was written must be present, even when its text
                    // is empty.
                    matches = member.has_value() && equal(*member, form.value);
                } else {
                    matches = equal(member, form.value);
                }
                EXPECT_TRUE(matches) << where(field.key) << ": `" << form.text << "` read as another value";
            }
            for (const Refused& form : forms.refused) {
                const std::string mjcf = document(field.key, escape_attribute(form.text));
                const std::string message = read_error(mjcf);
                const std::string expected = fmt::format("{}@{}: {}", place_.tag, field.key.substr(1), form.message);
                // Beginning and end are checked apart, because the middle may hold a keyword list
                // that the forms leave open.
                EXPECT_TRUE(message.starts_with(expected))
                    << where(field.key) << " `" << form.text << "`\n  gave: " << message << "\n  want: " << expected;
                EXPECT_TRUE(message.ends_with(" at line: 2")) << where(field.key) << " `" << form.text << "`: " << message;
            }
            if (field.presence == Presence::Required) {
                const std::string message = read_error(document(field.key, std::nullopt));
                // The whole message is compared here, and the key keeps its '@' in it.
                EXPECT_EQ(message, fmt::format("{}: missing field `{}` at line: 2", place_.tag, field.key))
                    << where(field.key);
            }
        }
    }

    // Items are compared through same, so a lost sign on a zero inside an array or vector is
    // noticed. Sizes are compared first to keep the index in range.
    template <class V>
    static bool equal(const V& a, const V& b) {
        if constexpr (IsArray<V>::value || IsVector<V>::value) {
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); ++i) {
                if (!same(a[i], b[i])) return false;
            }
            return true;
        } else {
            return same(a, b);
        }
    }

    // True when the schema has a field under kValueKey. It decides whether an undeclared child is
    // written and how many reports are expected.
    static constexpr bool kOrdersChildren = std::apply(
        [](const auto&... field) { return ((field.key == de_wrap::kValueKey) || ...); }, Schema<R>::fields);

    // An attribute and a child element the record does not declare: both
    // reported, each under the element's path and line, and the read goes on.
    // (An element that orders its children refuses an unknown one instead.)
    void check_undeclared() {
        // The leading blank separates the extra attribute from those before it. All required
        // attributes are present, so the read has no missing field to fail on.
        const std::string mjcf = document({}, std::nullopt, " undeclared_attribute=\"1\"");
        auto read = testing::read_text(mjcf);
        // Stops here on failure, as the reports below exist only for a successful read.
        ASSERT_TRUE(read) << Schema<R>::name << ": " << error::display(read.error()) << "\n  in: " << mjcf;
        bool attribute = false;
        bool child = false;
        for (const de_wrap::Ignored& entry : read->ignored) {
            // The attribute is reported under the element's tag, the child under its own name
            // alone.
            if (entry.path == fmt::format("{}@undeclared_attribute", place_.tag)) {
                attribute = true;
                EXPECT_EQ(display(entry.info), "at line: 2") << Schema<R>::name;
            }
            if (entry.path == "undeclared_child") {
                child = true;
                EXPECT_EQ(display(entry.info), "at line: 2") << Schema<R>::name;
            }
        }
        EXPECT_TRUE(attribute) << Schema<R>::name << ": the undeclared attribute is not reported";
        EXPECT_EQ(child, !kOrdersChildren) << Schema<R>::name << ": the undeclared child";
        // Together with the two flags, the exact count rules out duplicates and reports about
        // anything else.
        EXPECT_EQ(read->ignored.size(), kOrdersChildren ? 1u : 2u) << Schema<R>::name;
    }

    Place place_;
};

template <class R>
void check_record(Place place) {
    SCOPED_TRACE(std::string(Schema<R>::name));
    RecordForms<R>(place).run();
}

}  // namespace
}  // namespace vazo_vivaru
