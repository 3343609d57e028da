// The remote texture cache against a local HTTP server (Python's
// http.server): names, downloads, cache hits without a request, the body
// limit, and the refusals that keep other local users out of the cache.

#include "usd2kvr/remote.hpp"

#include "usd2kvr/compile.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

// Runs the cache's public calls, from naming a URL to compiling a stage, against real files and a
// child server process. Each fixture test gets an empty root folder, points TMPDIR inside it and
// serves files on a fresh loopback port. Tests build addresses with url(), which reads the current
// port, so an address belongs to the server started last. Many checks compare whole error
// messages, so the wording of those errors is part of what is tested.
extern char** environ;

namespace usd2kvr::remote {
namespace {

namespace fs = std::filesystem;

// The address leaves the port at 0, so bind lets the kernel choose one and getsockname reads it
// back. The socket is closed before returning because the server process has to bind the same port
// itself.
int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(s);
    return ntohs(addr.sin_port);
}

// Probes with a bare TCP connection that is closed at once. No HTTP request is sent, so polling
// does not ask the server for anything.
bool accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(s);
    return ok;
}

class RemoteCache : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart. Tests within one
        // process reuse the path, hence the removal that follows. The path is taken before TMPDIR
        // changes, since temp_directory_path reads that variable.
        root_ = fs::temp_directory_path() / ("usd2kvr-remote-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "served");
        fs::create_directories(root_ / "tmp");
        // The temporary stream is destroyed at the end of the statement, so the bytes are flushed
        // and the file closed before the server starts.
        std::ofstream(root_ / "served/wood.png", std::ios::binary) << "wood pixels";
        // Sparse: a body over the limit without writing it to disk.
        fs::resize_file((std::ofstream(root_ / "served/huge.bin"), root_ / "served/huge.bin"), kMaxBodyBytes + 1);
        // Copied into a string because the pointer from getenv may not survive the setenv below.
        // An empty optional means the variable was unset, which differs from set but empty.
        previous_tmp_ = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
        ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        start_server();
    }
    // Also runs after a failed assertion in a test body. The server goes first because it is
    // serving the folder removed at the end, and TMPDIR is restored so the next SetUp does not
    // nest its root in a deleted folder.
    void TearDown() override {
        stop_server();
        if (previous_tmp_) {
            ::setenv("TMPDIR", previous_tmp_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        fs::remove_all(root_);
    }

    // Python's file server over the served folder, or the counting server.
    void start_server(bool counting = false) {
        // Every start takes a new port, so URLs built before a restart no longer match those built
        // after it.
        port_ = free_port();
        const std::string port = std::to_string(port_);
        const std::string dir = (root_ / "served").string();
        const std::string script = std::string(USD2KVR_TEST_DIR) + "/counting_server.py";
        // These arrays only point into the local strings above, which must stay alive until
        // posix_spawn returns. The program path is absolute because posix_spawn does not search
        // PATH, and the null entry ends the argument list.
        const char* file_server[] = {"/usr/bin/python3", "-m", "http.server", port.c_str(), "--bind", "127.0.0.1",
                                     "--directory", dir.c_str(), nullptr};
        const char* counting_server[] = {"/usr/bin/python3", script.c_str(), port.c_str(), nullptr};
        const char** argv = counting ? counting_server : file_server;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output and error streams go to /dev/null to keep the server's request log out of the
        // test output.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // posix_spawn returns an error number directly instead of setting errno, so 0 is success.
        // The child's id lands in server_ for stop_server.
        ASSERT_EQ(posix_spawn(&server_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The spawn returns before the server listens. This waits up to 200 times 25 ms, about 5
        // seconds, and the assertion after it reports a server that never came up.
        for (int i = 0; i < 200 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_TRUE(accepts(port_));
    }
    void stop_server() {
        // Makes a second call harmless, as when a test stops the server and TearDown follows. It
        // also matters for kill, where 0 would signal the whole process group of the tests.
        if (server_ <= 0) return;
        ::kill(server_, SIGTERM);
        ::waitpid(server_, nullptr, 0);
        server_ = 0;
    }
    // port_ keeps its value after stop_server, so a URL can still be rebuilt identically once
    // nothing is listening.
    std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        // A folder that was never created counts as having no leftovers; iterating over it would
        // throw.
        if (!fs::exists(cache_folder())) return out;
        for (const auto& e : fs::directory_iterator(cache_folder())) {
            const std::string name = e.path().filename().string();
            if (name.find(".part-") != std::string::npos) out.push_back(name);
        }
        return out;
    }

    fs::path root_;
    pid_t server_ = 0;
    int port_ = 0;
    std::optional<std::string> previous_tmp_;
};

// Needs no server, so it is a plain TEST under its own suite name: GoogleTest does not allow TEST
// and TEST_F to share one.
TEST(RemoteCacheNames, StemKeyAndExtension) {
    auto parts = [](const std::string& name, const char* stem, const char* extension) {
        ASSERT_TRUE(name.starts_with(std::string(stem) + "_")) << name;
        ASSERT_TRUE(name.ends_with(extension)) << name;
        // The name is stem, underscore, 16 characters, extension. For wood.png that is 4 + 1 + 16
        // + 4 = 25. A URL ending in a slash has an empty stem and falls back on .bin, giving 0 + 1
        // + 16 + 4 = 21.
        EXPECT_EQ(name.size(), std::strlen(stem) + 1 + 16 + std::strlen(extension)) << name;
    };
    parts(cached_file_name("https://example.com/textures/wood.png?v=3"), "wood", ".png");
    parts(cached_file_name("https://example.com/textures/"), "", ".bin");
    parts(cached_file_name("https://example.com/archive.tar.gz#x"), "archive.tar", ".gz");
    parts(cached_file_name("https://example.com/.hidden"), ".hidden", ".bin");
    // Stem and extension are equal here, so the query has to show up in the 16 characters between
    // them.
    EXPECT_NE(cached_file_name("https://example.com/wood.png?v=1"), cached_file_name("https://example.com/wood.png?v=2"));
    EXPECT_EQ(fetch_remote_asset("file:///etc/passwd").error().message, "not a remote URL: file:///etc/passwd");
}

TEST_F(RemoteCache, DownloadsOnceIntoAPrivateFolder) {
    auto first = fetch_remote_asset(url("wood.png"));
    ASSERT_TRUE(first) << first.error().message;
    // The fetch returns a resolved path, so the folder is resolved too in case the temporary
    // directory is reached through a link. canonical needs an existing folder, which the fetch has
    // just created.
    EXPECT_EQ(first->parent_path(), fs::canonical(cache_folder()));
    std::ifstream in(*first);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "wood pixels");
    struct stat st {};
    ASSERT_EQ(::stat(cache_folder().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(first->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    stop_server();  // a cached URL needs no request
    auto second = fetch_remote_asset(url("wood.png"));
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(*second, *first);
}

TEST_F(RemoteCache, FailuresLeaveNoFileBehind) {
    // huge.bin is one byte over the limit, 536870913 against 536870912, so it tests the boundary
    // itself.
    auto huge = fetch_remote_asset(url("huge.bin"));
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message, "response body of " + url("huge.bin") + " is larger than 536870912 bytes");
    EXPECT_FALSE(fs::exists(cache_folder() / cached_file_name(url("huge.bin"))));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_FALSE(resolve_asset_path(url("missing.png")));
    EXPECT_TRUE(leftovers().empty());

    // A failed URL still gets an entry holding its error, which is why the size is 2 and at()
    // finds both.
    const auto both = prefetch_assets({url("wood.png"), url("missing.png")});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_TRUE(both.at(url("wood.png")));
    EXPECT_FALSE(both.at(url("missing.png")));
    EXPECT_TRUE(prefetch_assets({}).empty());
}

// Forty URLs are fetched by at most eight downloads at a time, not forty threads.
TEST_F(RemoteCache, ManyUrlsShareAFewWorkers) {
    stop_server();
    start_server(true);
    std::set<std::string> urls;
    for (int i = 0; i < 40; ++i) urls.insert(url(fmt::format("t{}.png", i)));
    const auto fetched = prefetch_assets(urls);
    ASSERT_EQ(fetched.size(), urls.size());
    for (const auto& [u, path] : fetched) EXPECT_TRUE(path) << u;
    // Fetched only after prefetch_assets has returned. The answer is cached like any other file,
    // so an earlier fetch would have fixed an earlier number.
    auto most = fetch_remote_asset(url("max"));
    ASSERT_TRUE(most) << most.error().message;
    std::ifstream in(*most);
    int count = 0;
    in >> count;
    // How many downloads overlap depends on timing, so only a range is checked: at least 2 proves
    // they run in parallel. A body that is not a number leaves 0 and fails here.
    EXPECT_GE(count, 2);
    EXPECT_LE(count, int(kMaxParallelDownloads));
}

// A stage's remote textures are fetched before its materials are built; a URL
// named twice is fetched once, and a failed one leaves its material untextured.
TEST_F(RemoteCache, MaterialsUseTheCachedFiles) {
    // Doubled braces come out of fmt as single ones. {0} is the existing picture, used by both
    // materials, and {1} is the missing one, used only as B's diffuse texture.
    const std::string stage = fmt::format(R"(#usda 1.0
def Material "A" {{ def Shader "S" {{ uniform token info:id = "UsdPreviewSurface" asset inputs:diffuse_texture = @{0}@ }} }}
def Material "B" {{ def Shader "S" {{ uniform token info:id = "UsdPreviewSurface" asset inputs:metallic_texture = @{0}@
    asset inputs:diffuse_texture = @{1}@ }} }}
)",
                                          url("wood.png"), url("missing.png"));
    std::ofstream(root_ / "stage.usda") << stage;
    auto world = compile_file(root_ / "stage.usda");
    ASSERT_TRUE(world) << common_compiler::error::display(world.error());
    // Textures are keyed by the URL written in the stage, while the source holds the path of the
    // cached file.
    const auto& texture = world->assets.textures.at(url("wood.png"));
    EXPECT_EQ(std::get<korvane_scene_descriptor::visuals::texture_source::File>(texture.source).value,
              fs::canonical(cache_folder() / cached_file_name(url("wood.png"))).string());
    // The later use (a metallic layer) decides the colour space.
    EXPECT_EQ(texture.color_space, korvane_scene_descriptor::visuals::ColorSpace::Linear);
    EXPECT_EQ(world->assets.materials.at("/A/S").texture_name, url("wood.png"));
    EXPECT_FALSE(world->assets.materials.at("/B/S").texture_name);
    EXPECT_EQ(world->assets.materials.at("/B/S").metallic, 1.0f);
}

// The steps share one cache folder and run in order, each putting it into the state the next one
// needs.
TEST_F(RemoteCache, PlantedEntriesAndForeignFoldersAreRefused) {
    ASSERT_TRUE(fetch_remote_asset(url("wood.png")));  // creates the folder
    const fs::path planted = cache_folder() / cached_file_name(url("planted.png"));
    fs::create_symlink("/etc/hostname", planted);
    // The server has no planted.png either, so the exact message matters: it shows the refusal
    // came from the entry on disk and not from a failed download.
    auto link = fetch_remote_asset(url("planted.png"));
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().message, "refusing remote asset cache entry " + planted.string() + ": it is not a regular file");

    // A folder elsewhere, linked in place of ours, holding a file under the
    // cached name: the folder is refused before the file is looked at.
    const std::string wood = cached_file_name(url("wood.png"));
    fs::remove_all(cache_folder().parent_path());
    fs::create_directories(root_ / "elsewhere" / "remote_assets");
    std::ofstream(root_ / "elsewhere" / "remote_assets" / wood) << "planted";
    fs::create_directory_symlink(root_ / "elsewhere", cache_folder().parent_path());
    auto redirected = fetch_remote_asset(url("wood.png"));
    ASSERT_FALSE(redirected);
    EXPECT_EQ(redirected.error().message,
              "refusing remote asset cache folder " + cache_folder().parent_path().string() + ": it is a symbolic link");
    // Removes only the link; the folder it points to stays. The real folder can then be created in
    // its place.
    fs::remove(cache_folder().parent_path());

    // A folder of ours that others may write to: its entries may have been swapped.
    fs::create_directories(cache_folder());
    std::ofstream(cache_folder() / wood) << "swapped";
    // Replaces the mode with 0707. The later step sets 0705, which drops only the write bit for
    // others, and there the fetch succeeds and leaves 0700.
    fs::permissions(cache_folder(), fs::perms::owner_all | fs::perms::others_all);
    auto writable = fetch_remote_asset(url("wood.png"));
    ASSERT_FALSE(writable);
    EXPECT_EQ(writable.error().message,
              "refusing remote asset cache folder " + cache_folder().string() + ": other users may write to it");
    // Read access for others is only taken away.
    fs::permissions(cache_folder(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    ASSERT_TRUE(fetch_remote_asset(url("wood.png")));
    EXPECT_EQ(fs::status(cache_folder()).permissions() & fs::perms::all, fs::perms::owner_all);

    if (::geteuid() == 0) {  // only root can hand the folder to another user
        fs::remove_all(cache_folder().parent_path());
        fs::create_directories(cache_folder());
        std::ofstream(cache_folder() / wood) << "foreign";
        ASSERT_EQ(::chown(cache_folder().c_str(), 65534, 65534), 0);
        auto foreign = fetch_remote_asset(url("wood.png"));
        ASSERT_FALSE(foreign);
        EXPECT_EQ(foreign.error().message,
                  "refusing remote asset cache folder " + cache_folder().string() + ": it belongs to another user");
    }
}

}  // namespace
}  // namespace usd2kvr::remote
