// Stepping rate of velorin against the peer simulator on the same models:
// a 7-dof arm, a 30-link chain, 16, 1024 and 4096 arms stepped at once on the worker pool,
// a 10-link chain swinging into its joint limits under each solver type, the arm
// held by position actuators, a four-bar linkage closed by a connect, and the
// arm with frame, joint and touch sensors, and contact scenes (boxes and
// capsules on a plane, a stack of boxes, a pile of mixed shapes alone and 16
// at once, and the pile with each body's frame 5 cm to 100 m off its geometry,
// whose Worlds velorin builds from the tables of contact_scenes.hpp),
// and robots read from scene files (the peer's humanoid samples, the
// 12-dof quadruped of models/ and two URDF robots colliding meshes, the Solo-12
// quadruped and a double pendulum of fixtures/urdf-robots, single worlds and batches, with both sides'
// contacts per step and their centres of mass as the same-motion check;
// velorin's primal Newton on the robots runs beside the peer's default solver).
// The peer loads the MJCF files of bench/models; velorin loads the scene
// documents beside them through its scene loader, and the two loaded models
// are compared before anything is timed. Both are measured in the same run, and
// one line per case is printed at the end:
//   CASE <name> velorin_steps_per_s=<x> peer_steps_per_s=<y> ratio=<x/y> ... runs=<n>
// On a shared machine, run
//   --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
// for figures that are medians of n runs taken in turn.
// `--batch_only=velorin:humanoid:4096:50` times one-step batches of a robot's worlds on the pool
// and prints what a world step costs on its worker and how often a world changed worker.
// With --pool_threads=N the batches run on a pool of N workers bound to no core (the default pool
// pins one worker to each core, and on a shared machine a batch then waits for a worker whose core
// another process holds).
// With --long_chains, chains of 10 to 10,000 hinges (chain10 ... chain10000)
// are stepped with the cost of a step per link and its spread over the
// lengths, the peer beside them where it loads them: its XML reader refuses
// elements nested more than 100 deep.

#include <benchmark/benchmark.h>
#include <mujoco/mujoco.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_main.hpp"
#include "common_compiler/error.hpp"
#include "contact_scenes.hpp"
#include "korvane_parallel/fork_join.hpp"
#include "median.hpp"
#include "velor_utils/format.hpp"
#include "velor_utils/mem/object.hpp"
#include "velor_utils/thread_pool/native.hpp"
#include "velorin/compile/compile_kvr.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_actuator/low/data.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_core/data/builder.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/step_environment.hpp"
#include "velorin_fixtures/hinge_chain.hpp"
#include "velorin_fixtures/peer/side_by_side.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace {

using korvane_parallel::fork_join::ChunkPlan;
using korvane_parallel::traits::IndexRange;
namespace model = velorin_core::model;

constexpr int kBatchWorlds = 16;
// Enough worlds to keep every core of the pool busy for a while per batch.
constexpr int kLargeBatchWorlds = 1024;
constexpr int kHugeBatchWorlds = 4096;
// Both simulators restart every world from its initial state after this many
// steps, so that every timed step belongs to the same stretch of motion.
constexpr int kStepsPerRestart = 1000;
constexpr int kStepsPerDispatch = 100;
// The plan of batched worlds: several leaves per worker, a lone world on the caller.
constexpr korvane_parallel::fork_join::ChunkPlan kBatchPlan = korvane_parallel::fork_join::kWorldBatchPlan;
// The peer's data of one arm world holds only what the arm needs (no contacts,
// no constraint rows): its defaults make 3.2 MB a world, 13 GB for 4096.
constexpr int kPeerBatchRows = 50;
constexpr int kPeerBatchContacts = 10;
constexpr int kPeerBatchStack = 5000;
// The reference runs of the peer with the solver its file names.
constexpr const char* kPeerDefaultPrefix = "peer_default/";
// velorin with primal Newton, beside the peer's default solver (Newton).
constexpr const char* kVelorinNewtonPrefix = "velorin_newton/";
constexpr uint8_t kNewtonSolverType = 3;
// Appended by the benchmark library to the names of real-time runs.
constexpr const char* kRealTimeSuffix = "/real_time";

// A model of bench/models: its MJCF file for the peer, and beside it the
// scene document of the same model for velorin's scene loader.
struct ChainDescription {
    const char* name;  // <name>.xml and <name>.kvr.json
    float initial_angle;
    bool limited;  // swings into its joint limits, whose law the peer is given (set_peer_limits_like)
};

const ChainDescription kArm7{.name = "arm7", .initial_angle = 0.3f, .limited = false};
const ChainDescription kChain30{.name = "chain30", .initial_angle = 0.0f, .limited = false};
const ChainDescription kChainLimits{.name = "chain_limits", .initial_angle = 0.0f, .limited = true};

std::string model_path(const ChainDescription& chain, const char* extension) {
    return std::string(VELORIN_BENCH_MODEL_DIR) + "/" + chain.name + extension;
}

std::string model_path_of(const char* file) { return std::string(VELORIN_BENCH_MODEL_DIR) + "/" + file; }

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "dynamics_peer_bench: %s\n", message.c_str());
    std::exit(1);
}

model::Model velorin_model(const ChainDescription& chain, uint8_t solver_type) {
    auto loaded = velorin::loader::load_model(model_path(chain, ".kvr.json"));
    if (!loaded) fail(common_compiler::error::display(loaded.error()));
    loaded->get_mut<model::Options>().solver_type = solver_type;
    return std::move(*loaded);
}

// Gives the peer's limit rows velorin's force-spring law. A velorin row obeys
//   J v' + λ / (b h) = −x k / b          (λ the impulse, x the violation),
// a peer row  J v' + R λ = (1 − h B) J v − h K d x  with R = (1 − d) / d · w0, where w0 is
// the peer's fixed inverse weight of the dof. B = 1 / h, d = 1 / (1 + 1 / (b h w0)) and
// K = k / (b h d) make the two one law; the peer takes them as its direct reference
// (−K d², −B d) over a flat impedance d. Velorin's own impedance law weighs each row by
// its current inverse mass, which moves with the chain's shape, so it has no such match.
void set_peer_limits_like(mjModel* m, const model::Model& compiled) {
    const auto& limits = compiled.get<model::LowPhyScene>().dof_limits;
    const double h = m->opt.timestep;
    auto near = [](double a, float b) { return std::fabs(a - static_cast<double>(b)) < 1e-6; };
    int limited = 0;
    for (int j = 0; j < m->njnt; ++j) limited += m->jnt_limited[j] != 0 ? 1 : 0;
    if (limited != static_cast<int>(limits.size())) fail("the peer and velorin limit different joints");
    for (const model::DofLimit& limit : limits) {
        int j = 0;
        while (j < m->njnt && m->jnt_dofadr[j] != static_cast<int>(limit.dof_vel_index)) ++j;
        if (j == m->njnt || m->jnt_limited[j] == 0 || !near(m->jnt_range[2 * j], limit.lower) ||
            !near(m->jnt_range[2 * j + 1], limit.upper)) {
            fail("the peer and velorin limit a joint to different ranges");
        }
        if (limit.force.force_type != static_cast<int32_t>(model::ForceType::ForceSpring)) {
            fail("the limits of a chain compared with the peer must be force springs");
        }
        const double k = limit.force.coeff[0];
        const double b = limit.force.coeff[1];
        const double d = 1.0 / (1.0 + 1.0 / (b * h * m->dof_invweight0[m->jnt_dofadr[j]]));
        const double stiffness = k / (b * h * d);
        const double damping = 1.0 / h;
        m->jnt_solref[mjNREF * j] = -stiffness * d * d;
        m->jnt_solref[mjNREF * j + 1] = -damping * d;
        m->jnt_solimp[mjNIMP * j] = d;
        m->jnt_solimp[mjNIMP * j + 1] = d;
    }
}

// The peer model of the same chain; its bodies must match the compiled
// velorin model: link count, time step, masses, centres of mass, body
// positions and joint count.
mjModel* peer_model(const ChainDescription& chain, int solver) {
    char error[1000] = "";
    mjModel* m = mj_loadXML(model_path(chain, ".xml").c_str(), nullptr, error, sizeof(error));
    if (m == nullptr) fail(std::string("cannot load ") + chain.name + ".xml: " + error);
    const model::Model compiled = velorin_model(chain, 0);
    const auto& scene = compiled.get<model::LowPhyScene>();
    const auto& inertias = compiled.get<model::LinkInertias>().values;
    auto near = [](double a, float b) { return std::fabs(a - static_cast<double>(b)) < 1e-6; };
    bool same = m->nbody == static_cast<int>(scene.links.size()) &&
                m->njnt + 1 == static_cast<int>(scene.links.size()) && m->nv == static_cast<int>(scene.num_dof_vel) &&
                near(m->opt.timestep, compiled.get<model::Options>().timestep);
    for (int b = 1; same && b < m->nbody; ++b) {
        const auto& inertia = inertias[static_cast<size_t>(b)];
        same = near(m->body_mass[b], inertia.mass);
        for (int k = 0; same && k < 3; ++k) {
            same = near(m->body_pos[3 * b + k], scene.links[static_cast<size_t>(b)].local_transform.position[k]) &&
                   near(m->body_ipos[3 * b + k], inertia.first_moment[k] / inertia.mass);
        }
    }
    if (!same) fail(std::string(chain.name) + ".xml does not describe the velorin model of the same name");
    if (chain.limited) set_peer_limits_like(m, compiled);
    m->opt.solver = solver;
    return m;
}

