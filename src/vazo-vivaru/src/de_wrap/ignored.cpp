/*
 * Trims and prints a list of ignored input entries. clean_ignored drops an attribute entry when
 * its own element is listed too, since the element's entry already covers it. display_ignored
 * leaves its input untouched and builds one text, with unlocated entries first and then the others
 * grouped under their file.
 */
#include "vazo_vivaru/de_wrap/ignored.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

#include <fmt/format.h>

namespace vazo_vivaru::de_wrap {

namespace {

constexpr const char kFileHeader[] = "In file: {} :";
constexpr const char kLocatedEntry[] = "  {} at line: {}";

}  // namespace

// Works in place and keeps the order of the survivors. With "geom" and "geom@size" listed, just
// "geom" stays; "geom@size" without "geom" is kept.
void clean_ignored(std::vector<Ignored>& ignored) {
    std::unordered_set<std::string_view> elements;
    for (const Ignored& entry : ignored) {
        if (entry.path.find('@') == std::string::npos) elements.insert(entry.path);
    }
    if (elements.empty()) return;
    // Decide first, then erase: the set holds views into the entries.
    std::vector<bool> drop(ignored.size(), false);
    for (size_t i = 0; i < ignored.size(); ++i) {
        const size_t at = ignored[i].path.find('@');
        drop[i] = at != std::string::npos && elements.contains(std::string_view(ignored[i].path).substr(0, at));
    }
    size_t kept = 0;
    for (size_t i = 0; i < ignored.size(); ++i) {
        if (drop[i]) continue;
        // Skips moving an entry onto itself, which could leave its strings in an unspecified
        // state.
        if (kept != i) ignored[kept] = std::move(ignored[i]);
        ++kept;
    }
    ignored.resize(kept);
}

std::string display_ignored(std::span<const Ignored> ignored) {
    std::vector<const Ignored*> unlocated;
    // std::filesystem::path orders by component.
    std::map<std::filesystem::path, std::vector<const Ignored*>> files;
    for (const Ignored& entry : ignored) {
        // An entry with some position info but no file name also counts as unlocated; its info is
        // then printed after the path.
        if (entry.info.empty() || !entry.info.file || entry.info.file->empty()) {
            unlocated.push_back(&entry);
        } else {
            files[*entry.info.file].push_back(&entry);
        }
    }
    std::string text;
    const auto new_line = [&text] {
        if (!text.empty()) text += '\n';
    };
    for (const Ignored* entry : unlocated) {
        new_line();
        text += entry->path;
        if (!entry->info.empty()) {
            text += ' ';
            text += display(entry->info);
        }
    }
    for (auto& [file, entries] : files) {
        // Entries on the same line fall back to path order, and equal ones keep their input order.
        std::stable_sort(entries.begin(), entries.end(), [](const Ignored* a, const Ignored* b) {
            if (a->info.line != b->info.line) return a->info.line < b->info.line;
            return a->path < b->path;
        });
        new_line();
        text += fmt::format(kFileHeader, file.native());
        for (const Ignored* entry : entries) {
            text += '\n';
            text += fmt::format(kLocatedEntry, entry->path, entry->info.line);
        }
    }
    return text;
}

}  // namespace vazo_vivaru::de_wrap
