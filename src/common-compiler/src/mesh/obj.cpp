/*
 * Reads OBJ text into a set of meshes, materials and textures. read_obj_set_buf drives it:
 * parse_obj makes one pass that gathers shared vertex arrays, faces grouped into raw models, and
 * materials obtained through MtlLibraryLoader. The materials are then converted, and export_model
 * and obj_model_to_mesh turn each raw model into an indexed mesh. Libraries come from the caller's
 * buffers, which read_mtl_bufs_from_disk can fill beforehand. Face indices are resolved while
 * parsing but checked against the arrays at export, so a face may refer to vertices that come
 * later in the file.
 */
#include "common_compiler/mesh/obj.hpp"

#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/std.h>

#include "common_compiler/load_buf.hpp"
#include "common_compiler/mesh/mtl.hpp"
#include "common_compiler/mesh/obj_text.hpp"
#include "common_compiler/mesh/text.hpp"
#include "velor_log/log.hpp"

namespace common_compiler::mesh::obj {

using text::is_space;
using text::trim;

using velor_utils::error;

const char* text_of(ObjError error) {
    // Indexed by the enum's numeric value, so the order and number of texts must follow ObjError
    // exactly.
    static constexpr const char* kTexts[] = {
        "open file failed",
        "read error",
        "unrecognized character",
        "position parse error",
        "normal parse error",
        "texcoord parse error",
        "face parse error",
        "material parse error",
        "invalid object name",
        "invalid polygon",
        "face vertex index out of bounds",
        "face texcoord index out of bounds",
        "face normal index out of bounds",
        "face vertex color index out of bounds",
        "mutually exclusive load options",
        "generic failure",
    };
    return kTexts[size_t(error)];
}

namespace {

// Cannot be mistaken for a parsed index, because parse_index never yields a negative value.
constexpr int64_t kAbsent = -1;

struct Corner {
    int64_t v, vt, vn;  // 0-based, kAbsent when not given
    bool operator==(const Corner&) const = default;
};

// Mixes the three indices in turn, so that corners with the same numbers in other positions tend
// to land in different slots. Collisions are harmless: export_model compares the corners
// themselves.
struct CornerHash {
    size_t operator()(const Corner& c) const {
        uint64_t h = uint64_t(c.v) * 0x9E3779B97F4A7C15ull;
        h ^= uint64_t(c.vt) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        h ^= uint64_t(c.vn) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
        return size_t(h);
    }
};

// A run of triangles with one name and one material. Its corners still index the arrays of the
// whole file, and material_id indexes ParsedObj::materials.
struct RawModel {
    std::string name;
    std::vector<Corner> corners;  // 3 per triangle
    std::optional<size_t> material_id;
};

// Takes the next word off the front of `rest`; false means that nothing but white space was left.
// The word is a view into the same text and copies nothing.
bool next_word(std::string_view& rest, std::string_view& word) {
    size_t at = 0;
    while (at < rest.size() && is_space(rest[at])) ++at;
    if (at == rest.size()) return false;
    size_t end = at;
    while (end < rest.size() && !is_space(rest[end])) ++end;
    word = rest.substr(at, end - at);
    rest.remove_prefix(end);
    return true;
}

// std::from_chars accepts no leading plus sign, so it is dropped first. Trailing characters make
// the word invalid.
bool parse_float(std::string_view word, float& value) {
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && end == word.data() + word.size();
}

// Reads up to `needed` numbers (all required) and ignores any further ones.
bool parse_floats(std::string_view rest, std::vector<float>& out, int needed) {
    std::string_view word;
    for (int i = 0; i < needed; ++i) {
        float value;
        if (!next_word(rest, word) || !parse_float(word, value)) return false;
        out.push_back(value);
    }
    return true;
}

// A face index: 1-based, or negative relative to the elements read so far.
bool parse_index(std::string_view word, size_t count, int64_t& index) {
    int64_t value;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || value == 0) return false;
    // With 4 elements read so far, "3" becomes 2 and "-1" becomes 3, the latest one. "-5" would
    // give -1, the marker for an absent index, so the next line turns it into a value that fails
    // the bounds check.
    index = value > 0 ? value - 1 : int64_t(count) + value;
    if (index < 0) index = std::numeric_limits<int64_t>::max();  // out of bounds, reported at export
    return true;
}

using MaterialsOutcome = velor_utils::Result<MtlLibrary, ObjError>;

// Serves one mtllib statement from the caller's library buffers.
class MtlLibraryLoader {
public:
    MtlLibraryLoader(const MtlBuffers& provided, const std::filesystem::path& obj_dir, std::string obj_text_path,
                     std::string_view obj_text)
        : provided_(provided), obj_dir_(obj_dir), obj_path_(std::move(obj_text_path)), obj_text_(obj_text) {}

