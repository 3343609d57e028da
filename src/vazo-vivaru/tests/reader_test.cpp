/*
 * Checks how an expanded document is read into the element model, and what is reported on the way.
 * Input goes through helpers that give a model together with a list of undeclared content, or the
 * text of the error. The first group of tests fixes error messages, the next the values, defaults,
 * order and namespaces of what was read, and the IgnoredTest group the cleaning, sorting and
 * layout of the list of undeclared content. Such content does not fail a read, so a test that
 * cares about it has to look at the list.
 */
#include "vazo_vivaru/de_wrap/de.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "test_support.hpp"

namespace vazo_vivaru {
namespace {

using testing::read_error;
using testing::read_text;

// The element model as read: no default classes applied, nothing validated.
velor_utils::Result<model::Mujoco, error::ParseError> read_model(std::string_view mjcf) {
    // The list of ignored content is dropped here. Tests that check it call read_text directly.
    auto read = read_text(mjcf);
    if (!read) return velor_utils::error(read.error());
    return std::move(read->model);
}

// One-line documents whose reading fails: the message holds the expected text.
TEST(ReaderErrorTest, NamesThePathTheProblemAndTheLine) {
    struct Case {
        const char* mjcf;
        // Searched for within the message, so an entry may stop early, for instance before the
        // line or partway through a list of variants.
        const char* expected;
    };
    // A bad value is named as element@attribute, a missing or repeated field by its element, and a
    // child of no known kind as `$value`. In field names an `@` marks an attribute: `replicate`
    // lacks `@count`, but `extension` lacks the child `plugin`. Keywords match by case, so
    // `Sphere` fails. A number out of range fails like text that is no number: 256 does not fit u8
    // and gives the same `invalid type` message. A second `<inertial/>` fails as a duplicate
    // although it also lacks `pos`, so repetition is found before its content is read.
    const Case cases[] = {
        {"<mujoco><compiler angle=\"deg\"/></mujoco>",
         "compiler@angle: unknown variant `deg`, expected `radian` or `degree` at line: 1"},
        {"<mujoco><worldbody><geom type=\"cube\"/></worldbody></mujoco>",
         "geom@type: unknown variant `cube`, expected one of `plane`, `hfield`, `sphere`, `capsule`, `cylinder`, "
         "`box`, `ellipsoid`, `mesh`, `sdf` at line: 1"},
        {"<mujoco><worldbody><geom type=\"Sphere\"/></worldbody></mujoco>", "geom@type: unknown variant `Sphere`"},
        {"<mujoco><actuator><muscle/></actuator></mujoco>",
         "$value: unknown variant `muscle`, expected one of `general`, `motor`, `position`, `velocity`, `adhesion` "
         "at line: 1"},
        {"<mujoco><visual><headlight/><headlight/></visual></mujoco>", "visual: duplicate field `headlight`"},
        {"<mujoco><extension/></mujoco>", "extension: missing field `plugin` at line: 1"},
        {"<mujoco><worldbody><body><inertial mass=\"1\" pos=\"1 2\"/></body></worldbody></mujoco>",
         "inertial@pos: invalid length 2, expected an array of length 3 at line: 1"},
        {"<mujoco><worldbody><body><inertial mass=\"1\" pos=\"1 2 3 x\"/></body></worldbody></mujoco>",
         "inertial@pos: expected array length 3, but found more elements"},
        {"<mujoco><worldbody><body><inertial mass=\"1\" pos=\"1 x 3\"/></body></worldbody></mujoco>",
         "inertial@pos: invalid type: string \"x\", expected f32"},
        {"<mujoco><worldbody><geom condim=\"256\"/></worldbody></mujoco>",
         "geom@condim: invalid type: string \"256\", expected u8"},
        {"<mujoco><sensor><jointpos joint=\"j\" user=\"1 -2\"/></sensor></mujoco>",
         "jointpos@user: invalid type: string \"-2\", expected u32"},
        {"<mujoco><worldbody><camera resolution=\"640 x\"/></worldbody></mujoco>",
         "camera@resolution: invalid type: string \"x\", expected usize"},
        {"abc<mujoco/>", "invalid type: string \"abc\", expected struct Mujoco"},
        {"<mujoco><worldbody><body>hello<geom size=\"1\"/></body></worldbody></mujoco>",
         "$value: unknown variant `$text`, expected one of `body`, `replicate`"},
        // Text that is the whole content is a list of words naming children.
        {"<mujoco><worldbody><body>hello</body></worldbody></mujoco>",
         "$value: unknown variant `hello`, expected one of `body`, `replicate`, `frame`, `geom`, `site`, `gsplat`, "
         "`light`, `camera`, `attach` at line: 1"},
        {"<mujoco><worldbody><body> geom  site</body></worldbody></mujoco>",
         "geom: invalid type: unit value, expected struct Geom at line: 1"},
        {"<mujoco><worldbody><frame>attach</frame></worldbody></mujoco>",
         "attach: invalid type: unit value, expected struct Attach"},
        // Text in an actuator section is one item, whole content or not.
        {"<mujoco><actuator>motor</actuator></mujoco>",
         "$value: unknown variant `$text`, expected one of `general`, `motor`, `position`, `velocity`, `adhesion` "
         "at line: 1"},
        {"<mujoco><actuator><motor joint=\"j\"/>motor</actuator></mujoco>",
         "$value: unknown variant `$text`, expected one of `general`, `motor`"},
        {"<mujoco><option timestep=\" 2.5x\"/></mujoco>",
         "option@timestep: invalid type: string \" 2.5x\", expected f64"},
        {"<mujoco><option><flag/><flag/></option></mujoco>", "option: duplicate field `flag`"},
        {"<mujoco><worldbody><body><joint type=\"hinge\" limited=\"1\"/></body></worldbody></mujoco>",
         "joint@limited: unknown variant `1`, expected one of `false`, `true`, `auto`"},
        {"<mujoco><worldbody><body mocap=\"True\"/></worldbody></mujoco>",
         "body@mocap: invalid type: string \"True\", expected a boolean"},
        {"<mujoco><worldbody><site type=\"ellipsoid\"/></worldbody></mujoco>", "site@type: unknown variant"},
        {"<mujoco><worldbody><frame><joint/></frame></worldbody></mujoco>", "$value: unknown variant `joint`"},
        {"<mujoco><worldbody><replicate/></worldbody></mujoco>", "replicate: missing field `@count`"},
        {"<mujoco><worldbody><attach/></worldbody></mujoco>", "attach: missing field `@model`"},
        {"<mujoco><worldbody><attach model=\"m\"/></worldbody></mujoco>", "attach: missing field `@prefix`"},
        {"<mujoco><worldbody><body><inertial/></body></worldbody></mujoco>", "inertial: missing field `@pos`"},
        {"<mujoco><worldbody><body><inertial pos=\"0 0 0\" mass=\"1\"/>"
         "<inertial/></body></worldbody></mujoco>",
         "body: duplicate field `inertial`"},
        {"<mujoco><worldbody><gsplat/></worldbody></mujoco>", "gsplat: missing field `@asset`"},
        {"<mujoco><contact><exclude body1=\"a\"/></contact></mujoco>", "exclude: missing field `@body2`"},
        {"<mujoco><equality><joint joint2=\"b\"/></equality></mujoco>", "joint: missing field `@joint1`"},
        {"<mujoco><tendon><fixed><joint coef=\"1\"/></fixed></tendon></mujoco>", "joint: missing field `@joint`"},
        {"<mujoco><sensor><framepos objname=\"a\"/></sensor></mujoco>", "framepos: missing field `@objtype`"},
        {"<mujoco><sensor><lidar/></sensor></mujoco>", "lidar: missing field `@asset`"},
        {"<mujoco><sensor><contact reduce=\"minforce\"/></sensor></mujoco>",
         "contact@reduce: unknown variant `minforce`, expected one of `none`, `mindist`, `maxforce`, `netforce`"},
        {"<mujoco><sensor><contact data=\"force torq\"/></sensor></mujoco>", "contact@data: unknown variant `torq`"},
        {"<mujoco><asset><hfield/></asset></mujoco>", "hfield: missing field `@size`"},
        {"<mujoco><asset><lidar name=\"l\" pattern=\"Grid\"/></asset></mujoco>",
         "lidar@pattern: unknown variant `Grid`, expected `grid` or `rings`"},
        {"<mujoco><asset><material><layer role=\"rgb\"/></material></asset></mujoco>",
         "layer: missing field `@texture`"},
        {"<mujoco><visual><tonemapping/></visual></mujoco>", "tonemapping: missing field `@method`"},
        {"<mujoco><custom><numeric size=\"1.5\" name=\"n\"/></custom></mujoco>",
         "numeric@size: invalid type: string \"1.5\", expected i32"},
        {"<mujoco><visual><ssgi raycount=\"-1\"/></visual></mujoco>",
         "ssgi@raycount: invalid type: string \"-1\", expected u32"},
        {"<mujoco><default><geom/><geom/></default></mujoco>", "default: duplicate field `geom`"},
        {"<mujoco><extension><plugin plugin=\"p\"><instance/></plugin></extension></mujoco>",
         "instance: missing field `@name`"},
        {"<mujoco><worldbody><site zaxis=\"0 0 1\" zaxes=\"0 0 1\"/></worldbody></mujoco>",
         "site: duplicate field `@zaxes`"},
    };
    // On failure the document and the message received are both printed, as the loop gives no
    // other hint at the case.
    for (const Case& c : cases) {
        const std::string message = read_error(c.mjcf);
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.mjcf << "\n  gave: " << message;
    }
}

TEST(ReaderErrorTest, TheRootMustBeMujoco) {
    // The name of the root is checked before its content: `link` is not mentioned.
    EXPECT_EQ(read_error("<robot name=\"r\">\n<link name=\"a\"/>\n</robot>"),
              "root element must be `mujoco`, found `robot` at line: 1");
}

TEST(ReaderTest, DeclarationsCommentsAndBlanksBeforeTheRootAreSkipped) {
    // The `<comment>` inside the comment must not be taken for the root element.
    auto read = read_model("<?xml version=\"1.0\"?>\n<!-- a <comment> -->\n  <mujoco model=\"\"/>");
    ASSERT_TRUE(read) << error::display(read.error());
    EXPECT_EQ(read->model, "");
    // The blanks before the comment are skipped, but text with a word in it is not. It is refused
    // before the root is reached, and its trailing blank shows in the message.
    EXPECT_EQ(read_error(" \n<!-- c -->text <mujoco/>"), "invalid type: string \"text \", expected struct Mujoco");
}

TEST(ReaderTest, NumbersAndFlagsTakeBlanksAndSignsAsMjcfDoes) {
    // Blanks around a number or flag are skipped, a leading plus is accepted, and list items may
    // be parted by several blanks, a line break or a tab. The character reference in `mass` is
    // expanded before the number is read, so it gives 1.
    auto read = read_model(
        "<mujoco><worldbody>"
        "<geom condim=\" 3 \" group=\"+7\" size=\"  1  2 \" solref=\"\" mass=\"&#49;\"/>"
        "<body mocap=\" true \" gravcomp=\"1e-1\" pos=\"1\n2\t3\"/>"
        "</worldbody></mujoco>");
    ASSERT_TRUE(read) << error::display(read.error());
    // The worldbody is itself held as a Body. Its children are variants in one list, so a test has
    // to know the kind at each index; std::get throws on a wrong one.
    const model::Body& world = read->bodies.at(0).body;
    const auto& geom = std::get<model::Geom>(world.child_nodes.at(0).value);
    EXPECT_EQ(geom.condim, 3);
    EXPECT_EQ(geom.group, 7);
    EXPECT_EQ(geom.size, (std::vector<float>{1, 2}));
    // An empty attribute is a list of no items, not an error.
    EXPECT_EQ(geom.solref, std::vector<float>{});
    EXPECT_EQ(geom.mass, 1.0f);
    const auto& body = std::get<model::Body>(world.child_nodes.at(1).value);
    EXPECT_TRUE(body.mocap);
    EXPECT_FLOAT_EQ(body.gravcomp, 0.1f);
    EXPECT_EQ(body.pos, (std::array<float, 3>{1, 2, 3}));
}

TEST(ReaderTest, ChildListsKeepDocumentOrderAcrossOtherChildren) {
    auto read = read_model(
        "<mujoco><worldbody><body>"
        "<joint name=\"a\"/><geom name=\"g\"/><inertial pos=\"0 0 0\" mass=\"2\"/><joint name=\"b\"/><site name=\"s\"/>"
        "</body></worldbody>"
        "<actuator><motor name=\"m1\"/><position name=\"p\"/><motor name=\"m2\"/></actuator>"
        "<worldbody/></mujoco>");
    ASSERT_TRUE(read) << error::display(read.error());
    // The second, empty worldbody gets an entry of its own and is not merged into the first.
    ASSERT_EQ(read->bodies.size(), 2u);
    const auto& body = std::get<model::Body>(read->bodies[0].body.child_nodes.at(0).value);
    // The two joints are gathered in order although a geom and the inertial stand between them.
    ASSERT_EQ(body.joints.size(), 2u);
    EXPECT_EQ(body.joints[0].name, "a");
    EXPECT_EQ(body.joints[1].name, "b");
    // Joints and the inertial go to their own fields and not into child_nodes, so the geom and the
    // site, second and fifth in the document, are found at 0 and 1.
    ASSERT_EQ(body.child_nodes.size(), 2u);
    EXPECT_EQ(std::get<model::Geom>(body.child_nodes[0].value).name, "g");
    EXPECT_EQ(std::get<model::Site>(body.child_nodes[1].value).name, "s");
    EXPECT_EQ(body.inertial->mass, 2.0f);
    const auto& actuators = read->actuator.at(0).actuators;
    // Actuators of different kinds share one list. Sorting them by kind would put m2 before p and
    // lose the document order.
    ASSERT_EQ(actuators.size(), 3u);
    EXPECT_EQ(std::get<model::Motor>(actuators[0].value).name, "m1");
    EXPECT_EQ(std::get<model::Position>(actuators[1].value).name, "p");
    EXPECT_EQ(std::get<model::Motor>(actuators[2].value).name, "m2");
}

TEST(ReaderTest, AbsentKeysTakeTheirDefaults) {
    // `visual` is empty, so the defaults of its nested records must apply even though their
    // elements are absent, and not just when single attributes are left out.
    auto read = read_model(
        "<mujoco><visual/><asset><texture builtin=\"checker\" width=\"64.5\"/></asset>"
        "<worldbody><body/></worldbody><contact><pair/></contact></mujoco>");
    ASSERT_TRUE(read) << error::display(read.error());
    const model::Visual& visual = read->visual.at(0);
    EXPECT_EQ(visual.head_light.ambient, (std::array<float, 3>{0.1f, 0.1f, 0.1f}));
    EXPECT_EQ(visual.head_light.active, 1);
    EXPECT_EQ(visual.global.fovy, 45.0f);
    EXPECT_EQ(visual.global.elevation, -45.0f);
    EXPECT_EQ(visual.map.z_far, 50.0f);
    EXPECT_EQ(visual.map.env_map_intensity, 1000.0f);
    EXPECT_EQ(visual.rgba.bv, (std::array<float, 4>{0, 1, 0, 0.5f}));
    // No default is filled in for haze, so it stays unset and can be told apart from a given
    // colour.
    EXPECT_FALSE(visual.rgba.haze);
    EXPECT_EQ(visual.ssgi.r_ray_count, 64u);
    // An absent `tonemapping` gives None, while `<tonemapping/>` without a method is an error, as
    // the table of failing documents shows. The default belongs to the missing element, not to the
    // missing attribute.
    EXPECT_EQ(visual.tonemapping.method, model::ToneMappingMethod::None);
    EXPECT_EQ(display(visual.info), "at line: 1");
    const model::Texture& texture = read->asset.at(0).texture.at(0);
    // Giving `builtin` does not change the default type. The width is read as a float, so a
    // fraction is kept.
    EXPECT_EQ(texture.type_, model::TextureType::Cube);
    EXPECT_EQ(texture.width, 64.5f);
    const auto& body = std::get<model::Body>(read->bodies.at(0).body.child_nodes.at(0).value);
    EXPECT_FALSE(body.mocap);
    EXPECT_EQ(body.gravcomp, 0.0f);
    // pos stays unset where mocap and gravcomp get values, so a body without a position differs
    // from one placed at the origin.
    EXPECT_FALSE(body.pos);
    // A pair may leave out its geom names and gets empty strings, whereas `exclude` without
    // `body2` fails.
    EXPECT_EQ(read->contact.at(0).pair.at(0).geom1, "");
}

TEST(ReaderTest, KeywordsSetsAndCatchAll) {
    auto read = read_model(
        "<mujoco><asset><material name=\"m\"><layer texture=\"t\" role=\"shiny\"/><layer texture=\"u\" "
        "role=\"orm\"/></material></asset><sensor><contact data=\"force force found\"/><touch site=\"\"/></sensor>"
        "<compiler eulerseq=\"xyz\" angle=\"radian\"/></mujoco>");
    ASSERT_TRUE(read) << error::display(read.error());
    const auto& layers = read->asset.at(0).material.at(0).layers;
    // An unknown layer role is read as Unknown instead of failing. Most keywords in the table of
    // failing documents have no such catch-all.
    EXPECT_EQ(layers.at(0).role, model::MaterialRole::Unknown);
    EXPECT_EQ(layers.at(1).role, model::MaterialRole::Orm);
    using D = model::ContactSensorData;
    // Repeated words are kept, in the order written. The list is not reduced to a set here.
    EXPECT_EQ(read->sensor.at(0).contact.at(0).data, (std::vector<D>{D::Force, D::Force, D::Found}));
    // An empty name is read as it stands.
    EXPECT_EQ(read->sensor.at(0).touch.at(0).site, "");
    EXPECT_EQ(read->compiler.at(0).euler_seq, model::EulerSeq::XYZ);
}

TEST(ReaderTest, NamespacePrefixesAreDroppedAndNilChildrenAreAbsent) {
    // `m:geom` and `m:size` are read as `geom` and `size`. The nil inertial lacks `pos`, which
    // would be an error if its content were read, so the successful read already shows that it was
    // skipped.
    auto read = read_text(
        "<mujoco xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:m=\"urn:m\"><worldbody><body>"
        "<m:geom m:size=\"1\"/><inertial xsi:nil=\"true\"/></body></worldbody></mujoco>");
    ASSERT_TRUE(read) << error::display(read.error());
    const auto& body = std::get<model::Body>(read->model.bodies.at(0).body.child_nodes.at(0).value);
    EXPECT_EQ(std::get<model::Geom>(body.child_nodes.at(0).value).size, std::vector<float>{1});
    EXPECT_FALSE(body.inertial);
    // Namespace declarations keep their names and are reported like other undeclared attributes.
    EXPECT_EQ(de_wrap::display_ignored(read->ignored), "@xmlns:xsi\n@xmlns:m");
}

// nil marks an optional child absent only in the schema-instance namespace,
// whatever prefix names it there.
TEST(ReaderTest, NilCountsUnderAnyPrefixBoundToTheSchemaInstanceNamespace) {
    struct Case {
        // Inserted into the `mujoco` tag, hence the leading blank in the entries that use it.
        const char* declarations;
        const char* inertial;
        // Whether the inertial must be missing from the body that was read.
        bool absent;
    };
    // The namespace may be declared on the root or on the nil element itself, and blanks around
    // `true` are accepted. The last three cases are a value of false, an attribute without a
    // prefix and a prefix bound to another namespace. There the inertial is read as usual, so it
    // needs `pos` and `mass` for the read to succeed.
    const Case cases[] = {
        {" xmlns:x=\"http://www.w3.org/2001/XMLSchema-instance\"", "<inertial x:nil=\"true\"/>", true},
        {"", "<inertial xmlns:y=\"http://www.w3.org/2001/XMLSchema-instance\" y:nil=\" true \"/>", true},
        {" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
         "<inertial xsi:nil=\"false\" pos=\"0 0 0\" mass=\"1\"/>", false},
        {"", "<inertial nil=\"true\" pos=\"0 0 0\" mass=\"1\"/>", false},
        {" xmlns:x=\"urn:other\"", "<inertial x:nil=\"true\" pos=\"0 0 0\" mass=\"1\"/>", false},
    };
    for (const Case& c : cases) {
        const std::string mjcf = std::string("<mujoco") + c.declarations + "><worldbody><body>" + c.inertial +
                                 "</body></worldbody></mujoco>";
        auto read = read_model(mjcf);
        ASSERT_TRUE(read) << mjcf << "\n  gave: " << error::display(read.error());
        const auto& body = std::get<model::Body>(read->bodies.at(0).body.child_nodes.at(0).value);
        // An unset inertial converts to false, so the negation is true when the child is absent.
        EXPECT_EQ(!body.inertial, c.absent) << mjcf;
    }
}

TEST(ReaderTest, SitesReadTheUsualZaxisAndTheOlderSpelling) {
    // Both spellings fill the same field. A site that has both fails as a duplicate, so neither
    // one overrides the other.
    auto read = read_model("<mujoco><worldbody><site zaxis=\"0 0 1\"/><site zaxes=\"1 0 0\"/></worldbody></mujoco>");
    ASSERT_TRUE(read) << error::display(read.error());
    const auto& nodes = read->bodies.at(0).body.child_nodes;
    EXPECT_EQ(std::get<model::Site>(nodes.at(0).value).z_axis, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(std::get<model::Site>(nodes.at(1).value).z_axis, (std::array<float, 3>{1, 0, 0}));
}

TEST(ReaderTest, DefaultClassesNestAndHoldElementRecords) {
    // The nested classes are separated by a joint, and elements of the outer class stand on both
    // sides of them. `muscle` is accepted here although an actuator section refuses it.
    auto read = read_model(
        "<mujoco><default class=\"a\"><geom rgba=\"1 0 0 1\"/><default class=\"b\"/><joint damping=\"2\"/>"
        "<default class=\"c\"><equality active=\"false\" solref=\"0.1 1\"/></default><muscle/></default></mujoco>");
    ASSERT_TRUE(read) << error::display(read.error());
    const model::DefaultClass& a = read->default_.at(0);
    // Nested classes are collected in document order, so b and c are neighbours even with the
    // joint between them.
    ASSERT_EQ(a.children.size(), 2u);
    EXPECT_EQ(a.children[0].class_, "b");
    EXPECT_EQ(a.children[1].class_, "c");
    // The records of the outer class are set no matter whether they stand before or after a nested
    // class.
    EXPECT_TRUE(a.geom && a.joint);
    EXPECT_EQ(a.children[1].equality->active, false);
    EXPECT_EQ(a.children[1].equality->solref, (std::vector<float>{0.1f, 1}));
}

TEST(IgnoredTest, UndeclaredContentIsReportedWithTheLineOfItsElement) {
    // Covers an undeclared attribute on the root, attributes and text on known elements, and an
    // unknown element with an unknown child.
    auto read = read_text(
        "<mujoco units=\"m\">\n"
        "<worldbody>\n"
        "  <geom foo=\"1\" size=\"1\">bar</geom>\n"
        "</worldbody>\n"
        "<asset><material name=\"m\">\n"
        "  <layer texture=\"t\" role=\"rgb\" glow=\"1\"/></material></asset>\n"
        "<visual>\n"
        "  <fancy level=\"2\">\n"
        "    <inner/>\n"
        "  </fancy>\n"
        "</visual>\n"
        "</mujoco>");
    ASSERT_TRUE(read) << error::display(read.error());
    EXPECT_EQ(de_wrap::display_ignored(read->ignored),
              "@units\n"
              "geom@foo at line: 3\n"
              "$text at line: 3\n"
              "layer@glow at line: 6\n"
              "inner at line: 9\n"
              "fancy at line: 8");
}

// The report of a main file and an included file, grouped by file.
TEST(IgnoredTest, ReportGroupsByFileAndOrdersByLine) {
    common_compiler::MemoryLoader files;
    files.insert("/models/robot.xml", std::string_view("<mujoco units=\"m\">\n"
                                                       "<compiler foo=\"1\"/>\n"
                                                       "<visual>\n"
                                                       "<fancy level=\"2\"/>\n"
                                                       "</visual>\n"
                                                       "<include file=\"parts/arm.xml\"/>\n"
                                                       "</mujoco>"));
    files.insert("/models/parts/arm.xml", std::string_view("<mujoco>\n"
                                                           "<worldbody>\n"
                                                           "<body>\n"
                                                           "<geom bounce=\"1\" size=\"1\"/>\n"
                                                           "<site glow=\"1\"/>\n"
                                                           "</body>\n"
                                                           "</worldbody>\n"
                                                           "</mujoco>"));
    auto read = testing::read_file(files, "/models/robot.xml");
    ASSERT_TRUE(read) << error::display(read.error());
    EXPECT_EQ(de_wrap::display_ignored(read->ignored),
              "@units\n"
              "In file: /models/parts/arm.xml :\n"
              "  geom@bounce at line: 4\n"
              "  site@glow at line: 5\n"
              "In file: /models/robot.xml :\n"
              "  compiler@foo at line: 2\n"
              "  fancy at line: 4");
}

TEST(IgnoredTest, CleaningDropsAttributesOfReportedElementsOnly) {
    // Both geom attributes must go, whether listed before or after the `geom` entry. `site@b`
    // stays because `site` itself is not reported.
    std::vector<de_wrap::Ignored> ignored{{"geom@a", {}}, {"geom", {}}, {"site@b", {}}, {"$text", {}}, {"geom@c", {}}};
    // The list is changed in place, and the remaining entries keep their order.
    de_wrap::clean_ignored(ignored);
    ASSERT_EQ(ignored.size(), 3u);
    EXPECT_EQ(ignored[0].path, "geom");
    EXPECT_EQ(ignored[1].path, "site@b");
    EXPECT_EQ(ignored[2].path, "$text");
}

TEST(IgnoredTest, EntriesOnOneLineSortByTextAndFilesByComponent) {
    // Makes a new pointer at each call, so entries for one file have to be grouped by comparing
    // the paths and not the pointers.
    auto file = [](const char* path) { return std::make_shared<const std::filesystem::path>(path); };
    const std::vector<de_wrap::Ignored> ignored{{"geom@b", {2, file("/a/b.xml")}},
                                                {"geom@a", {2, file("/a/b.xml")}},
                                                {"site@x", {1, file("/a/b/c.xml")}},
                                                {"x", {0, file("/a/b.xml")}},
                                                {"y", {3, nullptr}}};
    // `x` is printed without its file or a line, and both ungrouped entries come first. Compared
    // by component, `b` sorts before `b.xml`, so /a/b/c.xml leads; compared as plain strings,
    // /a/b.xml would lead, since `.` comes before `/`.
    EXPECT_EQ(de_wrap::display_ignored(ignored),
              "x\ny at line: 3\nIn file: /a/b/c.xml :\n  site@x at line: 1\nIn file: /a/b.xml :\n"
              "  geom@a at line: 2\n  geom@b at line: 2");
}

// Faults of the reading rules that earlier designs had, in documents of
// several lines.
TEST(ReaderMendTest, ErrorsFoundAtAnElementsEndNameThatElement) {
    EXPECT_EQ(read_error("<mujoco>\n"
                         "<worldbody>\n"
                         "  <replicate>\n"
                         "    <geom size=\"1\"/>\n"
                         "    <body><geom size=\"2\"/></body>\n"
                         "  </replicate>\n"
                         "</worldbody>\n"
                         "</mujoco>"),
              "replicate: missing field `@count` at line: 3");
}

TEST(ReaderMendTest, FilesNameTheFileAndLineOfTheFailingElement) {
    common_compiler::MemoryLoader files;
    files.insert("/t/main.xml", std::string_view("<mujoco>\n<worldbody>\n<include file=\"body.xml\"/>\n"
                                                 "</worldbody>\n</mujoco>"));
    files.insert("/t/body.xml",
                 std::string_view("<mujoco>\n\n<body pos=\"1 2\">\n<geom size=\"1\"/>\n</body>\n</mujoco>"));
    // The whole chain is covered here: expansion keeps the position of the included body, and the
    // reader adds it to its own message.
    auto read = testing::read_file(files, "/t/main.xml");
    ASSERT_FALSE(read);
    EXPECT_EQ(error::display(read.error()),
              "body@pos: invalid length 2, expected an array of length 3 at line: 3 in: /t/body.xml");
}

}  // namespace
}  // namespace vazo_vivaru
