#pragma once
// Character and entity references of XML text as written. The parser leaves
// a reference it cannot expand in the text as it stands, so a document with
// one would read as if the reference were plain characters; the expander
// refuses it instead.

#include <optional>
#include <string_view>

namespace vazo_vivaru::xml_references {

// The first '&' of raw attribute or element text that starts no well-formed
// reference (one of the five predefined entities, or a decimal or hexadecimal
// character reference to a character XML allows), shown as the '&' and the
// name characters after it, with the ';' when one ends them.
std::optional<std::string_view> first_malformed(std::string_view raw);

}  // namespace vazo_vivaru::xml_references
