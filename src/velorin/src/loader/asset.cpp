/*
 * Turns a scene's mesh and height field specs into loaded data, taking file contents from disk or
 * from a byte map the caller holds. Both load_asset methods run the same two stages, meshes and
 * then height fields, and join the results in assemble. Each stage first needs its files in a
 * ByteMap keyed by asset_key, then decodes from that map, so the disk and memory paths differ only
 * in how the map is filled. A height field goes through a Grid of unscaled values, whatever its
 * source, before build_field scales it and works out its spacing and bounds. The first failure
 * ends the load and is returned as a LoadError.
 */
#include "velorin/loader/asset.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <limits>
#include <span>

#include <fmt/format.h>
#include <stb/stb_image.h>

#include "common_compiler/load_buf.hpp"
#include "common_compiler/mesh/loader.hpp"
#include "common_compiler/mesh/obj.hpp"
#include "velor_utils/format.hpp"
#include "velor_utils/jpeg_check.hpp"
#include "velor_utils/path.hpp"
#include "velor_utils/pnm_check.hpp"

namespace velorin::loader {

namespace {

namespace fs = std::filesystem;
namespace kvr = korvane_scene_descriptor::assets;
namespace kmesh = korvane_scene_descriptor::mesh;
using common_compiler::error::LoadError;
using velor_utils::error;
using velor_utils::Result;
using velorin_core::model::hfield::HField;
using HFieldMap = std::map<std::string, HField>;

// Bytes before the heights of a raw file: the row count, then the column count, four bytes each.
constexpr size_t kRawHeader = 8;

enum class HFieldFormat { Raw, Png };

// A recognized content type wins over the file extension; with none, or one not recognized, the
// extension decides. The extension is matched in all lower or all upper case only, so "map.Png" is
// refused.
Result<HFieldFormat, LoadError> format_of(const fs::path& key, const std::optional<std::string>& content_type) {
    if (content_type == kHFieldMimeRaw) return HFieldFormat::Raw;
    if (content_type == kHFieldMimePng) return HFieldFormat::Png;
    const std::string extension = key.extension().string();
    if (extension == ".hfield" || extension == ".HFIELD") return HFieldFormat::Raw;
    if (extension == ".png" || extension == ".PNG") return HFieldFormat::Png;
    return error(LoadError::parse(std::string(kUnsupportedSuffix)));
}

// Assembled byte by byte, so the result doesn't depend on the host's byte order or on alignment;
// bytes 01 02 00 00 give 1 + 2 * 256 = 513. Each byte is widened before its shift, which keeps the
// shift by 24 out of signed arithmetic. The caller must guarantee four readable bytes.
uint32_t read_u32_le(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Heights as the source gives them, before build_field scales them. They are stored row by row, so
// the value at (row, col) sits at row * ncol + col; columns run along x and rows along y.
struct Grid {
    uint64_t nrow = 0;
    uint64_t ncol = 0;
    std::vector<float> heights;
};

// One NaN or infinity would spoil the whole field's scaling to its height range.
Result<void, LoadError> finite_heights(std::span<const float> heights, const std::string& source) {
    const auto bad = std::find_if(heights.begin(), heights.end(), [](float h) { return !std::isfinite(h); });
    if (bad == heights.end()) return {};
    // The position reported is the flat index into the list: in a grid of 4 columns, index 9 is
    // row 2, column 1.
    return error(LoadError::compile(
        fmt::format(kHeightNotFinite, source, bad - heights.begin(), velor_utils::format::display(*bad))));
}

Result<Grid, LoadError> read_raw(const std::vector<uint8_t>& bytes, const fs::path& key) {
    const std::string shown = velor_utils::format::quoted(key.string());
    if (bytes.size() < kRawHeader) return error(LoadError::compile(fmt::format(kRawTooShort, shown)));
    const uint64_t nrow = read_u32_le(bytes.data());
    const uint64_t ncol = read_u32_le(bytes.data() + 4);
    if (nrow == 0 || ncol == 0) return error(LoadError::parse(fmt::format(kZeroDimensions, shown)));
    // Both counts are below 2^32, so their product fits; 4 times it may not.
    const uint64_t payload = bytes.size() - kRawHeader;
    // Dividing the payload by 4, instead of multiplying the counts, keeps the test free of
    // overflow. A 2 by 3 grid needs 6 floats, so exactly 24 bytes after the header and 32 in the
    // file. Passing it also bounds the allocation below by the bytes really present, whatever the
    // header claims.
    if (payload % 4 != 0 || payload / 4 != nrow * ncol) {
        return error(LoadError::compile(fmt::format(kUnexpectedSize, shown)));
    }
    Grid grid{nrow, ncol, std::vector<float>(nrow * ncol)};
    for (size_t i = 0; i < grid.heights.size(); ++i) {
        grid.heights[i] = std::bit_cast<float>(read_u32_le(bytes.data() + kRawHeader + 4 * i));
    }
    if (auto finite = finite_heights(grid.heights, "hfield file " + shown); !finite) {
        return error(std::move(finite.error()));
    }
    return grid;
}

// The red channel, 0..1, rows bottom-up: the image's last row is row 0.
Result<Grid, LoadError> read_png(const std::string& name, const std::vector<uint8_t>& bytes, const fs::path& key) {
    const auto failed = [&] {
        return error(LoadError::compile(fmt::format(kPngFailedInFile, velor_utils::format::quoted(key.string()))));
    };
    // stb takes the length as an int, so a larger buffer must be turned away before the cast
    // below.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return failed();
    const auto* data = bytes.data();
    const int length = static_cast<int>(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    // stb chooses its decoder from the content and not from the file name, so bytes under a .png
    // name may still reach its JPEG or PNM reader. These checks therefore run before the first stb
    // call.
    for (auto fault : {velor_utils::jpeg::huffman_table_fault(bytes), velor_utils::pnm::header_fault(bytes)}) {
        if (fault) return error(LoadError::compile(fmt::format("height field '{}': {}", name, *fault)));
    }
    // The size from the header, before the pixels take their memory.
    if (stbi_info_from_memory(data, length, &width, &height, &channels) == 0) return failed();
    if (uint64_t(width) * uint64_t(height) > kMaxHFieldSamples) {
        return error(LoadError::compile(fmt::format(kTooManySamples, name, height, width, kMaxHFieldSamples)));
    }
    Grid grid;
    // Copies the decoded pixels into the grid, for 8-bit and 16-bit samples alike. It captures
    // width and height by reference and so must run after the load call has set them. With 3 rows,
    // grid row 0 comes from image row 2. The stride of 3 matches the three channels requested from
    // stb, whatever number the file has.
    auto fill = [&](const auto* pixels, float scale) {
        grid.nrow = static_cast<uint64_t>(height);
        grid.ncol = static_cast<uint64_t>(width);
        grid.heights.resize(grid.nrow * grid.ncol);
        for (uint64_t row = 0; row < grid.nrow; ++row) {
            const uint64_t source_row = grid.nrow - 1 - row;
            for (uint64_t col = 0; col < grid.ncol; ++col) {
                grid.heights[row * grid.ncol + col] =
                    static_cast<float>(pixels[(source_row * grid.ncol + col) * 3]) * scale;
            }
        }
    };
    // Sixteen-bit images are decoded at full depth, since the 8-bit call would reduce them to 256
    // height levels. Either scale maps the largest sample to 1.0.
    if (stbi_is_16_bit_from_memory(data, length)) {
        stbi_us* pixels = stbi_load_16_from_memory(data, length, &width, &height, &channels, 3);
        if (pixels == nullptr) return failed();
        fill(pixels, 1.0f / 65535.0f);
        // The pixels belong to stb's allocator; fill has copied what it needs, so they are
        // released here.
        stbi_image_free(pixels);
    } else {
        stbi_uc* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 3);
        if (pixels == nullptr) return failed();
        fill(pixels, 1.0f / 255.0f);
        stbi_image_free(pixels);
    }
    return grid;
}

// Heights to 0..height_scale; the grid's spacing and bounds from its size.
// Equal heights have no range and all become 0.
Result<HField, LoadError> build_field(const std::string& name, const kvr::HFieldSource& source, Grid grid) {
    // Spacing divides by the count minus one, so one row or column would divide by zero. The check
    // also guarantees that minmax_element below has elements to point at.
    if (grid.nrow < 2 || grid.ncol < 2) {
        return error(LoadError::compile(fmt::format(kGridTooSmall, name, grid.nrow, grid.ncol)));
    }
    // A raw file or an elevation list this long was written out in full.
    if (grid.nrow * grid.ncol > kMaxHFieldSamples) {
        return error(LoadError::compile(fmt::format(kTooManySamples, name, grid.nrow, grid.ncol, kMaxHFieldSamples)));
    }
    // Half-extents below the floor (or not numbers) make cells too small for
    // the collision walk's float steps; NaN fails every comparison.
    const bool sized = source.size[0] >= kMinHFieldHalfExtent && source.size[1] >= kMinHFieldHalfExtent &&
                       std::isfinite(source.size[0]) && std::isfinite(source.size[1]) &&
                       source.height_scale >= 0.0f && std::isfinite(source.height_scale);
    if (!sized) {
        using velor_utils::format::display;
        return error(LoadError::compile(fmt::format(kBadHFieldSize, name, display(kMinHFieldHalfExtent),
                                                    display(source.size[0]), display(source.size[1]),
                                                    display(source.height_scale))));
    }
    // Heights are shifted so the lowest becomes 0, then divided by the range. With values from 2
    // to 6 and a height_scale of 10, the range is 4 and a height of 3 becomes (3 - 2) / 4 * 10 =
    // 2.5. A grid of zeros takes 1 as its highest value, and its heights stay 0.
    const auto [low, high] = std::minmax_element(grid.heights.begin(), grid.heights.end());
    const float min = *low;
    const float range = (*high == 0.0f ? 1.0f : *high) - min;
    float top = 0.0f;
    for (float& h : grid.heights) {
        h = range > 0.0f ? (h - min) / range * source.height_scale : 0.0f;
        top = std::max(top, h);
    }
    HField field;
    field.asset_name = name;
    field.nrow = grid.nrow;
    field.ncol = grid.ncol;
    field.heights = std::move(grid.heights);
    // The size holds half-extents, hence the factor 2, and n samples span n - 1 cells. A
    // half-extent of 5 with 11 columns gives 10 / 10 = 1 between columns.
    field.spacing = {2.0f * source.size[0] / static_cast<float>(grid.ncol - 1),
                     2.0f * source.size[1] / static_cast<float>(grid.nrow - 1)};
    // The box is derived from the rounded spacing, so it agrees with the grid as stored: spacing 1
    // and 11 columns give hx = 5. Upwards it ends at the highest scaled height, and downwards it
    // reaches 1000 below the field's zero level.
    const float hx = field.spacing[0] * 0.5f * static_cast<float>(grid.ncol - 1);
    const float hy = field.spacing[1] * 0.5f * static_cast<float>(grid.nrow - 1);
    field.local_box = {{-hx, -hy, -1000.0f}, {hx, hy, top}};
    return field;
}

Result<Grid, LoadError> grid_of_buffer(const std::string& name, const kvr::HFieldSource& source,
                                       const kvr::hfield_source_type::Buffer& buffer) {
    const uint64_t count = buffer.hfield.size();
    // Makes sure nrow * ncol can't wrap around and match the count by accident. A zero ncol is let
    // through because the division would be undefined; the product is then 0, and build_field
    // refuses the grid even when the list is empty.
    const bool fits = source.ncol == 0 || source.nrow <= std::numeric_limits<uint64_t>::max() / source.ncol;
    if (!fits || source.nrow * source.ncol != count) {
        return error(LoadError::compile(fmt::format(kHeightCount, name, count, source.nrow, source.ncol)));
    }
    if (auto finite = finite_heights(buffer.hfield, fmt::format("height field '{}'", name)); !finite) {
        return error(std::move(finite.error()));
    }
    return Grid{source.nrow, source.ncol, buffer.hfield};
}

// Every asset whose source (source_of(asset)) holds a PathSource
// is read into the byte map under its key.
template <class PathSource, class Assets, class SourceOf>
Result<void, LoadError> read_files(const fs::path& directory, const Assets& assets, SourceOf source_of,
                                   ByteMap& bytes) {
    const common_compiler::FileLoader files;
    for (const auto& [name, asset] : assets) {
        // The address of the result is taken, so source_of must return a reference into the asset;
        // the callers' lambdas declare their return type for this reason. Assets with embedded
        // data yield null and are skipped.
        const auto* path = std::get_if<PathSource>(&source_of(asset));
        if (path == nullptr) continue;
        fs::path key = asset_key(directory, path->path);
        auto read = files.try_load(key);
        if (!read) return error(LoadError::io(std::move(read.error())));
        // Assets that share a file share a key, so the map holds its content once.
        bytes.insert_or_assign(std::move(key), std::move(*read));
    }
    return {};
}

// When both results hold errors, the mesh error is the one reported. Only materials and textures
// are taken from assets here, because the callers have already moved its meshes and height fields
// out.
Result<AssetLoadOutput, LoadError> assemble(kvr::AssetSpecs& assets, Result<LoadedMeshes, LoadError> meshes,
                                            Result<HFieldMap, LoadError> fields) {
    if (!meshes) return error(std::move(meshes.error()));
    if (!fields) return error(std::move(fields.error()));
    std::vector<HField> ordered;
    ordered.reserve(fields->size());
    // The map is sorted by name, so the order of the height fields depends on their names and not
    // on how the scene lists them.
    for (auto& entry : *fields) ordered.push_back(std::move(entry.second));
    AssetLoadOutput output;
    output.mesh_sources = std::move(meshes->sources);
    output.meshes_by_source = std::move(meshes->meshes);
    output.hfields = velorin_core::model::hfield::HFieldAssets(std::move(ordered));
    output.materials = std::move(assets.materials);
    output.textures = std::move(assets.textures);
    return output;
}

// OBJ files name their material libraries; any letter case.
bool is_obj(const fs::path& path) {
    std::string extension = path.extension().string();
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".obj";
}

}  // namespace

// Storing and looking up file bytes must both go through this function, or one file spelled two
// ways would be missed. The byte map given to BufAssetLoader has to use the same keys.
fs::path asset_key(const fs::path& directory, std::string_view path) {
    return velor_utils::path::normalize_path(directory / fs::path(path));
}

Result<LoadedMeshes, LoadError> KvrMeshesLoader::load_meshes() {
    ByteMap bytes;
    auto read = read_files<kmesh::mesh_source::Path>(
        directory_, assets_, [](const kmesh::MeshAsset& asset) -> const auto& { return asset.source; }, bytes);
    if (!read) return error(std::move(read.error()));
    // Material libraries are gathered in a map of their own, so the loop doesn't walk entries it
    // is adding. The merge afterwards keeps the bytes already present for a key.
    ByteMap libraries;
    for (const auto& [path, content] : bytes) {
        if (is_obj(path)) libraries.merge(common_compiler::mesh::obj::read_mtl_bufs_from_disk(path, content));
    }
    bytes.merge(libraries);
    return load_from_buf(bytes);
}

Result<LoadedMeshes, LoadError> KvrMeshesLoader::load_from_buf(ByteMap& bytes) {
    // Takes the assets out of the loader, so a loader serves one load; a second call would find
    // none.
    MeshAssets assets = std::exchange(assets_, {});
    LoadedMeshes loaded;
    for (auto& [name, asset] : assets) {
        LoadedMeshSource source{name, {}, asset.transform, asset.collision_cooking, {}};
        if (auto* path = std::get_if<kmesh::mesh_source::Path>(&asset.source)) {
            const fs::path key = asset_key(directory_, path->path);
            source.source.location = kmesh::AssetPath::File{key.string()};
            source.using_meshes = std::move(path->using_meshes);
            // Each distinct file is parsed once. If two assets name wheel.obj, the first consumes
            // its bytes and fills the mesh list, while the second only adds its own source entry
            // with its transform and cooking settings. Without this test the second would look for
            // bytes already erased and fail.
            if (!loaded.meshes.contains(source.source)) {
                auto entry = bytes.find(key);
                if (entry == bytes.end()) return error(LoadError::invalid_path(key, std::string(kMissingMeshFile)));
                const std::vector<uint8_t> content = std::move(entry->second);
                bytes.erase(entry);
                // The remaining map goes along with the content, giving the reader access to
                // companion files such as the material libraries merged in by load_meshes.
                auto set = common_compiler::mesh::VelorMeshLoader::read_buf(content, key, bytes);
                if (!set) return error(std::move(set.error()));
                auto bundles = common_compiler::mesh::InFileMeshSet::into_render_meshes(std::move(*set));
                if (!bundles) return error(std::move(bundles.error()));
                auto& meshes = loaded.meshes[source.source];
                // The in-file key is the name using_meshes picks a mesh by;
                // readers that leave the mesh unnamed (glTF primitives) need it.
                for (auto& [key, bundle] : *bundles) {
                    bundle.mesh.name = std::move(key);
                    meshes.push_back(std::move(bundle));
                }
            }
        } else {
            auto& buffer = std::get<kmesh::mesh_source::Buffer>(asset.source);
            // Embedded meshes are keyed by asset name, as there is no path to identify them.
            source.source.location = kmesh::AssetPath::Memory{name};
            if (!loaded.meshes.contains(source.source)) {
                buffer.data.name = name;
                loaded.meshes[source.source].push_back({std::move(buffer.data), std::nullopt, {}});
            }
        }
        loaded.sources.push_back(std::move(source));
    }
    return loaded;
}

Result<HFieldMap, LoadError> HFieldSetLoader::load_hfields() {
    ByteMap bytes;
    auto read = read_files<kvr::hfield_source_type::Path>(
        directory_, sources_, [](const kvr::HFieldSource& source) -> const auto& { return source.source_type; }, bytes);
    if (!read) return error(std::move(read.error()));
    return load_from_bufs(bytes);
}

Result<HFieldMap, LoadError> HFieldSetLoader::load_from_bufs(ByteMap& bytes) {
    HFieldSources sources = std::exchange(sources_, {});
    HFieldMap fields;
    for (const auto& [name, source] : sources) {
        // Starts as an error only because a value is needed before the branches; both of them
        // overwrite it.
        Result<Grid, LoadError> grid = error(LoadError::compile(std::string()));
        if (const auto* buffer = std::get_if<kvr::hfield_source_type::Buffer>(&source.source_type)) {
            grid = grid_of_buffer(name, source, *buffer);
        } else {
            const auto& path = std::get<kvr::hfield_source_type::Path>(source.source_type);
            const fs::path key = asset_key(directory_, path.path);
            auto entry = bytes.find(key);
            if (entry == bytes.end()) return error(LoadError::compile(fmt::format(kMissingBytes, key.string())));
            // Left in the map: several height fields may be cut from one image.
            const std::vector<uint8_t>& content = entry->second;
            auto format = format_of(key, path.content_type);
            if (!format) return error(std::move(format.error()));
            grid = *format == HFieldFormat::Raw ? read_raw(content, key) : read_png(name, content, key);
        }
        if (!grid) return error(std::move(grid.error()));
        auto field = build_field(name, source, std::move(*grid));
        if (!field) return error(std::move(field.error()));
        fields.emplace(name, std::move(*field));
    }
    return fields;
}

Result<AssetLoadOutput, LoadError> FileAssetLoader::load_asset(kvr::AssetSpecs assets) const {
    auto meshes = KvrMeshesLoader(directory_, std::move(assets.meshes)).load_meshes();
    // Returning here spares the height field files from being read when the meshes have already
    // failed.
    if (!meshes) return error(std::move(meshes.error()));
    auto fields = HFieldSetLoader(directory_, std::move(assets.hfields)).load_hfields();
    return assemble(assets, std::move(meshes), std::move(fields));
}

Result<AssetLoadOutput, LoadError> BufAssetLoader::load_asset(kvr::AssetSpecs assets) const {
    // Works on a copy because load_from_buf erases each mesh file it consumes, while this method
    // is const and may be called again. The height fields then read from what is left in the same
    // copy.
    ByteMap bytes = bytes_;
    auto meshes = KvrMeshesLoader(directory_, std::move(assets.meshes)).load_from_buf(bytes);
    if (!meshes) return error(std::move(meshes.error()));
    auto fields = HFieldSetLoader(directory_, std::move(assets.hfields)).load_from_bufs(bytes);
    return assemble(assets, std::move(meshes), std::move(fields));
}

}  // namespace velorin::loader
