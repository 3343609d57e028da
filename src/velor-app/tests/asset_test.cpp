// The asset server: loads by extension and by settings document, load
// states, one handle per live path, and stores that free an asset when its
// last strong handle goes.

#include "velor_app/asset/plugin.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/log_capture.hpp"

namespace {

using namespace velor_app;
using namespace velor_app::asset;

struct Text {
    std::string value;
};

// Settings for both test loaders. The keys written by to_json must match those from_json requires,
// since the default settings document is made from the former and read by the latter.
struct TextSettings {
    int repeat = 1;
    bool upper = false;

    static velor_utils::Result<TextSettings, std::string> from_json(const settings::Json& json) {
        settings::FieldReader fields(json, "TextSettings");
        std::string error;
        // Both reads share one error string, which is checked before either pointer is
        // dereferenced. For {"repeat": 2} it holds "missing field `upper` in TextSettings", and
        // that text reaches the load state unchanged.
        const settings::Json* repeat = fields.required("repeat", error);
        const settings::Json* upper = fields.required("upper", error);
        if (!error.empty()) return velor_utils::error(error);
        if (auto rest = fields.finish(); !rest) return velor_utils::error(rest.error());
        return TextSettings{repeat->get<int>(), upper->get<bool>()};
    }
    settings::Json to_json() const { return {{"repeat", repeat}, {"upper", upper}}; }
};

// Turns a file's bytes into text, upper-casing once and then repeating: "ab" with repeat 3 and
// upper gives "ABABAB". It keeps no state between loads; the result depends on the arguments
// alone.
class TextLoader final : public Loader<Text, TextSettings> {
public:
    std::string_view type_path() const override { return "tests::TextLoader"; }
    std::vector<std::string> extensions() const override { return {"txt"}; }
    velor_utils::Result<Text, std::string> load(std::span<const uint8_t> bytes, const TextSettings& s,
                                                const LoadContext& context) const override {
        std::string one(bytes.begin(), bytes.end());
        // The content "bad" is the tests' switch for a loader failure, as opposed to a file that
        // can't be read. The message carries the path, and a test compares it word for word.
        if (one == "bad") return velor_utils::error("Failed to load text " + context.path);
        // The lambda takes unsigned char because std::toupper is undefined for negative values
        // other than EOF, which a plain char can hold.
        if (s.upper) std::transform(one.begin(), one.end(), one.begin(), [](unsigned char c) { return std::toupper(c); });
        std::string out;
        // A repeat of zero or less runs no pass and yields an empty text, which is still a
        // successful load.
        for (int i = 0; i < s.repeat; ++i) out += one;
        return Text{out};
    }
};

// A list of files, one a line, read through the load context: the asset is
// its path within its source, then the files' texts.
class ListLoader final : public Loader<Text, TextSettings> {
public:
    std::string_view type_path() const override { return "tests::ListLoader"; }
    std::vector<std::string> extensions() const override { return {"list"}; }
    velor_utils::Result<Text, std::string> load(std::span<const uint8_t> bytes, const TextSettings&,
                                                const LoadContext& context) const override {
        std::string out = context.path + ":";
        std::string line;
        // The added newline ends the last line, so a list without a trailing newline doesn't lose
        // its last file. A list that has one produces an extra empty line, which is skipped below.
        for (const char c : std::string(bytes.begin(), bytes.end()) + "\n") {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line.empty()) continue;
            // Reads raw bytes, not a loaded Text, so no loader or settings apply to the listed
            // file. Going through the context is what makes the file a dependency, and the name is
            // looked up in the list's own source.
            auto part = context.read(line);
            // The first file that can't be read fails the whole load; the text gathered so far is
            // dropped.
            if (!part) return velor_utils::error(part.error());
            out.append(part->begin(), part->end());
            line.clear();
        }
        return Text{out};
    }
};

