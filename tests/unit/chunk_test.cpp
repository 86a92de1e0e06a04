/*
 * Tests the memory chunks: number conversion, creation and selection, resizing, named requests,
 * bounded byte access, hex text, owners and the order of deletion. Chunks and States live in
 * global tables, so the fixture empties both around each test and starts with one State whose
 * current chunk is "_talvo_". Calls that name no chunk work on the chunk of the current State,
 * which is why creating or selecting one comes before the operation under test. Results are read
 * back from the chunk's bytes, from its list of requests and from the captured log, whose wording
 * is therefore part of what is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "log_capture.h"
#include "talvo/core/chunk.h"
#include "talvo/core/convert.h"
#include "talvo/core/state.h"

namespace {

// The conversions of the memory script functions' numbers, with their
// edges: out-of-range numbers and NaN never reach a plain cast.
TEST(ChunkConversions, BytesValuesAndAddresses) {
    const double nan = std::nan("");
    // Numbers are cut toward zero and then reduced to their low bits: -2.9 becomes -2, whose low
    // byte is 254. The narrow conversions give 0 once the number leaves a wider signed range:
    // 70000 is beyond 16 bits and gives byte 0 rather than its low byte 112, and 2^32 + 5 gives 0
    // as a 16-bit value but still 5 as a 32-bit one.
    const struct {
        double x;
        uint8_t byte;
        uint16_t u16;
        uint32_t u32;
    } cases[] = {
        {300, 44, 300, 300},
        {-1, 255, 0xFFFF, 0xFFFFFFFF},
        {70000, 0, 70000 & 0xFFFF, 70000},
        {74565, 0, 0x2345, 74565},
        {2.9, 2, 2, 2},
        {-2.9, 254, 0xFFFE, 0xFFFFFFFE},
        {32767.9, 255, 32767, 32767},
        {-32768.9, 0, 0x8000, 0xFFFF8000},
        {32768, 0, 32768, 32768},
        {-32769, 0, 0x7FFF, 0xFFFF7FFF},
        {2147483648.0, 0, 0, 0x80000000},
        {4294967296.0 + 5, 0, 0, 5},
        {1e300, 0, 0, 0},
        {nan, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(conv_trunc_byte(c.x), c.byte) << c.x;
        EXPECT_EQ(conv_trunc_u16_low(c.x), c.u16) << c.x;
        EXPECT_EQ(conv_trunc_u32_low(c.x), c.u32) << c.x;
    }
}

using Bytes = std::vector<uint8_t>;

// The program as start-up leaves it: one State, the engine chunk current.
class ChunkTest : public ::testing::Test {
protected:
    // The State has to exist before the chunk, because a new chunk becomes current in the current
    // State. The log is cleared last, so tests don't see the line about creating "_talvo_".
    void SetUp() override {
        chk_clear_all();
        state_clear_all();
        state_create();
        chk_create(1, "_talvo_");
        logged.clear();
    }
    void TearDown() override {
        chk_clear_all();
        state_clear_all();
    }

    // A new current chunk holding exactly these bytes.
    static void make_chunk(const std::string& name, const Bytes& bytes) {
        // A new chunk becomes the current one, so the copy below lands in it. A failed assertion
        // leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(chk_create(static_cast<uint32_t>(bytes.size()), name));
        std::memcpy(chk_current()->data, bytes.data(), bytes.size());
    }
    // Back to a single State whose current chunk holds exactly these bytes.
    static void restart_with(const Bytes& bytes) {
        // Clearing everything lets each row of a table use the name "c" again, which would
        // otherwise be refused as a duplicate. The engine chunk is not made again here.
        chk_clear_all();
        state_clear_all();
        state_create();
        make_chunk("c", bytes);
    }
    // Returns a copy, so a result taken before an operation can be compared with one taken after
    // it.
    static Bytes current_bytes() {
        const Chunk* c = chk_current();
        return Bytes(c->data, c->data + c->size);
    }
    // Parallel lists: index i in each of them describes the same request. Requests come sorted by
    // offset, and those at equal offsets by age.
    struct Listed {
        std::vector<std::string> names;
        std::vector<uint32_t> offsets, sizes;
    };
    static Listed requests() {
        Listed l;
        chk_list_requests(&l.names, &l.offsets, &l.sizes);
        return l;
    }

    LogCapture logged;
};

TEST_F(ChunkTest, CreateSelectAndInfo) {
    ASSERT_TRUE(chk_create(16, "a"));
    EXPECT_TRUE(logged.has("  . Created new memory chunk 'a'."));
    // The values start at 1 so that an output the call failed to write would not pass for a zero.
    uint32_t size = 1, used = 1, free_bytes = 1;
    EXPECT_EQ(chk_info(&size, &used, &free_bytes), "a");
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(free_bytes, 16u);
    EXPECT_EQ(current_bytes(), Bytes(16, 0));  // new bytes are zero

    // A duplicate name is refused without touching the existing chunk, which keeps its 16 bytes
    // and stays current.
    EXPECT_FALSE(chk_create(4, "a"));
    EXPECT_TRUE(logged.has("ERR There already exists a memory chunk with the name 'a'."));
    EXPECT_EQ(chk_current()->size, 16u);

    chk_select("nope");
    EXPECT_TRUE(logged.has(" !! Attempt to use inexistant chunk 'nope'."));
    // Outputs that aren't wanted may be null; the name is returned either way. An unknown or empty
    // name given to chk_select leaves the selection alone.
    EXPECT_EQ(chk_info(nullptr, nullptr, nullptr), "a");
    chk_select("");
    EXPECT_EQ(chk_info(nullptr, nullptr, nullptr), "a");
    chk_select("_talvo_");
    EXPECT_EQ(chk_info(nullptr, nullptr, nullptr), "_talvo_");

    // Creating and selecting change only the current State's chunk.
    state_create();
    // The new State sits in slot 1 and is current, so "b" becomes its chunk while slot 0 keeps
    // "_talvo_".
    chk_create(8, "b");
    EXPECT_EQ(state_slot(1).chunk, chk_find("b"));
    EXPECT_EQ(state_slot(0).chunk, chk_find("_talvo_"));
    chk_select("a");
    EXPECT_EQ(state_slot(0).chunk, chk_find("_talvo_"));
}

TEST_F(ChunkTest, SizesBeyondTheCapAreRefused) {
    // A refused creation must leave no trace: the name is not found and the current chunk is still
    // the old one.
    EXPECT_FALSE(chk_create(kChunkMaxSize + 1, "huge"));
    EXPECT_TRUE(logged.has("ERR Could not create memory chunk 'huge': memory allocation failed."));
    EXPECT_EQ(chk_find("huge"), nullptr);
    EXPECT_EQ(chk_info(nullptr, nullptr, nullptr), "_talvo_");

    chk_create(4, "a");
    // The cap is 1073741824 bytes, or 2^30, so the second row is one byte too many. Zero is
    // refused as well, and after each refusal the chunk still has its 4 bytes.
    const struct {
        uint32_t size;
        const char* error;
    } refused[] = {
        {0, "ERR Failed to resize 'a' to 0 bytes."},
        {kChunkMaxSize + 1, "ERR Failed to resize 'a' to 1073741825 bytes."},
        {0xFFFFFFFF, "ERR Failed to resize 'a' to 4294967295 bytes."},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(chk_resize(c.size));
        EXPECT_TRUE(logged.has(c.error)) << c.size;
        EXPECT_EQ(chk_current()->size, 4u);
    }
}

TEST_F(ChunkTest, FirstFitAndUsedEnd) {
    chk_create(30, "c");
    // The two requests leave bytes 10 to 19 free between them.
    ASSERT_TRUE(chk_request(0, 10, "low", false));
    ASSERT_TRUE(chk_request(20, 10, "high", false));

    uint32_t address = 99;
    // Eight bytes fit into the gap at 10, so the chunk need not grow and the last argument can be
    // false.
    ASSERT_TRUE(chk_request_first_fit(8, "gap", &address, false));
    EXPECT_EQ(address, 10u);
    // Only bytes 18 and 19 are left of the gap, too few for 16. The request goes after "high" at
    // 30, and the chunk grows to 30 + 16 = 46 bytes, which the last argument permits.
    ASSERT_TRUE(chk_request_first_fit(16, "end", &address, true));
    EXPECT_EQ(address, 30u);
    EXPECT_EQ(chk_current()->size, 46u);

    const Listed l = requests();
    EXPECT_EQ(l.names, (std::vector<std::string>{"low", "gap", "high", "end"}));
    EXPECT_EQ(l.offsets, (std::vector<uint32_t>{0, 10, 20, 30}));

    // Overlapping requests count as one occupied stretch; the used end is the
    // end of the request with the highest offset, not the farthest end.
    chk_create(200, "d");
    chk_request(0, 100, "wide", false);
    chk_request(10, 5, "inside", false);
    uint32_t size, used, free_bytes;
    chk_info(&size, &used, &free_bytes);
    EXPECT_EQ(used, 15u);
    EXPECT_EQ(free_bytes, 185u);
    // First fit does look at the farthest end: "wide" reaches 100, so the request goes there and
    // not to the used end of 15.
    chk_request_first_fit(5, "next", &address, false);
    EXPECT_EQ(address, 100u);
}

// First fit keeps the plain walk's answer whatever mix of placements at fixed
// addresses, first fits and releases came before (the walk skips a prefix it
// has measured as full before).
TEST_F(ChunkTest, FirstFitMatchesThePlainWalk) {
    // The reference answer: go through the requests by offset, push the candidate past each one,
    // and stop at the first that starts beyond candidate + size. With requests at 0..9 and 20..29
    // and a size of 8, the candidate moves to 10 and stops there, as 20 >= 18. The maximum keeps a
    // request nested in a longer one from pulling the candidate back, and 64 bits keep the sums
    // from wrapping. A size of 0 gives address 0.
    auto plain_walk = [](uint32_t size) {
        const Listed l = requests();
        uint64_t candidate = 0;
        for (size_t i = 0; i < l.offsets.size(); ++i) {
            if (l.offsets[i] >= candidate + size) break;
            candidate = std::max<uint64_t>(candidate, uint64_t{l.offsets[i]} + l.sizes[i]);
        }
        return candidate;
    };
    chk_create(64, "c");
    // The fixed seed gives the same sequence in every run, so a failing step number can be
    // reproduced.
    std::mt19937 random(7);
    std::vector<ChunkHandle> handles;
    for (int step = 0; step < 400; ++step) {
        const uint32_t size = random() % 12;
        switch (random() % 4) {
        case 0:
            // Offsets up to 95 with sizes up to 11 may overlap other requests and reach past the
            // initial 64 bytes, so growing is allowed.
            handles.push_back(chk_request(random() % 96, size, "fixed", true));
            break;
        case 1:
            if (!handles.empty()) {
                const size_t i = random() % handles.size();
                chk_release_handle(handles[i]);
                // A released handle leaves the list at once, so no later step can release it a
                // second time.
                handles.erase(handles.begin() + static_cast<ptrdiff_t>(i));
            }
            break;
        default: {
            // The expected address has to be worked out before the request is made, since the
            // request itself changes the list that is walked.
            const uint64_t expected = plain_walk(size);
            uint32_t address = 0;
            handles.push_back(chk_request_first_fit(size, "fit", &address, true));
            ASSERT_EQ(address, expected) << "step " << step;
        }
        }
    }
}

TEST_F(ChunkTest, RequestMessagesShowHexNumbers) {
    chk_create(16, "c");
    // 19200 + 2048 = 21248, which is 0x5300. The hex numbers are padded to whole bytes, hence
    // 0x0800 here and 0x01 below.
    ASSERT_TRUE(chk_request(19200, 2048, "r", true));
    EXPECT_TRUE(logged.has("  . Resized 'c' to 0x5300 bytes to fit new 'r' req."));
    EXPECT_TRUE(logged.has("  . Correctly requested 'r' 0x0800 bytes at 0x4B00 in chunk 'c'."));
    EXPECT_EQ(chk_current()->size, 21248u);

    // The chunk ends exactly at 21248, so even one byte there lies outside, and without permission
    // to grow the result is null.
    EXPECT_EQ(chk_request(21248, 1, "s", false), nullptr);
    EXPECT_TRUE(logged.has("ERR Chunk 'c' is not big enough (0x5300 bytes) to occupy 0x01 bytes at 0x5300."));
}

TEST_F(ChunkTest, RequestsPastTheAddressSpaceAreRefused) {
    chk_create(16, "c");
    chk_request(0, 4, "kept", false);
    // 0xFFFFFFF0 + 0x20 is 0x100000010. Cut to 32 bits it would be 0x10, exactly the size of this
    // chunk, and the request would seem to fit; the messages show the full sum.
    EXPECT_EQ(chk_request(0xFFFFFFF0, 0x20, "r", true), nullptr);
    EXPECT_TRUE(logged.has("ERR Failed to resize 'c' to 4294967312 bytes."));
    EXPECT_TRUE(logged.has("ERR Could not resize 'c' chunk to 0x0100000010 bytes to fit new req 'r'."));

    EXPECT_EQ(chk_request(0xFFFFFFF0, 0x20, "r", false), nullptr);
    EXPECT_TRUE(logged.has("ERR Chunk 'c' is not big enough (0x10 bytes) to occupy 0x20 bytes at 0xFFFFFFF0."));

    // First fit: the candidate after "kept" plus a huge size passes 2^32 too.
    uint32_t address = 0;
    EXPECT_EQ(chk_request_first_fit(0xFFFFFFFF, "huge", &address, true), nullptr);
    // The address is written although the request is refused. The size in the next message is this
    // 4 plus 0xFFFFFFFF.
    EXPECT_EQ(address, 4u);
    EXPECT_TRUE(logged.has("ERR Failed to resize 'c' to 4294967299 bytes."));

    // None of the three refusals may have resized the chunk or left a request behind.
    EXPECT_EQ(chk_current()->size, 16u);
    EXPECT_EQ(requests().names, std::vector<std::string>{"kept"});
}

TEST_F(ChunkTest, ShrinkingBelowARequestIsRefused) {
    chk_create(200, "c");
    chk_request(100, 50, "r", false);
    chk_request(10, 5, "s", false);
    // "r" ends at 100 + 50 = 150, so 149 cuts off its last byte and 150 is the smallest size
    // allowed.
    EXPECT_FALSE(chk_resize(149));
    EXPECT_TRUE(logged.has("ERR Cannot shrink chunk 'c' to 149 bytes: its requests reach 150 bytes."));
    EXPECT_EQ(chk_current()->size, 200u);
    EXPECT_TRUE(chk_resize(150));
    EXPECT_EQ(chk_current()->size, 150u);
    chk_release("r");
    // With "r" gone, "s" sets the limit at 10 + 5 = 15.
    EXPECT_TRUE(chk_resize(15));
}

TEST_F(ChunkTest, GrowingZeroesNewBytesAndHandlesFollowTheBlock) {
    make_chunk("c", {1, 2, 3, 4, 5, 6, 7, 8});
    // A handle points to a pointer that the chunk keeps up to date, so it stays valid when the
    // block moves, whereas an address read from it earlier does not.
    const ChunkHandle a = chk_request(2, 2, "a", false);
    const ChunkHandle b = chk_request(4, 4, "b", false);
    const ChunkHandle data = chk_get_data_handle();

    // From the heap to a block far beyond the allocator's mapping threshold:
    // the block has to move.
    ASSERT_TRUE(chk_resize(64u << 20));
    EXPECT_TRUE(logged.has("  . Relocating chunk 'c' for resizing."));
    const Chunk* c = chk_current();
    // Each handle must now lead into the new block at its old offset, and the contents must have
    // moved too: byte 3 of "b" is byte 7 of the chunk, which holds 8.
    EXPECT_EQ(*data, c->data);
    EXPECT_EQ(*a, c->data + 2);
    EXPECT_EQ(*b, c->data + 4);
    EXPECT_EQ((*b)[3], 8);
    // The first and the last of the added bytes are checked, as both ends of the new stretch must
    // be zero.
    EXPECT_EQ(chk_peek32(8), 0u);
    EXPECT_EQ(chk_peek8((64u << 20) - 1), 0);

    // Bytes cut off by a shrink never come back when growing again.
    chk_fill(0, 0xFFFFFFFF, 0xAA);
    ASSERT_TRUE(chk_resize(4096));
    // Request "b" ends at 8, so this is the smallest size the chunk can shrink to here.
    ASSERT_TRUE(chk_resize(8));
    ASSERT_TRUE(chk_resize(4096));
    EXPECT_EQ(chk_peek8(7), 0xAA);
    // 4088 bytes at two digits each make 8176 zeros, while byte 7, which was never cut off, keeps
    // its 0xAA.
    EXPECT_EQ(chk_read_hex(8, 4088, false), std::string(8176, '0'));
}

TEST_F(ChunkTest, SameOffsetKeepsAgeAndReleaseByNameOrHandle) {
    chk_create(16, "c");
    // Names and offsets may both repeat: three requests start at 4, two of them called "x", and
    // they differ in size so the list shows which one is left.
    chk_request(4, 2, "x", false);
    const ChunkHandle second = chk_request(4, 3, "y", false);
    chk_request(4, 4, "x", false);
    chk_request(0, 1, "z", false);
    EXPECT_EQ(requests().names, (std::vector<std::string>{"z", "x", "y", "x"}));
    EXPECT_EQ(chk_find_request("y"), second);

    chk_release("x");  // the first of that name only
    EXPECT_EQ(requests().sizes, (std::vector<uint32_t>{1, 3, 4}));
    // Releasing an unknown name does nothing, and the list checked below has lost only "y".
    chk_release("nothing");
    chk_release_handle(second);
    EXPECT_EQ(requests().names, (std::vector<std::string>{"z", "x"}));
    EXPECT_EQ(chk_find_request("y"), nullptr);

    // A handle is released in its own chunk, also when another is current.
    const ChunkHandle z = chk_find_request("z");
    // Both chunks differ in their requests, so releasing "z" while "_talvo_" is current shows that
    // the handle finds its own chunk.
    chk_select("_talvo_");
    chk_release_handle(z);
    chk_select("c");
    EXPECT_EQ(requests().names, std::vector<std::string>{"x"});
}

// Peeks and pokes of every width, at the edges of a chunk of 8 bytes and at
// addresses whose sum with the width wraps around 32 bits.
TEST_F(ChunkTest, PeekAndPokeBounds) {
    make_chunk("c", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    // Values are read with the lowest byte first: bytes 01 02 give 0x0201. A read that doesn't fit
    // completely gives 0 and not the part that fits, so 32 bits at address 5 fail although three
    // bytes remain.
    const struct {
        uint32_t address;
        uint32_t p8, p16, p32;
    } peeks[] = {
        {0, 0x01, 0x0201, 0x04030201},  {4, 0x05, 0x0605, 0x08070605},  {5, 0x06, 0x0706, 0},
        {6, 0x07, 0x0807, 0},           {7, 0x08, 0, 0},                {8, 0, 0, 0},
        {0xFFFFFFFF, 0, 0, 0},          {0xFFFFFFFE, 0, 0, 0},          {0xFFFFFFFC, 0, 0, 0},
    };
    for (const auto& c : peeks) {
        EXPECT_EQ(chk_peek8(c.address), c.p8) << c.address;
        EXPECT_EQ(chk_peek16(c.address), c.p16) << c.address;
        EXPECT_EQ(chk_peek32(c.address), c.p32) << c.address;
    }

    // A poke that fits only partly writes nothing at all: at address 5 three of the four bytes
    // would fit, yet none may change. 0xFFFFFFFD + 4 wraps to 1 in 32 bits, so a check on that sum
    // alone would let it through.
    const Bytes before = current_bytes();
    for (uint32_t address : {5u, 6u, 7u, 8u, 0xFFFFFFFFu, 0xFFFFFFFDu}) chk_poke32(address, 0xAABBCCDD);
    for (uint32_t address : {7u, 8u, 0xFFFFFFFFu}) chk_poke16(address, 0xAABB);
    for (uint32_t address : {8u, 0xFFFFFFFFu}) chk_poke8(address, 0xAA);
    EXPECT_EQ(current_bytes(), before);

    // The 32-bit poke puts DD CC BB AA at 4 to 7, and the last poke then replaces the AA with 99.
    chk_poke32(4, 0xAABBCCDD);
    chk_poke16(1, 0x1234);
    chk_poke8(7, 0x99);
    EXPECT_EQ(current_bytes(), (Bytes{0x01, 0x34, 0x12, 0x04, 0xDD, 0xCC, 0xBB, 0x99}));

    // A chunk of one byte: no 16-bit value fits anywhere.
    make_chunk("one", {0x7F});
    // Here the size is smaller than the width: a limit computed as 1 - 2 in unsigned 32 bits would
    // wrap to 0xFFFFFFFF and admit nearly every address.
    for (uint32_t address : {0u, 1u, 0xFFFFFFFFu}) EXPECT_EQ(chk_peek16(address), 0u);
    EXPECT_EQ(chk_peek8(0), 0x7F);
}

// Fill, copy, replace and substitute on the bytes 1 2 3 4 5 6 7 8.
TEST_F(ChunkTest, RangeOperationsStayInsideTheChunk) {
    // Static constants can be used by lambdas without captures, and only such lambdas convert to
    // the plain function pointer in the table. The value 1 appears twice, with 2 and 9 as
    // replacements, to show which entry wins.
    static constexpr uint8_t from[] = {1, 2, 1};
    static constexpr uint8_t to[] = {2, 3, 9};
    // Ranges are clamped to the chunk, and overlapping copies behave as if the source were read
    // first: copying 3 bytes from 0 to 1 gives 1 1 2 3, not 1 1 1 1. Substitution looks up each
    // original byte once, so 1 becomes 2 and is not carried on to 3.
    const struct {
        const char* what;
        void (*run)();
        Bytes expected;
    } cases[] = {
        {"fill middle", [] { chk_fill(2, 3, 0); }, {1, 2, 0, 0, 0, 6, 7, 8}},
        {"fill to the end", [] { chk_fill(6, 0xFFFFFFFF, 0); }, {1, 2, 3, 4, 5, 6, 0, 0}},
        {"fill at the end", [] { chk_fill(8, 4, 0); }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"fill far beyond", [] { chk_fill(0xFFFFFFFF, 2, 0); }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"copy forward overlap", [] { chk_copy(1, 0, 3); }, {1, 1, 2, 3, 5, 6, 7, 8}},
        {"copy backward overlap", [] { chk_copy(0, 2, 4); }, {3, 4, 5, 6, 5, 6, 7, 8}},
        {"copy clamped at the end", [] { chk_copy(6, 0, 100); }, {1, 2, 3, 4, 5, 6, 1, 2}},
        {"copy from past the end", [] { chk_copy(0, 9, 1); }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"copy to a wrapping address", [] { chk_copy(0xFFFFFFFF, 0, 2); }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"replace", [] { chk_replace_byte(0, 0xFFFFFFFF, 3, 9); }, {1, 2, 9, 4, 5, 6, 7, 8}},
        {"replace outside the range", [] { chk_replace_byte(3, 5, 3, 9); }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"substitute first entry wins", [] { chk_substitute(0, 4, from, to, 3); },
         {2, 3, 3, 4, 5, 6, 7, 8}},
        {"substitute later entries", [] { chk_substitute(0, 4, from + 2, to + 2, 1); },
         {9, 2, 3, 4, 5, 6, 7, 8}},
        {"substitute without entries", [] { chk_substitute(0, 8, from, to, 0); },
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"substitute far beyond", [] { chk_substitute(0xFFFFFFF8, 16, from, to, 3); },
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"wipe", [] { chk_wipe(7); }, Bytes(8, 7)},
    };
    for (const auto& c : cases) {
        // Every row starts from fresh bytes, so its result doesn't depend on the rows before it.
        restart_with({1, 2, 3, 4, 5, 6, 7, 8});
        c.run();
        EXPECT_EQ(current_bytes(), c.expected) << c.what;
    }
}

TEST_F(ChunkTest, TransferBetweenChunks) {
    make_chunk("src", {1, 2, 3, 4});
    make_chunk("dst", {0, 0, 0, 0, 0, 0});
    // The arguments are the destination address, the source chunk, the source address and the
    // length. Only two bytes follow address 2 in "src", so 100 is cut to 2.
    chk_transfer(1, "src", 2, 100);
    EXPECT_EQ(current_bytes(), (Bytes{0, 3, 4, 0, 0, 0}));
    chk_transfer(4, "src", 0, 100);  // clamped by the destination's end
    EXPECT_EQ(current_bytes(), (Bytes{0, 3, 4, 0, 1, 2}));
    // These four start past the end of the source or the destination, two of them at addresses
    // that would wrap, and all must leave the bytes as they were.
    chk_transfer(0, "src", 5, 1);
    chk_transfer(7, "src", 0, 1);
    chk_transfer(0xFFFFFFFF, "src", 0, 4);
    chk_transfer(0, "src", 0xFFFFFFFF, 4);
    EXPECT_EQ(current_bytes(), (Bytes{0, 3, 4, 0, 1, 2}));
    // Bytes 1 and 2 hold 3 and 4 and move to 0 and 1; the ranges share byte 1, so it must be read
    // before it is overwritten.
    chk_transfer(0, "dst", 1, 2);  // within the current chunk: a move
    EXPECT_EQ(current_bytes(), (Bytes{3, 4, 4, 0, 1, 2}));
    chk_transfer(0, "missing", 0, 4);
    // Looking up a missing source must not create a chunk of that name.
    EXPECT_EQ(chk_find("missing"), nullptr);
    EXPECT_EQ(current_bytes(), (Bytes{3, 4, 4, 0, 1, 2}));
}

TEST_F(ChunkTest, HexWritingAndReading) {
    // Normally two digits make one byte and a last single digit is dropped, so "ABC" writes only
    // 0xAB. With one_digit each character fills a byte of its own. Writing stops at the end of the
    // chunk, and an address outside it writes nothing.
    const struct {
        Bytes start;
        uint32_t address;
        const char* text;
        bool one_digit;
        Bytes expected;
    } writes[] = {
        {{0, 0, 0, 0}, 0, "0aFf", false, {0x0A, 0xFF, 0, 0}},
        {{0, 0, 0, 0}, 0, "0aFf", true, {0x00, 0x0A, 0x0F, 0x0F}},
        {{0, 0, 0, 0}, 0, "ABC", false, {0xAB, 0, 0, 0}},
        {{0, 0, 0, 0}, 2, "112233", false, {0, 0, 0x11, 0x22}},
        {{0, 0, 0, 0}, 3, "123", true, {0, 0, 0, 1}},
        {{9, 9, 9, 9}, 4, "12", false, {9, 9, 9, 9}},
        {{9, 9, 9, 9}, 0xFFFFFFFF, "12", false, {9, 9, 9, 9}},
        {{9, 9, 9, 9}, 0, "", false, {9, 9, 9, 9}},
        // Other characters give the formula's defined values, never a fault.
        {{0, 0, 0, 0}, 0, "gG\xff", true, {0x08, 0x08, 0x1A, 0}},
    };
    for (const auto& w : writes) {
        restart_with(w.start);
        chk_write_hex(w.address, w.text, w.one_digit);
        EXPECT_EQ(current_bytes(), w.expected) << w.text << " at " << w.address;
    }

    make_chunk("r", {0x01, 0xAB, 0xFF});
    // With one_digit only the low digit of each byte is given, so 01 AB FF reads as "1BF". Lengths
    // are clamped to the end of the chunk, and an address outside it gives empty text.
    const struct {
        uint32_t address, length;
        bool one_digit;
        const char* expected;
    } reads[] = {
        {0, 3, false, "01ABFF"}, {0, 3, true, "1BF"},  {1, 100, false, "ABFF"}, {0, 0, false, ""},
        {3, 1, false, ""},       {0xFFFFFFFF, 2, false, ""}, {2, 0xFFFFFFFF, true, "F"},
    };
    for (const auto& r : reads)
        EXPECT_EQ(chk_read_hex(r.address, r.length, r.one_digit), r.expected) << r.address << "+" << r.length;
}

// An owner that records what the chunk asked of it and releases its request
// the way a resource's delete operation does.
struct FakeOwner {
    std::string name;
    bool refuse = false;
    ChunkHandle handle = nullptr;
    // Shared by the owners of one test, so it records the order in which they were released.
    std::vector<std::string>* released = nullptr;

    void attach() {
        // Both callbacks hold the address of this object, so it must not move or go away while the
        // request has its owner. They read refuse and handle when they are called, not when they
        // are attached.
        chk_set_owner(handle, {"thing", name, [this] { return refuse; }, [this] {
                                   released->push_back(name);
                                   // The request is released from inside the deletion of its
                                   // chunk, so the list of requests changes while chk_delete is
                                   // working through its owners.
                                   chk_release_handle(handle);
                               }});
    }
};

TEST_F(ChunkTest, DeletingReleasesOwnedResourcesAndRepointsStates) {
    std::vector<std::string> released;
    chk_create(64, "a");
    // "first" is requested and attached before "second" but lies at the higher offset, so the
    // order of release below can only come from the offsets.
    FakeOwner first{"first", false, chk_request(8, 8, "first_srf", false), &released};
    FakeOwner second{"second", false, chk_request(0, 8, "second_bnk", false), &released};
    first.attach();
    second.attach();
    // A request without an owner has nobody to call and simply disappears with the chunk.
    chk_request(16, 8, "unowned", false);

    // States on "a" get the oldest remaining chunk, whichever was made later.
    chk_create(4, "b");
    state_create();
    // Slot 1 selects "a" here and slot 0 does so below, so the deletion has to repoint the State
    // that isn't current as well.
    chk_select("a");
    state_select(0);
    chk_select("a");

    chk_delete("a");
    EXPECT_EQ(released, (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(chk_find("a"), nullptr);
    // "b" is still there too, but "_talvo_" was created earlier and so takes over in both slots.
    EXPECT_EQ(state_slot(0).chunk, chk_find("_talvo_"));
    EXPECT_EQ(state_slot(1).chunk, chk_find("_talvo_"));
    EXPECT_TRUE(logged.has("  . Deleted memory chunk 'a'."));

    chk_delete("a");
    EXPECT_TRUE(logged.has("ERR Could not delete inexistant chunk 'a'."));
}

TEST_F(ChunkTest, AnOwnerMayRefuseTheDeletion) {
    std::vector<std::string> released;
    chk_create(64, "a");
    // The willing owner comes first by offset, so releasing owners while still asking the others
    // would already have released it before "main" refuses.
    FakeOwner willing{"willing", false, chk_request(0, 8, "willing_srf", false), &released};
    FakeOwner screen{"main", true, chk_request(8, 8, "main_screen_srf", false), &released};
    willing.attach();
    screen.attach();

    chk_delete("a");
    EXPECT_TRUE(logged.has("ERR Cannot delete chunk 'a': it holds thing 'main'."));
    // All owners are asked before any is released; a refusal therefore leaves the chunk whole,
    // with both requests in place.
    EXPECT_TRUE(released.empty());
    ASSERT_NE(chk_find("a"), nullptr);
    EXPECT_EQ(requests().names, (std::vector<std::string>{"willing_srf", "main_screen_srf"}));

    // The callback reads the flag through the object, so changing it here is enough and no new
    // attach is needed.
    screen.refuse = false;
    chk_delete("a");
    EXPECT_EQ(released, (std::vector<std::string>{"willing", "main"}));
    EXPECT_EQ(chk_find("a"), nullptr);
}

TEST_F(ChunkTest, EngineChunkGoesOnlyAtShutDown) {
    chk_delete("_talvo_");
    EXPECT_TRUE(logged.has("ERR The '_talvo_' chunk may only be freed internally, from shutting down."));
    ASSERT_NE(chk_find("_talvo_"), nullptr);

    // At shut-down chunks go oldest first, nothing refuses and every owner is released.
    std::vector<std::string> released;
    // "z" is created before "a", so deleting in order of creation gives a different log from
    // deleting by name.
    chk_create(8, "z");
    chk_create(8, "a");
    FakeOwner stubborn{"stubborn", true, chk_request(0, 8, "s_srf", false), &released};
    stubborn.attach();
    // The second State moves to "_talvo_" while the first stays on "a", so shutting down has to
    // clear States that point to different chunks.
    state_create();
    chk_select("_talvo_");
    logged.clear();
    chk_delete_all();
    // The whole text is compared, so a refusal or any other extra line would fail the test.
    EXPECT_EQ(logged.text(),
              "  . Deleted memory chunk '_talvo_'.\n"
              "  . Deleted memory chunk 'z'.\n"
              "  . Deleted memory chunk 'a'.\n");
    EXPECT_EQ(released, std::vector<std::string>{"stubborn"});
    // Every slot is checked, including those no State was created in: none may still point to a
    // freed chunk.
    for (int i = 0; i < kStateSlots; ++i) EXPECT_EQ(state_slot(i).chunk, nullptr) << i;
}

TEST_F(ChunkTest, ManyChunksKeepCreationOrderAndLookups) {
    // 300 chunks, every third deleted, one deleted name made again: lookups
    // find exactly the live ones, and "the first remaining chunk" and the
    // shut-down order follow creation, not the names.
    std::vector<std::string> expected = {"_talvo_"};
    // Counting down makes "c299" the oldest of these and "c0" the newest, the reverse of their
    // numbers.
    for (int i = 299; i >= 0; --i) ASSERT_TRUE(chk_create(1, "c" + std::to_string(i)));
    for (int i = 0; i < 300; i += 3) chk_delete("c" + std::to_string(i));
    // A name made again counts as new: "c150" moves to the end of the order, and its size of 2
    // tells it from the deleted one.
    ASSERT_TRUE(chk_create(2, "c150"));
    for (int i = 299; i >= 0; --i)
        if (i % 3 != 0) expected.push_back("c" + std::to_string(i));
    expected.push_back("c150");
    for (int i = 0; i < 300; ++i) {
        const Chunk* c = chk_find("c" + std::to_string(i));
        // A name is live if its number isn't a multiple of 3, or if it is the remade 150; the
        // deleted ones must not be found.
        ASSERT_EQ(c != nullptr, i % 3 != 0 || i == 150) << i;
        if (c) EXPECT_EQ(c->name, "c" + std::to_string(i));
    }
    EXPECT_EQ(chk_find("c150")->size, 2u);

    // Deleting the current chunk makes the oldest one current.
    chk_select("c299");
    // 299 is not a multiple of 3, so "c299" is still live here, and only "_talvo_" is older.
    chk_delete("c299");
    EXPECT_EQ(chk_current(), chk_find("_talvo_"));
    expected.erase(std::find(expected.begin(), expected.end(), "c299"));

    logged.clear();
    chk_delete_all();
    std::string deletions;
    // One exact line for each live chunk in order of creation, so a skipped, repeated or misplaced
    // deletion shows up as a difference.
    for (const std::string& name : expected) deletions += "  . Deleted memory chunk '" + name + "'.\n";
    EXPECT_EQ(logged.text(), deletions);
}

TEST_F(ChunkTest, PointerAndDataHandle) {
    make_chunk("c", {5, 6, 7});
    // Address 2 is the last of three bytes; address 3, the size itself, already gives null.
    ASSERT_NE(chk_get_pointer(2), nullptr);
    EXPECT_EQ(*chk_get_pointer(2), 7);
    EXPECT_EQ(chk_get_pointer(3), nullptr);
    EXPECT_EQ(chk_get_pointer(0xFFFFFFFF), nullptr);
    // The first dereference gives the start of the chunk's data, the second its first byte.
    EXPECT_EQ(**chk_get_data_handle(), 5);
}

}  // namespace
