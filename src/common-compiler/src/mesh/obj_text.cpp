#include "common_compiler/mesh/obj_text.hpp"

#include <algorithm>
#include <unordered_set>

#include "common_compiler/mesh/text.hpp"

namespace common_compiler::mesh::obj {

using text::is_space;
using text::trim;

bool LogicalLines::next(std::string_view& line) {
    pending_.clear();
    bool continuing = false;
    while (at_ < text_.size()) {
        const size_t end = text_.find('\n', at_);
        std::string_view raw = text_.substr(at_, end == std::string_view::npos ? std::string_view::npos : end - at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        if (!raw.empty() && raw.back() == '\\') {
            pending_.append(raw.substr(0, raw.size() - 1));
            continuing = true;
            continue;
        }
        if (!continuing) {
            line = raw;
            return true;
        }
        pending_.append(raw);
        line = pending_;
        return true;
    }
    if (continuing) {
        line = pending_;
        return true;
    }
    return false;
}

std::vector<std::string> logical_lines(std::string_view text) {
    std::vector<std::string> lines;
    LogicalLines reader(text);
    std::string_view line;
    while (reader.next(line)) lines.emplace_back(line);
    return lines;
}

std::vector<std::string> split_tokens(std::string_view line) {
    std::vector<std::string> tokens;
    std::string token;
    bool open = false;
    char quote = 0;
    for (char c : line) {
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                token += c;
            }
        } else if (is_space(c)) {
            if (open) tokens.push_back(std::move(token));
            token.clear();
            open = false;
        } else if (c == '"' || c == '\'') {
            quote = c;
            open = true;
        } else {
            token += c;
            open = true;
        }
    }
    if (open) tokens.push_back(std::move(token));
    return tokens;
}

std::filesystem::path resolve_mtllib(std::string_view name, const std::filesystem::path& obj_dir) {
    std::string slashed(name);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const std::filesystem::path path(slashed);
    return path.is_absolute() ? path : obj_dir / path;
}

void MtllibCollector::add_line(std::string_view raw_line) {
    if (trim(raw_line).substr(0, 6) != "mtllib") return;
    const std::string line = text::lossy_utf8(raw_line);
    const auto tokens = split_tokens(line);
    if (tokens.empty() || tokens[0] != "mtllib") return;
    for (size_t i = 1; i < tokens.size(); ++i) {
        if (!tokens[i].empty() && tokens[i].front() == '#') break;
        if (tokens[i].empty() || !seen_.insert(tokens[i]).second) continue;
        paths.push_back(resolve_mtllib(tokens[i], dir_));
    }
}

void UsemtlCollector::add_line(std::string_view raw_line) {
    const std::string_view content = trim(raw_line);
    if (content.substr(0, 6) != "usemtl" || (content.size() > 6 && !is_space(content[6]))) return;
    const std::string decoded = text::lossy_utf8(raw_line);
    const std::string_view line = decoded;
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return;
    const std::string_view name = trim(line.substr(space + 1));
    if (name.empty() || !seen_.insert(std::string(name)).second) return;
    names.emplace_back(name);
}

std::vector<std::filesystem::path> mtllib_paths(const std::filesystem::path& obj_path, std::string_view obj_text) {
    MtllibCollector collector(text::directory_of(obj_path));
    LogicalLines lines(obj_text);
    std::string_view line;
    while (lines.next(line)) collector.add_line(line);
    return std::move(collector.paths);
}

std::vector<std::string> scan_usemtl(std::string_view obj_text) {
    UsemtlCollector collector;
    LogicalLines lines(obj_text);
    std::string_view line;
    while (lines.next(line)) collector.add_line(line);
    return std::move(collector.names);
}

}  // namespace common_compiler::mesh::obj
