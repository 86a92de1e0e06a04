// The resource writer for Windows executables: replacing and adding a
// resource, growing the last section, fitting into a section that others
// follow, and refusing what it cannot place or read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "files_fixture.h"
#include "pe_support.h"
#include "talvo/platform/pe_resources.h"

using ::testing::ElementsAre;
using ::testing::Field;

namespace {

using pe_test::get32;

struct Item {
    uint16_t type, id, language;
    std::string data;
    bool operator==(const Item&) const = default;
};

std::vector<Item> items_of(const std::string& image) {
    std::vector<ResourceItem> items;
    EXPECT_TRUE(res_list(image, &items));
    std::vector<Item> out;
    for (const ResourceItem& i : items) out.push_back({i.type, i.id, i.language, i.data});
    return out;
}

// Each update() starts from a fresh image written over game.exe, so changes don't add up across
// calls in one test. result_ then holds the file's bytes, also after a refused commit.
class PeResourcesTest : public FilesTest {
protected:
    // Writes the image, replaces or adds (type, id, language) and reads the file back.
    bool update(const std::string& image, uint16_t type, uint16_t id, uint16_t language, const std::string& data) {
        put("game.exe", image);
        ResourceUpdateHandle handle = res_begin_update(root_ + "game.exe");
        // EXPECT is used since gtest's ASSERT macros return without a value and don't compile in a
        // function returning bool.
        EXPECT_TRUE(handle);
        EXPECT_TRUE(res_update(handle.get(), type, id, language, data));
        // Ending takes over the handle, so it must not be used after this call; true asks for the
        // changes to be written.
        const bool written = res_end_update(std::move(handle), true);
        result_ = get("game.exe");
        return written;
    }
    std::string result_;
};

TEST_F(PeResourcesTest, ReadsTheHandLaidTree) {
    EXPECT_THAT(items_of(pe_test::make_pe()),
                ElementsAre(Item{3, 1, 0, "OLDICON"}, Item{14, 1, 0, "GROUP"}));
}

TEST_F(PeResourcesTest, GrowsTheLastSectionAndMovesWhatFollows) {
    const std::string icon(3240, 'i');
    const std::string image = pe_test::make_pe({.overlay = "SIGNATURE"});
    ASSERT_TRUE(update(image, 3, 1, 0, icon));
    EXPECT_THAT(items_of(result_), ElementsAre(Item{3, 1, 0, icon}, Item{14, 1, 0, "GROUP"}));
    // Headers and code are untouched; the section and the image grew.
    EXPECT_EQ(result_.substr(0x200, 0x200), image.substr(0x200, 0x200));
    const uint32_t raw_size = get32(result_, pe_test::kResourceHeader + 16);
    const uint32_t virtual_size = get32(result_, pe_test::kResourceHeader + 8);
    // The raw size is padded to whole 0x200-byte file blocks; with more than 3240 bytes of content
    // that means at least 3584.
    EXPECT_EQ(raw_size % 0x200, 0u);
    EXPECT_GE(raw_size, virtual_size);
    EXPECT_GT(virtual_size, 3240u);
    EXPECT_EQ(get32(result_, pe_test::kResourceDirectory + 4), virtual_size);
    // The section starts at 0x2000 and the image size rounds up to whole 0x1000 pages: a virtual
    // size of 3400 gives 11592, which rounds to 12288 (0x3000).
    EXPECT_EQ(get32(result_, pe_test::kSizeOfImage), (0x2000 + virtual_size + 0xFFF) / 0x1000 * 0x1000);
    // The bytes after the section moved along with the directory that addresses them.
    EXPECT_EQ(result_.size(), pe_test::kResourceRaw + raw_size + 9);
    // The certificate directory holds a file offset, not a virtual address as other directories
    // do, so it must follow the moved bytes.
    EXPECT_EQ(get32(result_, pe_test::kCertificateDirectory), pe_test::kResourceRaw + raw_size);
    EXPECT_EQ(result_.substr(result_.size() - 9), "SIGNATURE");
}

TEST_F(PeResourcesTest, AddsBesideAnotherLanguageInOrder) {
    // Language is part of the key: writing language 0 leaves the 1033 entry in place and sorts in
    // before it.
    ASSERT_TRUE(update(pe_test::make_pe({.icon_language = 1033}), 3, 1, 0, "NEW"));
    EXPECT_THAT(items_of(result_), ElementsAre(Item{3, 1, 0, "NEW"}, Item{3, 1, 1033, "OLDICON"},
                                               Item{14, 1, 0, "GROUP"}));
    ASSERT_TRUE(update(pe_test::make_pe(), 3, 2, 0, "TWO"));
    EXPECT_THAT(items_of(result_), ElementsAre(Item{3, 1, 0, "OLDICON"}, Item{3, 2, 0, "TWO"},
                                               Item{14, 1, 0, "GROUP"}));
    // A type not in the tree yet gets its own branch, last here because 24 sorts after 14.
    ASSERT_TRUE(update(pe_test::make_pe(), 24, 1, 0, "<manifest/>"));
    EXPECT_EQ(items_of(result_).back(), (Item{24, 1, 0, "<manifest/>"}));
}

TEST_F(PeResourcesTest, ASectionFollowedByAnotherKeepsItsPlace) {
    const std::string image = pe_test::make_pe({.relocations_after = true});
    // 300 bytes fit in the room the section already has, so the file keeps its size and everything
    // from 0x600 on is unchanged.
    ASSERT_TRUE(update(image, 3, 1, 0, std::string(300, 'i')));
    EXPECT_EQ(result_.size(), image.size());
    EXPECT_THAT(items_of(result_), ElementsAre(Item{3, 1, 0, std::string(300, 'i')}, Item{14, 1, 0, "GROUP"}));
    EXPECT_EQ(result_.substr(0x600), image.substr(0x600));
    // Too large for the room before the next section: refused, file unchanged.
    EXPECT_FALSE(update(image, 3, 1, 0, std::string(3240, 'i')));
    // update() expects res_update() to succeed, so the size is refused only when the change is
    // committed.
    EXPECT_EQ(result_, image);
}

TEST_F(PeResourcesTest, RefusesWhatHoldsNoImage) {
    const std::string image = pe_test::make_pe();
    std::string bad_magic = image;
    bad_magic[pe_test::kOptional] = 0;
    std::string cut_tree = image;
    // Offset 0x14 is the second half of the first root entry, after the 16-byte directory header
    // and a 4-byte id. The high bit marks a subdirectory, and the rest puts it 0x1000 bytes into
    // the tree.
    pe_test::put32(cut_tree, pe_test::kResourceRaw + 0x14, 0x80001000);  // a directory past the section
    for (const std::string& bytes : {std::string(), std::string("MZ"), std::string(0x40, 'M'), bad_magic,
                                     image.substr(0, 0x150), cut_tree}) {
        put("game.exe", bytes);
        ResourceUpdateHandle handle = res_begin_update(root_ + "game.exe");
        EXPECT_FALSE(handle) << bytes.size();
        // The handle is null here, and both calls must accept that and return false.
        EXPECT_FALSE(res_update(handle.get(), 3, 1, 0, "x"));
        EXPECT_FALSE(res_end_update(std::move(handle), true));
        EXPECT_EQ(get("game.exe"), bytes);
    }
    EXPECT_FALSE(res_begin_update(root_ + "missing.exe"));
}

TEST_F(PeResourcesTest, DamagedImagesAreReadWithinTheirBytes) {
    // Deterministic damage to the headers and the tree: every read stays inside
    // the bytes (the sanitizer build checks), and a readable result lists well.
    const std::string image = pe_test::make_pe({.relocations_after = true});
    // The fixed seed makes every run damage the same bytes, so a failing round can be repeated.
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int round = 0; round < 5000; ++round) {
        std::string damaged = image;
        for (int k = 0, n = 1 + next() % 4; k < n; ++k) {
            const size_t at = next() % 2 == 0 ? next() % 0x1B0 : pe_test::kResourceRaw + next() % 0xB0;
            damaged[at] = static_cast<char>(next() >> 24);
        }
        std::vector<ResourceItem> items;
        if (res_list(damaged, &items))
            for (const ResourceItem& item : items) EXPECT_LE(item.data.size(), damaged.size());
        if (round % 20 == 0) {
            put("game.exe", damaged);
            ResourceUpdateHandle handle = res_begin_update(root_ + "game.exe");
            // The handle may be null after damage, and the result is ignored: only a commit that
            // reports success must leave a file that lists.
            res_update(handle.get(), 3, 1, 0, std::string(600, 'i'));
            if (res_end_update(std::move(handle), true)) EXPECT_TRUE(res_list(get("game.exe"), &items));
        }
    }
}

TEST_F(PeResourcesTest, EndingWithoutCommitWritesNothing) {
    const std::string image = pe_test::make_pe();
    put("game.exe", image);
    ResourceUpdateHandle handle = res_begin_update(root_ + "game.exe");
    ASSERT_TRUE(res_update(handle.get(), 3, 1, 0, "NEW"));
    // Dropping the changes counts as success, so true here doesn't mean anything was written.
    EXPECT_TRUE(res_end_update(std::move(handle), false));
    EXPECT_EQ(get("game.exe"), image);
}

}  // namespace