// Walks one world through a restart period: place(world, steps) for each world of
// `count` at the step its share of the period names (world i at i * kStepsPerRestart /
// count, in order), advance() taking the walking world one step further.
template <class Place, class Advance>
void stagger_worlds(size_t count, Place place, Advance advance) {
    size_t next = 0;
    for (int stepped = 0; next < count; ++stepped) {
        for (; next < count && static_cast<int>(next * kStepsPerRestart / count) == stepped; ++next) place(next, stepped);
        if (next < count) advance();
    }
}

// Worlds of one model stepped in turn, each put back to its start by the
// owner's restart every kStepsPerRestart steps.
template <class Owner>
struct VelorinWorldSet {
    VelorinWorldSet(model::Model m, int count) : model(std::move(m)), steps(count, 0) {
        for (int i = 0; i < count; ++i) worlds.push_back(velorin_hl::data::make_data(model));
    }
    void restart_all() {
        for (auto& world : worlds) static_cast<const Owner&>(*this).restart(world);
    }
    void step(size_t world) {
        if (++steps[world] % kStepsPerRestart == 0) static_cast<const Owner&>(*this).restart(worlds[world]);
        if (batch_environment) {
            velorin::simulator::step(model, worlds[world], *batch_environment);
        } else {
            velorin::simulator::step(model, worlds[world]);
        }
    }
    // A batch reads the step environment once for all its worlds, as SceneModel.step does;
    // a world stepped alone reads it at every step.
    void begin_batch() { batch_environment = velorin_core::pipeline::StepEnvironment::read(); }
    // Spreads the worlds over one restart period: world i starts as a world stepped from its
    // start stands after i * kStepsPerRestart / count steps. Each call of a batch then steps
    // worlds at every stage of the motion in the proportions a single world's long run
    // averages them, not only its first stretch (a robot falls freely, then strikes the
    // floor, then settles: steps of very different cost).
    void stagger() {
        velorin_core::data::InstanceState moving = worlds.front();
        stagger_worlds(worlds.size(), [&](size_t world, int stepped) {
            if (stepped == 0) return;
            worlds[world] = moving;
            steps[world] = stepped;
        }, [&] { velorin::simulator::step(model, moving); });
    }
    model::Model model;
    std::vector<velorin_core::data::InstanceState> worlds;
    std::vector<int> steps;
    std::optional<velorin_core::pipeline::StepEnvironment> batch_environment;
};

// The peer's worlds have no environment to read.
template <class Worlds>
void begin_batch(Worlds& worlds) {
    if constexpr (requires { worlds.begin_batch(); }) worlds.begin_batch();
}

// The peer's side of the same: its model and the data of each world, freed
// with the set.
template <class Owner>
struct PeerWorldSet {
    PeerWorldSet(mjModel* m, int count) : model(m), steps(count, 0) {
        for (int i = 0; i < count; ++i) worlds.push_back(mj_makeData(model));
    }
    void restart_all() {
        for (mjData* d : worlds) static_cast<const Owner&>(*this).restart(d);
    }
    void step(size_t world) {
        if (++steps[world] % kStepsPerRestart == 0) static_cast<const Owner&>(*this).restart(worlds[world]);
        mj_step(model, worlds[world]);
    }
    // As VelorinWorldSet::stagger.
    void stagger() {
        mjData* moving = mj_copyData(nullptr, model, worlds.front());
        stagger_worlds(worlds.size(), [&](size_t world, int stepped) {
            if (stepped == 0) return;
            mj_copyData(worlds[world], model, moving);
            steps[world] = stepped;
        }, [&] { mj_step(model, moving); });
        mj_deleteData(moving);
    }
    ~PeerWorldSet() {
        for (mjData* d : worlds) mj_deleteData(d);
        mj_deleteModel(model);
    }
    PeerWorldSet(const PeerWorldSet&) = delete;
    PeerWorldSet& operator=(const PeerWorldSet&) = delete;
    mjModel* model;
    std::vector<mjData*> worlds;
    std::vector<int> steps;
};

// The peer's data of a batch sized to what the model needs, when its
// defaults would not fit many worlds.
mjModel* with_batch_sizes(mjModel* m, int count, int rows, int contacts, int stack) {
    if (count > 1 && rows > 0) {
        m->njmax = rows;
        m->nconmax = contacts;
        m->nstack = stack;
    }
    return m;
}

struct VelorinWorlds : VelorinWorldSet<VelorinWorlds> {
    VelorinWorlds(const ChainDescription& chain, uint8_t solver_type, int count)
        : VelorinWorldSet(velorin_model(chain, solver_type), count), initial_angle(chain.initial_angle) {
        restart_all();
    }
    void restart(velorin_core::data::InstanceState& world) const {
        auto& kinematics = world.get_mut<velorin_core::data::DofKinematics>();
        std::fill(kinematics.pos.begin(), kinematics.pos.end(), initial_angle);
        std::fill(kinematics.vel.begin(), kinematics.vel.end(), 0.0f);
    }
    float initial_angle;
};

struct PeerWorlds : PeerWorldSet<PeerWorlds> {
    PeerWorlds(const ChainDescription& chain, int solver, int count)
        : PeerWorldSet(with_batch_sizes(peer_model(chain, solver), count, chain.limited ? 0 : kPeerBatchRows,
                                        kPeerBatchContacts, kPeerBatchStack),
                       count),
          initial_angle(chain.initial_angle) {
        restart_all();
    }
    // The same restart as velorin's: positions and velocities only (a full
    // mj_resetData would cost the peer work velorin does not do).
    void restart(mjData* d) const {
        for (int j = 0; j < model->nq; ++j) d->qpos[j] = initial_angle;
        for (int j = 0; j < model->nv; ++j) d->qvel[j] = 0.0;
    }
    float initial_angle;
};

// A chain of hinges too long for the peer to load (see the head of the file),
// stepped by velorin alone from rest at its straight pose.
struct LongChain {
    const char* name;
    uint64_t links;
};

// From 10 links on, so that the cost per link shows whether a step grows with the chain alone.
constexpr LongChain kLongChains[] = {
    {"chain10", 10}, {"chain100", 100}, {"chain1000", 1000}, {"chain2000", 2000}, {"chain10000", 10000}};
constexpr std::string_view kLongChainsFlag = "--long_chains";

struct LongChainWorld {
    explicit LongChainWorld(const LongChain& chain)
        : model(velorin_fixtures::hinge_chain(chain.links, model::Options{})),
          world(velorin_core::data::LowDataBuilder::build(model)) {}
    void step() { velorin::simulator::step(model, world); }
    model::Model model;
    velorin_core::data::InstanceState world;
};

// The same chain as the peer reads it (hinges about y, 0.1 apart along x, 0.1 kg each with its
// centre of mass halfway along), or nothing where its reader refuses the nesting.
struct PeerLongChain {
    explicit PeerLongChain(const LongChain& chain) {
        std::string text = "<mujoco><option solver=\"PGS\"/><worldbody>";
        for (uint64_t i = 0; i < chain.links; ++i) {
            text += i == 0 ? "<body>" : "<body pos=\"0.1 0 0\">";
            text += "<joint type=\"hinge\" axis=\"0 1 0\"/>"
                    "<inertial pos=\"0.05 0 0\" mass=\"0.1\" diaginertia=\"0.001 0.001 0.001\"/>";
        }
        for (uint64_t i = 0; i < chain.links; ++i) text += "</body>";
        text += "</worldbody></mujoco>";
        const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                           ("velorin_long_chain_" + std::to_string(::getpid()) + "_" + chain.name + ".xml");
        std::FILE* file = std::fopen(path.c_str(), "w");
        if (file == nullptr) return;
        std::fputs(text.c_str(), file);
        std::fclose(file);
        char error[1000] = "";
        model = mj_loadXML(path.c_str(), nullptr, error, sizeof(error));
        std::filesystem::remove(path);
        if (model != nullptr) data = mj_makeData(model);
    }
    ~PeerLongChain() {
        if (data != nullptr) mj_deleteData(data);
        if (model != nullptr) mj_deleteModel(model);
    }
    PeerLongChain(const PeerLongChain&) = delete;
    PeerLongChain& operator=(const PeerLongChain&) = delete;
    mjModel* model = nullptr;
    mjData* data = nullptr;
};