// Fixture with an app, an in-memory file source and both loaders. Tests put files into `files`
// before starting the load that needs them, then call settle() and look at the store and the load
// states.
class AssetServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.add_plugin(std::make_unique<AssetPlugin>(files));
        init_asset<Text>(app);
        server().register_loader(std::make_shared<TextLoader>());
        server().register_loader(std::make_shared<ListLoader>());
    }
    // Dereferences the resource unchecked, so it may be called only once the AssetServer is in the
    // world; SetUp adds the plug-in before its first use.
    AssetServer& server() { return *app.world().resource_mut<AssetServer>(); }
    // Null while a load is pending, after it failed and once the asset is freed. The pointer leads
    // into the store, so look it up again after an update instead of keeping it.
    const Text* text(const Handle<Text>& h) { return app.world().resource<Assets<Text>>()->get(h.id()); }
    // The order matters: waiting first lets the single update that follows pick up finished loads.
    // Without the update the results would not be visible to the tests.
    void settle() {
        server().wait_for_loads();
        app.update();
    }

    // Declared before the app, so it is destroyed after it.
    std::shared_ptr<MemoryReader> files = std::make_shared<MemoryReader>();
    App app{false};
};

TEST_F(AssetServerTest, LoadStatesAndOneHandlePerLivePath) {
    files->insert_text("a.txt", "ab");
    files->insert_text("bad.txt", "bad");
    // Capturing starts before the loads so that both failure messages, for bad.txt and
    // missing.txt, are caught. The count is checked before the a.bin load, which fails as well.
    velor_log_test::LogCapture log("velor_app::asset");
    Handle<Text> a = server().load<Text>(app.world(), "a.txt");
    Handle<Text> bad = server().load<Text>(app.world(), "bad.txt");
    Handle<Text> missing = server().load<Text>(app.world(), "missing.txt");
    EXPECT_EQ(server().load_state(a).state, LoadState::Loading);
    EXPECT_EQ(text(a), nullptr);
    settle();
    EXPECT_EQ(server().load_state(a).state, LoadState::Loaded);
    EXPECT_EQ(text(a)->value, "ab");
    EXPECT_EQ(server().load_state(bad).state, LoadState::Failed);
    EXPECT_EQ(server().load_state(bad).error, "Failed to load text bad.txt");
    EXPECT_EQ(server().load_state(missing).error, "cannot read asset \"missing.txt\"");
    EXPECT_EQ(server().path_of(a.untyped_id()), "a.txt");
    if (log.active()) {
        EXPECT_EQ(log.messages().size(), 2u);
    }
    // Holds because `a` is still alive: the second load of the path joins the existing asset
    // instead of making a new one.
    EXPECT_EQ(server().load<Text>(app.world(), "a.txt").id(), a.id());
    // A load that can't work still returns a handle; the cause is found through load_state, not
    // through the call's result.
    Handle<Text> unknown = server().load<Text>(app.world(), "a.bin");
    settle();
    EXPECT_EQ(server().load_state(unknown).error, "no loader for the extension \"bin\" of \"a.bin\"");
}

TEST_F(AssetServerTest, SettingsDocumentThenTransform) {
    files->insert_text("a.txt", "ab");
    files->insert_text("a.txt.meta", R"({"loader": "tests::TextLoader", "settings": {"repeat": 2, "upper": true}})");
    files->insert_text("b.txt", "x");
    // Valid JSON that lacks `upper`, so it fails in from_json. The c.txt document below repeats a
    // key and fails earlier, while the document itself is parsed, which is why only its error
    // names the .meta file.
    files->insert_text("b.txt.meta", R"({"loader": "tests::TextLoader", "settings": {"repeat": 2}})");
    files->insert_text("c.txt", "x");
    files->insert_text("c.txt.meta", R"({"loader": "tests::TextLoader", "settings": {"repeat": 2, "repeat": 3}})");
    // The transform edits the settings read from the document, not the defaults: 2 + 1 gives three
    // copies, "ABABAB". Starting from the default repeat of 1 would give two.
    Handle<Text> a = server().load<Text, TextSettings>(app.world(), "a.txt", [](TextSettings& s) { s.repeat += 1; });
    Handle<Text> b = server().load<Text>(app.world(), "b.txt");
    Handle<Text> c = server().load<Text>(app.world(), "c.txt");
    settle();
    EXPECT_EQ(text(a)->value, "ABABAB");
    EXPECT_EQ(server().load_state(b).error, "missing field `upper` in TextSettings");
    EXPECT_EQ(server().load_state(c).error, "settings document \"c.txt.meta\": duplicate field `repeat`");
    // Asked for by extension, not by path. The result is compared as parsed JSON, so its layout
    // and key order don't matter.
    auto meta = server().default_meta_document("txt");
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(settings::parse_strict(*meta).value(),
              (settings::Json{{"loader", "tests::TextLoader"}, {"settings", {{"repeat", 1}, {"upper", false}}}}));
}

