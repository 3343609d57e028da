#pragma once
// The MJCF compile: the element model of one document becomes a validated
// scene-description World. Sections run in a fixed order: compile options,
// the body tree, simulation options; the result is validated once at the end.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common_compiler/error.hpp"
#include "common_compiler/load_buf.hpp"
#include "common_compiler/utils/cycle_include_checker.hpp"
#include "korvane_scene_descriptor/tools/memory_estimate.hpp"
#include "korvane_scene_descriptor/world.hpp"
#include "mjcf2kvr/compile_options.hpp"
#include "vazo_vivaru/model/mujoco.hpp"
#include "velor_utils/result.hpp"

namespace mjcf2kvr {

inline constexpr const char kDefaultModelName[] = "Mujoco Model";

using LoadError = common_compiler::error::LoadError;
template <class T>
using LoadResult = velor_utils::Result<T, LoadError>;

// Where a model's files come from: the byte source that reads model, mesh and
// texture files, the include stack shared by nested loads, and the document's
// own path (absent for text that came from no file).
struct SourceContext {
    const common_compiler::Load2Buf* loader = nullptr;
    common_compiler::utils::CycleIncludeChecker* include_checker = nullptr;
    std::optional<std::filesystem::path> source_path;
};

// Without a loader, asset <model> files cannot be read.
LoadResult<korvane_scene_descriptor::World> compile_mujoco(vazo_vivaru::model::Mujoco&& mujoco,
                                                           const SourceContext& source = {});

// One MJCF file through the byte source: includes expanded, asset paths
// resolved, compiled. The file stays on the include stack until its compile
// ends, so a model that attaches itself (directly or through other model
// files) fails with the include-cycle error. Without a checker a fresh one
// serves this load.
LoadResult<korvane_scene_descriptor::World> compile_from_file(
    const std::filesystem::path& path, const common_compiler::Load2Buf& loader,
    common_compiler::utils::CycleIncludeChecker* include_checker = nullptr);

// MJCF text without a file: read, then compiled.
LoadResult<korvane_scene_descriptor::World> load_mjcf_str(std::string_view text);
// An MJCF file from the file system.
LoadResult<korvane_scene_descriptor::World> load_mjcf_file(const std::filesystem::path& path);

}  // namespace mjcf2kvr