void peer_long_chain(benchmark::State& state, const LongChain* chain) {
    PeerLongChain peer(*chain);
    if (peer.model == nullptr) {
        state.SkipWithError("the peer cannot load the chain");
        return;
    }
    mj_step(peer.model, peer.data);
    for (auto _ : state) mj_step(peer.model, peer.data);
    state.SetItemsProcessed(state.iterations());
}

void long_chain(benchmark::State& state, const LongChain* chain) {
    LongChainWorld world(*chain);
    // The first step sizes the world's and the workspace's tables once: no part of a step's
    // cost. A free chain's dense block is never read, so it takes no storage.
    world.step();
    for (auto _ : state) world.step();
    state.SetItemsProcessed(state.iterations());
}

// The sum of the positions after kChecksumSteps steps from the initial state:
// equal within 1% when both simulators move the model alike.
constexpr int kChecksumSteps = 500;

// Worlds: VelorinWorlds or VelorinContactWorlds.
template <class Worlds, class Description>
double velorin_checksum(const Description& chain, uint8_t solver_type) {
    Worlds worlds(chain, solver_type, 1);
    for (int i = 0; i < kChecksumSteps; ++i) velorin::simulator::step(worlds.model, worlds.worlds[0]);
    double sum = 0.0;
    for (float q : worlds.worlds[0].template get<velorin_core::data::DofKinematics>().pos) sum += q;
    return sum;
}

// Worlds: PeerWorlds or PeerContactWorlds.
template <class Worlds, class Description>
double peer_checksum(const Description& chain, int solver) {
    Worlds worlds(chain, solver, 1);
    for (int i = 0; i < kChecksumSteps; ++i) mj_step(worlds.model, worlds.worlds[0]);
    double sum = 0.0;
    for (int j = 0; j < worlds.model->nq; ++j) sum += worlds.worlds[0]->qpos[j];
    return sum;
}

// Contact scenes: velorin compiles the World of the table, the peer loads the
// MJCF file written from the same table; the two are compared body by body.
using contact_scenes::ContactDescription;
const ContactDescription kBoxesOnPlane64{"boxes_on_plane_64.xml", contact_scenes::boxes_on_plane_64};
const ContactDescription kCapsulesOnPlane64{"capsules_on_plane_64.xml", contact_scenes::capsules_on_plane_64};
const ContactDescription kBoxStack10{"box_stack_10.xml", contact_scenes::box_stack_10};
const ContactDescription kMixedPile256{"mixed_pile_256.xml", contact_scenes::mixed_pile_256};
const ContactDescription kMixedPile256OffFrame{"mixed_pile_256_off_frame.xml", contact_scenes::mixed_pile_256_off_frame};

model::Model velorin_model(const ContactDescription& scene, uint8_t solver_type) {
    using korvane_scene_descriptor::physics::SolverType;
    auto compiled = velorin::compile::compile_kvr(
        contact_scenes::scene_of(scene, solver_type == 3 ? SolverType::Newton : SolverType::PGS), "");
    if (!compiled) fail(std::string(scene.file) + ": " + common_compiler::error::display(compiled.error()));
    return std::move(*compiled);
}

int peer_geom_type(korvane_scene_descriptor::multibody::geom::ShapeType shape) {
    using korvane_scene_descriptor::multibody::geom::ShapeType;
    switch (shape) {
        case ShapeType::Sphere:
            return mjGEOM_SPHERE;
        case ShapeType::Capsule:
            return mjGEOM_CAPSULE;
        case ShapeType::Cylinder:
            return mjGEOM_CYLINDER;
        case ShapeType::Box:
            return mjGEOM_BOX;
        default:
            return -1;
    }
}

mjModel* peer_model(const ContactDescription& scene, int solver) {
    char error[1000] = "";
    mjModel* m = mj_loadXML(model_path_of(scene.file).c_str(), nullptr, error, sizeof(error));
    if (m == nullptr) fail(std::string("cannot load ") + scene.file + ": " + error);
    const std::vector<contact_scenes::Piece> pieces = scene.layout();
    auto near = [](double a, float b) { return std::fabs(a - static_cast<double>(b)) < 1e-6; };
    const int count = static_cast<int>(pieces.size());
    bool same = m->nbody == count + 1 && m->ngeom == count + 1 && m->geom_type[0] == mjGEOM_PLANE &&
                near(m->opt.timestep, contact_scenes::kTimestep) && (m->opt.disableflags & mjDSBL_CONTACT) == 0;
    for (int i = 0; same && i < count; ++i) {
        const contact_scenes::Piece& p = pieces[static_cast<size_t>(i)];
        const int b = i + 1;
        same = m->geom_bodyid[b] == b && m->geom_type[b] == peer_geom_type(p.shape) &&
               near(m->body_quat[4 * b], p.lying ? std::sqrt(0.5f) : 1.0f);
        for (size_t k = 0; k < 3; ++k) {
            // The geometry's place: a frame 100 m off holds its own only to a float32 step.
            const double body = m->body_pos[3 * b + static_cast<int>(k)];
            const double geom = m->geom_pos[3 * b + static_cast<int>(k)];
            same = same && near(body + geom, p.at[k]) && near(geom, p.offset[k]);
        }
        const int sizes = p.shape == korvane_scene_descriptor::multibody::geom::ShapeType::Box ? 3 : 1;
        for (int k = 0; k < sizes; ++k) same = same && near(m->geom_size[3 * b + k], p.size[static_cast<size_t>(k)]);
    }
    if (!same) fail(std::string(scene.file) + " does not describe the velorin scene of the same name");
    m->opt.solver = solver;
    return m;
}

struct VelorinContactWorlds : VelorinWorldSet<VelorinContactWorlds> {
    VelorinContactWorlds(const ContactDescription& scene, uint8_t solver_type, int count)
        : VelorinWorldSet(velorin_model(scene, solver_type), count),
          initial(velorin_hl::data::compute_init_dof_pos(model)) {}
    void restart(velorin_core::data::InstanceState& world) const {
        auto& kinematics = world.get_mut<velorin_core::data::DofKinematics>();
        std::copy(initial.begin(), initial.end(), kinematics.pos.begin());
        std::fill(kinematics.vel.begin(), kinematics.vel.end(), 0.0f);
    }
    std::vector<float> initial;
};

struct PeerContactWorlds : PeerWorldSet<PeerContactWorlds> {
    PeerContactWorlds(const ContactDescription& scene, int solver, int count)
        : PeerWorldSet(peer_model(scene, solver), count) {}
    void restart(mjData* d) const {
        for (int j = 0; j < model->nq; ++j) d->qpos[j] = model->qpos0[j];
        for (int j = 0; j < model->nv; ++j) d->qvel[j] = 0.0;
    }
};

// Robots read from scene files: the peer's humanoid samples and the quadruped
// of models/, loaded side by side (velorin through the user's loader with
// every compile plug-in, the peer from the same file, their coordinates
// mapped), both solved by PGS.
struct RobotDescription {
    const char* name;
    std::filesystem::path file;
    bool peer_time_step;  // a URDF file names no time step: both step at the peer's
    // The peer's data of a batched world sized to what the motion uses (its
    // defaults make 3.5 MB a humanoid world, 14 GB for 4096); 0 keeps the file's.
    int peer_rows;
    int peer_contacts;
    int peer_stack;
    // False where the two contact models part by design (a mesh pair gives the peer one point,
    // us a manifold): the same-motion check is reported, not required.
    bool same_motion_required = true;
};

const RobotDescription kHumanoid{
    "humanoid", velorin_fixtures::peer::kSampleModels / "humanoid/humanoid.xml", false, 100, 30, 10000};
const RobotDescription kHumanoid100{
    "humanoid100", velorin_fixtures::peer::kSampleModels / "humanoid100/humanoid100.xml", false, 1200, 300, 3000000};
const RobotDescription kHumanoids22{
    "22_humanoids", velorin_fixtures::peer::kSampleModels / "humanoid/22_humanoids.xml", false, 1000, 350, 2500000};
const RobotDescription kQuadruped12{
    "quadruped12", std::filesystem::path(VELORIN_MODELS_DIR) / "quadruped12.urdf", true, 100, 30, 10000};
// URDF robots colliding their links' meshes, their roots welded to the world and no floor:
// neighbouring links' meshes overlap at rest.
const RobotDescription kSolo12{"solo12",
                               std::filesystem::path(VELORIN_URDF_ROBOTS_DIR) / "solo_description/robots/solo12-fixed.urdf",
                               true, 100, 30, 10000, false};
