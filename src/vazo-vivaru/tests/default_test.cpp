/*
 * Checks how default classes reach the elements that use them. Each test reads a whole MJCF text
 * through from_str and inspects the finished model, in which the class values are already filled
 * in, or compares the error text. The cases cover nesting, several top-level sections, childclass
 * on the body tree, and the difference between lists replaced whole, completed by item or
 * appended. The last test covers how repeated compiler entries combine.
 */
#include "vazo_vivaru/model/default_.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "test_support.hpp"
#include "vazo_vivaru/model/validate.hpp"

namespace vazo_vivaru::model {
namespace {

using testing::read_error;

// Reads and applies the classes; the failure text or the model.
velor_utils::Result<Mujoco, error::ParseError> load(std::string_view mjcf) { return from_str(mjcf); }

// Both steps throw on a mismatch, at() on a missing index and std::get on another node kind, so a
// tree of unexpected shape fails the test. The reference points into the model, which must outlive
// it.
template <class T>
const T& node(const std::vector<TreeNode>& nodes, size_t index) {
    return std::get<T>(nodes.at(index).value);
}

TEST(DefaultClassTest, NestedClassesInheritFromTheirAncestors) {
    auto model = load(
        "<mujoco><default><default class=\"a\"><geom rgba=\"1 0 0 1\"/>"
        "<default class=\"b\"><geom size=\"2\"/><default class=\"c\"><geom type=\"box\"/></default></default>"
        "</default></default>"
        "<worldbody><geom class=\"c\" size=\"1 1 1\"/><geom class=\"a\" size=\"3\"/><geom class=\"b\"/></worldbody>"
        "</mujoco>");
    ASSERT_TRUE(model) << error::display(model.error());
    const auto& nodes = model->bodies.at(0).body.child_nodes;
    // Class c collects from its whole chain: the color comes from a, two levels up, and the box
    // type from its own record. The size 2 set by b loses to the element's own.
    const Geom& c = node<Geom>(nodes, 0);
    EXPECT_EQ(c.rgba, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(c.size, (std::vector<float>{1, 1, 1}));  // its own wins
    EXPECT_EQ(c.type_, GeomType::Box);
    // Values flow only downwards: the box type set in c does not reach a geom of class a.
    EXPECT_FALSE(node<Geom>(nodes, 1).type_);
    EXPECT_EQ(node<Geom>(nodes, 2).size, std::vector<float>{2});
    EXPECT_EQ(node<Geom>(nodes, 2).rgba, (std::array<float, 4>{1, 0, 0, 1}));
    // The class sections are gone from the model once they have been applied.
    EXPECT_TRUE(model->default_.empty());
}

TEST(DefaultClassTest, ListsAreTakenWholeOrCompletedItemByItem) {
    auto model = load(
        "<mujoco><default><motor gear=\"5 0 0 0 0 1\"/><pair friction=\"1 0.005 0.0001 0.0002 0.0003\" condim=\"4\"/>"
        "<material><layer texture=\"parent\" role=\"rgb\"/></material>"
        "<default class=\"child\"><motor gear=\"2\"/></default></default>"
        "<asset><material name=\"m\"><layer texture=\"own\" role=\"orm\"/></material></asset>"
        "<actuator><motor class=\"child\"/><motor/></actuator>"
        "<contact><pair geom1=\"a\" geom2=\"b\" friction=\"0.5\"/></contact></mujoco>");
    ASSERT_TRUE(model) << error::display(model.error());
    const auto& actuators = model->actuator.at(0).actuators;
    // Gear is replaced whole: the child's single 2 hides all six values of the parent, and the
    // parent's trailing 1 is not carried over.
    EXPECT_EQ(std::get<Motor>(actuators.at(0).value).gear, std::vector<float>{2});
    EXPECT_EQ(std::get<Motor>(actuators.at(1).value).gear, (std::vector<float>{5, 0, 0, 0, 0, 1}));
    const Pair& pair = model->contact.at(0).pair.at(0);
    // Pair friction is completed by position instead: the pair's own 0.5 stays first and the class
    // supplies places two to five.
    EXPECT_EQ(pair.friction, (std::vector<float>{0.5f, 0.005f, 0.0001f, 0.0002f, 0.0003f}));
    EXPECT_EQ(pair.condim, 4);
    EXPECT_EQ(pair.geom1, "a");
    const auto& layers = model->asset.at(0).material.at(0).layers;
    // Layers are appended, the element's own first and then those of the class, even though each
    // side gives only one.
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].texture, "own");
    EXPECT_EQ(layers[1].texture, "parent");
}

TEST(DefaultClassTest, TopLevelSectionsCombineLaterOnesWinning) {
    auto model = load(
        "<mujoco><default><geom size=\"1\"/><joint damping=\"2\"/></default><default><geom size=\"3\"/></default>"
        "<worldbody><body><joint/><geom/></body></worldbody></mujoco>");
    ASSERT_TRUE(model) << error::display(model.error());
    // The body is child 0. Joints are held in their own list, so the geom is child 0 of the body
    // although a joint is written before it.
    const Body& body = node<Body>(model->bodies.at(0).body.child_nodes, 0);
    // Size 3 from the later section beats 1, while the damping survives because the later section
    // sets no joint.
    EXPECT_EQ(node<Geom>(body.child_nodes, 0).size, std::vector<float>{3});
    EXPECT_EQ(body.joints.at(0).damping, 2.0f);
}

TEST(DefaultClassTest, NestedClassesInheritOnlyFromTheirOwnSection) {
    auto model = load(
        "<mujoco><default><geom rgba=\"1 0 0 1\"/><default class=\"first\"/></default>"
        "<default><geom size=\"2\"/><joint damping=\"3\"/></default>"
        "<worldbody><geom class=\"first\" size=\"1\"/><geom/><body><joint name=\"named\"/></body></worldbody>"
        "</mujoco>");
    ASSERT_TRUE(model) << error::display(model.error());
    // The children keep document order: the geom of class "first", the plain geom, then the body.
    const auto& nodes = model->bodies.at(0).body.child_nodes;
    // "first" saw only the first section's geom.
    EXPECT_EQ(node<Geom>(nodes, 0).rgba, (std::array<float, 4>{1, 0, 0, 1}));
    // The top class holds both sections, the later one winning.
    EXPECT_EQ(node<Geom>(nodes, 1).size, std::vector<float>{2});
    // The later section gives no color, so the one from the first section remains.
    EXPECT_EQ(node<Geom>(nodes, 1).rgba, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(node<Body>(nodes, 2).joints.at(0).damping, 3.0f);
}

TEST(DefaultClassTest, ANamedClassRecordNamesItsElements) {
    auto model = load(
        "<mujoco><default><light name=\"lamp\"/></default><worldbody><light/><light/><light name=\"own\"/>"
        "</worldbody></mujoco>");
    // Both unnamed lights take the name "lamp" from the class and then collide, so names are
    // compared after the classes are applied. The third light keeps its own name and plays no
    // part.
    ASSERT_FALSE(model);
    EXPECT_EQ(error::display(model.error()), "Duplicate light name found: `lamp`, at line: 1 and at line: 1");
}

TEST(DefaultClassTest, ChildClassesPassDownTheTree) {
    auto model = load(
        "<mujoco><default><default class=\"a\"><geom size=\"1\"/><joint damping=\"1\"/></default>"
        "<default class=\"b\"><geom size=\"2\"/></default><default class=\"own\"><geom size=\"9\"/></default>"
        "<motor gear=\"7\"/></default>"
        "<worldbody><body childclass=\"a\"><joint/><geom/><frame childclass=\"b\"><geom/></frame>"
        "<replicate count=\"2\"><geom/></replicate><body childclass=\"b\"><geom/><geom class=\"own\"/></body></body>"
        "</worldbody><actuator><motor/></actuator></mujoco>");
    ASSERT_TRUE(model) << error::display(model.error());
    // Children of the outer body in order: geom, frame, replicate, inner body. The joint is held
    // apart in joints.
    const Body& outer = node<Body>(model->bodies.at(0).body.child_nodes, 0);
    EXPECT_EQ(outer.joints.at(0).damping, 1.0f);
    EXPECT_EQ(node<Geom>(outer.child_nodes, 0).size, std::vector<float>{1});
    // The frame's own childclass b replaces a for everything inside it, so the size is 2 and not
    // 1.
    EXPECT_EQ(node<Geom>(node<Frame>(outer.child_nodes, 1).nodes, 0).size, std::vector<float>{2});
    // A replicate without a childclass passes the surrounding one on, here a.
    EXPECT_EQ(node<Geom>(node<Replicate>(outer.child_nodes, 2).child_nodes, 0).size, std::vector<float>{1});
    const Body& inner = node<Body>(outer.child_nodes, 3);
    EXPECT_EQ(node<Geom>(inner.child_nodes, 0).size, std::vector<float>{2});
    // A class named on the element itself beats the childclass around it: 9 from "own", not 2 from
    // b.
    EXPECT_EQ(node<Geom>(inner.child_nodes, 1).size, std::vector<float>{9});
    // Actuators never take a body's childclass.
    EXPECT_EQ(std::get<Motor>(model->actuator.at(0).actuators.at(0).value).gear, std::vector<float>{7});
}

TEST(DefaultClassTest, EqualitiesAndTendonsTakeTheClassPosition) {
    auto model = load(
        "<mujoco><default>\n<equality solref=\"0.1 1\"/>\n<tendon springlength=\"0.2\" width=\"3\"/></default>\n"
        "<equality><weld body1=\"a\"/></equality>\n"
        "<tendon><fixed springlength=\"0.1\"><joint joint=\"j\" coef=\"1\"/></fixed></tendon></mujoco>");
    ASSERT_TRUE(model) << error::display(model.error());
    const EqualityWeld& weld = model->equality.at(0).weld.at(0);
    EXPECT_EQ(weld.solref, (std::vector<float>{0.1f, 1}));
    EXPECT_EQ(display(weld.info), "at line: 2");
    const Fixed& tendon = model->tendon.at(0).fixed.at(0);
    // Completed by position: the tendon gives the first value and the class the second.
    EXPECT_EQ(tendon.springlength, (std::vector<float>{0.1f, 0.2f}));
    EXPECT_EQ(tendon.width, 3.0f);
    EXPECT_EQ(display(tendon.info), "at line: 3");
}

TEST(DefaultClassTest, ClassErrors) {
    struct Case {
        const char* mjcf;
        const char* message;
    };
    // The name "main" is refused although no section declares it, because the top class already
    // answers to it, as the geom in the last check shows. Names must also be unique across
    // separate top-level sections. The last row fails on the class record alone, with no contact
    // pair using it.
    const Case cases[] = {
        {"<mujoco><default class=\"robot\"/><default/></mujoco>", "the class on top-level default is inconsistency"},
        {"<mujoco><default><default/></default></mujoco>",
         "class must be specified on non-top default element at line: 1"},
        {"<mujoco><default><default class=\"main\"/></default></mujoco>", "duplicated default class main"},
        {"<mujoco><default><default class=\"a\"/></default><default><default class=\"a\"/></default></mujoco>",
         "duplicated default class a"},
        {"<mujoco><worldbody><geom class=\"x\" size=\"1\"/></worldbody></mujoco>", "invalid class x"},
        {"<mujoco><default/><worldbody><body childclass=\"nothing\"><geom/></body></worldbody></mujoco>",
         "invalid class nothing"},
        {"<mujoco><default><pair name=\"p\"/></default></mujoco>",
         "name should not be set when use pair under default element at line: 1"},
        {"<mujoco><default><default class=\"x\"/><pair condim=\"2\"/></default></mujoco>",
         "contact pair condim must be 1, 3, 4 or 6 at line: 1"},
    };
    // The helper gives the error text, or an empty string when the document reads without error,
    // as the check below relies on.
    for (const Case& c : cases) EXPECT_EQ(read_error(c.mjcf), c.message) << c.mjcf;
    // A childclass naming nothing is harmless while nothing uses it.
    EXPECT_EQ(
        read_error("<mujoco><default/><worldbody><body childclass=\"nothing\"><geom class=\"main\" size=\"1\"/></body>"
                   "</worldbody></mujoco>"),
        "");
}

TEST(CompilerTest, LaterEntriesOverwriteWhatTheySet) {
    auto model = load("<mujoco><compiler angle=\"radian\" meshdir=\"m\"/><compiler angle=\"degree\"/></mujoco>");
    ASSERT_TRUE(model);
    // The entries are combined in document order: "degree" replaces "radian", while meshdir stays
    // because the second entry does not set it.
    const std::optional<Compiler> combined = compiler(*model);
    ASSERT_TRUE(combined);
    EXPECT_EQ(combined->angle, AngleUnit::Degree);
    EXPECT_EQ(combined->mesh_dir, "m");
    // A document without compiler settings gives no value instead of a record of defaults.
    EXPECT_FALSE(compiler(*load("<mujoco/>")));
}

}  // namespace
}  // namespace vazo_vivaru::model