// A settings transform reaches only a loader of its own settings type: a
// load whose extension's loader (or the one its settings document names)
// takes other settings fails and the transform never runs.
TEST_F(AssetServerTest, ATransformOfAnotherSettingsTypeFailsTheLoad) {
    struct OtherSettings {
        std::string text = "never read as TextSettings";
        // Accepts any JSON, so the failure expected below can't come from parsing; it must come
        // from the mismatch of the settings types.
        static velor_utils::Result<OtherSettings, std::string> from_json(const settings::Json&) { return OtherSettings{}; }
        settings::Json to_json() const { return {{"text", text}}; }
    };
    files->insert_text("a.txt", "ab");
    files->insert_text("b.list", "a.txt");
    // The document picks TextLoader although the extension belongs to ListLoader. The file's
    // content is then plain text, and the transform raises repeat from 2 to 3, giving "a.txt"
    // three times; ListLoader would have given "b.list:ab".
    files->insert_text("b.list.meta", R"({"loader": "tests::TextLoader", "settings": {"repeat": 2, "upper": false}})");
    bool ran = false;
    const Handle<Text> other =
        server().load<Text, OtherSettings>(app.world(), "a.txt", [&ran](OtherSettings&) { ran = true; });
    const Handle<Text> named = server().load<Text, TextSettings>(app.world(), "b.list", [](TextSettings& s) { s.repeat = 3; });
    settle();
    EXPECT_FALSE(ran);
    EXPECT_EQ(text(other), nullptr);
    EXPECT_EQ(server().load_state(other).error,
              "loader \"tests::TextLoader\" of \"a.txt\" takes settings of another type than the load passes");
    EXPECT_EQ(text(named)->value, "a.txta.txta.txt");
    // A loader named by the caller in place of the extension's.
    files->insert_text("c.txt", "a.txt");
    // The named loader wins over the one for "txt": c.txt is read as a list, so its line "a.txt"
    // is replaced by that file's "ab".
    const Handle<Text> listed = server().load_with<Text, TextSettings>(app.world(), "c.txt", "tests::ListLoader", {});
    // No file c.list was inserted either, yet the error is about the loader, so a wrong loader
    // name is reported ahead of a missing file.
    const Handle<Text> unknown = server().load_with<Text, TextSettings>(app.world(), "c.list", "tests::None", {});
    settle();
    EXPECT_EQ(text(listed)->value, "c.txt:ab");
    EXPECT_EQ(server().load_state(unknown).error, "no loader \"tests::None\" for \"c.list\"");
}