const RobotDescription kDoublePendulum{
    "double_pendulum",
    std::filesystem::path(VELORIN_URDF_ROBOTS_DIR) / "double_pendulum_description/urdf/double_pendulum-fixed.urdf", true,
    50, 10, 5000, false};

velorin_fixtures::peer::SideBySide robot_side_by_side(const RobotDescription& robot) {
    auto scene = velorin_fixtures::peer::load_side_by_side(robot.file);
    if (!scene) fail(std::string(robot.name) + ": " + scene.error());
    if (robot.peer_time_step) scene->use_peer_time_step();
    return std::move(*scene);
}

// The active contacts of a world after its last step.
size_t velorin_contacts(const velorin_core::data::InstanceState& world) {
    const auto* contacts = world.try_get<velorin_collision::ContactSet>();
    return contacts == nullptr ? 0 : contacts->active.size();
}

model::Model with_solver(model::Model m, uint8_t solver_type) {
    m.get_mut<model::Options>().solver_type = solver_type;
    return m;
}

struct VelorinRobotWorlds : VelorinWorldSet<VelorinRobotWorlds> {
    VelorinRobotWorlds(const RobotDescription& robot, uint8_t solver_type, int count)
        : VelorinRobotWorlds(robot_side_by_side(robot), solver_type, count) {}
    VelorinRobotWorlds(velorin_fixtures::peer::SideBySide scene, uint8_t solver_type, int count)
        : VelorinWorldSet(with_solver(std::move(scene.model), solver_type), count),
          initial(scene.world.get<velorin_core::data::DofKinematics>().pos),
          map(std::move(scene.map)) {
        restart_all();
    }
    void restart(velorin_core::data::InstanceState& world) const {
        auto& kinematics = world.get_mut<velorin_core::data::DofKinematics>();
        std::copy(initial.begin(), initial.end(), kinematics.pos.begin());
        std::fill(kinematics.vel.begin(), kinematics.vel.end(), 0.0f);
    }
    // In the peer's layout.
    std::vector<double> positions(size_t world) const {
        std::vector<double> qpos(static_cast<size_t>(map.nq));
        map.to_peer(worlds[world].get<velorin_core::data::DofKinematics>().pos, qpos);
        return qpos;
    }
    size_t contacts(size_t world) const { return velorin_contacts(worlds[world]); }
    std::vector<float> initial;
    velorin_fixtures::peer::CoordinateMap map;
};

// The peer's solver as the file (or its default, Newton) names it.
constexpr int kFileSolver = -1;

mjModel* peer_model(const RobotDescription& robot, int solver) {
    auto loaded = velorin_fixtures::peer::load_peer(robot.file);
    if (!loaded) fail(loaded.error());
    mjModel* m = loaded->model.release();
    if (solver != kFileSolver) m->opt.solver = solver;
    return m;
}

struct PeerRobotWorlds : PeerWorldSet<PeerRobotWorlds> {
    PeerRobotWorlds(const RobotDescription& robot, int solver, int count)
        : PeerWorldSet(with_batch_sizes(peer_model(robot, solver), count, robot.peer_rows, robot.peer_contacts,
                                        robot.peer_stack),
                       count) {}
    void restart(mjData* d) const {
        for (int j = 0; j < model->nq; ++j) d->qpos[j] = model->qpos0[j];
        for (int j = 0; j < model->nv; ++j) d->qvel[j] = 0.0;
    }
    std::vector<double> positions(size_t world) const {
        return std::vector<double>(worlds[world]->qpos, worlds[world]->qpos + model->nq);
    }
    size_t contacts(size_t world) const { return static_cast<size_t>(worlds[world]->ncon); }
};

struct Checksums {
    double velorin;
    double peer;
    bool alike() const {
        return std::fabs(velorin - peer) <= 0.01 * std::max({std::fabs(velorin), std::fabs(peer), 1e-3});
    }
};

// The same motion, for robots whose contacts make their coordinates part
// once they strike the floor: the centre of mass of every moving body (the
// peer's, evaluated at each side's positions) keeps within kComApart of the
// peer's at every kComEvery-th step of kChecksumSteps, and the mean count of
// contacts per step within kContactsApart of the peer's.
constexpr int kComEvery = 50;
constexpr double kComApart = 0.05;      // metres
constexpr double kContactsApart = 0.3;  // relative

struct RobotMotion {
    double com_apart = 0.0;  // the largest distance between the two centres of mass
    double velorin_contacts = 0.0;
    double peer_contacts = 0.0;
    Checksums checksums{};
    bool alike() const {
        return com_apart <= kComApart &&
               std::fabs(velorin_contacts - peer_contacts) <= kContactsApart * std::max(peer_contacts, 1.0);
    }
};

std::array<double, 3> peer_com(const mjModel* m, mjData* scratch, const std::vector<double>& qpos) {
    std::copy(qpos.begin(), qpos.end(), scratch->qpos);
    mj_kinematics(m, scratch);
    mj_comPos(m, scratch);
    return {scratch->subtree_com[0], scratch->subtree_com[1], scratch->subtree_com[2]};
}

