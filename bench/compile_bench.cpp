// Model compilation time: a scene of 1,000 bodies (floating boxes, and
// three-link hinge arms of spheres and capsules) compiled from its World.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_main.hpp"
#include "korvane_scene_descriptor/world.hpp"
#include "velorin_hl/compile/compile.hpp"

namespace {

namespace kvr = korvane_scene_descriptor;
using kvr::multibody::geom::Geometry;
using kvr::multibody::geom::ShapeType;
using kvr::multibody::link::Link;

// Builds one scene description before timing and compiles it whole in each iteration. Free boxes
// and arms alternate, so there are 500 of each and 500 + 1,500 = 2,000 links in all. A compile
// error ends the process with status 1, so no time is reported for a failed scene.
constexpr int kBodies = 1000;

// Callers pass 0 for the dimensions that a shape type does not use.
Geometry shape(ShapeType type, float a, float b, float c) {
    Geometry g;
    g.shape = type;
    g.size = {a, b, c};
    return g;
}

Link hinged(std::string name, kvr::Vec3 at, kvr::Vec3 axis) {
    Link link;
    link.name = std::move(name);
    link.local_translation = at;
    kvr::multibody::joint::Joint hinge;
    hinge.type_ = kvr::multibody::joint::JointType::Revolute;
    hinge.axis = axis;
    link.joints.push_back(hinge);
    link.geoms.push_back(shape(ShapeType::Capsule, 0.05f, 0.1f, 0));
    return link;
}

// Even bodies: a free box; odd bodies: a three-link arm.
kvr::World thousand_bodies() {
    kvr::World world;
    for (int b = 0; b < kBodies; ++b) {
        // Bodies stand on a grid 32 wide with a spacing of 1, and the integer division gives the
        // row: body 70 is at (6, 2).
        const float x = float(b % 32), y = float(b / 32);
        kvr::multibody::body::Body body;
        if (b % 2 == 0) {
            body.link.name = "box" + std::to_string(b);
            body.link.local_translation = {{x, y, 1}};
            body.link.geoms.push_back(shape(ShapeType::Box, 0.1f, 0.2f, 0.3f));
            body.free = kvr::multibody::joint::FreeJoint{};
        } else {
            const std::string prefix = "arm" + std::to_string(b) + "_";
            // The arm is built from the tip inwards, because each link must be complete before it
            // is put among its parent's children.
            Link tip = hinged(prefix + "2", {{0, 0, 0.3f}}, {{0, 1, 0}});
            tip.geoms.push_back(shape(ShapeType::Sphere, 0.08f, 0, 0));
            Link middle = hinged(prefix + "1", {{0, 0, 0.3f}}, {{0, 1, 0}});
            middle.children.push_back(tip);
            body.link = hinged(prefix + "0", {{x, y, 0}}, {{0, 0, 1}});
            body.link.children.push_back(middle);
        }
        world.hierarchy.bodies.push_back(std::move(body));
    }
    return world;
}

void compile_thousand_bodies(benchmark::State& state) {
    const kvr::World world = thousand_bodies();
    for (auto _ : state) {
        // The model is destroyed at the end of each iteration, so the time includes freeing it.
        auto model = velorin_hl::compile::compile_world(world);
        if (!model) {
            std::fprintf(stderr, "compile_bench: %s\n", model.error().display().c_str());
            std::exit(1);
        }
        benchmark::DoNotOptimize(model);
    }
    state.counters["bodies"] = kBodies;
}

BENCHMARK(compile_thousand_bodies)->Unit(benchmark::kMillisecond);

}  // namespace

VELORIN_BENCHMARK_MAIN()
