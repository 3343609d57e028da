/*
 * Owns the buffers that the dense Newton solver reuses between solves, plus the two kernels that
 * work on them. The pool hands out one workspace per dof count, refits its row arrays when the
 * constraint counts change, and evicts the least recently used workspaces before adding one that
 * would exceed the byte budget. The contact kernel adds into the lower triangle of H;
 * solve_cholesky then factors H, or reuses the cached factor when H has not changed.
 */
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/workspace.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velor_utils/fatal.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/padded_dense.hpp"

namespace velorin_core::algorithm::impulse_method::solver::primal_newton {

namespace {

using algebra_sparse::DenseMatrix;
using algebra_sparse::DenseVector;

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Compares against kMax - b before adding, so the test itself cannot wrap; an oversized estimate
// sticks at kMax instead of becoming a small number that fits the budget.
uint64_t sat_add(uint64_t a, uint64_t b) { return a > kMax - b ? kMax : a + b; }
// The a != 0 test also keeps kMax / a from dividing by zero.
uint64_t sat_mul(uint64_t a, uint64_t b) { return (a != 0 && b > kMax / a) ? kMax : a * b; }

Eigen::Index idx(uint64_t i) { return static_cast<Eigen::Index>(i); }

}  // namespace

CachedPrimalWorkspace::CachedPrimalWorkspace(uint64_t n_in, uint64_t m_e_in, uint64_t m_u_in)
    : mass(padded_dense::padded_zero(n_in)),
      v(DenseVector::Zero(idx(n_in))),
      gradient(DenseVector::Zero(idx(n_in))),
      hessian(padded_dense::padded_zero(n_in)),
      direction(DenseVector::Zero(idx(n_in))),
      r_v(DenseVector::Zero(idx(n_in))),
      mass_r_v(DenseVector::Zero(idx(n_in))),
      mass_d(DenseVector::Zero(idx(n_in))),
      n(n_in),
      bytes(workspace_byte_estimate(n_in, m_e_in, m_u_in)) {
    fit_rows(m_e_in, m_u_in);
    scratch.contact_jacobian = DenseMatrix::Zero(idx(kMaxContactDim), idx(n));
    scratch.block_times_jacobian = DenseMatrix::Zero(idx(kMaxContactDim), idx(n));
    // A dof enters touched at most once per contact, so n reserved places mean push_back does not
    // reallocate in the contact kernel.
    scratch.touched.reserve(n);
    scratch.marks.assign(n, 0);
    cholesky.lower_copy = padded_dense::padded_zero(n);
    cholesky.factor.columns = padded_dense::padded_zero(n);
    // The same condition selects 16 instead of 8 bytes per entry in workspace_byte_estimate, so
    // the two must change together.
    if (padded_dense::leading_dimension(n) <= padded_dense::kWholeColumnRows) {
        cholesky.factor.rows = padded_dense::padded_zero(n);
        cholesky.factor.eliminated = padded_dense::padded_zero(n);
    }
    free_motion_rhs.assign(n, 0.0f);
    free_velocity.assign(n, 0.0f);
    cholesky.factor.inverse_pivots = DenseVector::Zero(idx(padded_dense::leading_dimension(n)));
    cholesky.factor.column_ends.assign(n, n);
}

// Resets every per-row array to its initial value, even where the old length would do, so no row
// data survives a change of counts. Buffers sized by n are left alone.
void CachedPrimalWorkspace::fit_rows(uint64_t m_e_in, uint64_t m_u_in) {
    m_e = m_e_in;
    m_u = m_u_in;
    auto fit = [](auto& rows, uint64_t count, auto value) {
        velor_utils::mem::reserve_with_headroom(rows, count);
        rows.assign(count, value);
    };
    fit(eq_force, m_e, 0.0f);
    fit(plan.eq_residual, m_e, 0.0f);
    fit(plan.eq_direction, m_e, 0.0f);
    for (auto* rows : {&uni_force, &uni_coefficient, &uni_coefficient_last, &plan.uni_residual, &plan.uni_direction}) {
        fit(*rows, m_u, 0.0f);
    }
    fit(uni_state, m_u, uint8_t{0});
    fit(uni_state_last, m_u, uint8_t{0});
    fit(contact_blocks, m_u, ContactBlock{});
    // uni_state_last and uni_coefficient_last were just wiped, so there is no earlier state to
    // compare with.
    previous_state_recorded = false;
}

uint64_t workspace_byte_estimate(uint64_t n, uint64_t m_e, uint64_t m_u) {
    const uint64_t ld = padded_dense::leading_dimension(n);
    const uint64_t n2 = sat_mul(ld, n);
    // The two ld × n matrices are mass and hessian, the six n-vectors run from v to mass_d, and
    // each row has one force.
    uint64_t floats = sat_add(sat_add(sat_mul(2, n2), sat_mul(6, n)), sat_add(m_e, m_u));
    uint64_t bytes = sat_mul(4, floats);
    bytes = sat_add(bytes, sat_mul(10, m_u));
    bytes = sat_add(bytes, sat_mul(144, m_u));
    bytes = sat_add(bytes, sat_mul(8, sat_add(m_e, m_u)));
    bytes = sat_add(bytes, sat_mul(57, n));
    // Two float matrices, lower_copy and columns, take 8 bytes per entry; rows and eliminated
    // double that when they are allocated.
    bytes = sat_add(bytes, sat_mul(ld <= padded_dense::kWholeColumnRows ? 16 : 8, n2));
    return bytes;
}

// Looks for an entry with the same n and otherwise builds one. Entries are held by pointer, so the
// returned reference survives growth of the list, but a later call with a new n may evict it. With
// unchanged counts the arrays come back holding the previous contents.
CachedPrimalWorkspace& PrimalWorkspacePool::workspace(uint64_t n, uint64_t m_e, uint64_t m_u) {
    if (n == 0) velor_utils::fatal(kNumDofPositive);
    use_counter = sat_add(use_counter, 1);
    for (auto& entry : entries) {
        if (entry->n != n) continue;
        entry->stamp = use_counter;
        if (entry->m_e != m_e || entry->m_u != m_u) {
            entry->fit_rows(m_e, m_u);
            const uint64_t grown = workspace_byte_estimate(n, m_e, m_u);
            // The charge only goes up: an entry charged 1000 bytes that now needs 1400 adds 400 to
            // retained_bytes, while one that needs 800 stays at 1000.
            if (grown > entry->bytes) {
                retained_bytes = sat_add(retained_bytes - entry->bytes, grown);
                entry->bytes = grown;
            }
        }
        return *entry;
    }
    const uint64_t bytes = workspace_byte_estimate(n, m_e, m_u);
    // Stops when the list is empty, so a workspace larger than the whole budget is still created,
    // as the sole entry.
    while (!entries.empty() && sat_add(retained_bytes, bytes) > kWorkspaceBudgetBytes) {
        uint64_t oldest = 0;
        for (uint64_t i = 1; i < entries.size(); ++i) {
            if (entries[i]->stamp < entries[oldest]->stamp) oldest = i;
        }
        retained_bytes -= entries[oldest]->bytes;
        // Order in the list carries no meaning, since age is in the stamps, so the last entry can
        // fill the gap.
        entries[oldest] = std::move(entries.back());
        entries.pop_back();
    }
    entries.push_back(std::make_unique<CachedPrimalWorkspace>(n, m_e, m_u));
    entries.back()->stamp = use_counter;
    retained_bytes = sat_add(retained_bytes, bytes);
    return *entries.back();
}

// Adds Jᵀ B J for one contact, where row 0 of J is the normal and the others are tangents. The
// marks must be all zero on entry and are zero again on return.
void add_dense_contact_block_hessian(DenseMatrix& h, const algebra_sparse::CsrMatrixView& jacobian, uint64_t normal_row,
                                     const ContactTangents& tangents, const ContactBlock& block,
                                     ContactHessianScratch& scratch) {
    const uint64_t dim = static_cast<uint64_t>(tangents.count) + 1;
    scratch.touched.clear();
    for (uint64_t k = 0; k < dim; ++k) {
        const algebra_sparse::CsVecView row = jacobian.row(k == 0 ? normal_row : tangents.rows[k - 1]);
        for (uint64_t e = 0; e < row.nnz(); ++e) {
            const uint64_t p = row.indices[e];
            // The first visit to a column clears just its dim entries, which spares clearing the
            // full table for each contact.
            if (scratch.marks[p] == 0) {
                scratch.marks[p] = 1;
                scratch.touched.push_back(p);
                for (uint64_t r = 0; r < dim; ++r) scratch.contact_jacobian(idx(r), idx(p)) = 0.0f;
            }
            scratch.contact_jacobian(idx(k), idx(p)) = row.values[e];
        }
    }
    std::sort(scratch.touched.begin(), scratch.touched.end());
    for (const uint64_t p : scratch.touched) {
        for (uint64_t r = 0; r < dim; ++r) {
            float sum = 0.0f;
            for (uint64_t c = 0; c < dim; ++c)
                sum += block[r * kMaxContactDim + c] * scratch.contact_jacobian(idx(c), idx(p));
            scratch.block_times_jacobian(idx(r), idx(p)) = sum;
        }
    }
    for (uint64_t i = 0; i < scratch.touched.size(); ++i) {
        const uint64_t pi = scratch.touched[i];
        // Because touched is sorted, pj ≥ pi and only the lower triangle is written: dofs 2 and 5
        // update (2,2), (5,2) and (5,5).
        for (uint64_t j = i; j < scratch.touched.size(); ++j) {
            const uint64_t pj = scratch.touched[j];
            float sum = 0.0f;
            for (uint64_t k = 0; k < dim; ++k) {
                sum += scratch.contact_jacobian(idx(k), idx(pj)) * scratch.block_times_jacobian(idx(k), idx(pi));
            }
            h(idx(pj), idx(pi)) += sum;
        }
    }
    for (const uint64_t p : scratch.touched) scratch.marks[p] = 0;
}

// Solves with H and right-hand side g into x. A caller passing hessian_unchanged skips the
// comparison with the kept copy. When a new factor is made, h no longer holds H on return; a
// failed factorisation zeroes h and returns nullopt.
std::optional<float> solve_cholesky(DenseMatrix& h, const DenseVector& g, DenseVector& x, CholeskyCache& cache,
                                    bool hessian_unchanged) {
    if (cache.factor_valid && (hessian_unchanged || padded_dense::same_lower_triangle(h, cache.lower_copy))) {
        return padded_dense::solve_ldlt(cache.factor, g, x);
    }
    // Dropped before factoring, so a failure cannot leave a partly written factor marked as
    // usable.
    cache.factor_valid = false;
    if (!padded_dense::factor_ldlt(h, cache.factor)) {
        h.setZero();
        return std::nullopt;
    }
    // H as factored becomes the kept copy; H gets the old copy's storage, reassembled before
    // its next use.
    std::swap(cache.lower_copy, h);
    // The old copy can have another shape, so h is resized to match the matrix it gave away.
    if (h.rows() != cache.lower_copy.rows() || h.cols() != cache.lower_copy.cols()) {
        h.setZero(cache.lower_copy.rows(), cache.lower_copy.cols());
    }
    cache.factor_valid = true;
    return padded_dense::solve_ldlt(cache.factor, g, x);
}

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton
