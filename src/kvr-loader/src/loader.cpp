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

Result<std::filesystem::path, LoadError> parent_directory(const std::filesystem::path& path) {
    auto parent = velor_utils::path::parent_path(path);
    if (!parent) return error(LoadError::compile(parent.error()));
    return *parent;
}

// Formats whose importers live in their own libraries refuse until they are
// wired in here.
Result<KvrX, LoadError> unavailable(std::string_view format, const std::filesystem::path& path) {
    return error(LoadError::compile(fmt::format(kNoImporter, format, path.string())));
}

Result<KvrX, LoadError> read_as(ModelFormat format, std::span<const std::uint8_t> bytes,
                                const std::filesystem::path& path) {
    switch (format) {
        case ModelFormat::Json:
            return deserialize_kvrx(bytes, path);
        case ModelFormat::Kvrb:
            return deserialize_kvrx_msgpack(bytes);
        case ModelFormat::Mjcf:
            return unavailable("MJCF", path);
        case ModelFormat::Urdf:
            return unavailable("URDF", path);
        case ModelFormat::Usd:
            return unavailable("USD", path);
    }
    return error(LoadError::invalid_extension(path.string()));
}

}  // namespace

Result<World, LoadError> from_buf(std::span<const std::uint8_t> bytes, const std::filesystem::path& path,
                                  const Load2Buf& source) {
    velor_log::info(kLogTarget, kLoadingJson, path.string());
    auto document = deserialize_kvrx(bytes, path);
    if (!document) return error(std::move(document.error()));
    return from_raw(std::move(*document), path, source);
}

Result<World, LoadError> from_msgpack_buf(std::span<const std::uint8_t> bytes, const std::filesystem::path& path,
                                          const Load2Buf& source) {
    velor_log::info(kLogTarget, kLoadingMsgpack, path.string());
    auto document = deserialize_kvrx_msgpack(bytes);
    if (!document) return error(std::move(document.error()));
    return from_raw(std::move(*document), path, source);
}

Result<World, LoadError> from_raw(KvrX document, const std::filesystem::path& path, const Load2Buf& source) {
    common_compiler::utils::CycleIncludeChecker stack;
    auto guard = stack.enter(path);
    if (!guard) return error(LoadError::cycle_include(guard.error()));
    const include::Include root = include::Include::root(path.string());
    auto directory = parent_directory(path);
    if (!directory) return error(std::move(directory.error()));
    if (auto prepared = add_absolute_base_to_kvrx(document, *directory); !prepared) {
        return error(std::move(prepared.error()));
    }
    World target = std::move(document.kvr);
    if (auto loaded = load_recursive(root, std::move(document.includes), source, target, stack); !loaded) {
        return error(std::move(loaded.error()));
    }
    if (auto valid = target.validate(); !valid) {
        return error(LoadError::parse(fmt::format(kValidationFailed, valid.error())));
    }
    velor_log::info(kReaderLogTarget, kLoaded, path.string());
    target.source_path = path.string();
    return target;
}

Result<void, LoadError> load_recursive(const include::Include& parent, std::vector<include::Include> includes,
                                       const Load2Buf& source, World& target,
                                       common_compiler::utils::CycleIncludeChecker& stack) {
    for (include::Include& include : includes) {
        auto guard = stack.enter(include.path);
        if (!guard) return error(LoadError::cycle_include(guard.error()));
        auto loaded = load_into_kvrx(include.path, source, stack);
        if (!loaded) return error(std::move(loaded.error()));
        const include::Include child = include::Include::append(parent, std::move(include), loaded->kvr);
        auto directory = parent_directory(child.path);
        if (!directory) return error(std::move(directory.error()));
        if (auto absolute = velor_utils::path::to_absolute(*directory); !absolute) {
            return error(LoadError::io(absolute.error()));
        }
        loaded->kvr.assets.add_base_dir(directory->string());
        for (include::Include& nested : loaded->includes) {
            nested.path = velor_utils::path::normalize_path(*directory / nested.path).string();
        }
        if (auto merged = merge::merge_kvr(std::move(loaded->kvr), target, child); !merged) {
            return error(LoadError::parse(merged.error()));
        }
        if (auto nested = load_recursive(child, std::move(loaded->includes), source, target, stack); !nested) {
            return nested;
        }
    }
    return {};
}

Result<KvrX, LoadError> load_into_kvrx(const std::filesystem::path& path, const Load2Buf& source,
                                       common_compiler::utils::CycleIncludeChecker& /*stack*/) {
    auto bytes = source.try_load(path);
    if (!bytes) return error(LoadError::io(bytes.error()));
    const auto format = common_compiler::model_fmt::try_from_path(path);
    if (!format) return error(LoadError::invalid_extension(path.string()));
    return read_as(*format, *bytes, path);
}

}  // namespace kvr_loader::loader
