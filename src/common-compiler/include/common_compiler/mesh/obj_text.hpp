#pragma once
// The line and token rules of OBJ and MTL text, and the names of the
// material libraries and materials an OBJ file uses.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace common_compiler::mesh::obj {

// Walks the logical lines of a text: "\n" ends a line (a "\r" before it is
// dropped), a line ending in a backslash continues on the next one.
class LogicalLines {
public:
    explicit LogicalLines(std::string_view text) : text_(text) {}
    // False at the end of the text; the line stays valid until the next call.
    bool next(std::string_view& line);

private:
    std::string_view text_;
    size_t at_ = 0;
    std::string pending_;
};

std::vector<std::string> logical_lines(std::string_view text);

// Words separated by white space; a double or single quote opens a run that
// keeps white space up to the same quote ("a\"b c\"d" is one token, ab cd).
std::vector<std::string> split_tokens(std::string_view line);

// Backslashes become "/"; a relative name joins the OBJ file's directory.
std::filesystem::path resolve_mtllib(std::string_view name, const std::filesystem::path& obj_dir);

// Line by line, the resolved libraries of the mtllib statements, each once,
// in order. Line breaks and keywords are ASCII, which invalid UTF-8 never
// hides, so lines are taken from the raw bytes and only those used are decoded.
class MtllibCollector {
public:
    explicit MtllibCollector(std::filesystem::path obj_dir) : dir_(std::move(obj_dir)) {}
    void add_line(std::string_view raw_line);
    std::vector<std::filesystem::path> paths;

private:
    std::filesystem::path dir_;
    std::unordered_set<std::string> seen_;
};

// Line by line, the names of the usemtl statements, each once, in order.
class UsemtlCollector {
public:
    void add_line(std::string_view raw_line);
    std::vector<std::string> names;

private:
    std::unordered_set<std::string> seen_;
};

// The resolved libraries of the mtllib statements, each once, in order.
std::vector<std::filesystem::path> mtllib_paths(const std::filesystem::path& obj_path, std::string_view obj_text);

// The material names of the usemtl statements, each once, in order.
std::vector<std::string> scan_usemtl(std::string_view obj_text);

}  // namespace common_compiler::mesh::obj
