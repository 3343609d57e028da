#pragma once
// Where an element was written: its file and the line of its start tag's
// closing '>'. Every element of a read document has one; the text form
// "at line: N in: FILE" is made only for messages.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace vazo_vivaru {

struct SourceInfo {
    uint32_t line = 0;  // from 1; 0 when unknown
    // The file the element came from; null for MJCF read from text.
    std::shared_ptr<const std::filesystem::path> file;

    bool empty() const { return line == 0; }
    bool operator==(const SourceInfo& other) const {
        return line == other.line && (file == other.file || (file && other.file && *file == *other.file));
    }
};

// "at line: 7 in: /models/robot.xml", "at line: 7" without a file, "" when unknown.
std::string display(const SourceInfo& info);

}  // namespace vazo_vivaru
