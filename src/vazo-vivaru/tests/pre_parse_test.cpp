/*
 * Checks the step that turns MJCF bytes into a Document tree, with the content of included files
 * spliced in where the include elements stood. The tests put files into an in-memory loader, call
 * expand with it and a cycle checker, and compare an outline of the tree, attribute values or the
 * displayed error, so the wording, line and path of messages are fixed here too. Some tests go
 * through from_buf or from_str to cover the same step within a complete read. Loader and checker
 * are shared by the calls of one test.
 */
#include "vazo_vivaru/pre_parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"

namespace vazo_vivaru::pre_parse {
namespace {

using testing::bytes_of;

// "tag@line:file" for every element in document order, for comparing trees.
void outline(const Document& document, const Node& node, std::vector<std::string>& out) {
    // Text is written without a position, and the walk goes no deeper there.
    if (node.is_text()) {
        out.push_back("text:" + std::string(node.text));
        return;
    }
    // The file may be null, in which case the entry ends at the colon.
    const SourceInfo info = document.position(node);
    out.push_back(std::string(node.name) + "@" + std::to_string(info.line) + ":" +
                  (info.file ? info.file->native() : ""));
    // Children are stored as indices into the document, so they have to be turned into nodes
    // first. A parent is written before its children.
    for (uint32_t child : document.children(node)) outline(document, document.node(child), out);
}

class ExpandTest : public ::testing::Test {
protected:
    velor_utils::Result<Document, error::ParseError> expand_file(const std::filesystem::path& path) {
        auto bytes = files_.try_load(path);
        EXPECT_TRUE(bytes);
        return expand(*bytes, path, files_, checker_);
    }
    // A failed expansion is recorded here with its message and then gives an empty list, so the
    // caller's comparison fails as well instead of dereferencing a missing document.
    std::vector<std::string> outline_of(const std::filesystem::path& path) {
        auto document = expand_file(path);
        EXPECT_TRUE(document) << (document ? "" : error::display(document.error()));
        std::vector<std::string> out;
        if (document) outline(*document, document->root(), out);
        return out;
    }
    // Success gives an empty string, which cannot match an expected message.
    std::string error_of(const std::filesystem::path& path) {
        auto document = expand_file(path);
        return document ? std::string() : error::display(document.error());
    }

