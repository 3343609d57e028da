#include "velorin_equality/force_params.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "velor_utils/fatal.hpp"

namespace velorin_equality {
namespace {

using velorin_core::model::ForceDesc;
using velorin_core::model::ForceType;

constexpr float kDt = 0.01f;

ForceDesc model(ForceType type, float k, float d, float d0 = 0.0f, float dmax = 0.0f, float width = 0.0f,
                float middle = 0.5f, float power = 2.0f) {
    ForceDesc out;
    out.force_type = static_cast<int32_t>(type);
    const float coeff[7] = {k, d, d0, dmax, width, middle, power};
    for (int i = 0; i < 7; ++i) out.coeff[i] = coeff[i];
    return out;
}

// The impedance the law used, recovered from inv_eff_mass_scale = 1 + (1 − imp)/den
// with den = imp + dt·d·imp/dmax.
float impedance_of(const ForceParams& p, float d, float dmax) {
    // (scale − 1)·imp·(1 + dt·d/dmax) = 1 − imp
    const float a = (p.inv_eff_mass_scale - 1.0f) * (1.0f + kDt * d / dmax);
    return 1.0f / (1.0f + a);
}

TEST(ForceParams, AccelerationSpringKnownAnswer) {
    const ForceParams p = get_force_params(model(ForceType::AccelerationSpring, 100.0f, 20.0f), 0.2f, 5.0f, kDt);
    // k·dt + d = 21, D = dt·21
    EXPECT_FLOAT_EQ(p.inv_eff_mass_scale, 1.0f + 1.0f / 0.21f);
    EXPECT_FLOAT_EQ(p.position_error, 0.2f * 100.0f / 21.0f);
    EXPECT_EQ(p.inv_eff_mass_add, 0.0f);
}

TEST(ForceParams, ImpedanceAlongTheCurve) {
    struct Case {
        float error;
        float width;
        float expected_impedance;
    };
    // d0 0.9, dmax 0.95, middle 0.5, power 2.
    const Case cases[] = {
        {0.0f, 0.1f, 0.9f},        // zero error: d0
        {0.1f, 0.1f, 0.95f},       // at the width: dmax
        {-0.3f, 0.1f, 0.95f},      // beyond it, either side
        {0.025f, 0.1f, 0.90625f},  // below middle: d0 + span·x²/middle
        {0.075f, 0.1f, 0.94375f},  // above middle: d0 + span·(1 − (1 − x)²/(1 − middle))
        {0.3f, 0.0005f, 0.925f},   // width below 0.001: the midpoint for every error
        {0.0f, 0.0005f, 0.925f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "error " << c.error << " width " << c.width);
        const ForceDesc m = model(ForceType::ImpedanceSpring, 100.0f, 10.0f, 0.9f, 0.95f, c.width);
        const ForceParams p = get_force_params(m, c.error, 0.0f, kDt);
        EXPECT_NEAR(impedance_of(p, 10.0f, 0.95f), c.expected_impedance, 1e-5f);
        const float imp = c.expected_impedance;
        const float r = imp / 0.95f;
        const float den = imp + kDt * 10.0f * r;
        EXPECT_NEAR(p.position_error, c.error * kDt * 100.0f * r * r / den, 1e-6f);
        EXPECT_EQ(p.inv_eff_mass_add, 0.0f);
    }
}

// A constraint's rows share the impedance of its whole error: a row with no error of its
// own is as stiff as its neighbours, and each row's spring still pulls on its own error.
TEST(ForceParams, RowsOfOneConstraintShareTheImpedanceOfTheWholeError) {
    const ForceDesc m = model(ForceType::ImpedanceSpring, 100.0f, 10.0f, 0.0f, 0.95f, 0.01f, 0.5f, 1.0f);
    const RowLaw law(m, std::hypot(0.003f, 0.004f), kDt);  // halfway along a linear curve
    for (float error : {0.0f, 0.003f, -0.004f}) {
        SCOPED_TRACE(error);
        const ForceParams p = law.at(error, 0.0f);
        EXPECT_NEAR(impedance_of(p, 10.0f, 0.95f), 0.475f, 1e-5f);
        const float r = 0.5f, den = 0.475f + kDt * 10.0f * r;  // imp/dmax, imp + dt·d·r
        EXPECT_NEAR(p.position_error, error * kDt * 100.0f * r * r / den, 1e-7f);
    }
}

TEST(ForceParams, ImpedanceVelocityTerm) {
    const ForceDesc m = model(ForceType::ImpedanceSpring, 0.0f, 0.0f, 0.9f, 0.95f, 0.1f);
    const ForceParams p = get_force_params(m, 0.0f, 2.0f, kDt);
    EXPECT_FLOAT_EQ(p.position_error, -2.0f);  // −v·imp/imp without damping
}

TEST(ForceParams, DegenerateModelsStayFinite) {
    const ForceDesc models[] = {
        model(ForceType::AccelerationSpring, 0.0f, 0.0f),
        model(ForceType::ImpedanceSpring, 100.0f, 0.0f, 0.0f, 0.0f, 0.0f),
        model(ForceType::ImpedanceSpring, 100.0f, -5.0f, 0.0f, 0.5f, 0.1f),
        model(ForceType::ImpedanceSpring, 100.0f, 1.0f, 0.9f, 0.95f, 0.1f, 0.5f, 0.5f),
    };
    for (const ForceDesc& m : models) {
        for (float error : {0.0f, 0.05f, 1.0f}) {
            const ForceParams p = get_force_params(m, error, 1.0f, kDt);
            EXPECT_TRUE(std::isfinite(p.inv_eff_mass_scale));
            EXPECT_TRUE(std::isfinite(p.position_error));
        }
    }
}

TEST(ForceParams, HardAndForceSpringAreBrokenInvariants) {
    const std::pair<ForceType, const char*> cases[] = {{ForceType::Hard, kHardNotSupported},
                                                       {ForceType::ForceSpring, kForceSpringNotSupported}};
    for (const auto& [type, text] : cases) {
        try {
            get_force_params(model(type, 1.0f, 1.0f), 0.0f, 0.0f, kDt);
            ADD_FAILURE() << "no fatal error";
        } catch (const velor_utils::FatalError& e) {
            EXPECT_STREQ(e.what(), text);
        }
    }
}

}  // namespace
}  // namespace velorin_equality