// "name://path" reads from the source registered as name; the files a loader
// reads through its context are the asset's dependencies, once each, as
// server paths.
TEST_F(AssetServerTest, NamedSourcesAndTheFilesALoaderReads) {
    // The test keeps its own pointer to the source, so files inserted after add_source are still
    // seen by the server.
    auto pack = std::make_shared<MemoryReader>();
    server().add_source("pack", pack);
    // parts/a.txt is listed twice: its text appears twice in "ABA", but it counts as one
    // dependency.
    files->insert_text("parts.list", "parts/a.txt\nparts/b.txt\nparts/a.txt");
    files->insert_text("parts/a.txt", "A");
    files->insert_text("parts/b.txt", "B");
    // Both sources hold these two paths with different content. "packed" in the result proves that
    // the list's relative names stay in the pack; falling back to the default source would give
    // "A".
    pack->insert_text("parts.list", "parts/a.txt");
    pack->insert_text("parts/a.txt", "packed");
    // The first file reads well and the second is missing, so this load fails after it has already
    // read a dependency.
    files->insert_text("broken.list", "parts/a.txt\nparts/none.txt");
    files->insert_text("odd/dir://x.txt", "not a source");
    const Handle<Text> plain = server().load<Text>(app.world(), "parts.list");
    const Handle<Text> packed = server().load<Text>(app.world(), "pack://parts.list");
    const Handle<Text> broken = server().load<Text>(app.world(), "broken.list");
    const Handle<Text> unknown = server().load<Text>(app.world(), "nowhere://parts.list");
    const Handle<Text> odd = server().load<Text>(app.world(), "odd/dir://x.txt");
    EXPECT_TRUE(server().dependencies(plain.untyped_id()).empty()) << "until loaded";
    settle();
    EXPECT_EQ(text(plain)->value, "parts.list:ABA");
    EXPECT_EQ(server().dependencies(plain.untyped_id()), (std::vector<std::string>{"parts/a.txt", "parts/b.txt"}));
    EXPECT_EQ(text(packed)->value, "parts.list:packed") << "the path within its source";
    EXPECT_EQ(server().dependencies(packed.untyped_id()), (std::vector<std::string>{"pack://parts/a.txt"}));
    EXPECT_EQ(server().load_state(broken).state, LoadState::Failed);
    EXPECT_TRUE(server().dependencies(broken.untyped_id()).empty()) << "a failed load records nothing";
    EXPECT_EQ(server().load_state(unknown).error,
              "asset source \"nowhere\" of \"nowhere://parts.list\" is not registered");
    EXPECT_EQ(text(odd)->value, "not a source") << "a mark after a slash names no source";
}

// Handles sit in optionals so that the test can drop each one at a chosen moment. Dropping the
// last strong handle frees nothing by itself; the asset goes in the next update.
TEST_F(AssetServerTest, LastStrongHandleFreesTheAsset) {
    Assets<Text>& store = *app.world().resource_mut<Assets<Text>>();
    std::optional<Handle<Text>> strong = store.add(Text{"kept"});
    // A weak handle keeps the id for lookups without keeping the asset alive.
    const Handle<Text> weak = strong->weak();
    std::optional<Handle<Text>> copy = strong;
    strong.reset();
    app.update();
    EXPECT_NE(text(weak), nullptr);  // the copy still holds it
    copy.reset();
    app.update();
    EXPECT_EQ(text(weak), nullptr);
    // A new cursor starts with the events the store still holds, so the removal made by the last
    // update can be read here; it must be the latest one.
    MessageCursor<AssetEvent<Text>> cursor;
    std::vector<AssetEvent<Text>::Kind> kinds;
    cursor.read(app.world().resource<Assets<Text>>()->events(), [&](const AssetEvent<Text>& e) { kinds.push_back(e.kind); });
    EXPECT_EQ(kinds.back(), AssetEvent<Text>::Kind::Removed);
    // The slot is reused under a new generation: the old id finds nothing.
    Handle<Text> next = app.world().resource_mut<Assets<Text>>()->add(Text{"new"});
    // Same slot, different asset: the weak id carries the older generation, so its lookup gives
    // null instead of "new". std::get throws if an id's key is not an AssetIndex.
    EXPECT_EQ(std::get<AssetIndex>(next.id().key).index, std::get<AssetIndex>(weak.id().key).index);
    EXPECT_EQ(text(weak), nullptr);
    EXPECT_EQ(text(next)->value, "new");
}

