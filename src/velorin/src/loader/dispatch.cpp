/*
 * Turns a robot or scene description into a World, choosing the importer by file extension or by
 * the kind the caller passes. load_world_from_file settles the format, reads the bytes through the
 * given Load2Buf and continues in load_world_from_buf, which holds the switch over the formats.
 * KVR documents can include robot files, and those come back into the same helpers through the
 * importer table. Failures travel up as LoadError values inside LoadResult.
 */
#include "velorin/loader/dispatch.hpp"

#include <system_error>

#include <fmt/format.h>

#include "common_compiler/utils/cycle_include_checker.hpp"
#include "korvane_scene_descriptor/schema/debug.hpp"
#include "kvr_loader/loader.hpp"
#include "mjcf2kvr/compile.hpp"
#include "urdf2kvr/load.hpp"
#include "usd2kvr/compile.hpp"
#include "vazo_vivaru/load.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/path.hpp"

namespace velorin::loader {

namespace {

namespace fs = std::filesystem;
using korvane_scene_descriptor::World;
using velor_utils::error;

inline constexpr std::string_view kMjcfLogTarget = "mjcf2kvr::compile";
inline constexpr const char kStartMjcf[] = "Start compile_mujoco {}";
inline constexpr const char kFinishedMjcf[] = "Finished compile_mujoco {}";

template <class T>
std::string debug_text(const T& value) {
    std::string out;
    korvane_scene_descriptor::schema::write_debug(out, value);
    return out;
}

// The file is on the include stack while it is read and while it compiles,
// where attached model files load through the same stack. An include of a
// scene document has it there already.
LoadResult<World> compile_mjcf(const std::optional<fs::path>& source_path, std::span<const uint8_t> bytes,
                               const common_compiler::Load2Buf& source,
                               common_compiler::utils::CycleIncludeChecker& checker, bool entered) {
    // The primary directory is the source file's; a path with no parent has none.
    if (source_path) {
        // The parent is looked up for its error alone and then dropped, so a path without a usable
        // directory ends as a parse error before the model is read. Without a source path there is
        // nothing to check.
        if (auto parent = velor_utils::path::parent_path(*source_path); !parent) {
            return error(LoadError::parse(std::move(parent.error())));
        }
    }
    auto mujoco = vazo_vivaru::from_buf(bytes, source_path, source, &checker, entered);
    if (!mujoco) return error(vazo_vivaru::error::to_load_error(mujoco.error()));
    if (velor_log::enabled(velor_log::Level::Debug, kMjcfLogTarget)) {
        velor_log::debug(kMjcfLogTarget, kStartMjcf, source_path ? source_path->string() : std::string());
    }
    // The guard must stay a named local: it lives until the function returns and so spans the
    // compile step below. A temporary would be gone before compile_mujoco starts to follow
    // attached files.
    auto guard = checker.enter_unless_held(source_path, entered);
    if (!guard) return error(LoadError::cycle_include(std::move(guard.error())));
    // The parsed model is moved away here, so mujoco must not be read afterwards. The context
    // holds plain pointers to source and checker, both of which outlive the call.
    auto world = mjcf2kvr::compile_mujoco(std::move(*mujoco), mjcf2kvr::SourceContext{&source, &checker, source_path});
    if (!world) return world;
    // SceneLoaderFromKvr later takes the asset directory from this path. A buffer that came
    // without a path leaves the field as the compile step set it.
    if (source_path) world->source_path = source_path->string();
    // Writing a whole world out as text is costly for a large scene, so the level is tested before
    // debug_text runs.
    if (velor_log::enabled(velor_log::Level::Debug, kMjcfLogTarget)) {
        velor_log::debug(kMjcfLogTarget, kFinishedMjcf, debug_text(*world));
    }
    return world;
}

LoadResult<World> load_mjcf(const std::optional<fs::path>& source_path, std::span<const uint8_t> bytes,
                            const common_compiler::Load2Buf& source) {
    // A top-level load starts its own include stack and passes false, because nobody has entered
    // the file yet. An MJCF file included by a KVR document gets the stack of that document
    // instead.
    common_compiler::utils::CycleIncludeChecker checker;
    return compile_mjcf(source_path, bytes, source, checker, false);
}

// Declared ahead of its definition because the importer table calls it.
LoadResult<World> load_usd(const std::optional<fs::path>& source_path, std::span<const uint8_t> bytes);

// Robot files included by scene documents load as they do on their own.
const kvr_loader::loader::Importers& importers() {
    // Built on first use and shared by later loads, which works because the lambdas capture
    // nothing: whatever belongs to one load arrives as an argument. Only the mjcf entry passes the
    // include stack on.
    static const kvr_loader::loader::Importers table{
        .mjcf = [](std::span<const uint8_t> bytes, const fs::path& path, const common_compiler::Load2Buf& source,
                   common_compiler::utils::CycleIncludeChecker& stack) {
            return compile_mjcf(path, bytes, source, stack, true);
        },
        .urdf = [](std::span<const uint8_t> bytes, const fs::path& path, const common_compiler::Load2Buf& source,
                   common_compiler::utils::CycleIncludeChecker&) { return urdf2kvr::load_urdf(bytes, path, source); },
        .usd = [](std::span<const uint8_t> bytes, const fs::path& path, const common_compiler::Load2Buf&,
                  common_compiler::utils::CycleIncludeChecker&) { return load_usd(path, bytes); },
    };
    return table;
}

LoadResult<World> load_kvr(const std::optional<fs::path>& source_path, std::span<const uint8_t> bytes, bool msgpack,
                           const common_compiler::Load2Buf& source) {
    // A path is demanded even though the bytes are at hand. The label makes the error name the
    // binary or the text form, whichever was asked for.
    auto path = required_source_path(source_path, msgpack ? kKvrbLabel : kKvrLabel);
    if (!path) return error(std::move(path.error()));
    return msgpack ? kvr_loader::loader::from_msgpack_buf(bytes, *path, source, importers())
                   : kvr_loader::loader::from_buf(bytes, *path, source, importers());
}

// The root layer from its bytes when they are given, else from its file; the
// path anchors the files the stage composes either way.
LoadResult<World> load_usd(const std::optional<fs::path>& source_path, std::span<const uint8_t> bytes) {
    // Empty bytes count as not given. A USD file of zero length that load_world_from_file has read
    // therefore also goes on to compile_file, which opens it by path.
    if (!bytes.empty()) {
        auto path = required_source_path(source_path, kUsdLabel);
        if (!path) return error(std::move(path.error()));
        return usd2kvr::compile_buf(bytes, *path);
    }
    auto path = required_filesystem_file(source_path, kUsdLabel);
    if (!path) return error(std::move(path.error()));
    return usd2kvr::compile_file(*path);
}

}  // namespace

LoadResult<fs::path> required_source_path(const std::optional<fs::path>& source_path, std::string_view label) {
    // There is no path to report, so the error carries an empty one and the label has to say what
    // was being loaded.
    if (!source_path) return error(LoadError::invalid_path(fs::path(), fmt::format(kNeedsSourcePath, label)));
    return *source_path;
}

LoadResult<fs::path> required_filesystem_file(const std::optional<fs::path>& source_path, std::string_view label) {
    auto path = required_source_path(source_path, label);
    if (!path) return path;
    // With an error_code, fs::status reports a failure instead of throwing, which keeps it inside
    // LoadResult. It follows symbolic links, so a link to a regular file passes, while a directory
    // is refused by the check after it.
    std::error_code failure;
    const fs::file_status status = fs::status(*path, failure);
    if (failure) return error(LoadError::invalid_path(*path, fmt::format(kNotAccessible, label, failure.message())));
    if (!fs::is_regular_file(status)) return error(LoadError::invalid_path(*path, fmt::format(kNotAFile, label)));
    return path;
}

LoadResult<ModelFormat> format_of_path(const fs::path& path) {
    const auto format = common_compiler::model_fmt::try_from_path(path);
    if (!format) return error(LoadError::invalid_extension(path.string()));
    return *format;
}

LoadResult<World> load_world_from_buf(const std::optional<fs::path>& source_path, std::span<const uint8_t> bytes,
                                      const SourceKind& kind, const common_compiler::Load2Buf& source) {
    // A kind that holds text names no known format and is reported as it stands. This has to come
    // before the std::get below, which throws when the variant holds the string.
    if (const auto* text = std::get_if<std::string>(&kind)) return error(LoadError::invalid_extension(*text));
    switch (std::get<ModelFormat>(kind)) {
        case ModelFormat::Mjcf:
            return load_mjcf(source_path, bytes, source);
        case ModelFormat::Urdf:
            return urdf2kvr::load_urdf(bytes, source_path, source);
        case ModelFormat::Usd:
            return load_usd(source_path, bytes);
        case ModelFormat::Json:
            return load_kvr(source_path, bytes, false, source);
        case ModelFormat::Kvrb:
            return load_kvr(source_path, bytes, true, source);
    }
    // Reached only if the enum holds a value outside the cases above. Leaving out a default label
    // lets compilers warn when a new format is missing from the switch.
    return error(LoadError::invalid_extension(source_path ? source_path->string() : std::string()));
}

LoadResult<World> load_world_from_file(const fs::path& path, const common_compiler::Load2Buf& source) {
    // The format comes first, so an unknown extension is refused without reading the file, and is
    // the error reported even when the file does not exist.
    auto format = format_of_path(path);
    if (!format) return error(std::move(format.error()));
    auto bytes = source.try_load(path);
    if (!bytes) return error(LoadError::io(std::move(bytes.error())));
    // The callee gets a view of the bytes, so the local result that owns them has to live until
    // this call returns.
    return load_world_from_buf(path, *bytes, *format, source);
}

}  // namespace velorin::loader
