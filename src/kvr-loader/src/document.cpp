/*
 * Turns the bytes of a scene document into a KvrX, from JSON or MessagePack, and then checks or
 * rewrites the paths inside it. Where the file name does not settle the layout, a quick probe of
 * the root keys runs first, and its answer decides whose error the caller sees when the full read
 * fails. A bare World comes back as a KvrX with no includes, so callers handle one type. The two
 * path functions work on that finished KvrX: one refuses embedded NULs, the other joins paths to a
 * base directory.
 */
#include "kvr_loader/document.hpp"

#include <string>

#include "kvr_loader/json/json_reader.hpp"
#include "kvr_loader/msgpack/msgpack_reader.hpp"
#include "velor_utils/format.hpp"
#include "velor_utils/path.hpp"

namespace kvr_loader {

// The readers of a whole scene, made here once for every unit (their headers declare them).
template velor_utils::Result<korvane_scene_descriptor::World, std::string>
json::from_slice<korvane_scene_descriptor::World>(std::span<const std::uint8_t>, std::string_view);
// Pairs with the extern template declaration in msgpack_reader.hpp, which keeps other units from
// instantiating this reader; without the definition here they would not link.
template velor_utils::Result<korvane_scene_descriptor::World, std::string>
msgpack::from_slice<korvane_scene_descriptor::World>(std::span<const std::uint8_t>, std::string_view);

namespace {

using korvane_scene_descriptor::World;

// Whether the root object names "kvr" or "includes": a root that names
// neither is a bare World; one that names either is a KvrX, and its errors
// are the KvrX's.
bool json_root_names_document_keys(std::span<const std::uint8_t> bytes) {
    // The probe has its own reader, so the full read still starts at the first byte.
    json::JsonReader reader(bytes);
    try {
        if (reader.value_start() != '{') return false;
        reader.consume();
        bool first = true;
        while (reader.next_object_key(first)) {
            const std::string key(reader.read_string_at_quote());
            // Returns before the value is read, so a root that breaks after this key still gets
            // the KvrX error.
            if (key == "kvr" || key == "includes") return true;
            reader.expect_colon();
            reader.skip_value();
        }
    } catch (ReadError&) {
    }
    // A root that breaks before either key counts as naming neither; the error is dropped here
    // because the full read meets the same bytes again.
    return false;
}

// The MessagePack counterpart of the JSON probe. Only str and bin keys can match: a KvrX written
// as an array, or keyed by field index, gives false but is still tried as a KvrX first by
// read_document.
bool msgpack_root_names_document_keys(std::span<const std::uint8_t> bytes) {
    msgpack::MsgpackReader reader(bytes);
    try {
        const std::uint8_t marker = reader.take_marker();
        if (!msgpack::markers::is_map(marker)) return false;
        const std::uint32_t entries = reader.container_length(marker);
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::uint8_t key = reader.take_marker();
            if (msgpack::markers::is_str(key) || msgpack::markers::is_bin(key)) {
                const auto name = reader.read_payload(key);
                const std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
                if (text == "kvr" || text == "includes") return true;
            } else {
                // The key's marker is already taken, so only the rest of the key is skipped here;
                // the entry's value is skipped below.
                reader.skip_marker_value(key);
            }
            reader.skip_value();
        }
    } catch (ReadError&) {
    }
    return false;
}

// Tries KvrX first whatever the probe said; document_keys matters only once that fails. If true,
// the KvrX error is final; if false, the bytes are read again as a World, whose error is reported.
// The type_identity argument carries the type to read into the callback.
template <class Read>
velor_utils::Result<KvrX, LoadError> read_document(bool document_keys, Read&& read) {
    if (auto document = read(std::type_identity<KvrX>{}); document)
        return std::move(*document);
    else if (document_keys)
        return velor_utils::error(LoadError::parse(document.error()));
    auto world = read(std::type_identity<World>{});
    if (!world) return velor_utils::error(LoadError::parse(world.error()));
    return KvrX{{}, std::move(*world)};
}

}  // namespace

