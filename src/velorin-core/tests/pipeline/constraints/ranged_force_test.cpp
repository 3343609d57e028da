/*
 * Checks how a force kind, its coefficients, the violation x, the rate v and the step turn into
 * the scale, added inverse mass, error and bounciness of a row. No world is needed: the tests call
 * the formulas directly and compare them with closed forms. They also cover when a limit counts as
 * an undamped spring, and that degenerate coefficients still give finite terms.
 */
#include "velorin_core/pipeline/constraints/ranged_force.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace velorin_core::pipeline::constraints {
namespace {

using Coeff = std::array<float, 7>;

// The defaults leave out the rate and the damping clamp, so a test that passes neither sees the
// position part alone. Coefficients omitted from a Coeff initializer are zero.
RangedForceTerms terms(ForceKind kind, const Coeff& coeff, float x, float v = 0.0f, float dt = 0.01f,
                       bool clamp = false) {
    return ranged_force_terms(static_cast<std::int32_t>(kind), coeff, clamp, x, v, dt);
}

void expect_finite(const RangedForceTerms& t) {
    EXPECT_TRUE(std::isfinite(t.bounciness));
    EXPECT_TRUE(std::isfinite(t.inv_eff_mass_scale));
    EXPECT_TRUE(std::isfinite(t.inv_eff_mass_add));
    EXPECT_TRUE(std::isfinite(t.position_error));
}

// The first coefficient becomes the bounciness and the second is the erp: -0.01 * 0.2 / 0.01 =
// -0.2.
TEST(RangedForce, HardRowUsesErpOverTimeStep) {
    const RangedForceTerms t = terms(ForceKind::Hard, Coeff{0.3f, 0.2f}, -0.01f);
    EXPECT_FLOAT_EQ(t.position_error, -0.2f);
    EXPECT_EQ(t.inv_eff_mass_scale, 1.0f);
    EXPECT_EQ(t.inv_eff_mass_add, 0.0f);
    EXPECT_EQ(t.bounciness, 0.3f);
}

// Both springs share k = 100 and b = 2, so 1 / (b h) = 50. The force spring puts it into the added
// inverse mass; the acceleration spring puts it into the scale, which becomes 51 and so depends on
// the effective mass.
TEST(RangedForce, SpringKinds) {
    const RangedForceTerms force = terms(ForceKind::ForceSpring, Coeff{100.0f, 2.0f}, 0.1f);
    EXPECT_FLOAT_EQ(force.inv_eff_mass_add, 1.0f / (2.0f * 0.01f));
    EXPECT_FLOAT_EQ(force.position_error, 0.1f * 100.0f / 2.0f);
    EXPECT_EQ(force.inv_eff_mass_scale, 1.0f);
    const RangedForceTerms acc = terms(ForceKind::AccelerationSpring, Coeff{100.0f, 2.0f}, 0.1f);
    EXPECT_FLOAT_EQ(acc.inv_eff_mass_scale, 1.0f + 1.0f / (2.0f * 0.01f));
    EXPECT_EQ(acc.inv_eff_mass_add, 0.0f);
    // The safety clamp raises b to 0.5 h k − 2 / h when that is larger.
    const RangedForceTerms clamped = terms(ForceKind::AccelerationSpring, Coeff{1e6f, 2.0f}, 0.1f, 0.0f, 0.01f, true);
    // 5000 - 200 = 4800 replaces the given b of 2, lowering the error from 50000 to about 20.8.
    const float b = 0.5f * 0.01f * 1e6f - 2.0f / 0.01f;
    EXPECT_FLOAT_EQ(clamped.position_error, 0.1f * 1e6f / b);
}

TEST(RangedForce, ImpedanceEqualBoundsGiveConstantImpedance) {
    const Coeff coeff{100.0f, 1.0f, 0.9f, 0.9f, 0.001f, 0.5f, 2.0f};
    for (float x : {-0.5f, 0.001f, 0.3f}) {
        const RangedForceTerms t = terms(ForceKind::Impedance, coeff, x, 0.2f);
        const float d = 0.9f;
        // The last factor is d / dmax, which is 1 when the bounds are equal, so the denominator is
        // 0.91 for every x. At x = 0.3 the error is (0.3 - 0.18) / 0.91, about 0.13.
        const float denominator = d + 0.01f * 1.0f * 1.0f;
        EXPECT_FLOAT_EQ(t.inv_eff_mass_scale, 1.0f + (1.0f - d) / denominator);
        EXPECT_FLOAT_EQ(t.position_error, (x * 0.01f * 100.0f - 0.2f * d) / denominator);
    }
}

TEST(RangedForce, DegenerateImpedanceIsAnAccelerationSpring) {
    const Coeff impedance{50.0f, 3.0f, 0.0f, 0.5f, 0.0005f, 0.5f, 2.0f};
    const RangedForceTerms a = terms(ForceKind::Impedance, impedance, 0.2f, 0.1f);
    const RangedForceTerms b = terms(ForceKind::AccelerationSpring, impedance, 0.2f, 0.1f);
    EXPECT_EQ(a.inv_eff_mass_scale, b.inv_eff_mass_scale);
    EXPECT_EQ(a.position_error, b.position_error);
    // Same flat curve with b = 0: only the undamped form counts as a spring limit. A hard limit
    // does not, even with all coefficients zero.
    EXPECT_TRUE(is_spring_limit(3, Coeff{50.0f, 0.0f, 0.0f, 0.5f, 0.0005f}));
    EXPECT_FALSE(is_spring_limit(3, impedance));
    EXPECT_FALSE(is_spring_limit(0, Coeff{}));
    EXPECT_TRUE(is_spring_limit(1, Coeff{10.0f, 0.0f}));
    EXPECT_FALSE(is_spring_limit(1, Coeff{10.0f, 0.5f}));
}

// A curve is flat when the smaller (NaN-ignoring, as std::fmin takes it) of its width and its
// d0..dmax span lies below the floor; NaNs included, a spring limit is told apart by that.
TEST(RangedForce, FlatCurveAsTheSmallerOfWidthAndSpan) {
    const float spans[] = {0.0f, 0.0005f, 0.5f, NAN};
    const float widths[] = {0.0f, 0.0005f, 0.2f, NAN};
    for (const float span : spans) {
        for (const float width : widths) {
            const float dmax = span;  // d0 = 0, a spring when flat and undamped
            // std::fmin returns the other operand when one is NaN, so a zero width is flat even
            // with a NaN span. If both are NaN the comparison is false and the curve is not flat.
            const bool flat = std::fmin(std::fabs(dmax - 0.0f), width) < kDegenerateImpedance;
            EXPECT_EQ(is_spring_limit(3, Coeff{50.0f, 0.0f, 0.0f, dmax, width, 0.5f, 2.0f}), flat)
                << "span " << span << ", width " << width;
        }
    }
}

TEST(RangedForce, ImpedanceInterpolatesOverTheWidth) {
    // Linear power: d = d0 + |x| / width · (dmax − d0).
    const Coeff coeff{100.0f, 1.0f, 0.5f, 0.9f, 0.1f, 0.5f, 1.0f};
    const RangedForceTerms mid = terms(ForceKind::Impedance, coeff, -0.05f);
    // Halfway through the width: 0.5 + 0.05 / 0.1 * 0.4 = 0.7. The negative x enters d through its
    // magnitude but keeps its sign in the error, which comes to about -0.0427.
    const float d = 0.7f;
    const float q = d / 0.9f;
    const float denominator = d + 0.01f * q;
    EXPECT_NEAR(mid.inv_eff_mass_scale, 1.0f + (1.0f - d) / denominator, 1e-5f);
    EXPECT_NEAR(mid.position_error, (-0.05f * 0.01f * 100.0f * q * q) / denominator, 1e-6f);
}

// Parameters that would divide by zero still give finite rows.
TEST(RangedForce, DegenerateParametersNeverGiveNaN) {
    const struct {
        ForceKind kind;
        Coeff coeff;
    } cases[] = {
        {ForceKind::ForceSpring, Coeff{100.0f, 0.0f}},
        {ForceKind::AccelerationSpring, Coeff{100.0f, 0.0f}},
        {ForceKind::AccelerationSpring, Coeff{100.0f, NAN}},
        {ForceKind::Impedance, Coeff{100.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.5f, 2.0f}},     // dmax = 0
        {ForceKind::Impedance, Coeff{100.0f, 1.0f, 0.5f, 0.0f, 0.0005f, 0.5f, 2.0f}},  // d = dmax/2 with dmax = 0
        {ForceKind::Impedance, Coeff{100.0f, 0.0f, 0.0f, 0.9f, 0.5f, 0.5f, 2.0f}},     // d = 0 at x = 0, b = 0
        {ForceKind::Impedance, Coeff{100.0f, -5.0f, 0.0f, 0.9f, 0.5f, 0.5f, 2.0f}},
        {ForceKind::Impedance, Coeff{100.0f, 1.0f, 0.1f, 0.9f, 0.5f, 0.5f, 0.5f}},  // power below 1
        {ForceKind::Impedance, Coeff{100.0f, 1.0f, 0.1f, 0.9f, 0.5f, 0.5f, NAN}},
    };
    for (const auto& c : cases) {
        // Zero, a tiny value, a negative value and one beyond the 0.5 widths exercise different
        // parts of the curve. The nonzero rate keeps the velocity term in play, and each case runs
        // with the clamp off and on.
        for (float x : {0.0f, 1e-9f, -0.1f, 2.0f}) {
            SCOPED_TRACE(static_cast<int>(c.kind));
            expect_finite(terms(c.kind, c.coeff, x, 0.3f));
            expect_finite(terms(c.kind, c.coeff, x, 0.3f, 0.01f, true));
        }
    }
}

}  // namespace
}  // namespace velorin_core::pipeline::constraints