RobotMotion robot_motion(const RobotDescription& robot) {
    VelorinRobotWorlds ours(robot, 0, 1);
    PeerRobotWorlds peer(robot, mjSOL_PGS, 1);
    mjData* scratch = mj_makeData(peer.model);
    RobotMotion motion;
    for (int s = 1; s <= kChecksumSteps; ++s) {
        ours.step(0);
        peer.step(0);
        motion.velorin_contacts += static_cast<double>(ours.contacts(0)) / kChecksumSteps;
        motion.peer_contacts += static_cast<double>(peer.contacts(0)) / kChecksumSteps;
        if (s % kComEvery != 0) continue;
        const std::array<double, 3> a = peer_com(peer.model, scratch, ours.positions(0));
        const std::array<double, 3> b = peer_com(peer.model, scratch, peer.positions(0));
        motion.com_apart = std::max(motion.com_apart, std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
    }
    mj_deleteData(scratch);
    for (double q : ours.positions(0)) motion.checksums.velorin += q;
    for (double q : peer.positions(0)) motion.checksums.peer += q;
    return motion;
}

// One world stepped per iteration; Worlds is VelorinWorlds or PeerWorlds.
template <class Worlds, class Description, class Solver>
void single(benchmark::State& state, const Description* chain, Solver solver) {
    Worlds worlds(*chain, solver, 1);
    for (auto _ : state) worlds.step(0);
    state.SetItemsProcessed(state.iterations());
}

// count worlds stepped on the worker pool, steps times each per iteration in one dispatch.
template <class Worlds, class Description, class Solver>
void batch(benchmark::State& state, const Description* chain, Solver solver, int count, ChunkPlan plan, int steps = 1) {
    Worlds worlds(*chain, solver, count);
    worlds.stagger();
    for (auto _ : state) {
        begin_batch(worlds);
        korvane_parallel::fork_join::parallel_for_repeated(
            IndexRange{0, worlds.worlds.size()}, static_cast<uint64_t>(steps), [&](size_t i) { worlds.step(i); }, plan);
    }
    state.SetItemsProcessed(state.iterations() * count * steps);
}

// Scenes with components: the peer reads the MJCF file, velorin the scene
// document beside it through its scene loader (the compile table's
// tendons, equality constraints, actuators, sites and sensors), or the MJCF
// file itself where no document lies beside it.
// Every actuator gets the same constant control.
struct SceneDescription {
    const char* file;
    float ctrl;
    // Initial joint velocities in the file's joint order (both sides number the dofs alike);
    // empty: at rest.
    std::vector<float> velocity = {};
};

const SceneDescription kArm7PositionActuators{"arm7_position_actuators.xml", 0.5f};
// The linkage rests balanced upright: from rest it hardly moves, and the two would compare
// nothing but the connect's sag. Its crank is driven instead, a velocity servo at 2 rad/s,
// and starts at that speed with the velocities the closed loop admits (the coupler
// translating), so that no start-up transient sets the two apart: the crank turns 2.1 rad in
// the checksum's steps and the rocker swings through its extreme, the connect carrying the
// loop's loads throughout.
const SceneDescription kFourbarConnect{"fourbar_connect.xml", 2.0f, {2.0f, -2.0f, 4.0f / 3.0f}};
const SceneDescription kArm7Sensors{"arm7_sensors.xml", 0.0f};
// The component scenes, in the order they are timed; each can also be stepped alone.
const std::pair<const char*, const SceneDescription*> kComponentScenes[] = {
    {"arm7_position_actuators", &kArm7PositionActuators},
    {"fourbar_connect", &kFourbarConnect},
    {"arm7_sensors", &kArm7Sensors},
};

model::Model velorin_scene_model(const SceneDescription& scene) {
    std::string document = model_path_of(scene.file);
    document.replace(document.size() - 4, 4, ".kvr.json");
    if (!std::filesystem::exists(document)) document = model_path_of(scene.file);
    auto loaded = velorin::loader::load_model(document);
    if (!loaded) fail(std::string("cannot load ") + document + ": " + common_compiler::error::display(loaded.error()));
    return std::move(*loaded);
}

struct VelorinSceneWorlds : VelorinWorldSet<VelorinSceneWorlds> {
    VelorinSceneWorlds(const SceneDescription& scene, int count)
        : VelorinWorldSet(velorin_scene_model(scene), count),
          initial(velorin_hl::data::compute_init_dof_pos(model)),
          velocity(scene.velocity),
          ctrl(scene.ctrl) {
        if (!velocity.empty() && velocity.size() != worlds.front().get<velorin_core::data::DofKinematics>().vel.size())
            fail(std::string(scene.file) + ": the initial velocities do not match the scene's dofs");
        restart_all();
    }
    void restart(velorin_core::data::InstanceState& world) const {
        auto& kinematics = world.get_mut<velorin_core::data::DofKinematics>();
        std::copy(initial.begin(), initial.end(), kinematics.pos.begin());
        std::fill(kinematics.vel.begin(), kinematics.vel.end(), 0.0f);
        std::copy(velocity.begin(), velocity.end(), kinematics.vel.begin());
        auto& ctrls = world.get_mut<velorin_actuator::low::data::ActuatorData>().ctrls;
        std::fill(ctrls.begin(), ctrls.end(), ctrl);
    }
    std::vector<float> positions(size_t world) const {
        return worlds[world].get<velorin_core::data::DofKinematics>().pos;
    }
    std::vector<float> initial;
    std::vector<float> velocity;
    float ctrl;
};

mjModel* peer_model(const SceneDescription& scene) {
    char error[1000] = "";
    mjModel* m = mj_loadXML(model_path_of(scene.file).c_str(), nullptr, error, sizeof(error));
    if (m == nullptr) fail(std::string("cannot load ") + scene.file + ": " + error);
    return m;
}

struct PeerSceneWorlds : PeerWorldSet<PeerSceneWorlds> {
    PeerSceneWorlds(const SceneDescription& scene, int count)
        : PeerWorldSet(peer_model(scene), count), velocity(scene.velocity), ctrl(scene.ctrl) {
        if (!velocity.empty() && velocity.size() != static_cast<size_t>(model->nv))
            fail(std::string(scene.file) + ": the initial velocities do not match the peer's dofs");
        restart_all();
    }
    void restart(mjData* d) const {
        for (int j = 0; j < model->nq; ++j) d->qpos[j] = model->qpos0[j];
        for (int j = 0; j < model->nv; ++j) d->qvel[j] = velocity.empty() ? 0.0 : velocity[static_cast<size_t>(j)];
        for (int j = 0; j < model->nu; ++j) d->ctrl[j] = ctrl;
    }
    std::vector<float> positions(size_t world) const {
        return std::vector<float>(worlds[world]->qpos, worlds[world]->qpos + model->nq);
    }
    std::vector<float> velocity;
    float ctrl;
};

template <class Worlds>
double scene_checksum(const SceneDescription& scene) {
    Worlds worlds(scene, 1);
    for (int i = 0; i < kChecksumSteps; ++i) worlds.step(0);
    double sum = 0.0;
    for (float q : worlds.positions(0)) sum += q;
    return sum;
}

template <class Worlds>
void single_scene(benchmark::State& state, const SceneDescription* scene) {
    Worlds worlds(*scene, 1);
    for (auto _ : state) worlds.step(0);
    state.SetItemsProcessed(state.iterations());
}

const RobotDescription* const kRobots[] = {&kHumanoid,    &kHumanoid100, &kHumanoids22,
                                           &kQuadruped12, &kSolo12,      &kDoublePendulum};
// The peer's data of a many-body sample takes 25 to 30 MB a world even sized to its motion.
constexpr int kManyBodyBatchWorlds = 32;
const std::pair<const RobotDescription*, int> kRobotBatches[] = {
    {&kHumanoid, kLargeBatchWorlds},   {&kHumanoid, kHugeBatchWorlds},        {&kQuadruped12, kLargeBatchWorlds},
    {&kQuadruped12, kHugeBatchWorlds}, {&kHumanoid100, kManyBodyBatchWorlds}, {&kHumanoids22, kManyBodyBatchWorlds},
    {&kSolo12, kHugeBatchWorlds},      {&kDoublePendulum, kHugeBatchWorlds},
};

// Keeps every run's steps per second of each benchmark beside the usual console
// output. With --benchmark_repetitions (and --benchmark_enable_random_interleaving,
// which alternates the two simulators' runs) a case's figure is the median of its
// runs, which a core taken away for a moment moves far less than a single run.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) rates[run.benchmark_name()].push_back(it->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The median rate of a benchmark, when it ran.
    std::optional<double> median(const std::string& name) const {
        const auto found = rates.find(name);
        if (found == rates.end() || found->second.empty()) return std::nullopt;
        return velorin_bench::median(found->second);
    }
    size_t runs(const std::string& name) const {
        const auto found = rates.find(name);
        return found == rates.end() ? 0 : found->second.size();
    }

private:
    std::map<std::string, std::vector<double>> rates;
};

struct Case {
    std::string name;
    Checksums checksums;
    std::optional<RobotMotion> robot;  // robots: their motion and contacts
};

void register_long_chains() {
    for (const LongChain& chain : kLongChains) {
        benchmark::RegisterBenchmark((std::string("velorin/") + chain.name).c_str(), [&chain](benchmark::State& s) {
            long_chain(s, &chain);
        })->UseRealTime();
        // Side by side only where the peer's reader takes the chain's nesting.
        if (PeerLongChain(chain).model == nullptr) continue;
        benchmark::RegisterBenchmark((std::string("peer/") + chain.name).c_str(), [&chain](benchmark::State& s) {
            peer_long_chain(s, &chain);
        })->UseRealTime();
    }
}

