// The body tree's element records: every value form of every attribute.

#include <gtest/gtest.h>

#include "value_forms.hpp"

namespace vazo_vivaru {
namespace {

// Elements that hold others stand directly in the world body, while the rest are wrapped in a body
// of their own.
TEST(ValueFormsTest, BodyTreeElements) {
    using namespace model;
    // The search looks inside the world body without returning it, so the record compared is this
    // nested body and not its parent.
    check_record<Body>({"<worldbody>", "body", "", "</worldbody>"});
    check_record<Frame>({"<worldbody>", "frame", "", "</worldbody>"});
    check_record<Replicate>({"<worldbody>", "replicate", "", "</worldbody>"});
    check_record<Geom>({"<worldbody><body>", "geom", "", "</body></worldbody>"});
    check_record<Site>({"<worldbody><body>", "site", "", "</body></worldbody>"});
    check_record<Camera>({"<worldbody><body>", "camera", "", "</body></worldbody>"});
    check_record<Light>({"<worldbody><body>", "light", "", "</body></worldbody>"});
    check_record<GaussianSplat>({"<worldbody><body>", "gsplat", "", "</body></worldbody>"});
    check_record<Attach>({"<worldbody><body>", "attach", "", "</body></worldbody>"});
    check_record<Joint>({"<worldbody><body>", "joint", "", "</body></worldbody>"});
    check_record<FreeJoint>({"<worldbody><body>", "freejoint", "", "</body></worldbody>"});
    check_record<Inertia>({"<worldbody><body>", "inertial", "", "</body></worldbody>"});
}

}  // namespace
}  // namespace vazo_vivaru
