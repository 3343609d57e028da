#pragma once
// Shorthand for keyword tables: VAZO_KEYWORD("2d", TextureType, D2).

#include "vazo_vivaru/de_wrap/schema.hpp"

#define VAZO_KEYWORD(word, Enum, Value) \
    ::vazo_vivaru::de_wrap::Keyword<Enum> { word, Enum::Value, #Value }
