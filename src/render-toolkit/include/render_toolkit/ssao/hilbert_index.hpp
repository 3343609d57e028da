#pragma once
// The Hilbert index lookup that seeds the ambient-occlusion sampling noise:
// the renderer's own table, which its occlusion pass uploads.

#include "velor_pbr/ssao/hilbert_index.hpp"

namespace render_toolkit::ssao {

using velor_pbr::ssao::hilbert_index;
using velor_pbr::ssao::hilbert_index_table;
using velor_pbr::ssao::kHilbertSize;

}  // namespace render_toolkit::ssao
