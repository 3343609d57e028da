#pragma once
// The one question every command-line tool and bench answers the same way:
// "-h" or "--help" among its arguments prints its usage to stdout, and the
// tool ends with 0 before it reads, runs or writes anything.

#include <cstdio>
#include <string_view>

namespace velor_utils::command_line {

inline bool asks_for_help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") return false;  // what follows is data, not options
        if (arg == "-h" || arg == "--help") return true;
    }
    return false;
}

// Prints `usage` and answers the tool's exit status for a request for help.
inline int print_usage(std::string_view usage) {
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    if (!usage.ends_with('\n')) std::fputc('\n', stdout);
    return 0;
}

}  // namespace velor_utils::command_line
