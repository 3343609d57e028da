#pragma once
// The schema of the element model: every record declares, in one table, the
// keys it reads (attributes as "@name", child elements by tag, "$value" for
// its ordered children) and the member each key fills; every keyword set
// lists its words. One generic reader (de.hpp) reads any record from its
// table, so records carry no reading code of their own.
//
// The value kind of a key follows from its member's type: std::string, bool,
// the number types, a keyword enum, std::array of numbers (fixed length),
// std::vector of numbers or keywords (open list), a record or std::vector of
// records (child elements), std::vector of a choice ("$value"), and
// SourceInfo for the position key "@__info". std::optional makes a key
// optional; a plain member keeps its initialiser when the key is absent
// unless the key is required.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vazo_vivaru/source_info.hpp"

namespace vazo_vivaru::de_wrap {

enum class Presence : uint8_t {
    Optional,  // unset when absent
    Default,   // the member's initial value when absent
    Required,  // "missing field" when absent
};

template <class Record, class Member>
struct Field {
    using record_type = Record;
    using member_type = Member;
    std::string_view key;
    Member Record::*member;
    Presence presence;
    bool alias;                    // a second key for a member that another key fills too
    bool completes_items = false;  // merges fill only the items beyond the receiver's own
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The type an optional holds, or the type itself.
template <class T>
struct Unoptional {
    using type = T;
};
template <class T>
struct Unoptional<std::optional<T>> {
    using type = T;
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
    return {key, member, IsOptional<Member>::value ? Presence::Optional : Presence::Default, false};
}

template <class Record, class Member>
constexpr Field<Record, Member> required(std::string_view key, Member Record::*member) {
    static_assert(!IsOptional<Member>::value, "a required key fills a plain member");
    return {key, member, Presence::Required, false};
}

// A list that default classes complete item by item (a pair's friction).
template <class Record, class Member>
constexpr Field<Record, Member> completed(std::string_view key, Member Record::*member) {
    return {key, member, IsOptional<Member>::value ? Presence::Optional : Presence::Default, false, true};
}

template <class Record, class Member>
constexpr Field<Record, Member> alias(std::string_view key, Member Record::*member) {
    return {key, member, IsOptional<Member>::value ? Presence::Optional : Presence::Default, true};
}

inline constexpr std::string_view kInfoKey = "@__info";
inline constexpr std::string_view kValueKey = "$value";
inline constexpr std::string_view kTextKey = "$text";

template <class Record>
constexpr Field<Record, SourceInfo> info(SourceInfo Record::*member) {
    return {kInfoKey, member, Presence::Default, false};
}

// Specialised per record: `name` (the type name messages use) and `fields`
// (a std::tuple of Field, in declaration order).
template <class Record>
struct Schema;

// The table of an element record, named in messages as the record's type is;
// the field list names the record `R`.
#define VAZO_SCHEMA(Record, ...)                          \
    template <>                                           \
    struct Schema<model::Record> {                        \
        using R = model::Record;                          \
        static constexpr std::string_view name = #Record; \
        static constexpr auto fields = __VA_ARGS__;       \
    }

template <class T>
concept HasSchema = requires {
    Schema<T>::fields;
};

template <class Enum>
struct Keyword {
    std::string_view word;
    Enum value;
    std::string_view name;  // the enumerator's name, for debug text
};

// Specialised per keyword enum: `name`, `words` (a std::array of Keyword) and
// optionally `catch_all`, the value every other word reads as.
template <class Enum>
struct Keywords;

template <class T>
concept IsKeyword = requires {
    Keywords<T>::words;
};

// Specialised per ordered-children choice: `name`, `tags`, one per
// alternative of the choice's `value` variant, in the variant's order, and
// `text_is_words`: whether text that is the element's whole content reads as
// words naming alternatives (else it is one "$text" item, as mixed text is).
template <class Choice>
struct ChoiceTags;

template <class T>
concept IsChoice = requires {
    ChoiceTags<T>::tags;
};

// A one-member wrapper read as its member's record (the world body).
template <class Wrapper>
struct Newtype;

template <class T>
concept IsNewtype = requires {
    Newtype<T>::member;
};

// The enumerator's name of a keyword value.
template <IsKeyword Enum>
constexpr std::string_view enumerator_name(Enum value) {
    for (const auto& keyword : Keywords<Enum>::words) {
        if (keyword.value == value) return keyword.name;
    }
    return {};
}

// The keyword of a value, as written in MJCF.
template <IsKeyword Enum>
constexpr std::string_view keyword_of(Enum value) {
    for (const auto& keyword : Keywords<Enum>::words) {
        if (keyword.value == value) return keyword.word;
    }
    return {};
}

}  // namespace vazo_vivaru::de_wrap