    common_compiler::MemoryLoader files_;
    // Holds the chain of files being expanded. It has to be empty again after a call, failed or
    // not, or a later call that reaches the same file would be taken for a cycle.
    common_compiler::utils::CycleIncludeChecker checker_;
};

TEST_F(ExpandTest, SplicesIncludedContentWithoutItsRootAndKeepsEachFilesLines) {
    files_.insert("/t/main.xml", std::string_view("<mujoco model=\"m\">\n  <include file=\"a.xml\"/>\n</mujoco>"));
    files_.insert("/t/a.xml", std::string_view("<mujoco>\n<worldbody/></mujoco>"));
    EXPECT_EQ(outline_of("/t/main.xml"), (std::vector<std::string>{"mujoco@1:/t/main.xml", "worldbody@2:/t/a.xml"}));
}

TEST_F(ExpandTest, IncludesNestResolveAgainstTheirOwnFileAndMayRepeatSideBySide) {
    files_.insert("/t/main.xml", std::string_view("<mujoco>\n"
                                                  "<include file=\"sub/a.xml\"/>\n"
                                                  "<include file='./sub/../sub/a.xml'>\n"
                                                  "  <size/>\n"
                                                  "</include>\n"
                                                  "</mujoco>"));
    files_.insert("/t/sub/a.xml", std::string_view("<mujoco><body>\n<include file=\"b.xml\"/></body></mujoco>"));
    // An included file need not have a single root: the geom beside `mujoco` is kept, and `mujoco`
    // is replaced by its content. b.xml is named without a directory in a.xml, so it is looked up
    // in /t/sub and not in /t.
    files_.insert("/t/sub/b.xml", std::string_view("<!-- b -->\n<geom/>\n<mujoco><site/></mujoco>"));
    EXPECT_EQ(outline_of("/t/main.xml"),
              (std::vector<std::string>{"mujoco@1:/t/main.xml", "body@1:/t/sub/a.xml", "geom@2:/t/sub/b.xml",
                                        "site@3:/t/sub/b.xml", "body@1:/t/sub/a.xml", "geom@2:/t/sub/b.xml",
                                        "site@3:/t/sub/b.xml", "size@4:/t/main.xml"}));
    EXPECT_TRUE(checker_.stack().empty());
}

TEST_F(ExpandTest, AnElementIsOnTheLineOfItsClosingBracket) {
    files_.insert("/t/main.xml", std::string_view("<mujoco>\n"
                                                  "<geom name=\"a>b\"\n"
                                                  "      size='1'\n"
                                                  "/><site/>\n"
                                                  "text\r\n"
                                                  "<camera/>\n"
                                                  "<light name='a\"\n>' dir=\"\n\" pos=''\n/>"
                                                  "<frame name=\"&gt;&quot;\"\n></frame></mujoco>"));
    auto document = expand_file("/t/main.xml");
    ASSERT_TRUE(document);
    std::vector<std::string> out;
    outline(*document, document->root(), out);
    EXPECT_EQ(out, (std::vector<std::string>{"mujoco@1:/t/main.xml", "geom@4:/t/main.xml", "site@4:/t/main.xml",
                                             "text:\ntext\n", "camera@6:/t/main.xml", "light@10:/t/main.xml",
                                             "frame@11:/t/main.xml"}));
    // Attribute values as XML defines them: references expanded, white space normalised.
    const Node& geom = document->node(document->children(document->root())[0]);
    // The `>` inside the quotes did not end the tag.
    EXPECT_EQ(document->attributes(geom)[0].value, "a>b");
}

TEST_F(ExpandTest, AttributeValuesAreNormalisedAsXmlDefines) {
    // A literal line break or tab in a value becomes a space, while one written as a character
    // reference stays: `a&#9;b` keeps its tab.
    const std::string_view text = "<mujoco><geom pos=\"1\n2\t3\" size=\"&#49; &amp;\" tab=\"a&#9;b\"/></mujoco>";
    auto document = expand(bytes_of(text), std::nullopt, files_, checker_);
    ASSERT_TRUE(document);
    const Node& geom = document->node(document->children(document->root())[0]);
    const auto attributes = document->attributes(geom);
    EXPECT_EQ(attributes[0].value, "1 2 3");
    EXPECT_EQ(attributes[1].value, "1 &");
    EXPECT_EQ(attributes[2].value, "a\tb");
    EXPECT_EQ(display(document->position(geom)), "at line: 2");
}

TEST_F(ExpandTest, FailuresNameTheirLineOrPath) {
    files_.insert("/t/syntax.xml", std::string_view("<mujoco>\n<geom size=1/>\n</mujoco>"));
    files_.insert("/t/no_file.xml", std::string_view("<mujoco>\n\n  <include/>\n</mujoco>"));
    files_.insert("/t/missing.xml", std::string_view("<mujoco><include file=\"gone.xml\"/></mujoco>"));
    files_.insert("/t/twice.xml", std::string_view("<mujoco>\n<geom a=\"1\" a=\"2\"/></mujoco>"));
    files_.insert("/t/utf8.xml", std::string_view("<mujoco>\n<!-- \xff -->\n<size/></mujoco>"));
    files_.insert("/t/utf8_path.xml", std::string_view("<mujoco><include file=\"\xff.xml\"/></mujoco>"));
    // Character references to what UTF-8 cannot hold.
    files_.insert("/t/surrogate.xml", std::string_view("<mujoco>\n<joint name=\"a&#xD800;b\"/></mujoco>"));
    // U+10FFFF is the last code point, so this is the first value beyond the range.
    files_.insert("/t/beyond.xml", std::string_view("<mujoco><joint name=\"&#x110000;\"/></mujoco>"));
    // The surrogates run from D800 to DFFF, so this file and surrogate.xml test both ends of that
    // block, once in text and once in an attribute.
    files_.insert("/t/text.xml", std::string_view("<mujoco><key>&#xDFFF;</key></mujoco>"));
    files_.insert("/t/mismatch.xml", std::string_view("<mujoco>\n<body>\n</mujoco>"));
    files_.insert("/t/bad_child.xml", std::string_view("<mujoco>\n<include file=\"syntax.xml\"/></mujoco>"));
    EXPECT_EQ(error_of("/t/syntax.xml"), "geom: Error parsing element attribute at line: 2 in: /t/syntax.xml");
    // The include is on the third line, after an empty one. This message and those for a repeated
    // attribute or a bad character reference give the line but not the file, unlike syntax errors.
    EXPECT_EQ(error_of("/t/no_file.xml"), "include element must have `file` attribute at line: 3");
    EXPECT_EQ(error_of("/t/missing.xml"), "I/O error: read_to_buf failed: /t/gone.xml: No such file or directory");
    // The positions are byte offsets from the start of the file, counted from 0: the first line
    // with its line break takes 9 bytes, `<geom ` the next 6, so the first `a` is at 15. The
    // second follows `a="1"` and a blank, at 21.
    EXPECT_EQ(error_of("/t/twice.xml"),
              "position 21: duplicated attribute, previous declaration at position 15 at line: 2");
    EXPECT_EQ(error_of("/t/utf8.xml"), "Invalid UTF-8 at line: 2 in: /t/utf8.xml");
    // A bad byte in the path of an include has its own message, without a line.
    EXPECT_EQ(error_of("/t/utf8_path.xml"), "Invalid UTF-8 in include file path");
    EXPECT_EQ(error_of("/t/surrogate.xml"), "Invalid UTF-8 in attribute `name` of element `joint` at line: 2");
    EXPECT_EQ(error_of("/t/beyond.xml"), "Invalid UTF-8 in attribute `name` of element `joint` at line: 1");
    EXPECT_EQ(error_of("/t/text.xml"), "Invalid UTF-8 in the text of element `key` at line: 1");
    // The line is that of the end tag that does not fit, while the name is that of the element
    // still open.
    EXPECT_EQ(error_of("/t/mismatch.xml"), "body: Start-end tags mismatch at line: 3 in: /t/mismatch.xml");
    // A syntax error in an included file names its line there.
    EXPECT_EQ(error_of("/t/bad_child.xml"), "geom: Error parsing element attribute at line: 2 in: /t/syntax.xml");
}

// An XML syntax error is named as a value that fails to read: the element it
// lies in, the parser's text, its line and file (text read without a file
// gives the line alone); a bad byte names where it stands.
TEST_F(ExpandTest, SyntaxErrorsNameTheirElementLineAndFile) {
    struct Case {
        const char* what;
        std::string_view text;
        std::string message;  // "{file}" stands for the file's path
    };
    // The input of the last case is split into two literals after `\xff`, because a hex escape
    // takes in every hex digit that follows and would swallow the `b`. Where input ends inside
    // content, the error names the innermost open element and the last line reached; outside the
    // root there is no element to name.
    const Case cases[] = {
        {"a malformed attribute", "<mujoco>\n<visual>\n\n<quality shadowsize=\"1024\" offsamples=/>\n</visual></mujoco>",
         "quality: Error parsing element attribute at line: 4{file}"},
        {"bad markup between children", "<mujoco>\n<worldbody>\n<geom/>\n<!x>\n</worldbody></mujoco>",
         "worldbody: Could not determine tag type at line: 4{file}"},
        {"a stray end tag", "<mujoco>\n<worldbody>\n<geom/></body>\n</worldbody></mujoco>",
         "worldbody: Start-end tags mismatch at line: 3{file}"},
        {"the end of input inside a start tag", "<mujoco>\n<worldbody>\n<body name=\"a",
         "body: Error parsing element attribute at line: 3{file}"},
        {"the end of input inside content", "<mujoco>\n<worldbody>\n<body name=\"a\">\n<geom/>",
         "body: Start-end tags mismatch at line: 4{file}"},
        {"the end of input inside text", "<mujoco>\n<worldbody>\n<body>\ntext",
         "body: Start-end tags mismatch at line: 4{file}"},
        {"an attribute without a value before '>'", "<mujoco>\n<worldbody>\n<geom a></geom></worldbody></mujoco>",
         "geom: Error parsing element attribute at line: 3{file}"},
        {"a quoted '>' and a comment before the fault", "<mujoco>\n<!-- <a> -->\n<site name=\"a>b\" x=1/></mujoco>",
         "site: Error parsing element attribute at line: 3{file}"},
        {"markup outside the root", "<mujoco/>\n<", "Could not determine tag type at line: 2{file}"},
        {"a byte that is no UTF-8 in a name", "<mujoco>\n<worldbody>\n<body name=\"a\xff" "b\"/></worldbody></mujoco>",
         "Invalid UTF-8 at line: 3{file}"},
    };
    for (const Case& c : cases) {
        // The same path is used for each case, so inserting has to replace what was stored before.
        files_.insert("/t/case.xml", c.text);
        std::string in_file = c.message;
        // 6 is the length of `{file}`. A message without that marker would make replace throw,
        // since find then returns npos.
        in_file.replace(in_file.find("{file}"), 6, " in: /t/case.xml");
        EXPECT_EQ(error_of("/t/case.xml"), in_file) << c.what;
        std::string from_text = c.message;
        from_text.replace(from_text.find("{file}"), 6, "");
        // The same text without a file must give the same message minus the file part.
        auto document = expand(bytes_of(c.text), std::nullopt, files_, checker_);
        ASSERT_FALSE(document) << c.what;
        EXPECT_EQ(error::display(document.error()), from_text) << c.what;
    }
}

// The parser leaves a reference it cannot expand as it stands (a geom would
// be named "a&bogus;b"). In text the document is refused, naming it; in an
// attribute it is kept for the reader, which fails naming the key and file.
TEST_F(ExpandTest, MalformedReferencesAreRefusedOrKept) {
    struct Case {
        std::string_view text;
        std::string_view kept;  // on the first element's last attribute
        std::string message;    // empty: the document expands
    };
    // `kept` holds the faulty reference alone, not the whole value: `a&bogus;b` gives `&bogus;`, a
    // bare ampersand gives `&`, and `&amp` without its semicolon is given as written. References
    // to characters that XML 1.0 forbids, such as `&#0;` and `&#1;`, count as malformed too, as
    // does a number too large to hold. The last case shows what is accepted: tab, line feed and
    // carriage return by number, and a plain `&` inside CDATA or a comment.
    const Case cases[] = {
        {"<mujoco>\n<geom name=\"a&bogus;b\"/></mujoco>", "&bogus;", ""},
        {"<mujoco><geom name=\"&#xZZ;\"/></mujoco>", "&#xZZ;", ""},
        {"<mujoco><geom size='1' foo='x&#;'/></mujoco>", "&#;", ""},
        {"<mujoco><geom name=\"a & b\"/></mujoco>", "&", ""},
        {"<mujoco><geom name=\"a&amp\"/></mujoco>", "&amp", ""},
        {"<mujoco><geom name=\"&#X41;\"/></mujoco>", "&#X41;", ""},
        {"<mujoco><geom name=\"a&#0;b\"/></mujoco>", "&#0;", ""},
        {"<mujoco><geom name=\"&#99999999999999999999;\"/></mujoco>", "&#99999999999999999999;", ""},
        {"<mujoco><key>&#1;</key></mujoco>", "",
         "malformed character or entity reference `&#1;` in the text of element `key` at line: 1"},
        {"<mujoco><key>a &nbsp; b</key></mujoco>", "",
         "malformed character or entity reference `&nbsp;` in the text of element `key` at line: 1"},
        {"<mujoco><geom a='&#9;&#10;&#13;' name=\"&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x1F600;\"/>"
         "<key><![CDATA[a & b]]></key><!-- & --></mujoco>",
         "", ""},
    };
    for (const Case& c : cases) {
        auto document = expand(bytes_of(c.text), std::nullopt, files_, checker_);
        // A message means that the document must be refused, so there is no tree to look at
        // afterwards.
        if (!c.message.empty()) {
            ASSERT_FALSE(document) << c.text;
            EXPECT_EQ(error::display(document.error()), c.message) << c.text;
            continue;
        }
        ASSERT_TRUE(document) << c.text << ": " << error::display(document.error());
        const Node& geom = document->node(document->children(document->root())[0]);
        EXPECT_EQ(document->attributes(geom).back().malformed, c.kept) << c.text;
        // Just the last case gets here with nothing kept. Its value covers the five predefined
        // entities, then 65 and hex 42 as `A` and `B`, and U+1F600 as four UTF-8 bytes.
        if (c.kept.empty()) {
            EXPECT_EQ(document->attributes(geom).back().value, "<>&\"'AB\xF0\x9F\x98\x80");
        }
    }
    // A reference kept from an included file outlives that file's bytes.
    files_.insert("/t/main.xml", std::string_view("<mujoco><include file=\"part.xml\"/></mujoco>"));
    files_.insert("/t/part.xml", std::string_view("<mujoco>\n\n<site name=\"&bogus;\"/></mujoco>"));
    auto included = expand_file("/t/main.xml");
    ASSERT_TRUE(included) << error::display(included.error());
    const Node& site = included->node(included->children(included->root())[0]);
    EXPECT_EQ(included->attributes(site).back().malformed, "&bogus;");
    // The file of an include is read here, so it is refused here.
    files_.insert("/t/bad_include.xml", std::string_view("<mujoco>\n<include file=\"a&bogus;.xml\"/></mujoco>"));
    EXPECT_EQ(error_of("/t/bad_include.xml"),
              "malformed character or entity reference `&bogus;` in attribute `file` of element `include` at line: 2");
}

TEST_F(ExpandTest, EmptyAndBlankDocumentsHaveNoRoot) {
    for (std::string_view text : {std::string_view(), std::string_view(" \n<!-- -->\n")}) {
        auto document = expand(bytes_of(text), std::nullopt, files_, checker_);
        ASSERT_FALSE(document);
        // rfind with start 0 returning 0 is a test for a prefix. The line number that follows is
        // left unchecked, as the two inputs differ in length.
        EXPECT_EQ(error::display(document.error()).rfind("No document element found at line: ", 0), 0u);
    }
}

TEST_F(ExpandTest, AnIncludeNeedsTheFileOfItsDocument) {
    // Even an absolute include path is refused when the document itself has no file.
    auto document = expand(bytes_of("<mujoco><include file=\"/abs/a.xml\"/></mujoco>"), std::nullopt, files_, checker_);
    ASSERT_FALSE(document);
    ASSERT_TRUE(document.error().is<error::kind::InvalidPath>());
    EXPECT_EQ(error::display(document.error()),
              "Invalid path `/abs/a.xml`: relative include cannot be resolved without a source file path");
}

TEST_F(ExpandTest, IncludeCyclesFailWithTheChain) {
    files_.insert("/t/a.xml", std::string_view("<mujoco><include file=\"b.xml\"/></mujoco>"));
    // The `./` spelling must be folded before comparing, otherwise a.xml would not be recognised
    // as the file already being read.
    files_.insert("/t/b.xml", std::string_view("<mujoco><include file=\"./a.xml\"/></mujoco>"));
    auto bytes = files_.try_load("/t/a.xml");
    auto read = from_buf(*bytes, std::filesystem::path("/t/a.xml"), files_, &checker_);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().is<error::kind::CycleInclude>());
    // The chain starts at the file loaded first and ends with the one that closes the cycle, so
    // that path appears twice.
    EXPECT_EQ(error::display(read.error()), "Cycle include detected:\n/t/a.xml\n -> /t/b.xml\n -> /t/a.xml");
    EXPECT_TRUE(checker_.stack().empty());