TEST(DirectoryReader, PathsStayInsideTheAssetDirectory) {
    const std::string root = ::testing::TempDir() + "/velor_app_assets";
    std::filesystem::create_directories(root + "/textures");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(root + "/textures/a.txt") << "abc";
    const DirectoryReader reader(root);
    // Dot segments are allowed as long as the path stays below the root.
    EXPECT_EQ(reader.read("textures/./../textures/a.txt").value(), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_TRUE(reader.exists("textures/a.txt"));
    // This path would lead back to an existing file inside the root, but it steps out on the way
    // and is refused for that. The error quotes the path as given.
    EXPECT_EQ(reader.read("../velor_app_assets/textures/a.txt").error(),
              "asset path \"../velor_app_assets/textures/a.txt\" leaves the asset directory");
    EXPECT_FALSE(reader.read("/etc/hostname").has_value());
    EXPECT_EQ(reader.read("textures/b.txt").error(), "cannot read asset \"textures/b.txt\"");
}

// A FIFO (which would block its opener), a link to a device that never ends
// and a folder are refused at once, each with the path and the cause; asking
// whether a FIFO exists does not open it.
TEST(DirectoryReader, OnlyRegularFilesAreReadAndNothingBlocks) {
    const std::string root = ::testing::TempDir() + "/velor_app_not_files";
    // Clears what an earlier run left behind; mkfifo and create_symlink both fail if their name
    // already exists.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/folder.png");
    ASSERT_EQ(::mkfifo((root + "/fifo.png").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", root + "/zero.png");
    const DirectoryReader reader(root);
    for (const char* name : {"fifo.png", "zero.png", "folder.png"}) {
        SCOPED_TRACE(name);
        // Existing doesn't mean readable here: exists() is true for all three names, while read()
        // refuses each of them. A caller has to handle a failed read even after a positive
        // exists().
        EXPECT_TRUE(reader.exists(name));
        const auto read = reader.read(name);
        // An assertion, not an expectation, because the next check asks for the error, which a
        // successful read would not have.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(),
                  fmt::format("cannot read asset \"{}\": filesystem-backed file source is not a file", name));
    }
}

TEST(DirectoryReader, AnyPathReadsAbsolutePathsAndPathsOutsideTheRoot) {
    const std::string root = ::testing::TempDir() + "/velor_app_any_assets";
    std::filesystem::create_directories(root + "/inner");
    std::ofstream(root + "/outside.txt") << "xy";
    // Any lifts the limits on absolute paths and on leaving the root, but relative paths still
    // start at the root: "../outside.txt" is resolved from the inner folder.
    const DirectoryReader reader(root + "/inner", DirectoryReader::Paths::Any);
    EXPECT_EQ(reader.read("../outside.txt").value(), (std::vector<uint8_t>{'x', 'y'}));
    EXPECT_EQ(reader.read(root + "/outside.txt").value(), (std::vector<uint8_t>{'x', 'y'}));
    EXPECT_FALSE(reader.exists("missing.txt"));
}

TEST(AssetServerSettings, WithoutSettingsDocumentsTheMetaFileIsNotRead) {
    auto files = std::make_shared<MemoryReader>();
    files->insert_text("a.txt", "ab");
    files->insert_text("a.txt.meta", R"({"loader": "tests::TextLoader", "settings": {"repeat": 2, "upper": true}})");
    App app(false);
    // The false turns settings documents off. If a.txt.meta were read, the text would be "ABAB"
    // instead of "ab".
    app.add_plugin(std::make_unique<AssetPlugin>(files, false));
    init_asset<Text>(app);
    AssetServer& server = *app.world().resource_mut<AssetServer>();
    server.register_loader(std::make_shared<TextLoader>());
    Handle<Text> a = server.load<Text>(app.world(), "a.txt");
    server.wait_for_loads();
    app.update();
    EXPECT_EQ(app.world().resource<Assets<Text>>()->get(a.id())->value, "ab") << "the default settings";
}

TEST(AssetRegistration, StoreMadeBeforeRegistrationStillFreesDrops) {
    App app(false);
    // The strong handle is made before init_asset has run for this type, so registration must also
    // cover handles that a store has already given out.
    std::optional<Handle<Text>> strong = app.world().init_resource<Assets<Text>>().add(Text{"early"});
    const Handle<Text> weak = strong->weak();
    init_asset<Text>(app);
    // The second call must neither replace the store, which holds "early", nor disturb the freeing
    // of dropped handles.
    init_asset<Text>(app);  // once only
    strong.reset();
    app.update();
    EXPECT_FALSE(app.world().resource<Assets<Text>>()->contains(weak.id()));
}

}  // namespace