    // The first library path that defined each material name.
    std::unordered_map<std::string, std::filesystem::path> origin;

    // Tries several readings of the argument and merges every candidate that the caller provided.
    // Fails with GenericFailure if none was provided, and with MaterialParseError if some were but
    // none could be parsed.
    MaterialsOutcome load(std::string_view raw_argument) {
        const std::string argument = text::lossy_utf8(raw_argument);
        std::vector<std::filesystem::path> candidates;
        auto add = [&](std::string_view name) {
            auto path = resolve_mtllib(name, obj_dir_);
            // Different readings often give the same path; without this check a library would be
            // merged twice.
            if (std::find(candidates.begin(), candidates.end(), path) == candidates.end()) {
                candidates.push_back(std::move(path));
            }
        };
        const std::string_view trimmed = trim(argument);
        if (!trimmed.empty()) {
            // The argument may be one name with spaces or a list of names, so both readings are
            // tried. "a b.mtl" yields candidates for "a b.mtl", "a" and "b.mtl", in that order.
            add(argument);
            std::string_view unquoted = argument;
            while (!unquoted.empty() && (unquoted.front() == '"' || unquoted.front() == '\''))
                unquoted.remove_prefix(1);
            while (!unquoted.empty() && (unquoted.back() == '"' || unquoted.back() == '\'')) unquoted.remove_suffix(1);
            add(unquoted);
            for (std::string token : split_tokens(argument)) {
                // A word starting with '#' begins a comment, so the remaining words are not names.
                if (!token.empty() && token.front() == '#') break;
                while (!token.empty() && token.back() == '\\') token.pop_back();
                if (!token.empty()) add(token);
            }
        }
        std::string_view right_trimmed = argument;
        while (!right_trimmed.empty() && is_space(right_trimmed.back())) right_trimmed.remove_suffix(1);
        // An empty argument or one ending in a backslash may be incomplete, so the paths found by
        // scanning the whole OBJ text are added as well.
        if (trimmed.empty() || right_trimmed.ends_with('\\')) {
            for (const auto& path : mtllib_paths(obj_path_, obj_text_)) {
                if (std::find(candidates.begin(), candidates.end(), path) == candidates.end()) {
                    candidates.push_back(path);
                }
            }
        }

        bool any_found = false;
        size_t parsed = 0;
        MtlLibrary merged;
        for (const auto& candidate : candidates) {
            const auto found = provided_.find(candidate);
            if (found == provided_.end()) continue;
            any_found = true;
            const std::string_view bytes(reinterpret_cast<const char*>(found->second.data()), found->second.size());
            auto library = parse_mtl(bytes);
            if (!library) {
                // A broken library is reported and skipped; the other candidates can still supply
                // materials.
                velor_log::warn(kObjLogTarget, kMtlLibraryFailed, text::path_text(candidate),
                                text_of(ObjError::MaterialParseError));
                continue;
            }
            // Indices in a library count from its own first material. With 3 already merged, its
            // material 1 becomes number 4.
            const int shift = int(merged.materials.size());
            for (auto& material : library->materials) {
                // Both maps take a copy of the name, so these lines must come before the material
                // is moved.
                origin.emplace(material.name, candidate);
                merged.index_by_name.emplace(material.name, shift + int(&material - library->materials.data()));
                merged.materials.push_back(std::move(material));
            }
            ++parsed;
        }
        if (!any_found) {
            velor_log::debug(kObjLogTarget, kMtlNotProvided, argument,
                             candidates.empty() ? std::string() : text::path_text(candidates.front()), obj_path_);
            return error(ObjError::GenericFailure);
        }
        if (parsed == 0) return error(ObjError::MaterialParseError);
        return merged;
    }

private:
    // Held by reference, as obj_text_ is held as a view: the buffers and the OBJ text must outlive
    // the loader.
    const MtlBuffers& provided_;
    std::filesystem::path obj_dir_;
    std::string obj_path_;
    std::string_view obj_text_;
};

struct ParsedObj {
    explicit ParsedObj(std::filesystem::path obj_dir) : libraries(std::move(obj_dir)) {}
    // Gathered in the same pass as the geometry.
    MtllibCollector libraries;
    UsemtlCollector used_materials;
    // Flat arrays for the whole file: three floats per position and normal, two per texture
    // coordinate.
    std::vector<float> positions, texcoords, normals;
    std::vector<RawModel> models;
    std::vector<ReaderMaterial> materials;
    // Set when no library gave a material and at least one load failed; holds the last failure.
    std::optional<ObjError> materials_error;
};

// Stops at the first malformed vertex or face statement. A library that fails to load does not
// stop the parse, as the geometry is usable without it.
velor_utils::Result<ParsedObj, ObjError> parse_obj(std::string_view text, const std::filesystem::path& obj_dir,
                                                   MtlLibraryLoader& loader) {
    ParsedObj parsed(obj_dir);
    std::unordered_map<std::string, size_t> material_map;
    std::optional<ObjError> last_material_failure;
    RawModel current{kUnnamedObject, {}, std::nullopt};
    std::vector<Corner> polygon;

    // Closes the current model and starts the next one. A model without faces is dropped, so
    // consecutive `o` and `g` lines leave no empty meshes. The material carries over, because
    // usemtl stays in force across object and group names.
    auto flush = [&](std::string next_name) {
        std::optional<size_t> material = current.material_id;
        if (!current.corners.empty()) parsed.models.push_back(std::move(current));
        current = RawModel{std::move(next_name), {}, material};
    };

    LogicalLines lines(text);
    std::string_view line;
    while (lines.next(line)) {
        std::string_view rest = line;
        std::string_view keyword;
        if (!next_word(rest, keyword) || keyword.front() == '#') continue;
        if (keyword == "v") {
            // Further numbers are ignored: `v 1 2 3 0.5 0.5 0.5` stores just 1 2 3. This keeps the
            // array at three floats per vertex, which the index arithmetic relies on.
            if (!parse_floats(rest, parsed.positions, 3)) return error(ObjError::PositionParseError);
        } else if (keyword == "vt") {
            if (!parse_floats(rest, parsed.texcoords, 2)) return error(ObjError::TexcoordParseError);
        } else if (keyword == "vn") {
            if (!parse_floats(rest, parsed.normals, 3)) return error(ObjError::NormalParseError);
        } else if (keyword == "f") {
            polygon.clear();
            std::string_view word;
            while (next_word(rest, word)) {
                Corner corner{kAbsent, kAbsent, kAbsent};
                const size_t slash = word.find('/');
                // The count is taken at this point in the file, since negative indices are
                // relative to the elements read before the face.
                if (!parse_index(word.substr(0, slash), parsed.positions.size() / 3, corner.v)) {
                    return error(ObjError::FaceParseError);
                }
                if (slash != std::string_view::npos) {
                    std::string_view tail = word.substr(slash + 1);
                    const size_t second = tail.find('/');
                    // Accepted forms are "5", "5/2", "5//7" and "5/2/7". An empty middle part
                    // leaves the texture coordinate absent, but a second slash must be followed by
                    // a normal index, so "5/2/" is an error.
                    const std::string_view vt = tail.substr(0, second);
                    if (!vt.empty() && !parse_index(vt, parsed.texcoords.size() / 2, corner.vt)) {
                        return error(ObjError::FaceParseError);
                    }
                    if (second != std::string_view::npos &&
                        !parse_index(tail.substr(second + 1), parsed.normals.size() / 3, corner.vn)) {
                        return error(ObjError::FaceParseError);
                    }
                }
                polygon.push_back(corner);
            }
            if (polygon.size() < 3) return error(ObjError::InvalidPolygon);
            // Splits the polygon into a fan around its first corner: a quad 0 1 2 3 becomes 0 1 2
            // and 0 2 3. A polygon of n corners gives n - 2 triangles.
            for (size_t i = 1; i + 1 < polygon.size(); ++i) {
                current.corners.push_back(polygon[0]);
                current.corners.push_back(polygon[i]);
                current.corners.push_back(polygon[i + 1]);
            }
        } else if (keyword == "o" || keyword == "g") {
            flush(text::lossy_utf8(trim(rest)));
        } else if (keyword == "usemtl") {
            parsed.used_materials.add_line(line);
            // Looks among the libraries loaded so far, so usemtl has to follow its mtllib. An
            // unknown name clears the material instead of keeping the previous one.
            const auto found = material_map.find(text::lossy_utf8(trim(rest)));
            const std::optional<size_t> material =
                found == material_map.end() ? std::nullopt : std::optional<size_t>(found->second);
            if (material != current.material_id) {
                // A model has one material, so a change after some faces starts a new model under
                // the same name. The repeated name is made unique later. Before any faces, the
                // current model simply takes the new material.
                if (!current.corners.empty()) flush(current.name);
                current.material_id = material;
            }
        } else if (keyword == "mtllib") {
            parsed.libraries.add_line(line);
            auto library = loader.load(trim(rest));
            if (!library) {
                last_material_failure = library.error();
                continue;
            }
            // Library indices start at 0, so they are moved past the materials already gathered.
            // The size must be read before the new ones are appended.
            const size_t shift = parsed.materials.size();
            // A name two libraries define keeps its first definition.
            for (const auto& [name, index] : library->index_by_name) material_map.emplace(name, shift + size_t(index));
            for (auto& material : library->materials) parsed.materials.push_back(std::move(material));
        }
        // points, lines, smoothing groups and unknown statements carry nothing for meshes
    }
    // No statement marks the end of the last model, so it is closed here.
    flush({});
    if (parsed.materials.empty() && last_material_failure) parsed.materials_error = last_material_failure;
    return parsed;
}

// Turns a raw model into compact arrays of its own with one index for all attributes. The first
// loop checks all indices and finds which attributes occur; the second relies on both results when
// it reads the shared arrays.
velor_utils::Result<ObjModel, ObjError> export_model(const RawModel& raw, const ParsedObj& parsed) {
    const size_t position_count = parsed.positions.size() / 3;
    const size_t texcoord_count = parsed.texcoords.size() / 2;
    const size_t normal_count = parsed.normals.size() / 3;
    bool has_texcoords = false;
    bool has_normals = false;
    for (const Corner& corner : raw.corners) {
        if (corner.v >= int64_t(position_count)) return error(ObjError::FaceVertexOutOfBounds);
        if (corner.vt != kAbsent && corner.vt >= int64_t(texcoord_count)) {
            return error(ObjError::FaceTexcoordOutOfBounds);
        }
        if (corner.vn != kAbsent && corner.vn >= int64_t(normal_count)) return error(ObjError::FaceNormalOutOfBounds);
        // One corner with the attribute is enough to switch it on for the whole model. The others
        // are then filled with zeros, which keeps each array as long as the vertex list.
        has_texcoords = has_texcoords || corner.vt != kAbsent;
        has_normals = has_normals || corner.vn != kAbsent;
    }
    ObjModel model{raw.name, {}, {}, {}, {}, raw.material_id};
    // One vertex per distinct corner: an open-addressing table of indices
    // into the corners met first.
    size_t slots = 16;
    while (slots < 2 * raw.corners.size()) slots *= 2;
    constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    std::vector<uint32_t> table(slots, kEmpty);
    std::vector<Corner> unique;
    unique.reserve(raw.corners.size());
    model.indices.reserve(raw.corners.size());
    for (const Corner& corner : raw.corners) {
        size_t slot = CornerHash{}(corner) & (slots - 1);
        while (table[slot] != kEmpty && !(unique[table[slot]] == corner)) slot = (slot + 1) & (slots - 1);
        if (table[slot] != kEmpty) {
            model.indices.push_back(table[slot]);
            continue;
        }
        // Corners are numbered in the order they are first met, which is also the order their data
        // is appended below, so the number is the vertex index.
        table[slot] = uint32_t(unique.size());
        model.indices.push_back(table[slot]);
        unique.push_back(corner);
        const float* p = &parsed.positions[size_t(corner.v) * 3];
        model.positions.insert(model.positions.end(), p, p + 3);
        if (has_texcoords) {
            if (corner.vt == kAbsent) {
                model.texcoords.insert(model.texcoords.end(), {0.0f, 0.0f});
            } else {
                const float* t = &parsed.texcoords[size_t(corner.vt) * 2];
                model.texcoords.insert(model.texcoords.end(), t, t + 2);
            }
        }
        if (has_normals) {
            if (corner.vn == kAbsent) {
                model.normals.insert(model.normals.end(), {0.0f, 0.0f, 0.0f});
            } else {
                const float* n = &parsed.normals[size_t(corner.vn) * 3];
                model.normals.insert(model.normals.end(), n, n + 3);
            }
        }
    }
    return model;
}

}  // namespace