    // A load under a checker that already holds the file is a cycle at once.
    auto outer = checker_.enter("/t/a.xml");
    auto again = from_buf(*bytes, std::filesystem::path("/t/a.xml"), files_, &checker_);
    ASSERT_FALSE(again);
    EXPECT_EQ(error::display(again.error()), "Cycle include detected:\n/t/a.xml\n -> /t/a.xml");
}

// The deepest element lies at level depth + 2, because of the two elements around the bodies.
std::string nested_bodies(int depth) {
    std::string text = "<mujoco><worldbody>";
    for (int i = 0; i < depth; ++i) text += "<body>";
    for (int i = 0; i < depth; ++i) text += "</body>";
    return text + "</worldbody></mujoco>";
}

TEST_F(ExpandTest, DeepNestingFailsInsteadOfExhaustingTheStack) {
    // mujoco and worldbody are two of the 1000 levels.
    auto read = from_str(nested_bodies(998));
    EXPECT_TRUE(read) << (read ? "" : error::display(read.error()));
    // 999 + 2 is the first depth refused; 100000 would show a check that comes too late to stop
    // the recursion.
    for (int depth : {999, 100000}) {
        // The nested text is a temporary that is gone after this statement, so the error displayed
        // below must not refer to its bytes.
        auto document = expand(bytes_of(nested_bodies(depth)), std::nullopt, files_, checker_);
        ASSERT_FALSE(document);
        EXPECT_EQ(error::display(document.error()), "elements nested deeper than 1000 levels at line: 1");
    }
}

TEST(GetMjcfFilePathTest, TakesTheTextAfterTheFirstSeparator) {
    EXPECT_EQ(get_mjcf_file_path("at line: 7 in: /models/robot.xml"), "/models/robot.xml");
    // Blanks around the path are trimmed and those within it are kept. Messages without a file
    // part give nullopt, not an empty path.
    EXPECT_EQ(get_mjcf_file_path("at line: 7 in:  /a b.xml \n"), "/a b.xml");
    EXPECT_EQ(get_mjcf_file_path("at line: 7"), std::nullopt);
}

}  // namespace
}  // namespace vazo_vivaru::pre_parse
