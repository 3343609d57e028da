/*
 * Drives a batch of asset requests against a fake server and a fake owner that share nothing but
 * ids. start_load passes the paths to the server, and each poll asks the owner for the ids still
 * open; once none is left, it returns the loaded bytes and the failures as two maps keyed by path.
 */
#include "velorin/loader/batch_requester.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velorin::loader {
namespace {

using Requester = BatchBinaryRequester<uint32_t, std::string>;
using Owner = AssetOwner<uint32_t, std::string>;

// Hands out ids in order and remembers which path each one names.
struct FakeServer final : RemoteAssetServer<uint32_t> {
    uint32_t load(const std::filesystem::path& path) override {
        paths.push_back(path);
        // The id is the index of the path just added, so the first path gets 0 and a test can file
        // its answer under that number.
        return static_cast<uint32_t>(paths.size() - 1);
    }
    std::vector<std::filesystem::path> paths;
};

// Answers whatever the test put in `answers`; ids without an answer are not finished.
struct FakeOwner final : Owner {
    Answer take(const uint32_t& id) override {
        ++asked[id];
        const auto it = answers.find(id);
        if (it == answers.end()) return NotFinished{};
        // An answer can be taken once: it is moved out and erased, so asking again for the same id
        // gives NotFinished, and a requester that did so would never complete.
        Answer answer = std::move(it->second);
        answers.erase(it);
        return answer;
    }
    std::map<uint32_t, Answer> answers;
    std::map<uint32_t, int> asked;
};

TEST(BatchBinaryRequester, NoPathsAnswersTwoEmptyMapsAtOnce) {
    FakeServer server;
    FakeOwner owner;
    Requester requester = Requester::start_load(server, {});
    const auto answer = requester.poll(owner);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->first.empty());
    EXPECT_TRUE(answer->second.empty());
    EXPECT_TRUE(owner.asked.empty());
}

TEST(BatchBinaryRequester, ReportsLoadedAndFailedOnlyOnceTheLastFinishes) {
    FakeServer server;
    FakeOwner owner;
    Requester requester = Requester::start_load(server, {"a.obj", "b.png", "c.stl"});
    EXPECT_EQ(server.paths, (std::vector<std::filesystem::path>{"a.obj", "b.png", "c.stl"}));

    owner.answers[0] = std::vector<uint8_t>{1, 2};
    owner.answers[1] = std::string("not found");
    EXPECT_FALSE(requester.poll(owner).has_value());  // c.stl still loading
    // Nothing new has arrived; this poll shows that the two answers already taken are neither lost
    // nor asked for again.
    EXPECT_FALSE(requester.poll(owner).has_value());

    owner.answers[2] = std::vector<uint8_t>{3};
    const auto answer = requester.poll(owner);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->first, (ByteMap{{"a.obj", {1, 2}}, {"c.stl", {3}}}));
    EXPECT_EQ(answer->second, (Requester::Failed{{"b.png", "not found"}}));
    // a finished load is taken once; only the unfinished one is asked again
    EXPECT_EQ(owner.asked, (std::map<uint32_t, int>{{0, 1}, {1, 1}, {2, 3}}));

    // The result is handed over once; after that the requester acts like one started with no paths
    // and leaves the owner alone.
    const auto again = requester.poll(owner);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->first.empty());
    EXPECT_TRUE(again->second.empty());
    EXPECT_EQ(owner.asked[2], 3);
}

}  // namespace
}  // namespace velorin::loader
