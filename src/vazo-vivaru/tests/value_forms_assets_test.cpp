// Asset and visual records: every value form of every attribute.

#include <gtest/gtest.h>

#include "value_forms.hpp"

namespace vazo_vivaru {
namespace {

// Every Place here has an empty inside part, since document() supplies the required attributes on
// its own. A record that could not be read without a certain child would need that child written
// there.
TEST(ValueFormsTest, AssetAndVisualElements) {
    using namespace model;
    check_record<Mesh>({"<asset>", "mesh", "", "</asset>"});
    check_record<HField>({"<asset>", "hfield", "", "</asset>"});
    check_record<Texture>({"<asset>", "texture", "", "</asset>"});
    check_record<Material>({"<asset>", "material", "", "</asset>"});
    // A layer is read within a material, so the text before it opens two elements and the text
    // after closes them in reverse order.
    check_record<Layer>({"<asset><material>", "layer", "", "</material></asset>"});
    check_record<asset::Model>({"<asset>", "model", "", "</asset>"});
    // The tag "gsplat" stands for this record under asset and for GaussianSplat under a body; the
    // parent decides.
    check_record<GaussianCloud>({"<asset>", "gsplat", "", "</asset>"});
    check_record<LidarAsset>({"<asset>", "lidar", "", "</asset>"});
    check_record<HeadLight>({"<visual>", "headlight", "", "</visual>"});
    check_record<VisualGlobal>({"<visual>", "global", "", "</visual>"});
    check_record<Quality>({"<visual>", "quality", "", "</visual>"});
    check_record<Mapping>({"<visual>", "map", "", "</visual>"});
    check_record<VisualColor>({"<visual>", "rgba", "", "</visual>"});
    check_record<Probe>({"<visual>", "probe", "", "</visual>"});
    check_record<Ssao>({"<visual>", "ssao", "", "</visual>"});
    check_record<Ssgi>({"<visual>", "ssgi", "", "</visual>"});
    check_record<Tonemapping>({"<visual>", "tonemapping", "", "</visual>"});
}

}  // namespace
}  // namespace vazo_vivaru
