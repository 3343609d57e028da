// Fuzz entry of the MJCF reader (README: "Fuzzing").
// One fuzz input: MJCF text, optionally followed by "\n--\n" and the text of
// a file that the first includes as "/f/part.xml". Reading must end in a
// model or a ParseError with a text, never in a crash, a hang or a sanitizer
// report.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common_compiler/load_buf.hpp"
#include "fuzz_message.hpp"
#include "vazo_vivaru/load.hpp"
#include "vazo_vivaru/model/default_.hpp"
#include "vazo_vivaru/model/validate.hpp"
#include "vazo_vivaru/post_parse.hpp"

namespace vazo_vivaru {
namespace {

// Every failure's text, as the loaders show it.
template <class Result>
bool failed(const Result& result) {
    if (!result) velorin_fuzz::require_message(error::display(result.error()), "MJCF");
    return !result;
}

void read_mjcf(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kSeparator = "\n--\n";
    const size_t split = input.find(kSeparator);
    const std::string_view main = input.substr(0, split);
    common_compiler::MemoryLoader files;
    if (split != std::string_view::npos) files.insert("/f/part.xml", input.substr(split + kSeparator.size()));
    files.insert("/f/main.xml", main);
    const std::filesystem::path main_path = "/f/main.xml";
    auto bytes = files.try_load(main_path);
    common_compiler::utils::CycleIncludeChecker checker;
    auto guard = checker.enter(main_path);
    auto document = pre_parse::expand(*bytes, main_path, files, checker);
    if (failed(document)) return;
    auto read = parse_extended(*document);
    if (failed(read)) return;
    (void)de_wrap::display_ignored(read->ignored);
    // The rest of the entry, without its logging.
    model::Mujoco& mujoco = read->model;
    auto defaults = model::default_::DefaultMap::create(std::move(mujoco.default_));
    mujoco.default_.clear();
    if (failed(defaults) || failed(model::default_::apply_default(mujoco, *defaults))) return;
    if (failed(model::validate(mujoco))) return;
    (void)failed(post_parse::resolve_asset_paths(mujoco, "/f", files));
}

}  // namespace
}  // namespace vazo_vivaru

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vazo_vivaru::read_mjcf(data, size);
    return 0;
}
