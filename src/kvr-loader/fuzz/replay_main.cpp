// Replays the fuzz corpus through both readers in ordinary builds:
// replay <json corpus dir> <msgpack corpus dir>.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_targets.hpp"

namespace {

// Returns the number of entries handed to target. Subfolders are not descended into, and a
// directory that cannot be opened throws.
int replay(const std::filesystem::path& directory, void (*target)(const std::uint8_t*, std::size_t)) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::ifstream file(entry.path(), std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // An empty file is passed on too, with size 0 and possibly a null pointer.
        target(bytes.data(), bytes.size());
        ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <json corpus> <msgpack corpus>\n", argv[0]);
        return 2;
    }
    const int json = replay(argv[1], kvr_loader::fuzz::json_document);
    const int msgpack = replay(argv[2], kvr_loader::fuzz::msgpack_document);
    std::printf("replayed %d JSON and %d MessagePack inputs\n", json, msgpack);
    // An empty corpus fails the run, which would otherwise pass without testing anything.
    return json > 0 && msgpack > 0 ? 0 : 1;
}
