/*
 * Deserializes the pre-parsed document and hands its value on, turning a failed read into a
 * ParseError.
 */
#include "vazo_vivaru/load.hpp"

namespace vazo_vivaru {

velor_utils::Result<de_wrap::Deserialized, error::ParseError> parse_extended(const pre_parse::Document& document) {
    auto read = de_wrap::de::deserialize(document);
    if (!read) return velor_utils::error(de_wrap::to_parse_error(read.error()));
    return std::move(*read);
}

}  // namespace vazo_vivaru
