// The rules of <asset> elements.

#include <cmath>
#include <filesystem>
#include <string>

#include "rule.hpp"
#include "vazo_vivaru/model/accessors.hpp"
#include "vazo_vivaru/model/asset.hpp"
#include "vazo_vivaru/utils.hpp"

namespace vazo_vivaru::model::rule {

namespace {

// In the templates below that have placeholders, the last one takes the element's source info;
// values, counts or keys come before it.
constexpr const char kMeshNameOrFile[] = "name or file should be set {}";
constexpr const char kMeshOnlyOne[] = "file or vertex datas, only one should be set {}";
constexpr const char kVertexMultiple[] = " Vertex length:{} should be multiple of 3 {}";
constexpr const char kVertexTooFew[] = "Vertex length:{} should be at least 4 {}";
constexpr const char kTexcoordLength[] = "Texcoord length:{} should be twice the vertex count:{} {}";
constexpr const char kTexcoordRange[] = "texcoord value should in [0,1]  {}";
constexpr const char kNormalLength[] = "Normal length:{} is not equal to vertex length:{} {}";
constexpr const char kFaceMultiple[] = "Face length:{} should be multiple of 3 {}";
constexpr const char kFaceIndex[] = "Face index should be less than nvertex:{} {}";
constexpr const char kHFieldName[] = "name or file should be set, {}";
constexpr const char kElevationSize[] = "elevation size:{} should match num of col*row:{}, {}";
constexpr const char kTextureName[] = "name or file should be set (except for skybox), {}";
constexpr const char kTextureNoSource[] = "file should be set when builtin is none, {}";
// This message and the next have no placeholder; kTextureSize joins the chosen one with the source
// info.
constexpr const char kDynamicSize[] = "dynamic texture requires positive width and height";
constexpr const char kBuiltinSize[] = "invalid width or height for builtin texture";
constexpr const char kTextureSize[] = "{}, {}";
constexpr const char kReflectance[] = "reflectance should be between 0 and 1: {} {}";
constexpr const char kMetallic[] = "metallic should be between 0 and 1: {} {}";
constexpr const char kRoughness[] = "roughness should be between 0 and 1: {} {}";
constexpr const char kEmissionIntensity[] = "emission intensity should be greater than or equal 0: {} {}";
constexpr const char kTextureAndLayer[] = "Material {} cannot have both texture and layer {}";
constexpr const char kCloudName[] = "gsplat asset must have a non-empty 'name' attribute {}";
constexpr const char kCloudFile[] = "gsplat asset must have a non-empty 'file' attribute {}";
constexpr const char kCloudExtension[] = "gsplat asset file must use .ply or .gcloud extension {}";
constexpr const char kLidarCutoff[] = "lidar cutoff must be a positive finite value {}";
constexpr const char kLidarReportRate[] = "lidar reportrate must be a positive finite value {}";
constexpr const char kLidarRateAndScan[] = "lidar reportrate cannot be combined with hscan {}";
constexpr const char kLidarHzRange[] =
    "lidar hzrange must contain two positive finite values in non-descending order {}";
constexpr const char kLidarRingsHscan[] = "lidar rings hscan must be greater than zero {}";
constexpr const char kLidarFiniteRange[] = "lidar {} must contain only finite values {}";
constexpr const char kLidarRingsElevations[] = "lidar rings elevations must be non-empty {}";
constexpr const char kLidarRingsFinite[] = "lidar rings elevations must contain only finite values {}";
constexpr const char kLidarRingsVertical[] = "lidar rings cannot use vscan or vrange {}";
constexpr const char kLidarGridHscan[] = "lidar grid hscan must be greater than zero {}";
constexpr const char kLidarGridVscan[] = "lidar grid vscan must be greater than zero {}";
constexpr const char kLidarGridElevations[] = "lidar grid cannot use elevations {}";

template <class T>
T value_or_fail(velor_utils::Result<T, error::ParseError> result) {
    // fail_with must not return, because the next line dereferences a result that would hold no
    // value.
    if (!result) fail_with(std::move(result.error()));
    return std::move(*result);
}

// An inline number list of the element, or a failure at its position.
template <class T>
std::vector<T> numbers_or_fail(velor_utils::Result<std::vector<T>, error::ParseError> result, const SourceInfo& info) {
    // The parser's own error is replaced by one that carries the element's position, unlike in
    // value_or_fail, which passes the error on as it is.
    if (!result) fail_with(error::ParseError::parse_array(info_text(info)));
    return std::move(*result);
}

// NaN fails both comparisons and so counts as outside; 0 and 1 themselves are inside.
bool within_unit(float value) { return value >= 0 && value <= 1; }
// The comparison rejects zero, negatives and NaN; isfinite is needed for positive infinity.
bool positive_finite(float value) { return value > 0 && std::isfinite(value); }

// Accepts a mesh from a file or with inline data, but not both. The vertex list is checked first
// because its count sets the limits for texcoord, normal and face.
void validate_mesh(const Mesh& mesh) {
    const SourceInfo& info = mesh.info;
    if (!mesh.name && !mesh.file) fail(kMeshNameOrFile, info);
    if (!mesh.vertex && !mesh.face && !mesh.normal) {
        // Equal presence means that file and texcoord are both set or both missing, and either
        // case fails.
        if (mesh.file.has_value() == mesh.texcoord.has_value()) fail(kMeshOnlyOne, info);
        return;
    }
    if (mesh.file) fail(kMeshOnlyOne, info);
    if (!mesh.vertex) return;
    // This counts numbers, not vertices: 12 numbers are 4 vertices, the least that is accepted.
    const size_t n = numbers_or_fail(parse_vertex(mesh), info).size();
    if (n % 3 != 0) fail(kVertexMultiple, n, info);
    const size_t vertices = n / 3;
    if (vertices < 4) fail(kVertexTooFew, vertices, info);
    if (mesh.texcoord) {
        const std::vector<float> texcoord = numbers_or_fail(parse_texcoord(mesh), info);
        // Two numbers per vertex: 4 vertices need exactly 8.
        if (texcoord.size() != 2 * vertices) fail(kTexcoordLength, texcoord.size(), vertices, info);
        for (float value : texcoord) {
            if (!within_unit(value)) fail(kTexcoordRange, info);
        }
    }
    if (mesh.normal) {
        const size_t normals = numbers_or_fail(parse_normal(mesh), info).size();
        // Normals are compared number for number with the vertex list, so 12 vertex numbers need
        // 12 normal numbers.
        if (normals != n) fail(kNormalLength, normals, n, info);
    }
    if (mesh.face) {
        const std::vector<uint32_t> face = numbers_or_fail(parse_face(mesh), info);
        if (face.size() % 3 != 0) fail(kFaceMultiple, face.size(), info);
        for (uint32_t index : face) {
            // Indexes count from zero: with 4 vertices, 3 passes and 4 fails.
            if (index >= vertices) fail(kFaceIndex, vertices, info);
        }
    }
}

// Checks height fields given inline; one with a file returns at once, so its other attributes are
// not looked at.
void validate_hfield(const HField& hfield) {
    if (hfield.file) return;
    const SourceInfo& info = hfield.info;
    // No file is set at this point, so hfield_name can give only the name or an empty string.
    if (value_or_fail(hfield_name(hfield)).empty()) fail(kHFieldName, info);
    // The three presence tests must precede the product and the size comparison, which dereference
    // these optionals.
    if (!hfield.ncol) fail_with({error::kind::MissingAttribute{"ncol"}});
    if (!hfield.nrow) fail_with({error::kind::MissingAttribute{"nrow"}});
    if (!hfield.elevation) fail_with({error::kind::MissingAttribute{"elevation"}});
    // Both factors are widened before multiplying; 65536 by 65536 would wrap to 0 in 32 bits.
    const uint64_t product = uint64_t{*hfield.nrow} * uint64_t{*hfield.ncol};
    if (hfield.elevation->size() != product) fail(kElevationSize, hfield.elevation->size(), product, info);
}

// A texture without a file needs a builtin other than None and a positive width, plus a positive
// height unless it is a cube or skybox. A skybox may also go unnamed.
void validate_texture(const Texture& texture) {
    if (texture.file) return;
    const SourceInfo& info = texture.info;
    if (value_or_fail(texture_name(texture)).empty() && texture.type_ != TextureType::Skybox) {
        fail(kTextureName, info);
    }
    if (!texture.builtin || *texture.builtin == Builtin::None) fail(kTextureNoSource, info);
    const char* size_message = *texture.builtin == Builtin::Dynamic ? kDynamicSize : kBuiltinSize;
    // A missing width counts as 0 and fails like an explicit 0.
    if (!(texture.width.value_or(0) > 0)) fail(kTextureSize, size_message, info);
    if (texture.type_ == TextureType::Cube || texture.type_ == TextureType::Skybox) return;
    if (!(texture.height.value_or(0) > 0)) fail(kTextureSize, size_message, info);
}

void validate_material(const Material& material) {
    const SourceInfo& info = material.info;
    using velor_utils::format::display;
    if (material.reflectance && !within_unit(*material.reflectance))
        fail(kReflectance, display(*material.reflectance), info);
    if (material.metallic && !within_unit(*material.metallic)) fail(kMetallic, display(*material.metallic), info);
    if (material.roughness && !within_unit(*material.roughness)) fail(kRoughness, display(*material.roughness), info);
    // The negated comparison makes NaN fail as well; there is no upper limit.
    if (material.emissionintensity && !(*material.emissionintensity >= 0)) {
        fail(kEmissionIntensity, display(*material.emissionintensity), info);
    }
    if (material.texture && !material.layers.empty()) {
        fail(kTextureAndLayer, material.name.value_or(std::string()), info);
    }
}

void validate_cloud(const GaussianCloud& cloud) {
    const SourceInfo& info = cloud.info;
    if (cloud.name.empty()) fail(kCloudName, info);
    if (cloud.file.empty()) fail(kCloudFile, info);
    // Just the last path component is searched, so the dot in "v1.2/cloud" is not taken for the
    // start of an extension.
    const std::string name = std::filesystem::path(cloud.file).filename().native();
    const size_t dot = name.rfind('.');
    // A leading dot does not start an extension: ".ply" gives none and fails, as does a name
    // without a dot.
    std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
    // Lower-cases ASCII letters so that "scan.PLY" is accepted.
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (extension != "ply" && extension != "gcloud") fail(kCloudExtension, info);
}

void check_finite_range(const std::optional<std::array<float, 2>>& range, const char* key, const SourceInfo& info) {
    // An absent range stands in as zeros and passes. Finiteness is tested here, not the order of
    // the two ends.
    const std::array<float, 2> values = range.value_or(std::array<float, 2>{0, 0});
    if (!std::isfinite(values[0]) || !std::isfinite(values[1])) fail(kLidarFiniteRange, key, info);
}

// Common attributes are checked first, then the pattern decides: rings need a list of elevations
// and refuse vscan and vrange, while the grid rules after the branch allow those two and refuse
// elevations.
void validate_lidar(const LidarAsset& lidar) {
    const SourceInfo& info = lidar.info;
    if (lidar.name.empty()) fail(kShouldNotBeEmpty, "name", info);
    if (lidar.cutoff && !positive_finite(*lidar.cutoff)) fail(kLidarCutoff, info);
    if (lidar.reportrate) {
        if (!positive_finite(*lidar.reportrate)) fail(kLidarReportRate, info);
        if (lidar.hscan) fail(kLidarRateAndScan, info);
    }
    if (lidar.hzrange) {
        const auto& range = *lidar.hzrange;
        // Equal ends pass, so {10, 10} is accepted and {20, 10} is not.
        if (!(std::isfinite(range[0]) && std::isfinite(range[1]) && range[0] > 0 && range[0] <= range[1])) {
            fail(kLidarHzRange, info);
        }
    }
    if (lidar.pattern == LidarAssetPattern::Rings) {
        // Comparing an optional with 0u is true only for a zero that is set; an absent hscan
        // passes.
        if (lidar.hscan == 0u) fail(kLidarRingsHscan, info);
        check_finite_range(lidar.hrange, "hrange", info);
        // Must come before the loop, which dereferences elevations.
        if (!lidar.elevations || lidar.elevations->empty()) fail(kLidarRingsElevations, info);
        for (float value : *lidar.elevations) {
            if (!std::isfinite(value)) fail(kLidarRingsFinite, info);
        }
        if (lidar.vscan || lidar.vrange) fail(kLidarRingsVertical, info);
        return;
    }
    if (lidar.hscan == 0u) fail(kLidarGridHscan, info);
    if (lidar.vscan == 0u) fail(kLidarGridVscan, info);
    check_finite_range(lidar.hrange, "hrange", info);
    check_finite_range(lidar.vrange, "vrange", info);
    // Even an empty list fails here, because its presence alone is tested.
    if (lidar.elevations) fail(kLidarGridElevations, info);
}

}  // namespace

// The order of these loops decides which problem is reported first when several elements are
// wrong. Each element is judged alone, so names are not compared between elements here.
void validate_asset(const Asset& section) {
    for (const Material& material : section.material) validate_material(material);
    for (const Mesh& mesh : section.mesh) validate_mesh(mesh);
    for (const Texture& texture : section.texture) validate_texture(texture);
    for (const HField& hfield : section.hfield) validate_hfield(hfield);
    for (const GaussianCloud& cloud : section.gsplat) validate_cloud(cloud);
    for (const LidarAsset& lidar : section.lidar) validate_lidar(lidar);
}

}  // namespace vazo_vivaru::model::rule
