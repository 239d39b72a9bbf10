// Tests of the shared utilities: the message ring and its expiry, the fatal
// allocation path, the string pool, heap sort and GrowArray.
//
// The log, the string pool and a never-seeded state are process-wide, so the
// tests that need them fresh run in a re-executed child (EXPECT_EXIT with the
// "threadsafe" death-test style).

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "resources/switches.h"
#include "resources/util.h"
#include "tests/support/test_files.h"

namespace {

// ---- fixtures

// An empty ring at game-clock 0.
struct MessageRing : ::testing::Test {
    // The ring and the clock are globals that other tests also write to, so both are reset before
    // each test; a message printed later takes its hide time from this clock.
    void SetUp() override
    {
        message_clear();
        game_clock = 0.0;
    }
    void TearDown() override { game_clock = 0.0; }
};

// The allocator hook for failure tests: refuses new blocks, resized blocks,
// or both, and counts what it refused.
struct FailingAllocator {
    // The allocator hook is a plain function pointer and can't carry an object, so its switches
    // and its count are static.
    static bool refuse_new, refuse_resize;
    static int refused;
    static void *allocate(void *block, size_t size)
    {
        // A null block means a new allocation and anything else a resize. When neither is refused,
        // realloc serves both, since realloc on null behaves like malloc.
        if ((block ? refuse_resize : refuse_new)) {
            refused++;
            return nullptr;
        }
        return realloc(block, size);
    }
};
bool FailingAllocator::refuse_new, FailingAllocator::refuse_resize;
int FailingAllocator::refused;

struct UtilAllocFailure : ::testing::Test {
    void SetUp() override
    {
        // Static switches keep their values from one test to the next, so they are reset before
        // the hook goes in.
        FailingAllocator::refuse_new = FailingAllocator::refuse_resize = false;
        FailingAllocator::refused = 0;
        mem_set_allocator(FailingAllocator::allocate);
    }
    // Null puts the default allocator back, so later tests allocate normally.
    void TearDown() override { mem_set_allocator(nullptr); }
};

// Fails the test when it is reached at all.
void *allocator_never_called(void *, size_t size)
{
    ADD_FAILURE() << "allocator asked for " << size << " bytes";
    // Null is returned so that the caller goes on as after a failed allocation, while the failure
    // above is already recorded.
    return nullptr;
}

// Gives the visible lines oldest first, counting back from message_next. With 50 slots,
// message_next 2 and five visible, the slots are 47, 48, 49, 0 and 1; adding MESSAGE_LINES keeps 2
// - 5 from going negative.
std::vector<std::string> shown_lines()
{
    std::vector<std::string> lines;
    for (int k = message_visible; k > 0; k--)
        lines.push_back(message_ring[(message_next - k + MESSAGE_LINES) % MESSAGE_LINES]);
    return lines;
}

// The log lines written since the file opened, time-stamp prefix removed.
std::vector<std::string> read_log_lines(const std::string &path)
{
    std::vector<std::string> lines;
    std::string text = read_text(path);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line feed still counts, up to the end of the text. The start then
        // passes the size and ends the loop.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // The prefix runs from "[" to the first "] ". A line without one is kept whole, and an
        // empty message stays as an empty line.
        if (!line.empty() && line[0] == '[' && line.find("] ") != std::string::npos)
            line = line.substr(line.find("] ") + 2);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// ---- message ring

TEST_F(MessageRing, FiftyFirstMessageOverwritesTheFirst)
{
    char text[32];
    for (int i = 0; i < MESSAGE_LINES; i++) {
        snprintf(text, sizeof text, "message %d", i);
        msg_print(text);
    }
    // After 50 messages the position has wrapped to slot 0, which still holds the oldest text, so
    // that is the one overwritten next.
    EXPECT_EQ(message_next, 0);
    EXPECT_STREQ(message_ring[0], "message 0");
    EXPECT_STREQ(message_ring[MESSAGE_LINES - 1], "message 49");

    msg_print("message 50");
    EXPECT_EQ(message_next, 1);
    EXPECT_STREQ(message_ring[0], "message 50");
    EXPECT_STREQ(message_ring[1], "message 1");
}

TEST_F(MessageRing, SixMessagesInOneFrameShowTheNewestFive)
{
    const char *texts[] = {"one", "two", "three", "four", "five", "six"};
    for (const char *t : texts)
        msg_print(t);
    // "one" is still stored in the ring; the limit applies to how many lines are shown.
    EXPECT_EQ(message_visible, MESSAGE_MAX_VISIBLE);
    std::vector<std::string> want = {"two", "three", "four", "five", "six"};
    EXPECT_EQ(shown_lines(), want);
}

TEST_F(MessageRing, ShownLinesWrapAroundTheEnd)
{
    char text[32];
    // 52 messages put m50 and m51 in slots 0 and 1, so the five shown lines cross from slot 49 to
    // slot 0.
    for (int i = 0; i < MESSAGE_LINES + 2; i++) {
        snprintf(text, sizeof text, "m%d", i);
        msg_print(text);
    }
    std::vector<std::string> want = {"m47", "m48", "m49", "m50", "m51"};
    EXPECT_EQ(shown_lines(), want);
}

TEST_F(MessageRing, LongTextIsCutTo127Characters)
{
    struct Case {
        size_t length;
        bool line_feed;
        size_t kept;
    } cases[] = {
        {0, false, 0}, {127, false, 127}, {128, false, 127}, {500, false, 127},
        {126, true, 127},   // the line feed still fits
        {127, true, 127},   // the line feed is the cut character
    };
    // A line feed counts as a character: 126 and a feed make 127 and are kept whole, while 127 and
    // a feed make 128 and lose the feed.
    for (const Case &c : cases) {
        std::string text(c.length, 'x');
        if (c.line_feed)
            text += '\n';
        msg_print(text.c_str());
        const char *line = message_ring[(message_next + MESSAGE_LINES - 1) % MESSAGE_LINES];
        EXPECT_EQ(strlen(line), c.kept) << c.length << (c.line_feed ? " + line feed" : "");
        EXPECT_EQ(std::string(line), text.substr(0, c.kept));
    }
}

TEST_F(MessageRing, ShorterTextLeavesNothingOfTheOldLine)
{
    // Filling all 50 slots brings the position back to 0, so "new" lands on a slot that held 127
    // characters.
    for (int i = 0; i < MESSAGE_LINES; i++)
        msg_print(std::string(127, 'o').c_str());
    msg_print("new");
    // The fourth byte compared is the ending 0, without which the old text would show on behind
    // "new".
    EXPECT_EQ(memcmp(message_ring[0], "new", 4), 0);
}

// Times are whole frames of 1/128 s, so every sum is exact.
TEST_F(MessageRing, NewestStaysTwoSecondsThenOneGoesEveryFiveSeconds)
{
    // 1/128 is a power of two and has an exact double, so the comparisons at the very edge of a
    // time limit don't depend on rounding.
    const double FRAME = 1.0 / 128;
    game_clock = 10.0;
    msg_print("a");
    msg_print("b");
    msg_print("c");
    EXPECT_EQ(message_hide_time, 12.0);

    // A line goes once the clock is past the hide time, not when it equals it, and the hide time
    // then becomes the clock plus 5. Going at 12 + 1 frame sets it to 17 + 1 frame, so the next
    // line goes at 17 + 2 frames. The rows build on each other and must stay in order.
    struct Step {
        double clock;
        int visible;
    } steps[] = {
        {10.0, 3},
        {12.0, 3},                  // still shown at t + 2 s
        {12.0 + FRAME, 2},          // the oldest goes the first frame after
        {12.0 + FRAME, 2},          // one line per frame at most
        {17.0 + FRAME, 2},          // exactly 5 s later it stays
        {17.0 + 2 * FRAME, 1},      // the first frame more than 5 s later
        {22.0 + 3 * FRAME, 0},
        {100.0, 0},                 // nothing left to hide
    };
    for (const Step &s : steps) {
        game_clock = s.clock;
        message_expire();
        EXPECT_EQ(message_visible, s.visible) << "at " << s.clock;
    }
    // The value comes from the last line hidden. The row at 100 had nothing to hide and so did not
    // move it.
    EXPECT_EQ(message_hide_time, 22.0 + 3 * FRAME + 5.0);
}

TEST_F(MessageRing, NewMessageRestartsTheTwoSeconds)
{
    game_clock = 1.0;
    msg_print("first");
    game_clock = 2.5;
    msg_print("second");
    // The second message moved the hide time from 3.0 to 4.5, so at 3.5 the older line stays too.
    game_clock = 3.5;   // past the first message's 2 s
    message_expire();
    EXPECT_EQ(message_visible, 2);
    game_clock = 4.5 + 1.0 / 128;
    // Just past 4.5 the older line goes, and the newer one has the next five seconds to itself.
    message_expire();
    EXPECT_EQ(message_visible, 1);
    EXPECT_EQ(shown_lines(), std::vector<std::string>{"second"});
}

TEST_F(MessageRing, ClearEmptiesTheRing)
{
    msg_print("x");
    msg_print("y");
    message_clear();
    EXPECT_EQ(message_next, 0);
    EXPECT_EQ(message_visible, 0);
    // The stored texts must be emptied as well as the counters, since code here reads slots
    // directly.
    for (int i = 0; i < MESSAGE_LINES; i++)
        EXPECT_STREQ(message_ring[i], "");
}

// In a fresh child: the log file is chosen by the first log line.
void print_and_check_log(const std::string &path)
{
    // This must come before the first message, because the log does not change its file
    // afterwards.
    setenv("VEKL_LOGFILE", path.c_str(), 1);
    // At 300 characters this is longer than a ring line; the ring cuts it, but the log must hold
    // all of it.
    std::string long_text(300, 'L');
    msg_print("with feed\n");
    msg_print("no feed");
    msg_print("");
    // If the text were used as a format, these would read arguments that were never passed.
    msg_print("100% %s %n %d");
    msg_print(long_text.c_str());
    std::vector<std::string> want = {"with feed", "no feed", "", "100% %s %n %d", long_text};
    std::vector<std::string> lines = read_log_lines(path);
    // The file goes before either exit, since nothing after an exit call runs.
    unlink(path.c_str());
    // Just the last five lines are compared, so lines logged at opening do no harm. The size is
    // checked first because stepping back five from the end of a shorter list would be invalid.
    if (lines.size() < want.size() ||
        !std::equal(want.begin(), want.end(), lines.end() - (long)want.size())) {
        for (const std::string &line : lines)
            fprintf(stderr, "log: [%s]\n", line.c_str());
        // A code other than 0 makes the parent's EXPECT_EXIT fail, and the lines on stderr then
        // show what the log really held.
        exit(2);
    }
    exit(0);
}

TEST(MessageLog, LogsTextWholeWithOneLineFeedNeverAsFormat)
{
    // In this style the child starts the program again and runs this test from its top, so it
    // makes a temporary file of its own. That one is removed by the child, and the parent's by the
    // last line here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char pattern[] = "/tmp/zv_util_log.XXXXXX";
    // mkstemp writes the chosen name into its argument, which is why the pattern is an array and
    // not a pointer to a literal.
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string path = pattern;
    EXPECT_EXIT(print_and_check_log(path), ::testing::ExitedWithCode(0), "");
    unlink(path.c_str());
}

// ---- fatal path

void hook_audio(void)
{
    // A death test matches against stderr, so the hooks leave their trace there.
    fputs("audio closed\n", stderr);
}

void hook_window(void)
{
    fputs("window closed\n", stderr);
}

// A hook that runs out of memory itself must not loop.
void hook_allocating_again(void)
{
    fputs("audio hook allocating\n", stderr);
    mem_set_allocator(allocator_never_called);
    // No block can have this size, so the call enters the fatal path a second time, from inside
    // its own first hook.
    mem_alloc(SIZE_MAX);
}

TEST(UtilFatalPath, ClosesAudioThenWindowThenShowsTheBoxAndExitsOne)
{
    // The hooks are set inside the statement that the child runs, so the parent's hooks stay as
    // they were. The pattern also fixes the order: audio, window, then the message.
    EXPECT_EXIT(
        {
            fatal_set_hooks(hook_audio, hook_window);
            fatal_out_of_memory();
        },
        ::testing::ExitedWithCode(1), "audio closed\nwindow closed\n.*Out of virtual memory");
}

TEST(UtilFatalPath, RunsWithoutHooks)
{
    EXPECT_EXIT(
        {
            fatal_set_hooks(nullptr, nullptr);
            fatal_out_of_memory();
        },
        ::testing::ExitedWithCode(1), "Out of virtual memory");
}

TEST(UtilFatalPath, HookThatRunsOutOfMemoryDoesNotRunTwice)
{
    // The pattern is anchored at both ends and so covers the whole output. The nested failure
    // skips the audio hook already under way, goes on to the window hook and the message, and
    // exits with each line written once.
    EXPECT_EXIT(
        {
            fatal_set_hooks(hook_allocating_again, hook_window);
            fatal_out_of_memory();
        },
        ::testing::ExitedWithCode(1),
        "^audio hook allocating\nwindow closed\n[^\n]*Out of virtual memory\n$");
}

TEST(UtilMemAlloc, ImpossibleSizeTakesTheFatalPath)
{
    // No allocator is asked: no block can be that large.
    EXPECT_EXIT(
        {
            fatal_set_hooks(hook_audio, hook_window);
            mem_set_allocator(allocator_never_called);
            mem_alloc(SIZE_MAX);
        },
        ::testing::ExitedWithCode(1), "audio closed\nwindow closed\n.*Out of virtual memory");
}

TEST_F(UtilAllocFailure, EveryAllocationFailureTakesTheFatalPath)
{
    // Children inherit these switches, and each call below ends its own child, so the parent goes
    // on to the next one.
    FailingAllocator::refuse_new = FailingAllocator::refuse_resize = true;
    EXPECT_EXIT(mem_alloc(16), ::testing::ExitedWithCode(1), "Out of virtual memory");
    EXPECT_EXIT(mem_strdup("text"), ::testing::ExitedWithCode(1), "Out of virtual memory");
    // The block comes from plain malloc because the hook would refuse it. The resize fails in the
    // child, and the parent still owns and frees its copy.
    void *block = malloc(8);
    EXPECT_EXIT(mem_realloc(block, 64), ::testing::ExitedWithCode(1), "Out of virtual memory");
    free(block);
    // The text has to be new to the pool; one already held could be returned without allocating.
    EXPECT_EXIT(util_intern("a text the pool has never seen"), ::testing::ExitedWithCode(1),
                "Out of virtual memory");
}

TEST(UtilMemAlloc, BlocksAreUsableAndFreeable)
{
    // A size of 0 still gives a pointer that is not null and can be freed, so callers need no
    // special case for it.
    unsigned char *zero = (unsigned char *)mem_alloc(0);
    ASSERT_NE(zero, nullptr);
    free(zero);

    char *block = (char *)mem_alloc(10);
    // Ten bytes take in the ending 0, which the string comparison after the resize depends on.
    memcpy(block, "123456789", 10);
    block = (char *)mem_realloc(block, 100000);
    EXPECT_STREQ(block, "123456789");
    free(block);

    char *copy = mem_strdup("copy me");
    EXPECT_STREQ(copy, "copy me");
    free(copy);
}

TEST(UtilNearText, FormatsWholeOnTheStackOrInABlockOfItsOwn)
{
    // The stack holds 511 characters and the end; one more goes to a block.
    for (size_t length : {0, 1, 511, 512, 2000}) {
        SCOPED_TRACE(length);
        std::string name(length, 'n');
        NearText text("@%s", name.c_str());
        EXPECT_EQ(text.text, "@" + name);
        // One character is added for "@". Lengths 0 and 1 fit the array inside the object, so text
        // points at near; 511 makes 512 characters, one too many, and goes to a block.
        EXPECT_EQ(text.text == text.near, length + 1 < sizeof text.near);
    }
}

// ---- string pool

TEST(UtilIntern, EqualTextsShareOneCopyAndCaseCounts)
{
    // Two arrays with equal content have different addresses, so equal results can only come from
    // comparing the texts.
    char first[] = "Track Name";
    char second[] = "Track Name";
    const char *a = util_intern(first);
    const char *b = util_intern(second);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, first);
    EXPECT_STREQ(a, "Track Name");

    first[0] = 'X';   // the pool holds its own copy
    EXPECT_STREQ(a, "Track Name");

    const char *lower = util_intern("track name");
    EXPECT_NE(lower, a);
    EXPECT_STREQ(lower, "track name");
    EXPECT_EQ(util_intern("track name"), lower);

    const char *empty = util_intern("");
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(util_intern(""), empty);
}

TEST(UtilIntern, ManyTextsKeepTheirCopies)
{
    std::vector<const char *> copies;
    char text[32];
    for (int i = 0; i < 200; i++) {
        snprintf(text, sizeof text, "pooled %d", i);
        copies.push_back(util_intern(text));
    }
    // The second pass runs after all 200 are in, so a copy that moved while the pool grew would no
    // longer match its first pointer.
    for (int i = 0; i < 200; i++) {
        snprintf(text, sizeof text, "pooled %d", i);
        EXPECT_EQ(util_intern(text), copies[i]) << text;
    }
}

TEST(UtilIntern, ThousandsOfTextsKeepOneCopyEachAlsoAfterAClear)
{
    // Enough texts to grow the pool's lookup many times over; after a clear
    // they come back in the other order as new copies.
    const int count = 20000;
    std::vector<const char *> copies(count);
    char text[32];
    for (int i = 0; i < count; i++) {
        snprintf(text, sizeof text, "t%d", i);
        copies[i] = util_intern(text);
        ASSERT_STREQ(copies[i], text);
        // Odd rounds ask again for the text just added, and even ones for "t0", the oldest. Both
        // ends of the pool are so looked up while it grows.
        ASSERT_EQ(util_intern(i % 2 ? text : "t0"), i % 2 ? copies[i] : copies[0]);
    }
    for (int i = 0; i < count; i++) {
        snprintf(text, sizeof text, "t%d", i);
        ASSERT_EQ(util_intern(text), copies[i]) << text;
    }
    // The pointers in copies are not used after this, because the clear gives up the texts they
    // point to.
    util_intern_clear();
    for (int i = count - 1; i >= 0; i--) {
        snprintf(text, sizeof text, "t%d", i);
        const char *copy = util_intern(text);
        ASSERT_STREQ(copy, text);
        // The new copy is compared with itself from a second request, which shows that the text
        // was pooled again.
        ASSERT_EQ(util_intern(text), copy);
    }
}

TEST_F(UtilAllocFailure, FullPoolReturnsAnUnpooledCopy)
{
    // New blocks are still allowed, so a text can be copied while the pool itself can't grow.
    FailingAllocator::refuse_resize = true;
    char text[32];
    const char *unpooled = nullptr;
    std::string unpooled_text;
    // The pool may already be partly full from other tests, so the loop runs until a resize is
    // refused. The upper bound ends it if that never happens.
    for (int i = 0; i < 1000000 && !FailingAllocator::refused; i++) {
        snprintf(text, sizeof text, "filling the pool %d", i);
        const char *copy = util_intern(text);
        EXPECT_STREQ(copy, text);
        if (FailingAllocator::refused) {
            unpooled = copy;
            unpooled_text = text;
        }
    }
    ASSERT_NE(unpooled, nullptr) << "the pool never had to grow";

    FailingAllocator::refuse_resize = false;
    // The earlier copy never entered the pool, so this request makes a new one, and that is the
    // one later requests share.
    const char *pooled = util_intern(unpooled_text.c_str());
    EXPECT_NE(pooled, unpooled);
    EXPECT_STREQ(pooled, unpooled_text.c_str());
    EXPECT_EQ(util_intern(unpooled_text.c_str()), pooled);
    // The pool keeps no pointer to this copy, so the caller must free it; a pooled text must not
    // be freed this way.
    free((void *)unpooled);   // nobody else holds it
}

// ---- heap sort

struct SortCounter {
    static int calls;
    static int never(const void *, const void *)
    {
        // A call is counted even though the answer is always "equal", so the test can prove that
        // no comparison was made.
        calls++;
        return 0;
    }
};
int SortCounter::calls;

int compare_first_int(const void *a, const void *b)
{
    int x, y;
    // Records of 5 bytes put the key at odd addresses, so it is copied out and not read through an
    // int pointer.
    memcpy(&x, a, sizeof x);
    memcpy(&y, b, sizeof y);
    // Gives -1, 0 or 1. A plain x - y could overflow for keys far apart.
    return (x > y) - (x < y);
}

int compare_byte(const void *a, const void *b)
{
    return *(const unsigned char *)a - *(const unsigned char *)b;
}

TEST(HeapSort, ZeroOrOneElementIsNotTouched)
{
    unsigned char bytes[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    unsigned char before[8];
    memcpy(before, bytes, sizeof bytes);
    SortCounter::calls = 0;
    util_heap_sort(bytes, 0, 4, SortCounter::never);
    util_heap_sort(bytes, 1, 8, SortCounter::never);
    // With a count of 0 the data pointer may be null.
    util_heap_sort(nullptr, 0, 4, SortCounter::never);
    EXPECT_EQ(SortCounter::calls, 0);
    EXPECT_EQ(memcmp(bytes, before, sizeof bytes), 0);
}

// Records of element_size bytes: an int key in front (keys 0..key_range-1),
// then payload bytes that tell records with equal keys apart.
void check_sort(int count, int element_size, int key_range, std::mt19937 &random)
{
    size_t size = (size_t)element_size;
    std::vector<unsigned char> data((size_t)count * size);
    for (int i = 0; i < count; i++) {
        unsigned char *record = &data[(size_t)i * size];
        // Half the range is taken off so that negative keys occur too: 1000 gives -500 to 499, 3
        // gives -1 to 1, and 1 gives nothing but 0.
        int key = (int)(random() % (unsigned)key_range) - key_range / 2;
        memcpy(record, &key, sizeof key);
        for (size_t k = sizeof key; k < size; k++)
            record[k] = (unsigned char)random();
    }
    // The records are copied before the sort, payload included, to compare with what comes out.
    std::vector<std::string> want;
    for (int i = 0; i < count; i++)
        want.emplace_back((const char *)&data[(size_t)i * size], size);

    util_heap_sort(data.data(), count, element_size, compare_first_int);

    std::vector<std::string> got;
    for (int i = 0; i < count; i++)
        got.emplace_back((const char *)&data[(size_t)i * size], size);
    // Neighbours are compared by key alone, because a heap sort may leave records with equal keys
    // in either order.
    for (int i = 1; i < count; i++)
        ASSERT_LE(compare_first_int(got[i - 1].data(), got[i].data()), 0)
            << "count " << count << " size " << element_size << " at " << i;
    // Both lists are now sorted by their full bytes, which removes the order of equal keys. They
    // match only if the same records are there, each as often as before.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, want) << "records lost or changed: count " << count << " size " << element_size;
}

TEST(HeapSort, SortsLikeStdSortAcrossSizesAndElementSizes)
{
    // The fixed seed gives the same data on each run. The generator is passed by reference, so one
    // sort's data doesn't repeat in the next.
    std::mt19937 random(1234);
    const int element_sizes[] = {4, 5, 8, 12, 24, 100};
    const int key_ranges[] = {1 << 30, 1000, 3, 1};   // 3 and 1: many equal keys
    for (int element_size : element_sizes)
        for (int key_range : key_ranges) {
            // Starting at 2 leaves out the counts that need no sorting, and the run to 70 takes in
            // full and partly filled last levels of the heap.
            for (int count = 2; count <= 70; count++)
                check_sort(count, element_size, key_range, random);
            check_sort(1000, element_size, key_range, random);
            check_sort(4097, element_size, key_range, random);
        }
}

TEST(HeapSort, OrderedReversedAndSingleBytes)
{
    struct Case {
        const char *name;
        std::vector<unsigned char> in;
    } cases[] = {
        {"ordered", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"reversed", {9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"two", {2, 1}},
        {"equal", {5, 5, 5, 5, 5}},
        {"mixed", {3, 1, 3, 255, 0, 1, 3, 0}},
    };
    for (Case &c : cases) {
        std::vector<unsigned char> want = c.in;
        std::sort(want.begin(), want.end());
        // An element of one byte can't hold the int key of the test above, so it needs its own
        // comparison.
        util_heap_sort(c.in.data(), (int)c.in.size(), 1, compare_byte);
        EXPECT_EQ(c.in, want) << c.name;
    }
}

// ---- GrowArray

TEST(GrowArray, AppendsDoubleTheCapacityAndKeepTheElements)
{
    GrowArray array;
    grow_array_init(&array, sizeof(int));
    EXPECT_EQ(array.count, 0);
    EXPECT_EQ(array.capacity, 16);
    EXPECT_EQ(array.element_size, (int)sizeof(int));
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(grow_array_append(&array, &i), 1);
        // The expected capacity is worked out anew from 16: the 17th element brings 32, the 33rd
        // 64 and the 65th 128, which lasts to 100.
        int want = 16;
        while (want < i + 1)
            want *= 2;
        EXPECT_EQ(array.capacity, want) << "after " << i + 1;
    }
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(*(int *)grow_array_at(&array, i), i);
    grow_array_free(&array);
    // The pointer is null after the free, so the append below has to allocate again using the
    // element size that was kept.
    EXPECT_EQ(array.data, nullptr);
    EXPECT_EQ(array.count, 0);

    // A freed array can be used again.
    int seven = 7;
    ASSERT_EQ(grow_array_append(&array, &seven), 1);
    EXPECT_EQ(*(int *)grow_array_at(&array, 0), 7);
    grow_array_free(&array);
}

TEST(GrowArray, AtRejectsIndicesOutsideTheElements)
{
    GrowArray array;
    grow_array_init(&array, 3);
    // Two letters and the ending 0 fill an element of 3 bytes, so a stored record can be read back
    // as a string.
    const char *records[] = {"ab", "cd", "ef"};
    for (const char *r : records)
        grow_array_append(&array, r);
    struct Case {
        int i;
        bool valid;
    } cases[] = {{-1, false}, {0, true}, {2, true}, {3, false}, {15, false}, {INT32_MIN, false}};
    // Indices 3 and 15 lie inside the capacity of 16 but past the count of 3; the limit is the
    // number of elements, not the room.
    for (const Case &c : cases) {
        char *at = (char *)grow_array_at(&array, c.i);
        if (c.valid)
            EXPECT_STREQ(at, records[c.i]);
        else
            EXPECT_EQ(at, nullptr) << c.i;
    }
    EXPECT_EQ(grow_array_at(nullptr, 0), nullptr);
    grow_array_free(&array);
}

TEST(GrowArray, NullElementAppendsZeros)
{
    GrowArray array;
    grow_array_init(&array, 8);
    ASSERT_EQ(grow_array_append(&array, nullptr), 1);
    const unsigned char zeros[8] = {};
    EXPECT_EQ(memcmp(grow_array_at(&array, 0), zeros, 8), 0);
    grow_array_free(&array);
}

TEST_F(UtilAllocFailure, FailedGrowthLeavesTheArrayAsItWas)
{
    GrowArray array;
    grow_array_init(&array, sizeof(int));
    // 16 elements fill the first capacity exactly, so the next append has to grow.
    for (int i = 0; i < 16; i++)
        grow_array_append(&array, &i);
    void *data = array.data;

    FailingAllocator::refuse_resize = true;
    int extra = 99;
    EXPECT_EQ(grow_array_append(&array, &extra), 0);
    // One refusal means growth was tried once and given up, with no second attempt at another
    // size.
    EXPECT_EQ(FailingAllocator::refused, 1);
    EXPECT_EQ(array.data, data);
    EXPECT_EQ(array.capacity, 16);
    EXPECT_EQ(array.count, 16);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(*(int *)grow_array_at(&array, i), i);

    FailingAllocator::refuse_resize = false;
    // The failed append left nothing behind that stops a later one: the element goes to index 16,
    // straight after the old ones.
    EXPECT_EQ(grow_array_append(&array, &extra), 1);
    EXPECT_EQ(array.capacity, 32);
    EXPECT_EQ(*(int *)grow_array_at(&array, 16), 99);
    grow_array_free(&array);
}

// Lower case is ASCII's alone, every letter of it: the bytes around the
// letters and those above 127 stay as they are.
TEST(UtilText, LowerCaseFoldsEveryAsciiLetterAndNothingElse)
{
    for (int c = 0; c < 256; c++) {
        int want = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
        EXPECT_EQ(ASCII_LOWER.of[c], want) << c;
    }
    const char upper[] = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\xc3\x89", lower[] = "@abcdefghijklmnopqrstuvwxyz[\xc3\x89";
    // One function folds while it hashes and the other takes text already in lower case. They must
    // agree, since a name may be stored with one and looked up with the other.
    EXPECT_EQ(text_hash_lower(upper), text_hash(lower, strlen(lower)));
    // These are the UTF-8 bytes of an accented capital and its small letter. They count as
    // different names because the fold stops at ASCII.
    EXPECT_NE(text_hash_lower("\xc3\x89"), text_hash_lower("\xc3\xa9"));
}

TEST_F(UtilAllocFailure, NameBlockFindsEveryNameItHoldsAndNoOther)
{
    NameBlock block = {};
    // A block of zeros is a valid empty one, and a lookup in it must cope with having no table
    // yet.
    EXPECT_FALSE(name_block_has(&block, "a", 1));
    // Past the first block's room and the first table's, so the names move
    // and are placed again as both grow.
    std::vector<std::string> names;
    // Multiples of 7 get an ending, so "name0.gz" is held but "name0" is not. This gives names of
    // mixed length that share a beginning.
    for (int i = 0; i < 300; i++)
        names.push_back("name" + std::to_string(i) + (i % 7 ? "" : ".gz"));
    // The empty name is a name like the others and adds one to the count.
    names.push_back("");
    for (const std::string &n : names)
        ASSERT_EQ(name_block_add(&block, n.data(), n.size()), 1) << n;
    EXPECT_EQ(block.count, (int)names.size());
    for (const std::string &n : names)
        EXPECT_TRUE(name_block_has(&block, n.data(), n.size())) << n;
    struct Case {
        const char *name;
        size_t length;
    } absent[] = {
        {"name", 4},           // a prefix of many
        {"name10x", 7},        // one held, and a byte more
        {"name0.g", 7},        // one held, a byte short
        {"NAME1", 5},          // case counts
        {"name300", 7},
        {"name1\0", 6},        // the 0 after a name is not part of it
    };
    for (const Case &c : absent)
        EXPECT_FALSE(name_block_has(&block, c.name, c.length)) << c.name;
    // The length decides, not a terminator, so a caller can look up part of a longer text without
    // copying it.
    EXPECT_TRUE(name_block_has(&block, "name12345", 6));   // "name12" by its length

    // A block whose names cannot grow, or whose table cannot, keeps what it held.
    for (int refuse_table = 0; refuse_table < 2; refuse_table++) {
        // The first round needs the names to grow, so its name is twice the whole room. The second
        // is about the table, and a short name will do.
        std::string big = refuse_table ? std::string("more") : std::string(2 * block.room, 'x');
        // Fills the block until one more name would take more than half the slots. With 1024 slots
        // it stops at 512 names, since 2 * 513 is 1026, and the next add must grow the table.
        while (refuse_table && 2 * ((size_t)block.count + 1) <= block.slot_count) {
            std::string fill = "fill" + std::to_string(block.count);
            ASSERT_EQ(name_block_add(&block, fill.data(), fill.size()), 1);
        }
        NameBlock before = block;
        // Names grow by resizing their block, while a larger table is a new block, so each round
        // refuses just the kind it tests.
        FailingAllocator::refuse_new = refuse_table == 1;
        FailingAllocator::refuse_resize = refuse_table == 0;
        EXPECT_EQ(name_block_add(&block, big.data(), big.size()), 0) << refuse_table;
        // Allocation is allowed again before the checks, so the next round can add its filling
        // names.
        FailingAllocator::refuse_new = FailingAllocator::refuse_resize = false;
        EXPECT_EQ(block.count, before.count);
        EXPECT_EQ(block.used, before.used);
        // The same pointer shows that the old table stayed in use and was not swapped for one that
        // could not be filled.
        EXPECT_EQ(block.slots, before.slots);
        EXPECT_FALSE(name_block_has(&block, big.data(), big.size()));
        EXPECT_TRUE(name_block_has(&block, "name299", 7));
    }
    name_block_free(&block);
    EXPECT_EQ(block.count, 0);
    // After the free the block behaves like a new empty one and finds no name, even one it held
    // before.
    EXPECT_FALSE(name_block_has(&block, "name1", 5));
}

TEST(GrowArray, CapacityThatWouldOverflowIsAFailedGrowth)
{
    // Only the counts are huge: the element must be refused before any
    // allocation or write.
    unsigned char storage[4] = {1, 2, 3, 4};
    struct Case {
        // Doubling 0x40000000 gives 0x80000000, one more than an int can hold, and INT32_MAX can't
        // be doubled either.
        int capacity, element_size;
    } cases[] = {{0x40000000, 1}, {INT32_MAX, 4}};
    mem_set_allocator(allocator_never_called);
    for (const Case &c : cases) {
        // The count equals the capacity, so the append must try to grow. The storage is on the
        // stack, so this array is never passed to grow_array_free.
        GrowArray array = {storage, c.capacity, c.capacity, c.element_size};
        unsigned char element[4] = {9, 9, 9, 9};
        EXPECT_EQ(grow_array_append(&array, element), 0) << c.capacity;
        EXPECT_EQ(array.data, (void *)storage);
        EXPECT_EQ(array.capacity, c.capacity);
        EXPECT_EQ(array.count, c.capacity);
    }
    // This test has no fixture to put the allocator back, so it does so itself.
    mem_set_allocator(nullptr);
    // The bytes still add up to 1 + 2 + 3 + 4, so none of the nines was written.
    EXPECT_EQ(storage[0] + storage[1] + storage[2] + storage[3], 10);
}

}  // namespace