std::vector<Case> register_cases() {
    std::vector<Case> cases;
    auto add = [&](const std::string& name, const ChainDescription& chain, uint8_t solver_type, int peer_solver,
                   auto velorin, auto peer) {
        benchmark::RegisterBenchmark(("velorin/" + name).c_str(), velorin)->UseRealTime();
        benchmark::RegisterBenchmark(("peer/" + name).c_str(), peer)->UseRealTime();
        const Checksums checksums{velorin_checksum<VelorinWorlds>(chain, solver_type),
                                  peer_checksum<PeerWorlds>(chain, peer_solver)};
        // The limits obey one law on both sides, so apart means the two models differ.
        if (!checksums.alike()) {
            fail(name + ": the simulators move the model apart (position checksums " +
                 velor_utils::format::display(checksums.velorin) + " and " +
                 velor_utils::format::display(checksums.peer) + ")");
        }
        cases.push_back({name, checksums});
    };
    add(
        "arm7", kArm7, 0, mjSOL_PGS, [](benchmark::State& s) { single<VelorinWorlds>(s, &kArm7, uint8_t{0}); },
        [](benchmark::State& s) { single<PeerWorlds>(s, &kArm7, mjSOL_PGS); });
    add(
        "chain30", kChain30, 0, mjSOL_PGS, [](benchmark::State& s) { single<VelorinWorlds>(s, &kChain30, uint8_t{0}); },
        [](benchmark::State& s) { single<PeerWorlds>(s, &kChain30, mjSOL_PGS); });
    // Batches: both simulators driven the same way, over the same pool and plan.
    for (const int worlds : {kBatchWorlds, kLargeBatchWorlds, kHugeBatchWorlds}) {
        add(
            "arm7_batch" + std::to_string(worlds), kArm7, 0, mjSOL_PGS,
            [worlds](benchmark::State& s) { batch<VelorinWorlds>(s, &kArm7, uint8_t{0}, worlds, kBatchPlan); },
            [worlds](benchmark::State& s) { batch<PeerWorlds>(s, &kArm7, mjSOL_PGS, worlds, kBatchPlan); });
    }
    // One dispatch runs many steps of each world (the shape of a multi-step call).
    add(
        "arm7_batch1024_steps100", kArm7, 0, mjSOL_PGS,
        [](benchmark::State& s) {
            batch<VelorinWorlds>(s, &kArm7, uint8_t{0}, kLargeBatchWorlds, kBatchPlan, kStepsPerDispatch);
        },
        [](benchmark::State& s) {
            batch<PeerWorlds>(s, &kArm7, mjSOL_PGS, kLargeBatchWorlds, kBatchPlan, kStepsPerDispatch);
        });
    // The peer has no successive-over-relaxation variants; they run against its PGS.
    add(
        "chain10_limits_PGS", kChainLimits, 0, mjSOL_PGS,
        [](benchmark::State& s) { single<VelorinWorlds>(s, &kChainLimits, uint8_t{0}); },
        [](benchmark::State& s) { single<PeerWorlds>(s, &kChainLimits, mjSOL_PGS); });
    add(
        "chain10_limits_PVSOR", kChainLimits, 1, mjSOL_PGS,
        [](benchmark::State& s) { single<VelorinWorlds>(s, &kChainLimits, uint8_t{1}); },
        [](benchmark::State& s) { single<PeerWorlds>(s, &kChainLimits, mjSOL_PGS); });
    add(
        "chain10_limits_PSOR", kChainLimits, 2, mjSOL_PGS,
        [](benchmark::State& s) { single<VelorinWorlds>(s, &kChainLimits, uint8_t{2}); },
        [](benchmark::State& s) { single<PeerWorlds>(s, &kChainLimits, mjSOL_PGS); });
    add(
        "chain10_limits_Newton", kChainLimits, 3, mjSOL_NEWTON,
        [](benchmark::State& s) { single<VelorinWorlds>(s, &kChainLimits, uint8_t{3}); },
        [](benchmark::State& s) { single<PeerWorlds>(s, &kChainLimits, mjSOL_NEWTON); });
    // Component scenes: the soft rows of the two simulators differ in detail,
    // so their motion is reported (same_motion), not required to match.
    auto add_scene = [&](const std::string& name, const SceneDescription* scene) {
        benchmark::RegisterBenchmark(("velorin/" + name).c_str(), [scene](benchmark::State& s) {
            single_scene<VelorinSceneWorlds>(s, scene);
        })->UseRealTime();
        benchmark::RegisterBenchmark(("peer/" + name).c_str(), [scene](benchmark::State& s) {
            single_scene<PeerSceneWorlds>(s, scene);
        })->UseRealTime();
        cases.push_back(
            {name, Checksums{scene_checksum<VelorinSceneWorlds>(*scene), scene_checksum<PeerSceneWorlds>(*scene)}});
    };
    for (const auto& [name, scene] : kComponentScenes) add_scene(name, scene);
    // Contact scenes: settling and piling bodies diverge in detail between two
    // contact models, so their checksums are reported, not required to agree.
    auto add_contact = [&](const std::string& name, const ContactDescription& scene, auto velorin, auto peer) {
        benchmark::RegisterBenchmark(("velorin/" + name).c_str(), velorin)->UseRealTime();
        benchmark::RegisterBenchmark(("peer/" + name).c_str(), peer)->UseRealTime();
        cases.push_back(
            {name,
             {velorin_checksum<VelorinContactWorlds>(scene, 0), peer_checksum<PeerContactWorlds>(scene, mjSOL_PGS)}});
    };
    const std::pair<const char*, const ContactDescription*> contact_cases[] = {
        {"boxes_on_plane_64", &kBoxesOnPlane64},
        {"capsules_on_plane_64", &kCapsulesOnPlane64},
        {"box_stack_10", &kBoxStack10},
        {"mixed_pile_256", &kMixedPile256},
        {"mixed_pile_256_off_frame", &kMixedPile256OffFrame},
    };
    for (const auto& [name, scene] : contact_cases) {
        add_contact(
            name, *scene, [scene](benchmark::State& s) { single<VelorinContactWorlds>(s, scene, uint8_t{0}); },
            [scene](benchmark::State& s) { single<PeerContactWorlds>(s, scene, mjSOL_PGS); });
    }
    add_contact(
        "mixed_pile_256_batch16", kMixedPile256,
        [](benchmark::State& s) {
            batch<VelorinContactWorlds>(s, &kMixedPile256, uint8_t{0}, kBatchWorlds, kBatchPlan);
        },
        [](benchmark::State& s) { batch<PeerContactWorlds>(s, &kMixedPile256, mjSOL_PGS, kBatchWorlds, kBatchPlan); });
    // Robots: single worlds and batches; the peer's data of the many-body
    // samples takes tens of MB a world, so their batches stay small.
    std::map<const RobotDescription*, RobotMotion> motions;
    auto add_robot = [&](const std::string& name, const RobotDescription& robot, auto velorin, auto peer) {
        benchmark::RegisterBenchmark(("velorin/" + name).c_str(), velorin)->UseRealTime();
        benchmark::RegisterBenchmark(("peer/" + name).c_str(), peer)->UseRealTime();
        // A robot's batches share its single world's motion.
        auto known = motions.find(&robot);
        if (known == motions.end()) known = motions.emplace(&robot, robot_motion(robot)).first;
        const RobotMotion& motion = known->second;
        if (robot.same_motion_required && !motion.alike()) {
            fail(name + ": the simulators move the robot apart (centres of mass " +
                 velor_utils::format::display(motion.com_apart) + " m apart, contacts per step " +
                 velor_utils::format::display(motion.velorin_contacts) + " and " +
                 velor_utils::format::display(motion.peer_contacts) + ")");
        }
        cases.push_back({name, motion.checksums, motion});
    };
    for (const RobotDescription* robot : kRobots) {
        add_robot(
            robot->name, *robot, [robot](benchmark::State& s) { single<VelorinRobotWorlds>(s, robot, uint8_t{0}); },
            [robot](benchmark::State& s) { single<PeerRobotWorlds>(s, robot, mjSOL_PGS); });
        // For reference: the peer as a user runs the file, with its default solver.
        const std::string reference = std::string(kPeerDefaultPrefix) + robot->name;
        auto peer_default = [robot](benchmark::State& s) { single<PeerRobotWorlds>(s, robot, kFileSolver); };
        benchmark::RegisterBenchmark(reference.c_str(), peer_default)->UseRealTime();
        const std::string newton = std::string(kVelorinNewtonPrefix) + robot->name;
        auto velorin_newton = [robot](benchmark::State& s) {
            single<VelorinRobotWorlds>(s, robot, kNewtonSolverType);
        };
        benchmark::RegisterBenchmark(newton.c_str(), velorin_newton)->UseRealTime();
    }
    for (const auto& [robot, worlds] : kRobotBatches) {
        // One step of every world a dispatch, and as a user's multi-step call steps them: each
        // world many steps in a row on one thread.
        for (const int steps : {1, kStepsPerDispatch}) {
            const std::string name = std::string(robot->name) + "_batch" + std::to_string(worlds) +
                                     (steps == 1 ? "" : "_steps" + std::to_string(steps));
            add_robot(
                name, *robot,
                [robot, worlds, steps](benchmark::State& s) {
                    batch<VelorinRobotWorlds>(s, robot, uint8_t{0}, worlds, kBatchPlan, steps);
                },
                [robot, worlds, steps](benchmark::State& s) {
                    batch<PeerRobotWorlds>(s, robot, mjSOL_PGS, worlds, kBatchPlan, steps);
                });
            // For reference: the same batch of the peer with its default solver.
            auto peer_default = [robot, worlds, steps](benchmark::State& s) {
                batch<PeerRobotWorlds>(s, robot, kFileSolver, worlds, kBatchPlan, steps);
            };
            benchmark::RegisterBenchmark((kPeerDefaultPrefix + name).c_str(), peer_default)->UseRealTime();
        }
    }
    return cases;
}

// Single-world cases by name, for stepping one simulator alone.
struct SingleCase {
    const char* name;
    const ChainDescription* chain;
    uint8_t solver_type;
    int peer_solver;
};

constexpr SingleCase kSingleCases[] = {
    {"arm7", &kArm7, 0, mjSOL_PGS},
    {"chain30", &kChain30, 0, mjSOL_PGS},
    {"chain10_limits_PGS", &kChainLimits, 0, mjSOL_PGS},
    {"chain10_limits_PVSOR", &kChainLimits, 1, mjSOL_PGS},
    {"chain10_limits_PSOR", &kChainLimits, 2, mjSOL_PGS},
    {"chain10_limits_Newton", &kChainLimits, 3, mjSOL_NEWTON},
};

// Contact scenes steppable alone (velorin only).
const std::pair<const char*, const ContactDescription*> kContactStepCases[] = {
    {"boxes_on_plane_64", &kBoxesOnPlane64},
    {"capsules_on_plane_64", &kCapsulesOnPlane64},
    {"box_stack_10", &kBoxStack10},
    {"mixed_pile_256", &kMixedPile256},
    {"mixed_pile_256_off_frame", &kMixedPile256OffFrame},
};

constexpr std::string_view kStepsFlag = "--steps_only=";
constexpr const char* kStepsUsage =
    "--steps_only=<velorin|peer>:<single-world case, component scene or robot>:<steps> (velorin_newton:<robot or contact "
    "scene>:<steps> and peer_newton:<robot>:<steps> for Newton; velorin:<robot>:<worlds>:<steps> steps that many "
    "worlds in turn on this thread)";

