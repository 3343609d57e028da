#pragma once
// Shorthand for keyword tables: VAZO_KEYWORDS(TextureType, VAZO_KEYWORD("2d", E, D2), ...).

#include "vazo_vivaru/de_wrap/schema.hpp"

#define VAZO_KEYWORD(word, Enum, Value) \
    ::vazo_vivaru::de_wrap::Keyword<Enum> { word, Enum::Value, #Value }

// A keyword enum's table, named in messages as `type_name`; the words name the
// enum `E`.
#define VAZO_NAMED_KEYWORDS(Enum, type_name, ...)           \
    template <>                                             \
    struct Keywords<model::Enum> {                          \
        using E = model::Enum;                              \
        static constexpr std::string_view name = type_name; \
        static constexpr std::array words{__VA_ARGS__};     \
    }

// The usual case: messages name the table as the enum's type is.
#define VAZO_KEYWORDS(Enum, ...) VAZO_NAMED_KEYWORDS(Enum, #Enum, __VA_ARGS__)
