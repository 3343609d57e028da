/*
 * Turns a ParseError into readable text. display picks one lambda by the kind held in error.value
 * and fills that kind's message template, while kinds that already carry finished text return it
 * unchanged. to_load_error passes the same text on to the common compiler's error type, so callers
 * there get the message but not the kind.
 */
#include "vazo_vivaru/error.hpp"

#include <fmt/format.h>

namespace vazo_vivaru::error {

namespace {

constexpr const char kIo[] = "I/O error: {}";
constexpr const char kDeserializeXml[] = "Deserialize XML error: {}";
constexpr const char kParseArray[] = "Parse array failed";
constexpr const char kParseFromString[] = "Parse from string failed";
constexpr const char kMissingAttribute[] = "Missing Attribute: `{}`";
constexpr const char kInvalidParentTag[] = "Invalid Parent Tag `{}` for `{}`";
constexpr const char kMissingParentTag[] = "Missing Parent Tag";
constexpr const char kMultipleOrientation[] = "multiple orientation definition";
constexpr const char kInvalidAttributeValue[] = "Invalid attribute value: `{}`.`{}` = `{}`";
constexpr const char kInvalidPath[] = "Invalid path `{}`: {}";

// Merges several lambdas into one callable. The using line brings their call operators into a
// single overload set, so std::visit can choose by argument type.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets Overloaded be built from lambdas without naming their types.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

std::string display(const ParseError& error) {
    // Each alternative needs a matching lambda or this does not compile, and std::visit wants one
    // common return type. That is why the constant messages are wrapped in std::string.
    return std::visit(
        Overloaded{
            [](const kind::Io& e) { return fmt::format(kIo, velor_utils::path::display(e.error)); },
            [](const kind::DeserializeXml& e) { return fmt::format(kDeserializeXml, e.message); },
            [](const kind::ParseArray& e) {
                // An empty position leaves out the separating space too, giving just "Parse array
                // failed".
                return e.position.empty() ? std::string(kParseArray) : fmt::format("{} {}", kParseArray, e.position);
            },
            [](const kind::ParseFromString&) { return std::string(kParseFromString); },
            [](const kind::MissingAttribute& e) { return fmt::format(kMissingAttribute, e.attribute); },
            [](const kind::InvalidParentTag& e) { return fmt::format(kInvalidParentTag, e.tag, e.parent); },
            [](const kind::MissingParentTag&) { return std::string(kMissingParentTag); },
            [](const kind::MultipleOrientation&) { return std::string(kMultipleOrientation); },
            [](const kind::Validation& e) { return e.message; },
            [](const kind::InvalidAttributeValue& e) {
                return fmt::format(kInvalidAttributeValue, e.element, e.attribute, e.value);
            },
            [](const kind::Parse& e) { return e.message; },
            [](const kind::InvalidPath& e) { return fmt::format(kInvalidPath, e.path.native(), e.reason); },
            [](const kind::CycleInclude& e) { return e.error.text; },
            [](const kind::Other& e) { return e.message; },
        },
        error.value);
}

common_compiler::error::LoadError to_load_error(const ParseError& error) {
    return common_compiler::error::LoadError::parse(display(error));
}

}  // namespace vazo_vivaru::error
