// Fuzz entry of the whole load path from memory (README: "Fuzzing"): the
// first byte picks the source format, the rest is the document. A document
// that loads is compiled with every compile plug-in and stepped once. Loading
// may fail, with a text; nothing may crash, hang or leak, and a model that
// compiles must step (or refuse with a text).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compile_and_step.hpp"

namespace {

// Scene documents read from memory still need a path to resolve includes
// against; a folder that does not exist keeps every relative file out.
struct Source {
    velorin::loader::ModelFormat format;
    const char* path;
};
constexpr Source kSources[] = {
    {velorin::loader::ModelFormat::Mjcf, "/nonexistent-fuzz-root/scene.xml"},
    {velorin::loader::ModelFormat::Urdf, "/nonexistent-fuzz-root/scene.urdf"},
    {velorin::loader::ModelFormat::Json, "/nonexistent-fuzz-root/scene.json"},
    {velorin::loader::ModelFormat::Kvrb, "/nonexistent-fuzz-root/scene.kvrb"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Source& source = kSources[data[0] % std::size(kSources)];
    std::vector<std::uint8_t> document(data + 1, data + size);
    velorin_fuzz::require_steps_or_message(
        velorin::loader::SceneLoaderFromBuf{source.path, std::move(document), source.format}.try_load());
    return 0;
}
