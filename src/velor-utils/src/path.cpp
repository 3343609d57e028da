#include "velor_utils/path.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "velor_utils/format.hpp"
#include "velor_utils/utf8.hpp"

namespace velor_utils::path {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCurrent = ".";
constexpr std::string_view kParent = "..";
constexpr std::string_view kRoot = "/";

// A path as its components: the root first when there is one, then the names.
// Views into the text the path was split from.
using Components = std::vector<std::string_view>;

bool is_root(const Components& components) { return !components.empty() && components.front() == kRoot; }

// The names between separators, without empty pieces and ".".
std::vector<std::string_view> names_of(std::string_view text) {
    std::vector<std::string_view> names;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view name = text.substr(start, end - start);
        if (!name.empty() && name != kCurrent) names.push_back(name);
        start = end + 1;
    }
    return names;
}

// Lexical normalisation: each ".." removes the name before it; ".." with
// nothing to remove stays in a relative path and disappears under the root.
Components normalized_components(std::string_view text) {
    Components result;
    const bool rooted = !text.empty() && text.front() == '/';
    if (rooted) result.push_back(kRoot);
    for (std::string_view name : names_of(text)) {
        if (name != kParent) {
            result.push_back(name);
        } else if (result.empty() || result.back() == kParent) {
            result.push_back(name);
        } else if (result.back() != kRoot) {
            result.pop_back();
        }
    }
    return result;
}

fs::path join(const Components& components, size_t first = 0) {
    std::string text;
    for (size_t i = first; i < components.size(); ++i) {
        if (components[i] == kRoot) {
            text += kRoot;
            continue;
        }
        if (!text.empty() && text.back() != '/') text += '/';
        text += components[i];
    }
    return fs::path(std::move(text));
}

size_t shared_prefix(const Components& a, const Components& b) {
    auto [in_a, in_b] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return static_cast<size_t>(in_a - a.begin());
}

// ".." for every component of base after the first `shared`, then the rest of path.
Components climb_and_descend(const Components& path, const Components& base, size_t shared) {
    Components result(base.size() - shared, kParent);
    result.insert(result.end(), path.begin() + static_cast<std::ptrdiff_t>(shared), path.end());
    return result;
}

// The path's text as UTF-8: each maximal invalid subsequence becomes one
// U+FFFD (the Unicode "substitution of maximal subparts" practice), and "\"
// becomes "/" so that paths written for either separator compare alike.
std::string lossy_slash_text(std::string_view bytes) {
    std::string text = utf8::to_lossy(bytes);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

Result<fs::path, PathError> absolute_copy(const fs::path& path) {
    fs::path absolute = path;
    if (auto made = to_absolute(absolute); !made) return error(std::move(made.error()));
    return absolute;
}

}  // namespace

std::string display(const PathError& error) {
    return fmt::format("{}: {}: {}", error.desc, error.path.native(), error.e);
}

std::string debug(const PathError& error) {
    return fmt::format("PathError {{ path: {}, e: {}, desc: {} }}", format::quoted(error.path.native()),
                       format::quoted(error.e), format::quoted(error.desc));
}

fs::path normalize_path(const fs::path& path) { return join(normalized_components(path.native())); }

fs::path diff_absolute_paths(const fs::path& path, const fs::path& base) {
    const Components to = normalized_components(path.native());
    const Components from = normalized_components(base.native());
    if (to.empty() || from.empty() || to.front() != from.front()) return join(to);
    const Components relative = climb_and_descend(to, from, shared_prefix(to, from));
    return relative.empty() ? fs::path(kCurrent) : join(relative);
}

Result<fs::path, PathError> relative_from(const fs::path& path, const fs::path& base) {
    if (path.is_absolute() && base.is_absolute()) return diff_absolute_paths(path, base);
    if (path.is_absolute()) return path;
    if (base.is_absolute()) return absolute_copy(path);

    const std::string path_text = lossy_slash_text(path.native());
    const std::string base_text = lossy_slash_text(base.native());
    const Components to = normalized_components(path_text);
    const Components from = normalized_components(base_text);
    const size_t shared = shared_prefix(to, from);
    // Climbing out of base through its own ".." would need the names above
    // the start, which a relative path does not know.
    if (shared == from.size() || from[shared] != kParent) {
        const Components relative = climb_and_descend(to, from, shared);
        if (!relative.empty()) return join(relative);
    }
    if (to == from) return fs::path();
    return absolute_copy(path);
}

Result<void, PathError> to_absolute(fs::path& path) {
    const std::string& text = path.native();
    if (text.empty()) return error(PathError{fs::path(), kEmptyPathNotAbsolute, kFailedToAbsolute});

    std::string absolute;
    if (path.is_absolute()) {
        // POSIX leaves the meaning of exactly two leading slashes to the
        // implementation, so they are kept as written.
        const bool double_slash = text.starts_with("//") && !text.starts_with("///");
        absolute = double_slash ? "//" : "/";
    } else {
        std::error_code code;
        fs::path working_directory = fs::current_path(code);
        if (code) return error(PathError{path, code.message(), kFailedToAbsolute});
        absolute = working_directory.native();
    }
    for (std::string_view name : names_of(text)) {
        if (!absolute.empty() && absolute.back() != '/') absolute += '/';
        absolute += name;
    }
    if (text.back() == '/' && absolute.back() != '/') absolute += '/';
    path = fs::path(std::move(absolute));
    return {};
}

Result<fs::path, std::string> parent_path(const fs::path& path) {
    const std::string& text = path.native();
    // A leading "." is a component of its own; elsewhere "." is no component.
    Components components;
    if (!text.empty() && text.front() == '/') components.push_back(std::string_view(text).substr(0, 1));
    if (text == kCurrent || text.starts_with("./")) components.push_back(std::string_view(text).substr(0, 1));
    for (std::string_view name : names_of(text)) components.push_back(name);

    if (components.empty() || (components.size() == 1 && is_root(components))) {
        return error(fmt::format(kNoParent, text));
    }
    if (components.size() == 1) return fs::path();
    const std::string_view& previous = components[components.size() - 2];
    const size_t end = static_cast<size_t>(previous.data() - text.data()) + previous.size();
    return fs::path(text.substr(0, end));
}

}  // namespace velor_utils::path
