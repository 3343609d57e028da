// Actuator, contact, equality and tendon records: every value form of every attribute.

#include <gtest/gtest.h>

#include "value_forms.hpp"

namespace vazo_vivaru {
namespace {

// The template argument picks the schema to walk, and the Place must put its tag under the parent
// that makes the reader build that record. Otherwise find_in returns null and each accepted form
// fails.
TEST(ValueFormsTest, ActuatorContactEqualityAndTendonElements) {
    using namespace model;
    check_record<General>({"<actuator>", "general", "", "</actuator>"});
    check_record<Motor>({"<actuator>", "motor", "", "</actuator>"});
    check_record<Position>({"<actuator>", "position", "", "</actuator>"});
    check_record<Velocity>({"<actuator>", "velocity", "", "</actuator>"});
    check_record<Adhesion>({"<actuator>", "adhesion", "", "</actuator>"});
    check_record<Pair>({"<contact>", "pair", "", "</contact>"});
    check_record<Exclude>({"<contact>", "exclude", "", "</contact>"});
    check_record<EqualityConnect>({"<equality>", "connect", "", "</equality>"});
    check_record<EqualityWeld>({"<equality>", "weld", "", "</equality>"});
    check_record<EqualityJoint>({"<equality>", "joint", "", "</equality>"});
    check_record<Fixed>({"<tendon>", "fixed", "", "</tendon>"});
    // Needs both parents around it. The name is qualified because the tag "joint" also belongs to
    // other records, such as EqualityJoint above.
    check_record<tendon::Joint>({"<tendon><fixed>", "joint", "", "</fixed></tendon>"});
}

}  // namespace
}  // namespace vazo_vivaru
