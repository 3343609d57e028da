#pragma once
// The one error of the MJCF reader. Every step of a load (include expansion,
// reading, default classes, validation, asset lookup) returns it; loaders
// show its display text to the user unchanged.

#include <filesystem>
#include <string>
#include <variant>

#include "common_compiler/error.hpp"
#include "velor_utils/path.hpp"

namespace vazo_vivaru::error {

namespace kind {
struct Io {
    velor_utils::path::PathError error;
};
struct DeserializeXml {
    std::string message;
};
// A number list that does not read; the element's source position, when known.
struct ParseArray {
    std::string position;
};
struct ParseFromString {};
struct MissingAttribute {
    std::string attribute;
};
struct InvalidParentTag {
    const char* tag;
    const char* parent;
};
struct MissingParentTag {};
struct MultipleOrientation {};
struct Validation {
    std::string message;
};
struct InvalidAttributeValue {
    const char* element;
    const char* attribute;
    std::string value;
};
struct Parse {
    std::string message;
};
struct InvalidPath {
    std::filesystem::path path;
    std::string reason;
};
struct CycleInclude {
    common_compiler::error::CycleIncludeErr error;
};
struct Other {
    std::string message;
};
}  // namespace kind

// The kinds, in this order.
struct ParseError {
    std::variant<kind::Io, kind::DeserializeXml, kind::ParseArray, kind::ParseFromString, kind::MissingAttribute,
                 kind::InvalidParentTag, kind::MissingParentTag, kind::MultipleOrientation, kind::Validation,
                 kind::InvalidAttributeValue, kind::Parse, kind::InvalidPath, kind::CycleInclude, kind::Other>
        value;

    static ParseError io(velor_utils::path::PathError error) { return {kind::Io{std::move(error)}}; }
    static ParseError validation(std::string message) { return {kind::Validation{std::move(message)}}; }
    static ParseError parse_array(std::string position) { return {kind::ParseArray{std::move(position)}}; }
    static ParseError parse(std::string message) { return {kind::Parse{std::move(message)}}; }
    static ParseError invalid_path(std::filesystem::path path, std::string reason) {
        return {kind::InvalidPath{std::move(path), std::move(reason)}};
    }
    static ParseError cycle_include(common_compiler::error::CycleIncludeErr error) {
        return {kind::CycleInclude{std::move(error)}};
    }
    static ParseError other(std::string message) { return {kind::Other{std::move(message)}}; }

    template <class Kind>
    bool is() const {
        return std::holds_alternative<Kind>(value);
    }
};

std::string display(const ParseError& error);

// The loaders' form: the Parse kind with the display text.
common_compiler::error::LoadError to_load_error(const ParseError& error);

}  // namespace vazo_vivaru::error
