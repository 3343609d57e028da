#pragma once
// The contact scenes of the peer benchmark: free bodies of one geometry each
// over a floor plane, laid out by the tables below, which the MJCF files of
// bench/models write out for the peer (body b<i> with geometry g<i>).

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "korvane_scene_descriptor/world.hpp"

namespace contact_scenes {

constexpr float kTimestep = 0.002f;

namespace kvr = korvane_scene_descriptor;
using kvr::multibody::geom::ShapeType;

struct Piece {
    ShapeType shape;
    std::array<float, 3> size;  // as the MJCF size attribute: radius first, then half length
    std::array<float, 3> at;
    bool lying = false;  // long axis along x instead of z
    // Where the geometry sits in its body's frame: the frame lies this far off it, at `at` less it.
    std::array<float, 3> offset{};
};

struct ContactDescription {
    const char* file;
    std::vector<Piece> (*layout)();
};

inline std::vector<Piece> boxes_on_plane_64() {
    std::vector<Piece> out;
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) out.push_back({ShapeType::Box, {0.1f, 0.1f, 0.1f}, {0.5f * i, 0.5f * j, 0.1f}});
    }
    return out;
}

inline std::vector<Piece> capsules_on_plane_64() {
    std::vector<Piece> out;
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            out.push_back({ShapeType::Capsule, {0.05f, 0.1f, 0.0f}, {0.5f * i, 0.5f * j, 0.05f}, true});
        }
    }
    return out;
}

inline std::vector<Piece> box_stack_10() {
    std::vector<Piece> out;
    for (int k = 0; k < 10; ++k) out.push_back({ShapeType::Box, {0.1f, 0.1f, 0.1f}, {0, 0, 0.1f * (2 * k + 1)}});
    return out;
}

// Four layers of 8 × 8 spheres, capsules, boxes and cylinders in turn, falling into a pile.
inline std::vector<Piece> mixed_pile_256() {
    const std::pair<ShapeType, std::array<float, 3>> kinds[] = {{ShapeType::Sphere, {0.08f, 0, 0}},
                                                                {ShapeType::Capsule, {0.05f, 0.08f, 0}},
                                                                {ShapeType::Box, {0.08f, 0.08f, 0.08f}},
                                                                {ShapeType::Cylinder, {0.08f, 0.08f, 0}}};
    std::vector<Piece> out;
    for (int layer = 0; layer < 4; ++layer) {
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 8; ++j) {
                const auto& [shape, size] = kinds[out.size() % 4];
                out.push_back({shape, size, {0.25f * i + 0.05f * (layer % 2), 0.25f * j, 0.2f + 0.3f * layer}});
            }
        }
    }
    return out;
}

// The mixed pile with each body's frame off its geometry, the four kinds in turn 5 cm, 1 m, 10 m
// and 100 m away along x, y, −x and z.
inline std::vector<Piece> mixed_pile_256_off_frame() {
    const std::array<float, 3> offsets[] = {{0.05f, 0, 0}, {0, 1, 0}, {-10, 0, 0}, {0, 0, 100}};
    std::vector<Piece> out = mixed_pile_256();
    for (size_t i = 0; i < out.size(); ++i) out[i].offset = offsets[i / 4 % 4];
    return out;
}

// The scene as a World: a floor and one free body per piece, PGS at 2 ms.
inline kvr::World scene_of(const ContactDescription& description, kvr::physics::SolverType solver) {
    kvr::World world;
    kvr::multibody::geom::Geometry floor;
    floor.name = "floor";
    floor.shape = ShapeType::Plane;
    floor.size = {50, 50, 0.1f};
    world.hierarchy.geoms.push_back(floor);
    const std::vector<Piece> pieces = description.layout();
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        kvr::multibody::geom::Geometry g;
        g.name = "g" + std::to_string(i);
        g.shape = p.shape;
        g.size = p.size;
        g.position = {{p.offset[0], p.offset[1], p.offset[2]}};
        kvr::multibody::link::Link link;
        link.name = "b" + std::to_string(i);
        link.local_translation = {{p.at[0] - p.offset[0], p.at[1] - p.offset[1], p.at[2] - p.offset[2]}};
        if (p.lying) link.local_rotation = {0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)};
        link.geoms.push_back(g);
        kvr::multibody::body::Body body;
        body.link = link;
        body.free = kvr::multibody::joint::FreeJoint{};
        world.hierarchy.bodies.push_back(body);
    }
    world.simulate_option.timestep = kTimestep;
    world.simulate_option.solver_type = solver;
    world.simulate_option.constraint_solver_iterations = 100;
    world.simulate_option.constraint_solver_tolerance = 1e-8f;
    return world;
}

}  // namespace contact_scenes