velor_utils::Result<KvrX, LoadError> deserialize_kvrx(std::span<const std::uint8_t> bytes,
                                                      const std::filesystem::path& path) {
    const std::filesystem::path stem = path.stem();
    if (stem.empty()) return velor_utils::error(LoadError::invalid_path(path, std::string(kNoFileStem)));
    // The selector is the inner extension, or the whole stem when there is none: "arm.kvr.json"
    // and "kvr.json" both give "kvr", while "arm.json" gives "arm" and falls through to the probe.
    // So does "arm.kvr", whose stem is just "arm".
    const std::string selector = stem.has_extension() ? stem.extension().string().substr(1) : stem.string();
    if (selector == "kvr") {
        // A selector that names a layout allows no fallback: only that type is tried.
        auto world = json::from_slice<World>(bytes, path.string());
        if (!world) return velor_utils::error(LoadError::parse(world.error()));
        return KvrX{{}, std::move(*world)};
    }
    if (selector == "kvrx") {
        auto document = json::from_slice<KvrX>(bytes, path.string());
        if (!document) return velor_utils::error(LoadError::parse(document.error()));
        return std::move(*document);
    }
    return read_document(json_root_names_document_keys(bytes),
                         [&]<class T>(std::type_identity<T>) { return json::from_slice<T>(bytes, path.string()); });
}

velor_utils::Result<KvrX, LoadError> deserialize_kvrx_msgpack(std::span<const std::uint8_t> bytes) {
    // There is no path here to select by, so the root keys alone decide.
    return read_document(msgpack_root_names_document_keys(bytes),
                         [&]<class T>(std::type_identity<T>) { return msgpack::from_slice<T>(bytes); });
}

// A std::string can hold a NUL, but a C file call stops at it and would open a different, shorter
// name. Only the first such path is reported, includes before assets.
velor_utils::Result<void, LoadError> refuse_nul_paths(const KvrX& document, const std::filesystem::path& file) {
    std::optional<std::string> refusal;
    auto check = [&](const std::string& field, const std::string& path) {
        if (!refusal && path.find('\0') != std::string::npos) {
            refusal = fmt::format(kNulInPath, field, velor_utils::format::quoted(path), file.string());
        }
    };
    for (std::size_t i = 0; i < document.includes.size(); ++i) {
        check(fmt::format("includes[{}].path", i), document.includes[i].path);
    }
    // The file paths that AssetSpecs::for_each_path visits, each named by its field.
    namespace kvr = korvane_scene_descriptor;
    namespace ka = korvane_scene_descriptor::assets;
    // Names the entry as in assets.meshes["wheel"], so the message points at the right place in
    // the document.
    auto field = [](std::string_view set, const std::string& name) {
        return fmt::format("assets.{}[\"{}\"]", set, name);
    };
    const ka::AssetSpecs& assets = document.kvr.assets;
    // Sources that hold another alternative than a file path have nothing to check, so get_if
    // passes over them.
    for (const auto& [name, asset] : assets.meshes) {
        if (const auto* path = std::get_if<kvr::mesh::mesh_source::Path>(&asset.source))
            check(field("meshes", name), path->path);
    }
    for (const auto& [name, texture] : assets.textures) {
        if (const auto* file = std::get_if<kvr::visuals::texture_source::File>(&texture.source)) {
            check(field("textures", name), file->value);
        }
    }
    for (const auto& [name, hfield] : assets.hfields) {
        if (const auto* path = std::get_if<ka::hfield_source_type::Path>(&hfield.source_type)) {
            check(field("hfields", name), path->path);
        }
    }
    for (const auto& [name, cloud] : assets.gaussian_clouds) check(field("gaussian_clouds", name), cloud.source.path);
    if (refusal) return velor_utils::error(LoadError::parse(std::move(*refusal)));
    return {};
}

velor_utils::Result<void, LoadError> add_absolute_base_to_kvrx(KvrX& document, const std::filesystem::path& base) {
    // An empty base, as parent_path() gives for a bare file name, means the current directory.
    std::filesystem::path directory = base.empty() ? std::filesystem::path(".") : base;
    if (auto absolute = velor_utils::path::to_absolute(directory); !absolute) {
        // Returns before a path is rewritten, so a failure leaves the document as it was.
        return velor_utils::error(LoadError::io(absolute.error()));
    }
    document.kvr.assets.add_base_dir(directory.string());
    for (include::Include& include : document.includes) {
        // The / operator lets an absolute right side replace the left: with directory /scenes,
        // "arm.json" becomes /scenes/arm.json, while /lib/arm.json keeps its own root.
        include.path = velor_utils::path::normalize_path(directory / include.path).string();
    }
    return {};
}

}  // namespace kvr_loader
