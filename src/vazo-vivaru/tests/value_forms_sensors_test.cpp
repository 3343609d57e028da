// Sensor records: every value form of every attribute.

#include <gtest/gtest.h>

#include "value_forms.hpp"

namespace vazo_vivaru {
namespace {

// Checks each sensor record type through one concrete sensor element, handing the shared checker
// the enclosing tags and the element's name. SensorJoint, for instance, is exercised as jointpos
// inside a sensor block. A record type is covered here only through a line of its own.
TEST(ValueFormsTest, SensorElements) {
    using namespace model;
    check_record<SensorSite>({"<sensor>", "touch", "", "</sensor>"});
    check_record<SensorJoint>({"<sensor>", "jointpos", "", "</sensor>"});
    check_record<SensorTendon>({"<sensor>", "tendonpos", "", "</sensor>"});
    check_record<SensorActuator>({"<sensor>", "actuatorfrc", "", "</sensor>"});
    check_record<SensorBody>({"<sensor>", "subtreecom", "", "</sensor>"});
    check_record<SensorGeom>({"<sensor>", "distance", "", "</sensor>"});
    check_record<SensorFrame>({"<sensor>", "framepos", "", "</sensor>"});
    check_record<SensorContact>({"<sensor>", "contact", "", "</sensor>"});
    check_record<SensorLidar>({"<sensor>", "lidar", "", "</sensor>"});
}

}  // namespace
}  // namespace vazo_vivaru
