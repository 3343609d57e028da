/*
 * Holds the tuning values for a convex decomposition in one plain record and tells the schema
 * layer how documents spell them. The two enums type the record's mode fields, and each type has a
 * describe overload selected by its type_identity argument. Member initialisers give a config
 * built in C++ its values, whereas a document has to state all the fields, because the record
 * description marks each one required.
 */
#pragma once
// Parameters of the approximate convex decomposition library, passed to it
// unchanged by mesh cooking.

#include <cstdint>

#include "korvane_scene_descriptor/schema/schema.hpp"

namespace korvane_scene_descriptor::coacd {

// The enumerators stand in the same order as the names in describe below, so a new mode goes into
// both at the same position.
enum class CoACDPreprocessMode : std::uint8_t { Auto = 0, On = 1, Off = 2 };
enum class CoACDApxMode : std::uint8_t { Ch = 0, Box = 1 };

struct CoACDConfig {
    double threshold = 0.1;             // concavity threshold
    std::int32_t max_convex_hull = 64;  // −1: no limit
    CoACDPreprocessMode preprocess_mode = CoACDPreprocessMode::Auto;
    std::int32_t prep_resolution = 50;
    std::int32_t sample_resolution = 2000;
    std::int32_t mcts_nodes = 20;
    std::int32_t mcts_iteration = 5;
    std::int32_t mcts_max_depth = 1;
    bool pca = false;
    bool merge = false;
    bool decimate = false;
    // Vertex cap per hull, which matters when decimate is on.
    std::int32_t max_ch_vertex = 256;
    bool extrude = false;
    // Has an effect only together with extrude.
    double extrude_margin = 0.01;
    CoACDApxMode apx_mode = CoACDApxMode::Ch;
    std::uint32_t seed = 0;
    bool real_metric = false;  // threshold in scene units
    bool operator==(const CoACDConfig&) const = default;
};

constexpr auto describe(std::type_identity<CoACDPreprocessMode>) {
    return schema::unit_enum("CoACDPreprocessMode", "Auto", "On", "Off");
}
constexpr auto describe(std::type_identity<CoACDApxMode>) { return schema::unit_enum("CoACDApxMode", "Ch", "Box"); }
constexpr auto describe(std::type_identity<CoACDConfig>) {
    using namespace schema;
    using C = CoACDConfig;
    // A new field of CoACDConfig must be listed here to be readable from documents; marking it
    // required makes documents that lack it fail.
    return record("CoACDConfig", required("threshold", &C::threshold), required("max_convex_hull", &C::max_convex_hull),
                  required("preprocess_mode", &C::preprocess_mode), required("prep_resolution", &C::prep_resolution),
                  required("sample_resolution", &C::sample_resolution), required("mcts_nodes", &C::mcts_nodes),
                  required("mcts_iteration", &C::mcts_iteration), required("mcts_max_depth", &C::mcts_max_depth),
                  required("pca", &C::pca), required("merge", &C::merge), required("decimate", &C::decimate),
                  required("max_ch_vertex", &C::max_ch_vertex), required("extrude", &C::extrude),
                  required("extrude_margin", &C::extrude_margin), required("apx_mode", &C::apx_mode),
                  required("seed", &C::seed), required("real_metric", &C::real_metric));
}

}  // namespace korvane_scene_descriptor::coacd
