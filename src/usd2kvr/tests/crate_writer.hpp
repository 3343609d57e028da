#pragma once
// A small binary (crate) layer writer for the tests: any layer the text
// reader produces, written as crate 0.8.0 sections. It states the format a
// second time, independently of the reader: scalars and small vectors
// inlined, integer arrays and integral real arrays as compressed runs, reals
// with few distinct values through a lookup table, everything else stored.

#include <string>

#include "korvane_usd_scene/layer.hpp"

namespace usd2kvr::test {

std::string write_crate(const korvane_usd_scene::Layer& layer);

}  // namespace usd2kvr::test