double thread_cpu_us() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return 1e6 * static_cast<double>(now.tv_sec) + 1e-3 * static_cast<double>(now.tv_nsec);
}

// The sum of a world's coordinates after its steps, to all digits: two builds
// whose sums differ did not take the same steps.
void print_checksum(const std::vector<double>& positions) {
    double sum = 0.0;
    for (const double q : positions) sum += q;
    std::printf("checksum=%.17g\n", sum);
}

// What follows `flag` in the first argument that starts with it.
std::optional<std::string> flag_text(int argc, char** argv, std::string_view flag) {
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg(argv[a]);
        if (arg.starts_with(flag)) return std::string(arg.substr(flag.size()));
    }
    return std::nullopt;
}

// `--steps_only=velorin:arm7:10000` steps one world of one simulator and
// nothing else (no timing; a robot's or contact scene's positions summed at
// the end), for counting instructions with callgrind: the difference of two
// counts over the difference of their steps is the cost of one step.
std::optional<int> run_steps_only(int argc, char** argv) {
    if (const std::optional<std::string> text = flag_text(argc, argv, kStepsFlag)) {
        const std::string& spec = *text;
        const size_t first = spec.find(':');
        size_t second = spec.rfind(':');
        if (first == std::string::npos || second == first) fail(std::string("usage: ") + kStepsUsage);
        const std::string simulator = spec.substr(0, first);
        const int steps = std::atoi(spec.c_str() + second + 1);
        // <simulator>:<robot>:<worlds>:<steps> steps that many worlds of a robot in turn on this
        // thread, one step of each at a time, as a one-step batch takes them from memory.
        int count = 1;
        if (const size_t third = spec.rfind(':', second - 1); third != std::string::npos && third > first) {
            count = std::max(std::atoi(spec.c_str() + third + 1), 1);
            second = third;
        }
        const std::string name = spec.substr(first + 1, second - first - 1);
        const auto found = std::find_if(std::begin(kSingleCases), std::end(kSingleCases),
                                        [&](const SingleCase& c) { return name == c.name; });
        const auto long_chain = std::find_if(std::begin(kLongChains), std::end(kLongChains),
                                             [&](const LongChain& c) { return name == c.name; });
        if (long_chain != std::end(kLongChains) && simulator == "velorin" && steps >= 0) {
            LongChainWorld world(*long_chain);
            for (int i = 0; i < steps; ++i) world.step();
            std::vector<double> positions;
            for (const float q : world.world.get<velorin_core::data::DofKinematics>().pos) positions.push_back(q);
            print_checksum(positions);
            return 0;
        }
        const auto contact = std::find_if(std::begin(kContactStepCases), std::end(kContactStepCases),
                                          [&](const auto& c) { return name == c.first; });
        if (contact != std::end(kContactStepCases) && steps >= 0 &&
            (simulator == "velorin" || simulator == "velorin_newton")) {
            VelorinContactWorlds worlds(*contact->second, simulator == "velorin" ? 0 : kNewtonSolverType, 1);
            for (int i = 0; i < steps; ++i) worlds.step(0);
            std::vector<double> positions;
            for (const float q : worlds.worlds[0].get<velorin_core::data::DofKinematics>().pos) positions.push_back(q);
            print_checksum(positions);
            return 0;
        }
        const auto scene = std::find_if(std::begin(kComponentScenes), std::end(kComponentScenes),
                                        [&](const auto& c) { return name == c.first; });
        if (scene != std::end(kComponentScenes) && steps >= 0 && (simulator == "velorin" || simulator == "peer")) {
            std::vector<float> positions;
            if (simulator == "velorin") {
                VelorinSceneWorlds worlds(*scene->second, 1);
                for (int i = 0; i < steps; ++i) worlds.step(0);
                positions = worlds.positions(0);
            } else {
                PeerSceneWorlds worlds(*scene->second, 1);
                for (int i = 0; i < steps; ++i) worlds.step(0);
                positions = worlds.positions(0);
            }
            print_checksum(std::vector<double>(positions.begin(), positions.end()));
            return 0;
        }
        const auto robot = std::find_if(std::begin(kRobots), std::end(kRobots),
                                        [&](const RobotDescription* r) { return name == r->name; });
        if (robot != std::end(kRobots) && steps >= 0 && (simulator == "velorin" || simulator == "velorin_newton")) {
            VelorinRobotWorlds worlds(**robot, simulator == "velorin" ? 0 : kNewtonSolverType, count);
            worlds.stagger();
            // A restart every kStepsPerRestart steps puts a world back at its start, so the last
            // positions alone say little when the count ends just after one: one world also sums
            // its positions after every step, which any change of the motion moves.
            double motion = 0.0;
            // On the thread's own clock: time the thread waits for a core is not the step's.
            const double start = thread_cpu_us();
            for (int i = 0; i < steps; ++i) {
                for (size_t w = 0; w < worlds.worlds.size(); ++w) worlds.step(w);
                if (count == 1)
                    for (const double q : worlds.positions(0)) motion += q;
            }
            const double spent = thread_cpu_us() - start;
            print_checksum(worlds.positions(0));
            if (count == 1) std::printf("motion_checksum=%.17g\n", motion);
            if (count > 1) {
                std::printf("last world's ");
                print_checksum(worlds.positions(worlds.worlds.size() - 1));
            }
            std::printf("cpu_us_per_world_step=%.3f\n", spent / (double(steps) * count));
            return 0;
        }
        if (robot != std::end(kRobots) && steps >= 0 && (simulator == "peer" || simulator == "peer_newton")) {
            PeerRobotWorlds worlds(**robot, simulator == "peer" ? mjSOL_PGS : mjSOL_NEWTON, 1);
            for (int i = 0; i < steps; ++i) worlds.step(0);
            return 0;
        }
        if (found == std::end(kSingleCases) || steps < 0 || (simulator != "velorin" && simulator != "peer")) {
            fail(std::string("usage: ") + kStepsUsage);
        }
        if (simulator == "velorin") {
            VelorinWorlds worlds(*found->chain, found->solver_type, 1);
            for (int i = 0; i < steps; ++i) worlds.step(0);
        } else {
            PeerWorlds worlds(*found->chain, found->peer_solver, 1);
            for (int i = 0; i < steps; ++i) worlds.step(0);
        }
        return 0;
    }
    return std::nullopt;
}

// `--batch_only=<velorin|velorin_newton|peer|peer_default>:<robot>:<worlds>:<calls>` steps that many worlds of a robot on the
// worker pool, one step of each world a call as the one-step batches do, and prints the wall
// time of a call, the thread time of a world step on its worker (time a worker waits for its
// core is not counted) and the share of world steps taken on another worker than the call
// before: what a world step costs inside a batch, beside what `--steps_only` shows alone.
constexpr std::string_view kBatchFlag = "--batch_only=";

struct alignas(64) WorkerTally {
    double cpu_us = 0.0;
    uint64_t steps = 0;
    uint64_t moved = 0;
};

template <class Worlds>
void time_batch(Worlds& worlds, int calls) {
    worlds.stagger();
    auto& pool = velor_utils::thread_pool::native::thread_pool();
    std::vector<WorkerTally> tallies(pool.num_threads() + 1);
    // The worker each world was last stepped on, one line a world so that the probe shares none.
    struct alignas(64) LastWorker {
        int worker = -1;
    };
    std::vector<LastWorker> last(worlds.worlds.size());
    const auto step_all = [&] {
        begin_batch(worlds);
        korvane_parallel::fork_join::parallel_for_repeated(
            IndexRange{0, worlds.worlds.size()}, 1,
            [&](size_t i) {
                const int worker = pool.current_worker_index() + 1;
                WorkerTally& tally = tallies[static_cast<size_t>(worker)];
                const double start = thread_cpu_us();
                worlds.step(i);
                tally.cpu_us += thread_cpu_us() - start;
                ++tally.steps;
                tally.moved += last[i].worker >= 0 && last[i].worker != worker ? 1 : 0;
                last[i].worker = worker;
            },
            kBatchPlan);
    };
    step_all();  // the worlds' buffers grow in their first steps
    tallies.assign(tallies.size(), WorkerTally{});
    timespec begin{};
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &begin);
    for (int c = 0; c < calls; ++c) step_all();
    clock_gettime(CLOCK_MONOTONIC, &end);
    WorkerTally sum;
    size_t busy = 0;
    for (const WorkerTally& t : tallies) {
        sum.cpu_us += t.cpu_us;
        sum.steps += t.steps;
        sum.moved += t.moved;
        busy += t.steps != 0 ? 1 : 0;
    }
    const double wall_us = 1e6 * static_cast<double>(end.tv_sec - begin.tv_sec) +
                           1e-3 * static_cast<double>(end.tv_nsec - begin.tv_nsec);
    std::printf("workers=%zu wall_ms_per_call=%.3f cpu_us_per_world_step=%.3f moved=%.4f\n", busy,
                wall_us / calls / 1e3, sum.cpu_us / static_cast<double>(sum.steps),
                static_cast<double>(sum.moved) / static_cast<double>(sum.steps));
}