// Regroups the flat arrays into vectors. Texture coordinates and normals are set just when the
// model has them.
MeshData obj_model_to_mesh(const ObjModel& model, std::string name) {
    using Vec2f = korvane_scene_descriptor::Vector<float, 2>;
    using Vec3f = korvane_scene_descriptor::Vec3;
    MeshData mesh;
    mesh.vertices.resize(model.positions.size() / 3);
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        mesh.vertices[i] = {model.positions[3 * i], model.positions[3 * i + 1], model.positions[3 * i + 2]};
    }
    std::vector<korvane_scene_descriptor::Vector<std::uint32_t, 3>> triangles(model.indices.size() / 3);
    for (size_t i = 0; i < triangles.size(); ++i) {
        triangles[i] = {model.indices[3 * i], model.indices[3 * i + 1], model.indices[3 * i + 2]};
    }
    mesh.triangles = std::move(triangles);
    if (!model.texcoords.empty()) {
        std::vector<Vec2f> texcoords(model.texcoords.size() / 2);
        for (size_t i = 0; i < texcoords.size(); ++i) {
            // V is flipped, so 0.25 in the file becomes 0.75 in the mesh; U is unchanged.
            texcoords[i] = {model.texcoords[2 * i], 1.0f - model.texcoords[2 * i + 1]};
        }
        mesh.texcoord = std::move(texcoords);
    }
    if (!model.normals.empty()) {
        std::vector<Vec3f> normals(model.normals.size() / 3);
        for (size_t i = 0; i < normals.size(); ++i) {
            normals[i] = {model.normals[3 * i], model.normals[3 * i + 1], model.normals[3 * i + 2]};
        }
        mesh.normal = std::move(normals);
    }
    mesh.name = std::move(name);
    return mesh;
}