namespace mjcf2kvr::compile {

// The body's name in debug form, then where it stands.
inline constexpr const char kFreeWithJoints[] = "<freejoint> can not be defined together with <joint> at {} {}";
inline constexpr const char kMultipleFree[] = "multiple <joint type=\"free\"> are defined at {}";
// Logged once per joint: a free joint takes armature and frictionloss on its six dofs, nothing else.
inline constexpr const char kFreeSpringDropped[] =
    "free joint {} has stiffness {} and damping {}, which are not applied: free joints have no springs or damping";
inline constexpr const char kNestedFree[] = "a nested body can not float: {} has a free joint, below the body {} {}";
inline constexpr const char kAttachModelMissing[] = "Attach model '{}' not found in assets";
inline constexpr const char kZeroReplicate[] = "replicate count must be positive {}";
// The most elements (bodies, joints, geometries, sites, lights, cameras and
// splats; an empty copy counts as one) that the replicate blocks of one model
// may make together: a count is otherwise free to ask for more memory and
// time than any machine has.
inline constexpr std::uint64_t kMaxReplicatedElements = 1'000'000;
inline constexpr const char kTooManyReplicated[] =
    "replicate count {} of {} elements each would take the model's replicated elements above {} {}";
// The copies of the replicate blocks so far, against the memory a scene may take.
inline constexpr const char kReplicateTooLarge[] = "replicate count {}: {} {}";
inline constexpr const char kAttachTooLarge[] = "attaching model '{}': {}";
inline constexpr const char kStiffnessNegative[] = "stiffness must be non-negative";
inline constexpr const char kDampingNegative[] = "damping must be non-negative";
inline constexpr const char kHardNegative[] = "bounce and erp can not be negative";
inline constexpr const char kJointRangeInverted[] = "Range lower bound must be less than or equal to upper bound";
inline constexpr const char kFullInertiaNotPositive[] = "fullinertia is not positive definite {}";

LoadResult<korvane_scene_descriptor::multibody::joint::Joint> compile_joint(const vazo_vivaru::model::Joint& joint,
                                                                            const context::CompileOptions& options);
// k = 1/(t r)², d = 2/t for a positive (t, r); otherwise the direct form k = −t, d = −r.
korvane_scene_descriptor::force::StiffnessDamping solref_spring(const std::array<float, 2>& solref);
// A colour component outside 0..1 fails with the scene description's message.
LoadResult<void> check_color(const std::array<float, 4>& rgba);
// Where a solimp five was written, for its refusal: the element, the attribute
// and the element's source position.
struct ImpedanceSource {
    std::string_view element;
    std::string_view attribute;
    const vazo_vivaru::SourceInfo& info;
};
// The attribute, the element, the broken rule, then the source position.
inline constexpr const char kInvalidImpedance[] = "invalid impedance in attribute `{}` of element `{}`: {} {}";
// A solimp five as MJCF means it: a width at or below zero is a flat curve (kept
// as width 0); any other broken rule is refused naming where it was written.
LoadResult<korvane_scene_descriptor::force::Impedance> mjcf_impedance(const std::array<float, 5>& solimp,
                                                                      const ImpedanceSource& where);
// The constant impedance of a friction loss: the curve's value at zero
// distance, d0, or the flat curve's level.
float friction_impedance(const korvane_scene_descriptor::force::Impedance& impedance);
// The soft-constraint rule of a solref pair and a solimp five.
LoadResult<korvane_scene_descriptor::force::ImpedanceSpring> impedance_spring(const std::array<float, 2>& solref,
                                                                              const std::array<float, 5>& solimp,
                                                                              const ImpedanceSource& where);
// The given numbers replace the leading entries of the default.
template <std::size_t N>
std::array<float, N> completed(const std::optional<std::vector<float>>& given, std::array<float, N> defaults) {
    if (given) {
        for (std::size_t i = 0; i < N && i < given->size(); ++i) defaults[i] = (*given)[i];
    }
    return defaults;
}

LoadResult<std::optional<korvane_scene_descriptor::multibody::geom::Geometry>> compile_geom(
    const vazo_vivaru::model::Geom& geom, const context::CompileOptions& options);
LoadResult<korvane_scene_descriptor::multibody::site::Site> compile_site(const vazo_vivaru::model::Site& site,
                                                                         const context::CompileOptions& options);
korvane_scene_descriptor::visuals::Light compile_light(const vazo_vivaru::model::Light& light);
LoadResult<korvane_scene_descriptor::visuals::Camera> compile_camera(const vazo_vivaru::model::Camera& camera,
                                                                     const context::CompileOptions& options);
LoadResult<korvane_scene_descriptor::gaussian_splat::GaussianSplat> compile_gaussian_splat(
    const vazo_vivaru::model::GaussianSplat& splat, const context::CompileOptions& options);
LoadResult<korvane_scene_descriptor::physics::Inertia> compile_inertial(const vazo_vivaru::model::Inertia& inertial,
                                                                        const context::CompileOptions& options);

struct CustomOptions {
    korvane_scene_descriptor::physics::SolverType solver_type = korvane_scene_descriptor::physics::SolverType::PGS;
    std::uint64_t friction_model = 2;
};
LoadResult<CustomOptions> compile_custom(const std::vector<vazo_vivaru::model::Custom>& customs);

korvane_scene_descriptor::tools::affine_trans::AffineTransform mesh_transform(const vazo_vivaru::model::Mesh& mesh);
inline constexpr const char kMeshWithoutVertices[] = "mesh should have vertices or file";
inline constexpr const char kInlineMeshWithoutName[] = "file is None {}";
inline constexpr const char kInlineMeshGrouping[] = "mesh {}: {} holds {} numbers, not a multiple of {}";
inline constexpr const char kMaterialWithoutName[] = "missing name for material element";
inline constexpr const char kCubeTexture[] = "Cube texture is not supported yet";
inline constexpr const char kTextureWithoutFile[] = "texture file should be set when builtin is none";
inline constexpr const char kHFieldWithoutElevation[] =
    "Elevation must be written in .xml, if it's a non-file height field";
inline constexpr const char kHFieldTooShort[] = "height field {}: {} elevation values are fewer than {} rows of {}";

// Meshes (inline or file), textures, materials, height fields and Gaussian
// clouds of every <asset> section; files are recorded as paths, never read.
LoadResult<korvane_scene_descriptor::assets::AssetSpecs> compile_assets(
    const std::vector<vazo_vivaru::model::Asset>& sections, const context::CompileOptions& options);
// Nothing for a cube texture, which is dropped with a warning.
LoadResult<std::optional<korvane_scene_descriptor::visuals::Texture>> compile_texture(
    const vazo_vivaru::model::Texture& texture, const context::CompileOptions& options);
LoadResult<korvane_scene_descriptor::assets::HFieldSource> compile_hfield(const vazo_vivaru::model::HField& hfield);

// Asset <model> files by name, each compiled into its own World, for <attach>.
using AttachModels = std::map<std::string, korvane_scene_descriptor::World>;
inline constexpr const char kNoModelLoader[] = "asset model '{}' can not be read: the document came from no file";
LoadResult<AttachModels> compile_attach_models(const std::vector<vazo_vivaru::model::Asset>& sections,
                                               const SourceContext& source);

LoadResult<korvane_scene_descriptor::tendon::TendonSet> compile_tendons(
    const std::vector<vazo_vivaru::model::Tendon>& sections, const context::CompileOptions& options);

// Actuators target the compiled joints: a named free joint is the floating base.
LoadResult<std::vector<korvane_scene_descriptor::actuator::Actuator>> compile_actuators(
    const std::vector<vazo_vivaru::model::Actuator>& sections, const korvane_scene_descriptor::World& world,
    const context::CompileOptions& options);

// Connects, then joint couplings, then welds; names are checked by validation.
LoadResult<void> compile_equality(const std::vector<vazo_vivaru::model::EqualitySet>& sections,
                                  korvane_scene_descriptor::World& world);
// Pairs name geometries and excludes name bodies; validation checks them.
LoadResult<void> compile_contact(const std::vector<vazo_vivaru::model::Contact>& sections,
                                 korvane_scene_descriptor::World& world);

// Repeated sections are folded first: a later attribute wins, lists join.
std::pair<korvane_scene_descriptor::visuals::Visual, korvane_scene_descriptor::visuals::FreeCamera> compile_visual(
    const std::vector<vazo_vivaru::model::Visual>& sections);
// One cell role per character of a skybox grid layout.
std::vector<korvane_scene_descriptor::visuals::SkyboxLayout> convert_skybox_layout(std::string_view text);
korvane_scene_descriptor::others::SceneStatistic compile_statistic(
    const std::vector<vazo_vivaru::model::SceneStatistic>& sections);
korvane_scene_descriptor::extension::Extension compile_extension(
    const std::vector<vazo_vivaru::model::Extension>& sections);

// <lidar> assets by name, later entries replacing earlier ones.
using LidarAssetMap = std::map<std::string, vazo_vivaru::model::LidarAsset>;
LidarAssetMap lidar_assets(const std::vector<vazo_vivaru::model::Asset>& sections);

inline constexpr const char kUnsupportedSensor[] = "Sensor/{} is not supported yet, will be ignored";
inline constexpr const char kLidarUnknownAsset[] = "lidar references unknown asset `{}` {}";
inline constexpr const char kLidarNeedsHz[] = "lidar profile `{}` with reportrate requires sensor hz {}";
inline constexpr const char kLidarHzOutOfRange[] = "lidar hz {} must be within hzrange [{}, {}] {}";
// Only lidars can fail; other sensors that have no scene form are dropped with a warning.
LoadResult<korvane_scene_descriptor::sensor::SensorSet> compile_sensors(
    const std::vector<vazo_vivaru::model::SensorSet>& sections, const LidarAssetMap& lidars);

// After the body tree and the actuators: joint order and counts come from them.
LoadResult<std::vector<korvane_scene_descriptor::keyframe::Keyframe>> compile_keyframes(
    const std::vector<vazo_vivaru::model::Keyframe>& sections, const korvane_scene_descriptor::World& world);

// The keyframes of one attached model, in that model's layout, with the
// (prefixed) names of its joints and actuators in keyframe order; placed in the
// whole model's layout once its body tree is complete.
struct AttachedKeyframes {
    std::vector<korvane_scene_descriptor::keyframe::Keyframe> keyframes;
    std::vector<std::optional<std::string>> joints;
    std::vector<std::optional<std::string>> actuators;
};
// Takes the keyframes out of an attached model's prefixed World (of a
// subtree: already cut to it).
AttachedKeyframes take_attached_keyframes(korvane_scene_descriptor::World& attached);
inline constexpr const char kAttachedKeyframeUnplaced[] =
    "keyframe {} of an attached model can not be placed: none of its {} has a name found in the model";
// Each attached keyframe over the whole model: the attached model's joints
// and actuators (contiguous in the whole model) take its values, the other
// joints their initial positions and zero velocities, the other actuators zero.
LoadResult<std::vector<korvane_scene_descriptor::keyframe::Keyframe>> place_attached_keyframes(
    std::vector<AttachedKeyframes> attached, const korvane_scene_descriptor::World& world);

// The suffixes that replicate copies gave to names, by the name before the
// suffix; every replicate of one compile writes into one recorder.
struct SuffixMap {
    std::map<std::string, std::vector<std::string>> suffixes;
    void insert(const std::string& name, const std::string& suffix) { suffixes[name].push_back(suffix); }
    // The composite suffixes of the name in the final model (nested
    // replicates interleaved); empty when it was never replicated.
    std::vector<std::string> get(const std::string& name) const;
};

struct ReplicateRecorder {
    SuffixMap links, joints, geoms, sites;
    SuffixMap tendons;  // filled while tendons are replicated
    std::uint64_t copied_elements = 0;  // made by the replicate blocks so far, at most kMaxReplicatedElements
    // What those copies and the attached models hold, within the memory budget of a scene.
    korvane_scene_descriptor::tools::memory_estimate::SceneCounts copied_counts;
    // The root links of the copy's bodies and its named world geometries and sites.
    void record(const korvane_scene_descriptor::multibody::hierarchy::Hierarchy& copy, const std::string& suffix);
    // Actuators, equality constraints, collision ignores and contact pairs
    // that name replicated items become one copy per replicated target.
    void replicate_references(korvane_scene_descriptor::World& world);
};

// What the body tree hands down to frames, replicates and attached models.
struct BodyTreeContext {
    const AttachModels& attach_models;
    const context::CompileOptions& options;
    ReplicateRecorder& recorder;
    std::vector<AttachedKeyframes>& attached_keyframes;
};

LoadResult<korvane_scene_descriptor::World> compile_world_bodies(std::vector<vazo_vivaru::model::WorldBody>& bodies,
                                                                 const BodyTreeContext& context);

}  // namespace mjcf2kvr::compile
