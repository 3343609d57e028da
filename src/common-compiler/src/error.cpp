/*
 * Renders load errors as text: std::visit runs the lambda for the kind a LoadError holds, which
 * passes on a stored message, formats a new one or hands over to another display function.
 */
#include "common_compiler/error.hpp"

#include <fmt/format.h>

namespace common_compiler::error {

namespace {

// Merges the lambdas' call operators into one visitor; a kind that no lambda accepts fails to
// compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

std::string display(const CycleIncludeErr& error) { return error.text; }

std::string display(const LoadError& error) {
    return std::visit(
        Overloaded{
            [](const Parse& kind) { return kind.message; },
            [](const IoError& kind) { return velor_utils::path::display(kind.error); },
            [](const Compile& kind) { return kind.message; },
            [](const InvalidExtension& kind) { return fmt::format(kInvalidExtension, kind.path); },
            [](const InvalidPath& kind) { return fmt::format(kInvalidPath, kind.path.native(), kind.reason); },
            [](const CycleInclude& kind) { return display(kind.error); },
        },
        error.kind);
}

}  // namespace common_compiler::error
