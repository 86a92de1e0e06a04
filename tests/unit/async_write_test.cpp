/*
 * Checks the queue of background file writes: what is pending, what reaches the disk, and what the
 * log and the callbacks report. Each test queues writes, then lets them finish either through
 * file_poll_writes, which counts a frame and waits up to a limit, or through file_flush_writes,
 * which waits for everything and counts no frame. The frame number in the log lines therefore
 * tells how a write was completed. A path has at most one write running and one rewrite waiting
 * behind it. The queue outlives a single test, so the fixture empties it after each one.
 */
#include <filesystem>

#include "files_fixture.h"
#include "talvo/files/async_write.h"
#include "talvo/files/file.h"

namespace {

// Results of the callbacks in the order they were called; at file scope so that the plain function
// below can reach it.
std::vector<bool> callback_results;
void remember(bool ok) { callback_results.push_back(ok); }

class AsyncWriteTest : public FilesTest {
protected:
    // The flush comes first because it can still call remember; clearing before it could leave
    // results for the next test.
    void TearDown() override {
        file_flush_writes();
        callback_results.clear();
        FilesTest::TearDown();
    }
};

// "first" is already being written when the others arrive, and "third" replaces the waiting
// "second". So three calls make two writes.
TEST_F(AsyncWriteTest, RewritesQueueAndTheLastDataWins) {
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

TEST_F(AsyncWriteTest, TwoSpellingsOfOneFileAreTwoQueuesAndTheFileEndsWhole) {
    mkdirs("sub");
    // One MiB each of a single letter, so that a file mixed from both writes would match neither
    // string.
    const std::string a(1 << 20, 'a'), b(1 << 20, 'b');
    // Resolves to sub/x.txt: into sub, stay, back up, into sub again, with a doubled slash.
    const std::string other_spelling = "sub\\.\\..\\sub//x.txt";
    file_queue_write("sub/x.txt", a, false, nullptr);
    file_queue_write(other_spelling, b, false, nullptr);
    EXPECT_TRUE(file_is_pending(root_ + "sub/x.txt"));
    EXPECT_TRUE(file_is_pending(other_spelling));
    file_flush_writes();
    // Nothing orders the two writes; either one is the file, whole.
    EXPECT_TRUE(get("sub/x.txt") == a || get("sub/x.txt") == b);
    EXPECT_TRUE(logged("  . Successfully wrote '" + root_ + "sub/x.txt' over 0 frame(s)."));
    EXPECT_TRUE(logged("  . Successfully wrote '" + root_ + other_spelling + "' over 0 frame(s)."));
}

// Empty data must still count as a waiting rewrite; taking it for "nothing queued" would leave
// "data" in the file.
TEST_F(AsyncWriteTest, EmptyRewriteIsPerformed) {
    file_queue_write("e.txt", "data", false, nullptr);
    file_queue_write("e.txt", "", false, nullptr);
    file_flush_writes();
    EXPECT_TRUE(exists("e.txt"));
    EXPECT_EQ(get("e.txt"), "");
}

TEST_F(AsyncWriteTest, FramesAreCountedByPolls) {
    // A poll counts the frame, then waits (here long enough) for the write.
    file_queue_write("f.txt", "x", false, nullptr);
    file_queue_write("g.txt", "y", false, nullptr);
    EXPECT_TRUE(file_is_pending("f.txt"));
    file_poll_writes(1e6);
    EXPECT_FALSE(file_is_pending("f.txt"));
    EXPECT_FALSE(file_is_pending("g.txt"));
    EXPECT_TRUE(logged("  . Successfully wrote '" + root_ + "f.txt' over 1 frame(s)."));
    EXPECT_TRUE(logged("  . Successfully wrote '" + root_ + "g.txt' over 1 frame(s)."));
    // The rewrite started by a report counts its frames from 0 again.
    file_queue_write("h.txt", "1", false, nullptr);
    // The first poll completes "1" and starts "2", so the path stays pending; the second poll
    // completes "2". Both lines say 1 frame, where a count carried over would say 2 for the
    // second.
    file_queue_write("h.txt", "2", false, nullptr);
    file_poll_writes(1e6);
    EXPECT_TRUE(file_is_pending("h.txt"));
    file_poll_writes(1e6);
    EXPECT_FALSE(file_is_pending("h.txt"));
    EXPECT_EQ(get("h.txt"), "2");
    const std::string log = log_text();
    const std::string line = "  . Successfully wrote '" + root_ + "h.txt' over 1 frame(s).\n";
    // Should the line be missing altogether, npos + 1 wraps to 0 and the outer search fails as
    // well, so the check cannot pass by accident.
    EXPECT_NE(log.find(line, log.find(line) + 1), std::string::npos);
}

TEST_F(AsyncWriteTest, FailureIsAWarningAndCallbacksTellIt) {
    file_queue_write("missing/x.txt", "x", false, remember);
    // The third argument asks for compression, which is why the content is read through
    // file_decompress below.
    file_queue_write("ok.txt", "x", true, remember);
    file_flush_writes();
    EXPECT_TRUE(logged(" !! Writing to '" + root_ + "missing/x.txt' failed after 0 frame(s): No such file or directory."));
    EXPECT_EQ(callback_results, (std::vector<bool>{false, true}));
    EXPECT_EQ(file_decompress(get("ok.txt"), "ok"), "x");
    // A queued rewrite's callback takes over when the rewrite starts.
    callback_results.clear();
    // The first write has no callback, so the single result expected belongs to the rewrite.
    file_queue_write("r.txt", "1", false, nullptr);
    file_queue_write("r.txt", "2", false, remember);
    file_flush_writes();
    EXPECT_EQ(callback_results, (std::vector<bool>{true}));
}

// A relative path is resolved when the call is made: after the folder changes, "p.txt" means
// sub/p.txt, while the queued write keeps its original target.
TEST_F(AsyncWriteTest, PendingFollowsTheCurrentFolder) {
    mkdirs("sub");
    file_queue_write("p.txt", "x", false, nullptr);
    path_set_current_folder(root_ + "sub/");
    EXPECT_FALSE(file_is_pending("p.txt"));
    // Keys are texts: another spelling of the same file is another key.
    EXPECT_FALSE(file_is_pending("../p.txt"));
    EXPECT_TRUE(file_is_pending(root_ + "p.txt"));
    file_flush_writes();
    EXPECT_EQ(get("p.txt"), "x");
}

// The polls wait only briefly and may leave writes unfinished, which the flush must complete. Each
// file holds its own number, so contents landing in the wrong file would show.
TEST_F(AsyncWriteTest, ManyWritesAllLand) {
    for (int i = 0; i < 200; ++i) file_queue_write("m" + std::to_string(i), std::to_string(i), false, nullptr);
    for (int frame = 0; frame < 5; ++frame) file_poll_writes(0.001);
    file_flush_writes();
    for (int i = 0; i < 200; ++i) EXPECT_EQ(get("m" + std::to_string(i)), std::to_string(i));
}

}  // namespace