std::optional<int> run_batch_only(int argc, char** argv) {
    if (const std::optional<std::string> text = flag_text(argc, argv, kBatchFlag)) {
        const std::string& spec = *text;
        const size_t first = spec.find(':');
        const size_t third = spec.rfind(':');
        const size_t second = third == std::string::npos || third == 0 ? std::string::npos : spec.rfind(':', third - 1);
        if (first == std::string::npos || second == std::string::npos || second <= first) {
            fail("usage: --batch_only=<velorin|velorin_newton|peer|peer_default>:<robot>:<worlds>:<calls>");
        }
        const std::string simulator = spec.substr(0, first);
        const std::string name = spec.substr(first + 1, second - first - 1);
        const int count = std::max(std::atoi(spec.c_str() + second + 1), 1);
        const int calls = std::max(std::atoi(spec.c_str() + third + 1), 1);
        const auto robot = std::find_if(std::begin(kRobots), std::end(kRobots),
                                        [&](const RobotDescription* r) { return name == r->name; });
        if (robot == std::end(kRobots)) fail("--batch_only: no robot " + name);
        if (simulator == "velorin" || simulator == "velorin_newton") {
            VelorinRobotWorlds worlds(**robot, simulator == "velorin" ? 0 : kNewtonSolverType, count);
            time_batch(worlds, calls);
        } else if (simulator == "peer" || simulator == "peer_default") {
            PeerRobotWorlds worlds(**robot, simulator == "peer" ? mjSOL_PGS : kFileSolver, count);
            time_batch(worlds, calls);
        } else {
            fail("--batch_only: no simulator " + simulator);
        }
        return 0;
    }
    return std::nullopt;
}

// Removes --long_chains from the arguments; true when it was there.
bool take_long_chains_flag(int& argc, char** argv) {
    const auto end = std::remove_if(argv + 1, argv + argc, [](const char* arg) { return arg == kLongChainsFlag; });
    const bool found = end != argv + argc;
    argc = static_cast<int>(end - argv);
    return found;
}

// --pool_threads=N: both simulators' batches run on a pool of N workers bound to no core (as
// init_thread_pool(num_threads=N) makes it) instead of the default pool of one worker pinned to
// each core. Removed from the arguments; false when the pool cannot be set up.
constexpr std::string_view kPoolThreadsFlag = "--pool_threads=";

bool take_pool_threads_flag(int& argc, char** argv) {
    bool ok = true;
    const auto end = std::remove_if(argv + 1, argv + argc, [&ok](const char* arg) {
        const std::string_view text(arg);
        if (!text.starts_with(kPoolThreadsFlag)) return false;
        const size_t threads = std::strtoul(arg + kPoolThreadsFlag.size(), nullptr, 10);
        auto pool = velor_utils::thread_pool::native::build_thread_pool({.num_threads = std::max<size_t>(threads, 1)});
        ok = pool && velor_utils::thread_pool::native::try_set_thread_pool(*pool);
        return true;
    });
    argc = static_cast<int>(end - argv);
    return ok;
}

constexpr std::string_view kOwnOptions =
    "[--pool_threads=N] [--long_chains] [--steps_only=<velorin|peer>:<case>:<steps>]\n"
    "       [--batch_only=<velorin|velorin_newton|peer|peer_default>:<robot>:<worlds>:<calls>]";

}  // namespace

int main(int argc, char** argv) {
    if (bench_main::answered_help(argc, argv, kOwnOptions)) return 0;
    if (!take_pool_threads_flag(argc, argv)) fail("cannot set up the worker pool");
    if (const std::optional<int> code = run_steps_only(argc, argv)) return *code;
    if (const std::optional<int> code = run_batch_only(argc, argv)) return *code;
    const bool long_chains = take_long_chains_flag(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (long_chains) register_long_chains();
    const std::vector<Case> cases = register_cases();
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The console reporter leaves its colour reset at the start of the next line.
    std::printf("\n");
    for (const Case& c : cases) {
        const std::string velorin_name = "velorin/" + c.name + kRealTimeSuffix;
        const std::optional<double> velorin = reporter.median(velorin_name);
        const std::optional<double> peer = reporter.median("peer/" + c.name + kRealTimeSuffix);
        if (!velorin || !peer) continue;
        if (c.robot) {
            std::string reference;
            const auto peer_default = reporter.median(kPeerDefaultPrefix + c.name + kRealTimeSuffix);
            if (peer_default) {
                reference = " ratio_to_peer_default_solver=" +
                            velor_utils::format::display(std::round(1000.0 * *velorin / *peer_default) / 1000.0);
            }
            const auto newton = reporter.median(kVelorinNewtonPrefix + c.name + kRealTimeSuffix);
            if (newton && peer_default) {
                reference += " newton_ratio_to_peer_default_solver=" +
                             velor_utils::format::display(std::round(1000.0 * *newton / *peer_default) / 1000.0);
            }
            std::printf(
                "CASE %s velorin_steps_per_s=%s peer_steps_per_s=%s ratio=%s contacts_velorin=%s contacts_peer=%s "
                "com_apart_m=%s checksum_velorin=%s checksum_peer=%s same_motion=%s%s runs=%zu\n",
                c.name.c_str(), velor_utils::format::display(std::round(*velorin)).c_str(),
                velor_utils::format::display(std::round(*peer)).c_str(),
                velor_utils::format::display(std::round(1000.0 * *velorin / *peer) / 1000.0).c_str(),
                velor_utils::format::display(std::round(10.0 * c.robot->velorin_contacts) / 10.0).c_str(),
                velor_utils::format::display(std::round(10.0 * c.robot->peer_contacts) / 10.0).c_str(),
                velor_utils::format::display(std::round(1000.0 * c.robot->com_apart) / 1000.0).c_str(),
                velor_utils::format::display(c.checksums.velorin).c_str(),
                velor_utils::format::display(c.checksums.peer).c_str(), c.robot->alike() ? "yes" : "no",
                reference.c_str(), reporter.runs(velorin_name));
            continue;
        }
        std::printf(
            "CASE %s velorin_steps_per_s=%s peer_steps_per_s=%s ratio=%s checksum_velorin=%s checksum_peer=%s "
            "same_motion=%s runs=%zu\n",
            c.name.c_str(), velor_utils::format::display(std::round(*velorin)).c_str(),
            velor_utils::format::display(std::round(*peer)).c_str(),
            velor_utils::format::display(std::round(1000.0 * *velorin / *peer) / 1000.0).c_str(),
            velor_utils::format::display(c.checksums.velorin).c_str(),
            velor_utils::format::display(c.checksums.peer).c_str(), c.checksums.alike() ? "yes" : "no",
            reporter.runs(velorin_name));
    }
    double fewest_us_per_link = 0.0;
    double most_us_per_link = 0.0;
    for (const LongChain& chain : kLongChains) {
        const std::optional<double> velorin = reporter.median(std::string("velorin/") + chain.name + kRealTimeSuffix);
        if (!velorin) continue;
        const double us_per_link = 1e6 / *velorin / static_cast<double>(chain.links);
        fewest_us_per_link = fewest_us_per_link == 0.0 ? us_per_link : std::min(fewest_us_per_link, us_per_link);
        most_us_per_link = std::max(most_us_per_link, us_per_link);
        std::string peer_side = " peer=cannot_load";
        if (const auto peer = reporter.median(std::string("peer/") + chain.name + kRealTimeSuffix)) {
            const double peer_us_per_link = 1e6 / *peer / static_cast<double>(chain.links);
            peer_side = " peer_us_per_link=" +
                        velor_utils::format::display(std::round(1000.0 * peer_us_per_link) / 1000.0) +
                        " ratio=" + velor_utils::format::display(std::round(1000.0 * *velorin / *peer) / 1000.0);
        }
        std::printf("CASE %s velorin_steps_per_s=%s velorin_ms_per_step=%s us_per_link=%s%s\n", chain.name,
                    velor_utils::format::display(std::round(100.0 * *velorin) / 100.0).c_str(),
                    velor_utils::format::display(std::round(1e4 / *velorin) / 10.0).c_str(),
                    velor_utils::format::display(std::round(1000.0 * us_per_link) / 1000.0).c_str(), peer_side.c_str());
    }
    // Flat when a step costs the same per link at every length.
    if (most_us_per_link > 0.0) {
        std::printf(
            "CASE long_chains us_per_link_spread=%s\n",
            velor_utils::format::display(std::round(100.0 * most_us_per_link / fewest_us_per_link) / 100.0).c_str());
    }
    benchmark::Shutdown();
    return 0;
}
