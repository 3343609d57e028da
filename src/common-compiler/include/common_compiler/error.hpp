#pragma once
// The loaders' error: every model loader (scene documents, MJCF, URDF, USD)
// reports its failures as one LoadError, whose display text is what users see.

#include <filesystem>
#include <string>
#include <variant>

#include "velor_utils/path.hpp"

namespace common_compiler::error {

inline constexpr const char kInvalidExtension[] = "Invalid extension: {}";
inline constexpr const char kInvalidPath[] = "Invalid path `{}`: {}";

// An include chain that leads back to a file already being loaded; the text
// lists the chain.
struct CycleIncludeErr {
    std::string text;
};

// The kinds, in this order.
struct Parse {
    std::string message;  // shown as it is
};
struct IoError {
    velor_utils::path::PathError error;  // shown as "desc: path: cause"
};
struct Compile {
    std::string message;  // shown as it is
};
struct InvalidExtension {
    std::string path;  // the whole path, as text
};
struct InvalidPath {
    std::filesystem::path path;
    std::string reason;
};
struct CycleInclude {
    CycleIncludeErr error;
};

struct LoadError {
    std::variant<Parse, IoError, Compile, InvalidExtension, InvalidPath, CycleInclude> kind;

    static LoadError parse(std::string message) { return {Parse{std::move(message)}}; }
    static LoadError io(velor_utils::path::PathError error) { return {IoError{std::move(error)}}; }
    static LoadError compile(std::string message) { return {Compile{std::move(message)}}; }
    static LoadError invalid_extension(std::string path) { return {InvalidExtension{std::move(path)}}; }
    static LoadError invalid_path(std::filesystem::path path, std::string reason) {
        return {InvalidPath{std::move(path), std::move(reason)}};
    }
    static LoadError cycle_include(CycleIncludeErr error) { return {CycleInclude{std::move(error)}}; }

    template <class Kind>
    bool is() const {
        return std::holds_alternative<Kind>(kind);
    }
};

std::string display(const CycleIncludeErr& error);
std::string display(const LoadError& error);

}  // namespace common_compiler::error