velor_utils::Result<InFileMeshSet, error::LoadError> read_obj_set_buf(std::span<const uint8_t> bytes,
                                                                      const std::filesystem::path& path,
                                                                      const MtlBuffers& provided) {
    const std::string source = text::path_text(path);
    const std::filesystem::path obj_dir = text::directory_of(path);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    MtlLibraryLoader loader(provided, obj_dir, source, text);
    auto parsed = parse_obj(text, obj_dir, loader);
    if (!parsed) return error(error::LoadError::parse(fmt::format(kObjFailed, source, text_of(parsed.error()))));
    // Text that parses but has no faces ends up here, for instance a file with vertices alone.
    if (parsed->models.empty()) return error(error::LoadError::parse(fmt::format(kEmptyObj, source)));
    // GenericFailure means that no library was provided, which the loader has already logged at
    // debug level, so no warning is raised for it.
    if (parsed->materials_error && *parsed->materials_error != ObjError::GenericFailure) {
        velor_log::warn(kObjLogTarget, kMtlLibrariesFailed, source, text_of(*parsed->materials_error));
    }

    InFileMeshSet set;
    set.name = source;
    for (const ReaderMaterial& material : parsed->materials) {
        // The first definition of a name wins, as the faces that use the name
        // were bound to it.
        if (set.materials.contains(material.name)) continue;
        // Texture names are relative to the library that defined the material. The OBJ's own
        // directory serves when that library's path has no parent.
        std::filesystem::path base = obj_dir;
        if (const auto origin = loader.origin.find(material.name); origin != loader.origin.end()) {
            if (origin->second.has_parent_path()) base = origin->second.parent_path();
        }
        set.materials.emplace(material.name, mtl_material_to_kvr(material, base, set.textures));
    }

    const std::vector<std::filesystem::path>& libraries = parsed->libraries.paths;
    // Without any library each used name would be missing, and a warning per name would say
    // nothing new. They are given when at least one referenced library was provided.
    const bool any_library_provided = std::any_of(libraries.begin(), libraries.end(),
                                                  [&](const auto& library) { return provided.contains(library); });
    if (any_library_provided) {
        for (const std::string& name : parsed->used_materials.names) {
            if (!set.materials.contains(name)) velor_log::warn(kObjLogTarget, kUsemtlNotFound, name, source);
        }
    }

    // Collected from all models before any key is chosen, so that a generated name cannot take one
    // that a later model bears.
    std::unordered_set<std::string> reserved;
    for (const RawModel& model : parsed->models) {
        if (!model.name.empty()) reserved.insert(model.name);
    }
    std::unordered_set<std::string> used;
    for (size_t j = 0; j < parsed->models.size(); ++j) {
        const RawModel& raw = parsed->models[j];
        auto model = export_model(raw, *parsed);
        if (!model) return error(error::LoadError::parse(fmt::format(kObjFailed, source, text_of(model.error()))));
        std::string key = unique_in_file_path(raw.name, kModelPrefix, j, used, reserved);
        std::optional<std::string> material;
        if (raw.material_id && *raw.material_id < parsed->materials.size()) {
            // Meshes refer to materials by name, since that is the key in set.materials. Raw
            // models without a material leave it empty.
            material = parsed->materials[*raw.material_id].name;
        }
        // The mesh gets a copy of the key, so its name matches its entry; the key itself is moved
        // in the next statement.
        MeshData mesh = obj_model_to_mesh(*model, key);
        set.meshes.emplace(std::move(key), InFileMesh{std::move(mesh), std::move(material)});
    }
    return set;
}

// Reads the libraries that the OBJ text refers to and keys each by its path, the form in which
// read_obj_set_buf looks them up. An unreadable file is logged and left out, and is then treated
// as not provided.
MtlBuffers read_mtl_bufs_from_disk(const std::filesystem::path& obj_path, std::span<const uint8_t> bytes) {
    MtlBuffers buffers;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const FileLoader files;
    for (const auto& library : mtllib_paths(obj_path, text)) {
        auto content = files.try_load(library);
        if (!content) {
            velor_log::debug(kObjLogTarget, kMtlReadFailed, text::path_text(library),
                             velor_utils::path::display(content.error()));
            continue;
        }
        buffers.emplace(library, std::move(*content));
    }
    return buffers;
}

}  // namespace common_compiler::mesh::obj
