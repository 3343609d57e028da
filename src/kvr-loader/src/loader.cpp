/*
 * Turns a scene file and everything it includes into one validated world. `from_buf` and
 * `from_msgpack_buf` decode the entry document and pass it to `from_raw`, which makes its world
 * the merge target and walks the includes through `load_recursive`. That function loads a file,
 * merges it into the target and then descends into the file's own includes. One cycle checker is
 * shared by the whole walk, and the first error ends it.
 */
#include "kvr_loader/loader.hpp"

#include <string>

#include <fmt/format.h>

#include "common_compiler/model_fmt.hpp"
#include "kvr_loader/merge.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/path.hpp"

namespace kvr_loader::loader {
namespace {

using common_compiler::model_fmt::ModelFormat;
using velor_utils::error;
using velor_utils::Result;

// Turns a path without a parent into a compile error instead of going on with an empty directory.
Result<std::filesystem::path, LoadError> parent_directory(const std::filesystem::path& path) {
    auto parent = velor_utils::path::parent_path(path);
    if (!parent) return error(LoadError::compile(parent.error()));
    return *parent;
}

// A scene document that fails to read names its file, as the readers of the
// other formats name theirs (a cut file among them).
Result<KvrX, LoadError> named_by_file(Result<KvrX, LoadError> read, const std::filesystem::path& path) {
    if (read) return read;
    // Only parse errors are reworded; other kinds pass through unchanged.
    if (auto* parse = std::get_if<common_compiler::error::Parse>(&read.error().kind))
        parse->message = fmt::format(kReadFailedInFile, parse->message, path.string());
    return read;
}

// A robot file becomes a document without includes of its own.
Result<KvrX, LoadError> imported(const Importer& importer, std::string_view format, std::span<const std::uint8_t> bytes,
                                 const std::filesystem::path& path, const Load2Buf& source,
                                 common_compiler::utils::CycleIncludeChecker& stack) {
    // An importer may be unset, in which case its format is refused with an error that names the
    // format and the file.
    if (!importer) return error(LoadError::compile(fmt::format(kNoImporter, format, path.string())));
    auto world = importer(bytes, path, source, stack);
    if (!world) return error(std::move(world.error()));
    KvrX out;
    // `includes` stays empty, so the recursion ends at an imported file. The importer receives the
    // source and the cycle checker to use for files it opens itself.
    out.kvr = std::move(*world);
    return out;
}

Result<KvrX, LoadError> read_as(ModelFormat format, std::span<const std::uint8_t> bytes,
                                const std::filesystem::path& path, const Load2Buf& source,
                                common_compiler::utils::CycleIncludeChecker& stack, const Importers& importers) {
    switch (format) {
        case ModelFormat::Json:
            return named_by_file(deserialize_kvrx(bytes, path), path);
        case ModelFormat::Kvrb:
            return named_by_file(deserialize_kvrx_msgpack(bytes), path);
        case ModelFormat::Mjcf:
            return imported(importers.mjcf, "MJCF", bytes, path, source, stack);
        case ModelFormat::Urdf:
            return imported(importers.urdf, "URDF", bytes, path, source, stack);
        case ModelFormat::Usd:
            return imported(importers.usd, "USD", bytes, path, source, stack);
    }
    // Reached only for a format value outside the cases above.
    return error(LoadError::invalid_extension(path.string()));
}

}  // namespace

// The bytes are decoded as JSON whatever extension `path` has; the path serves for messages and
// for locating the document.
Result<World, LoadError> from_buf(std::span<const std::uint8_t> bytes, const std::filesystem::path& path,
                                  const Load2Buf& source, const Importers& importers) {
    velor_log::info(kLogTarget, kLoadingJson, path.string());
    auto document = named_by_file(deserialize_kvrx(bytes, path), path);
    if (!document) return error(std::move(document.error()));
    return from_raw(std::move(*document), path, source, importers);
}

Result<World, LoadError> from_msgpack_buf(std::span<const std::uint8_t> bytes, const std::filesystem::path& path,
                                          const Load2Buf& source, const Importers& importers) {
    velor_log::info(kLogTarget, kLoadingMsgpack, path.string());
    auto document = named_by_file(deserialize_kvrx_msgpack(bytes), path);
    if (!document) return error(std::move(document.error()));
    return from_raw(std::move(*document), path, source, importers);
}

// Completes an already decoded document. The target is local until the end, so a failure at any
// step returns no half-merged world.
Result<World, LoadError> from_raw(KvrX document, const std::filesystem::path& path, const Load2Buf& source,
                                  const Importers& importers) {
    common_compiler::utils::CycleIncludeChecker stack;
    // An empty path stays as it is and fails below, having no parent.
    std::filesystem::path entry = path;
    (void)velor_utils::path::to_absolute(entry);
    // The entry file is entered in absolute form, and the guard is held until the function
    // returns, so an include that leads back to this file is met while it is still entered.
    auto guard = stack.enter(entry);
    if (!guard) return error(LoadError::cycle_include(guard.error()));
    const include::Include root = include::Include::root(path.string());
    if (auto checked = refuse_nul_paths(document, path); !checked) return error(std::move(checked.error()));
    auto directory = parent_directory(path);
    if (!directory) return error(std::move(directory.error()));
    // Must run while the document is whole, since its world and its includes are moved out
    // separately below.
    if (auto prepared = add_absolute_base_to_kvrx(document, *directory); !prepared) {
        return error(std::move(prepared.error()));
    }
    World target = std::move(document.kvr);
    if (auto loaded = load_recursive(root, std::move(document.includes), source, target, stack, importers);
        !loaded) {
        return error(std::move(loaded.error()));
    }
    // Validation waits until all includes are merged, so it judges the combined world rather than
    // the single parts.
    if (auto valid = target.validate(); !valid) {
        return error(LoadError::parse(fmt::format(kValidationFailed, valid.error())));
    }
    velor_log::info(kReaderLogTarget, kLoaded, path.string());
    target.source_path = path.string();
    return target;
}

Result<void, LoadError> load_recursive(const include::Include& parent, std::vector<include::Include> includes,
                                       const Load2Buf& source, World& target,
                                       common_compiler::utils::CycleIncludeChecker& stack, const Importers& importers) {
    for (include::Include& include : includes) {
        // The guard lives for one pass of the loop: it covers this file and everything nested in
        // it, but not the includes beside it.
        auto guard = stack.enter(include.path);
        if (!guard) return error(LoadError::cycle_include(guard.error()));
        auto loaded = load_into_kvrx(include.path, source, stack, importers);
        if (!loaded) return error(std::move(loaded.error()));
        if (auto checked = refuse_nul_paths(*loaded, include.path); !checked) return error(std::move(checked.error()));
        // This moves from `include`, so later steps must use `child.path`. It also has to precede
        // the merge, because the name may come from the loaded world, which the merge takes over.
        const include::Include child = include::Include::append(parent, std::move(include), loaded->kvr);
        auto directory = parent_directory(child.path);
        if (!directory) return error(std::move(directory.error()));
        // Makes the directory absolute in place; the asset base and nested paths below build on
        // the changed value.
        if (auto absolute = velor_utils::path::to_absolute(*directory); !absolute) {
            return error(LoadError::io(absolute.error()));
        }
        loaded->kvr.assets.add_base_dir(directory->string());
        for (include::Include& nested : loaded->includes) {
            // Nested paths count from the file that names them: in `/scenes/arm`,
            // `../hand/hand.json` is joined as `/scenes/arm/../hand/hand.json` and then
            // normalized. An absolute path replaces the directory in the join.
            nested.path = velor_utils::path::normalize_path(*directory / nested.path).string();
        }
        // The file's own content enters the target before that of its includes, so changing this
        // order changes the merge order. Only `kvr` is moved here; `includes` is still intact for
        // the recursion.
        if (auto merged = merge::merge_kvr(std::move(loaded->kvr), target, child); !merged) {
            return error(LoadError::parse(merged.error()));
        }
        if (auto nested = load_recursive(child, std::move(loaded->includes), source, target, stack, importers);
            !nested) {
            return nested;
        }
    }
    return {};
}

Result<KvrX, LoadError> load_into_kvrx(const std::filesystem::path& path, const Load2Buf& source,
                                       common_compiler::utils::CycleIncludeChecker& stack, const Importers& importers) {
    auto bytes = source.try_load(path);
    // Loading comes before the format check, so a file that cannot be read is reported as an I/O
    // error even if its extension is unknown.
    if (!bytes) return error(LoadError::io(bytes.error()));
    // The format is taken from the path alone, not from the content.
    const auto format = common_compiler::model_fmt::try_from_path(path);
    if (!format) return error(LoadError::invalid_extension(path.string()));
    return read_as(*format, *bytes, path, source, stack, importers);
}

}  // namespace kvr_loader::loader
