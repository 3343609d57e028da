/*
 * Finds the packages that enclose a source file by climbing from its directory to the top and
 * reading every manifest met on the way. Each manifest yields one package name, which is mapped to
 * the relative path from the starting directory back up to the manifest's directory. A manifest
 * that exists but can't be read or yields no name fails the whole search rather than being
 * skipped.
 */
#include "urdf2kvr/package_manifest.hpp"

#include <fmt/format.h>
#include <pugixml.hpp>

#include "velor_utils/path.hpp"
#include "velor_utils/utf8.hpp"

namespace urdf2kvr::package_manifest {

namespace {

namespace fs = std::filesystem;

// Cuts through the first colon, so "x:package" and "package" compare equal; the prefix itself is
// not checked against any namespace declaration.
std::string_view local_name(std::string_view name) {
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The result is a view into the argument, so it lives no longer than that text. Text made only of
// blanks gives an empty view.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

LoadError invalid(const fs::path& manifest, std::string reason) {
    return LoadError::invalid_path(manifest, std::move(reason));
}

}  // namespace

LoadResult<std::string> package_name(std::span<const uint8_t> bytes, const fs::path& manifest) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto valid = velor_utils::utf8::validate(text); !valid) {
        return velor_utils::error(invalid(manifest, fmt::format(kNotUtf8, velor_utils::utf8::describe(valid.error()))));
    }
    pugi::xml_document document;
    // Document type declarations are parsed only to be refused: they would
    // declare entities that the parser does not expand.
    const pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    if (!parsed) {
        const std::string where = fmt::format("{} at byte {}", parsed.description(), parsed.offset);
        return velor_utils::error(invalid(manifest, fmt::format(kNotXml, where)));
    }
    pugi::xml_node root;
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_doctype)
            return velor_utils::error(invalid(manifest, fmt::format(kNotXml, kDoctype)));
        if (node.type() != pugi::node_element) continue;
        // The parser accepts several top-level elements, so a second one is refused by hand. That
        // is why the loop runs over all siblings instead of stopping at the first element.
        if (root) return velor_utils::error(invalid(manifest, fmt::format(kNotXml, kSecondRoot)));
        root = node;
    }
    if (!root) return velor_utils::error(invalid(manifest, fmt::format(kNotXml, kNoRoot)));
    if (local_name(root.name()) != "package") return velor_utils::error(invalid(manifest, kWrongRoot));
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || local_name(child.name()) != "name") continue;
        // Only the first <name> counts, empty or not.
        const std::string_view name = trimmed(child.child_value());
        if (name.empty()) break;
        // The view points into the document, which is destroyed on return, so the name is copied
        // out.
        return std::string(name);
    }
    return velor_utils::error(invalid(manifest, kNoName));
}

LoadResult<package_uri::PackageRoots> discover_package_roots(const fs::path& source_path,
                                                             const common_compiler::Load2Buf& byte_source) {
    const fs::path normalized = package_uri::normalize_source_path(source_path);
    auto start = velor_utils::path::parent_path(normalized);
    if (!start) return velor_utils::error(LoadError::invalid_path(source_path, kNoContainingDirectory));
    package_uri::PackageRoots roots;
    for (fs::path dir = *start;; dir = dir.parent_path()) {
        const fs::path manifest = dir / kManifestFile;
        if (byte_source.exists(manifest)) {
            auto bytes = byte_source.try_load(manifest);
            if (!bytes) {
                return velor_utils::error(
                    invalid(manifest, fmt::format(kUnreadable, velor_utils::path::display(bytes.error()))));
            }
            auto name = package_name(*bytes, manifest);
            if (!name) return velor_utils::error(std::move(name.error()));
            // An existing entry is kept, and the climb starts at the innermost directory, so the
            // nearest of two packages with the same name wins. From start "a/b/c", a manifest in
            // "a" is stored as "../..".
            roots.try_emplace(std::move(*name), package_uri::relative_ancestor_from(*start, dir));
        }
        // Tested after the manifest check so that the topmost directory is searched too. A
        // relative path ends at the empty path, an absolute one at a root that is its own parent.
        if (dir.empty() || dir == dir.parent_path()) break;
    }
    return roots;
}

}  // namespace urdf2kvr::package_manifest
