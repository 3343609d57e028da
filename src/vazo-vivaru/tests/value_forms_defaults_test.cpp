// Default-class records and the root element: every value form of every attribute.

#include <gtest/gtest.h>

#include "value_forms.hpp"

namespace vazo_vivaru {
namespace {

// Default classes hold the element records under the same tags and read
// their attributes by the same tables.
TEST(ValueFormsTest, DefaultClassRecords) {
    using namespace model;
    check_record<DefaultClass>({"", "default", "", ""});
    check_record<Equality>({"<default>", "equality", "", "</default>"});
    check_record<TendonAttrs>({"<default>", "tendon", "", "</default>"});
}

TEST(ValueFormsTest, TheRootsModelNameAndItsUndeclaredAttributes) {
    auto read = testing::read_text("<mujoco model=\"a &amp; b\" units=\"si\"/>");
    ASSERT_TRUE(read) << error::display(read.error());
    EXPECT_EQ(read->model.model, "a & b");
    ASSERT_EQ(read->ignored.size(), 1u);
    EXPECT_EQ(read->ignored[0].path, "@units");
    EXPECT_EQ(display(read->ignored[0].info), "");
}

}  // namespace
}  // namespace vazo_vivaru
