#include <filesystem>

#include "files_fixture.h"
#include "talvo/files/async_write.h"
#include "talvo/files/file.h"

namespace {

std::vector<bool> callback_results;
void remember(bool ok) { callback_results.push_back(ok); }

class AsyncWriteTest : public FilesTest {
protected:
    void TearDown() override {
        file_flush_writes();
        callback_results.clear();
        FilesTest::TearDown();
    }
    // Polls like frames do until nothing is pending (bounded).
    void poll_until_done() {
        for (int i = 0; i < 10000 && pending_any(); ++i) file_poll_writes(-999);
    }
    bool pending_any() { return !keys_.empty() && std::any_of(keys_.begin(), keys_.end(), file_is_pending); }
    std::vector<std::string> keys_;
};

TEST_F(AsyncWriteTest, RewritesQueueAndTheLastDataWins) {
    keys_ = {"save.txt"};
    file_queue_write("save.txt", "first", false, nullptr);
    file_queue_write("save.txt", "second", false, nullptr);
    file_queue_write("save.txt", "third", false, nullptr);
    EXPECT_TRUE(file_is_pending("save.txt"));
    file_flush_writes();
    EXPECT_FALSE(file_is_pending("save.txt"));
    EXPECT_EQ(get("save.txt"), "third");
    const std::string log = log_text();
    const std::string line = "  . Successfully wrote '" + root_ + "save.txt' over 0 frame(s).\n";
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find(line, first + 1), std::string::npos);  // two writes, two lines
}

TEST_F(AsyncWriteTest, TwoSpellingsOfOneFileAreOneQueue) {
    mkdirs("sub");
    file_queue_write("sub/x.txt", "a", false, nullptr);
    file_queue_write("sub\\.\\..\\sub//x.txt", "b", false, nullptr);
    EXPECT_TRUE(file_is_pending(root_ + "sub/x.txt"));
    file_flush_writes();
    EXPECT_EQ(get("sub/x.txt"), "b");
}

TEST_F(AsyncWriteTest, EmptyRewriteIsPerformed) {
    file_queue_write("e.txt", "data", false, nullptr);
    file_queue_write("e.txt", "", false, nullptr);
    file_flush_writes();
    EXPECT_TRUE(exists("e.txt"));
    EXPECT_EQ(get("e.txt"), "");
}

TEST_F(AsyncWriteTest, FramesAreCountedByPolls) {
    keys_ = {"f.txt"};
    file_queue_write("f.txt", "x", false, nullptr);
    // The poll waits for a running write; one that already ended costs nothing.
    poll_until_done();
    EXPECT_FALSE(file_is_pending("f.txt"));
    EXPECT_NE(log_text().find("  . Successfully wrote '" + root_ + "f.txt' over "), std::string::npos);
    // Ended before the poll: reported there with frames 1.
    file_queue_write("g.txt", "x", false, nullptr);
    while (!std::filesystem::exists(root_ + "g.txt")) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    file_poll_writes(0.5);
    EXPECT_TRUE(logged("  . Successfully wrote '" + root_ + "g.txt' over 1 frame(s)."));
}

TEST_F(AsyncWriteTest, FailureIsAWarningAndCallbacksTellIt) {
    file_queue_write("missing/x.txt", "x", false, remember);
    file_queue_write("ok.txt", "x", true, remember);
    file_flush_writes();
    EXPECT_TRUE(logged(" !! Writing to '" + root_ + "missing/x.txt' failed after 0 frame(s): No such file or directory."));
    EXPECT_EQ(callback_results, (std::vector<bool>{false, true}));
    EXPECT_EQ(file_decompress(get("ok.txt"), "ok"), "x");
    // A queued rewrite's callback takes over when the rewrite starts.
    callback_results.clear();
    file_queue_write("r.txt", "1", false, nullptr);
    file_queue_write("r.txt", "2", false, remember);
    file_flush_writes();
    EXPECT_EQ(callback_results, (std::vector<bool>{true}));
}

TEST_F(AsyncWriteTest, PendingFollowsTheCurrentFolder) {
    mkdirs("sub");
    file_queue_write("p.txt", "x", false, nullptr);
    path_set_current_folder(root_ + "sub/");
    EXPECT_FALSE(file_is_pending("p.txt"));
    EXPECT_TRUE(file_is_pending("../p.txt"));
    file_flush_writes();
    EXPECT_EQ(get("p.txt"), "x");
}

TEST_F(AsyncWriteTest, ManyWritesAllLand) {
    for (int i = 0; i < 200; ++i) file_queue_write("m" + std::to_string(i), std::to_string(i), false, nullptr);
    for (int frame = 0; frame < 5; ++frame) file_poll_writes(0.001);
    file_flush_writes();
    for (int i = 0; i < 200; ++i) EXPECT_EQ(get("m" + std::to_string(i)), std::to_string(i));
}

}  // namespace
