// The compile driver: compile options, the body tree, simulation options,
// then one validation of the whole World.

#include "mjcf2kvr/compile.hpp"

#include <cmath>

#include "vazo_vivaru/error.hpp"
#include "vazo_vivaru/load.hpp"

namespace mjcf2kvr {

namespace {

namespace kvr = korvane_scene_descriptor;
namespace model = vazo_vivaru::model;

// The model's own items come first, those of attached models after them.
template <class T>
void append(std::vector<T>& own, std::vector<T>&& attached) {
    // The elements are moved, not copied, so the attached vector is left with moved-from elements
    // and should be dropped or overwritten afterwards. The two vectors must be different ones, as
    // growing the target would invalidate the iterators being read.
    std::move(attached.begin(), attached.end(), std::back_inserter(own));
}

// An empty later value leaves the earlier one standing, so a section that omits an attribute
// doesn't reset it.
template <class T>
void take_later(std::optional<T>& into, const std::optional<T>& later) {
    if (later) into = later;
}

// Folds the compiler sections in order, attribute by attribute. With angle set to radian in the
// first and only an Euler sequence in the second, the result has both. What no section sets stays
// empty, and CompileOptions::from then supplies the default.
model::Compiler merged_compiler(const std::vector<model::Compiler>& compilers) {
    model::Compiler out;
    for (const model::Compiler& c : compilers) {
        take_later(out.angle, c.angle);
        take_later(out.euler_seq, c.euler_seq);
        take_later(out.auto_limits, c.auto_limits);
        take_later(out.fitaabb, c.fitaabb);
        take_later(out.compress, c.compress);
    }
    return out;
}

// The same fold for the option sections. Values stay optional here because compile_simulate_option
// must still tell "not given" from "given as the default", for instance for o_friction.
model::MjcfOption merged_options(const std::vector<model::MjcfOption>& options) {
    model::MjcfOption out;
    for (const model::MjcfOption& o : options) {
        take_later(out.timestep, o.timestep);
        take_later(out.gravity, o.gravity);
        take_later(out.iterations, o.iterations);
        take_later(out.tolerance, o.tolerance);
        take_later(out.o_solref, o.o_solref);
        take_later(out.o_solimp, o.o_solimp);
        take_later(out.o_friction, o.o_friction);
        take_later(out.o_margin, o.o_margin);
        take_later(out.sdf_iterations, o.sdf_iterations);
        take_later(out.sdf_initpoints, o.sdf_initpoints);
        // A later <flag> replaces an earlier one whole, switches it leaves out included.
        take_later(out.flag, o.flag);
    }
    return out;
}

// Applies the defaults to the merged options. The one way to fail is an o_solimp that
// mjcf_impedance refuses, and that is looked at only while the override flag is enabled.
LoadResult<kvr::physics::SimulateOption> compile_simulate_option(const model::MjcfOption& o) {
    kvr::physics::SimulateOption out;
    out.timestep = static_cast<float>(o.timestep.value_or(0.002));
    out.gravity = o.gravity.value_or(std::array<float, 3>{0.0f, 0.0f, -9.81f});
    out.constraint_solver_iterations = o.iterations.value_or(100);
    // The square root is taken of a given tolerance: 1e-8 in the model becomes 1e-4 here. The
    // fallback 0.0001 is already on the converted scale and must not be rooted again.
    out.constraint_solver_tolerance = o.tolerance ? static_cast<float>(std::sqrt(*o.tolerance)) : 0.0001f;
    const model::Flag flag = o.flag.value_or(model::Flag{});
    // Comparing an empty optional with a value gives false, so a switch that isn't mentioned
    // counts as not disabled and the feature stays on.
    auto disabled = [](const std::optional<model::FlagState>& s) { return s == model::FlagState::Disable; };
    out.disable_constraints = disabled(flag.constraint);
    out.disable_contacts = disabled(flag.contact);
    out.disable_actuators = disabled(flag.actuation);
    out.disable_frictionloss = disabled(flag.frictionloss);
    out.disable_equality = disabled(flag.equality);
    out.disable_limit = disabled(flag.limit);
    out.disable_gravity = disabled(flag.gravity);
    // This field has the opposite sense to the ones above: it is true unless refsafe is explicitly
    // disabled.
    out.safty_damping_clamp = !disabled(flag.refsafe);
    // Overrides need an explicit enable. Without it any o_solref, o_solimp, o_friction or o_margin
    // in the model has no effect.
    if (flag.override_ == model::FlagState::Enable) {
        kvr::physics::force_override::Impedance force;
        if (o.o_solref) {
            force.spring = compile::solref_spring(compile::completed<2>(o.o_solref, {0.02f, 1.0f}));
        }
        if (o.o_solimp) {
            auto impedance = compile::mjcf_impedance(
                compile::completed<5>(o.o_solimp, {0.9f, 0.95f, 0.001f, 0.5f, 2.0f}), {"option", "o_solimp", o.info});
            if (!impedance) return velor_utils::error(impedance.error());
            force.impedance = *impedance;
        }
        // Once the override is on, the contact force and margin are overridden even if the model
        // gives no values for them, the margin then being 0. Friction is overridden only when
        // o_friction is present.
        out.override_contact_force = kvr::physics::ForceOverride{force};
        if (o.o_friction) out.override_friction = compile::completed<3>(o.o_friction, {1.0f, 0.005f, 0.0001f});
        out.override_contact_margin = o.o_margin.value_or(0.0f);
    }
    out.sdf_iterations = o.sdf_iterations.value_or(10);
    out.sdf_initpoints = o.sdf_initpoints.value_or(40);
    return out;
}

}  // namespace

// Builds the world in a fixed order, since later steps look things up in what earlier ones stored
// in it. The first failing step ends the compile and its error is returned, so no partly built
// world reaches the caller.
LoadResult<kvr::World> compile_mujoco(model::Mujoco&& mujoco, const SourceContext& source) {
    const context::CompileOptions options = context::CompileOptions::from(merged_compiler(mujoco.compiler));
    auto assets = compile::compile_assets(mujoco.asset, options);
    if (!assets) return velor_utils::error(assets.error());
    auto attach_models = compile::compile_attach_models(mujoco.asset, source);
    if (!attach_models) return velor_utils::error(attach_models.error());
    // The recorder and the keyframe list are handed to the body pass and read again near the end,
    // so both must live as long as this function.
    compile::ReplicateRecorder recorder;
    std::vector<compile::AttachedKeyframes> attached_keyframes;
    auto world =
        compile::compile_world_bodies(mujoco.bodies, {*attach_models, options, recorder, attached_keyframes});
    if (!world) return velor_utils::error(world.error());
    world->name = mujoco.model.value_or(kDefaultModelName);
    // The model's own assets first, then those attached models brought.
    (void)assets->merge(std::move(world->assets), velor_utils::merge::MergeStrategy::KeepExisting);
    // The world's assets were merged into the model's own set just before, with KeepExisting
    // letting the model's own entry win a clash. Assigning earlier would lose the attached ones.
    world->assets = std::move(*assets);
    auto simulate_option = compile_simulate_option(merged_options(mujoco.options));
    if (!simulate_option) return velor_utils::error(simulate_option.error());
    world->simulate_option = *simulate_option;
    auto custom = compile::compile_custom(mujoco.custom);
    if (!custom) return velor_utils::error(custom.error());
    // These two fields come from the custom section and have to be set after simulate_option is
    // assigned as a whole, which would otherwise overwrite them.
    world->simulate_option.solver_type = custom->solver_type;
    world->simulate_option.friction_model = custom->friction_model;
    auto tendons = compile::compile_tendons(mujoco.tendon, options);
    if (!tendons) return velor_utils::error(tendons.error());
    // The joint tendons already in the world are saved into the new set before that set replaces
    // the old one.
    append(tendons->joint_tendons, std::move(world->tendon_set.joint_tendons));
    world->tendon_set = std::move(*tendons);
    // The actuators are compiled against a world whose bodies and joined tendon list are already
    // in place. Until the assignment below, world->actuators still holds just what the body pass
    // left there.
    auto actuators = compile::compile_actuators(mujoco.actuator, *world, options);
    if (!actuators) return velor_utils::error(actuators.error());
    append(*actuators, std::move(world->actuators));
    world->actuators = std::move(*actuators);
    // Equality and contact take the world itself and return only success or failure, so there is
    // no result to store afterwards.
    if (auto equality = compile::compile_equality(mujoco.equality, *world); !equality)
        return velor_utils::error(equality.error());
    if (auto contact = compile::compile_contact(mujoco.contact, *world); !contact)
        return velor_utils::error(contact.error());
    std::tie(world->visual, world->free_camera) = compile::compile_visual(mujoco.visual);
    auto sensors = compile::compile_sensors(mujoco.sensor, compile::lidar_assets(mujoco.asset));
    if (!sensors) return velor_utils::error(sensors.error());
    (void)sensors->merge(std::move(world->sensors), velor_utils::merge::MergeStrategy::KeepExisting);
    world->sensors = std::move(*sensors);
    world->statistic = compile::compile_statistic(mujoco.statistic);
    world->extension = compile::compile_extension(mujoco.extension);
    // Runs once tendons, actuators, equalities, contacts and sensors are all in the world, and
    // before the keyframes are compiled against it.
    recorder.replicate_references(*world);
    auto keyframes = compile::compile_keyframes(mujoco.keyframe, *world);
    if (!keyframes) return velor_utils::error(keyframes.error());
    // The model's own keyframes first, then those attached models brought.
    auto placed = compile::place_attached_keyframes(std::move(attached_keyframes), *world);
    if (!placed) return velor_utils::error(placed.error());
    append(*keyframes, std::move(*placed));
    world->keyframes = std::move(*keyframes);
    world->compile_options.shape_fit =
        options.fitaabb ? kvr::others::ShapeFit::Aabb : kvr::others::ShapeFit::InertiaBox;
    if (source.source_path) world->source_path = source.source_path->string();
    // Validation comes last so that it sees the complete world, keyframes and source path
    // included. A failure is reported as a compile error and the world is discarded.
    if (auto valid = world->validate(); !valid) return velor_utils::error(LoadError::compile(valid.error()));
    return world;
}

// Loads, parses and compiles one file. A caller that is itself in the middle of a load passes its
// checker, so that a model a.xml attaching b.xml, which attaches a.xml again, fails as a cycle.
// With a null checker the call starts a fresh stack of its own.
LoadResult<kvr::World> compile_from_file(const std::filesystem::path& path, const common_compiler::Load2Buf& loader,
                                         common_compiler::utils::CycleIncludeChecker* include_checker) {
    auto bytes = loader.try_load(path);
    if (!bytes) return velor_utils::error(LoadError::io(std::move(bytes.error())));
    common_compiler::utils::CycleIncludeChecker own_checker;
    common_compiler::utils::CycleIncludeChecker& checker = include_checker ? *include_checker : own_checker;
    // A file already being loaded fails as a cycle before the reader sees it;
    // it stays on the stack while it is read and while it compiles, where
    // attached model files are loaded.
    auto guard = checker.enter(path);
    if (!guard) return velor_utils::error(LoadError::cycle_include(std::move(guard.error())));
    auto parsed = vazo_vivaru::from_buf(*bytes, path, loader, &checker, true);
    if (!parsed) return velor_utils::error(vazo_vivaru::error::to_load_error(parsed.error()));
    // The context carries plain pointers to the loader and the checker, which may be the local
    // one. That holds because compiling finishes before this frame, and the guard with it, goes
    // away.
    return compile_mujoco(std::move(*parsed), SourceContext{&loader, &checker, path});
}

LoadResult<kvr::World> load_mjcf_file(const std::filesystem::path& path) {
    const common_compiler::FileLoader files;
    return compile_from_file(path, files);
}

// Text has no path of its own, so the default SourceContext is used instead of one with a loader,
// a checker and a path.
LoadResult<kvr::World> load_mjcf_str(std::string_view text) {
    auto parsed = vazo_vivaru::from_str(text);
    if (!parsed) return velor_utils::error(vazo_vivaru::error::to_load_error(parsed.error()));
    return compile_mujoco(std::move(*parsed));
}

}  // namespace mjcf2kvr
