// Display-mode list and fullscreen mode choice, over injected mode lists.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "platform/vekl_display.h"

// Checks the mode list builder, the fullscreen mode choice and the colour sizes without a display,
// on arrays written in the tests. vekl_modes_build returns a heap block ended by an entry of width
// 0, which each test frees. modes_of copies the entries before that terminator, so comparing its
// size also checks where the list ends.
static std::vector<VeklMode> modes_of(const VeklMode *list)
{
    std::vector<VeklMode> out;
    for (int i = 0; list[i].width; i++)
        out.push_back(list[i]);
    return out;
}

static bool same(const VeklMode &a, const VeklMode &b)
{
    return a.width == b.width && a.height == b.height && a.bits == b.bits;
}

// The listed 1280 x 1024 at 75 Hz differs from the desktop only in refresh rate, which a VeklMode
// doesn't tell apart here. One desktop and three listed modes thus give three entries, the others
// in listed order.
TEST(ModeList, DesktopFirstAndItsLaterCopyDropped)
{
    VeklModeInfo desktop = {1280, 1024, 32, 60};
    VeklModeInfo listed[] = {{800, 600, 32, 60}, {1280, 1024, 32, 75}, {1024, 768, 32, 60}};
    VeklMode *list = vekl_modes_build(&desktop, listed, 3);
    std::vector<VeklMode> got = modes_of(list);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(same(got[0], VeklMode{1280, 1024, 32}));
    EXPECT_TRUE(same(got[1], VeklMode{800, 600, 32}));
    EXPECT_TRUE(same(got[2], VeklMode{1024, 768, 32}));
    free(list);
}

// The desktop mode on top of every listed mode and the terminator: a list
// sized for the listed modes alone would overrun here (ASan sees it).
TEST(ModeList, DesktopMissingFromTheListStillFits)
{
    VeklModeInfo desktop = {1920, 1080, 24, 60};
    VeklModeInfo listed[] = {{640, 480, 24, 60}, {800, 600, 24, 60}};
    VeklMode *list = vekl_modes_build(&desktop, listed, 2);
    std::vector<VeklMode> got = modes_of(list);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(same(got[0], VeklMode{1920, 1080, 24}));
    EXPECT_TRUE(same(list[3], VeklMode{0, 0, 0}));
    free(list);
}

// Depths 4 and 12 go, and so does 640 x 480 x 16 at 75 Hz as a repeat of the 60 Hz entry, which
// leaves three of six. A null desktop and one of unknown depth must give the same list.
TEST(ModeList, UnknownDepthsAndRefreshRepeatsAreDropped)
{
    VeklModeInfo listed[] = {
        {640, 480, 4, 60}, {640, 480, 16, 60}, {640, 480, 16, 75},
        {640, 480, 32, 60}, {800, 600, 12, 60}, {800, 600, 15, 60},
    };
    VeklModeInfo odd_desktop = {1024, 768, 12, 60};   // ignored, as no known depth
    const VeklModeInfo *desktops[] = {nullptr, &odd_desktop};
    for (const VeklModeInfo *desktop : desktops) {
        VeklMode *list = vekl_modes_build(desktop, listed, 6);
        std::vector<VeklMode> got = modes_of(list);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_TRUE(same(got[0], VeklMode{640, 480, 16}));
        EXPECT_TRUE(same(got[1], VeklMode{640, 480, 32}));
        EXPECT_TRUE(same(got[2], VeklMode{800, 600, 15}));
        free(list);
    }
}

TEST(ModeList, NothingListedGivesOnlyTheTerminator)
{
    // Even with no input the result is an allocated block, so callers can walk and free it without
    // a special case.
    VeklMode *list = vekl_modes_build(nullptr, nullptr, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0].width, 0);
    free(list);
}

// For 1000 x 700, 1024 x 768 is over by 24 and 68, while 1280 x 1024 is over by 280 and 324. A
// mode must be large enough both ways: 801 x 600 rules out 800 x 600 by one pixel, and 100 x 2000
// fits none because of its height.
TEST(ModeChoice, LeastExcessAmongModesLargeEnough)
{
    const VeklMode modes[] = {
        {800, 600, 32}, {1024, 768, 32}, {1280, 1024, 32}, {1024, 768, 16}, {0, 0, 0},
    };
    struct Case {
        int width, height, want_width, want_height;
    } cases[] = {
        {1000, 700, 1024, 768},    // the Part's own example
        {800, 600, 800, 600},      // an exact fit
        {801, 600, 1024, 768},
        {1280, 1024, 1280, 1024},
        {1600, 1200, 1920, 1080},  // larger than every mode: the desktop size
        {100, 2000, 1920, 1080},
    };
    for (const Case &c : cases) {
        int w = 0, h = 0;
        vekl_mode_choose(modes, c.width, c.height, 1920, 1080, &w, &h);
        EXPECT_EQ(w, c.want_width) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.want_height) << c.width << "x" << c.height;
    }
}

// One mode is 100 too wide and the other 100 too high, so their summed excess is equal and list
// order decides.
TEST(ModeChoice, FirstOfATieWins)
{
    const VeklMode modes[] = {{1100, 700, 32}, {1000, 800, 32}, {0, 0, 0}};
    int w, h;
    vekl_mode_choose(modes, 1000, 700, 640, 480, &w, &h);
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 700);
}

// At 16 bits green gets the extra bit, 5 + 6 + 5; at 15 bits the three are equal.
TEST(PixelFormat, ColourBitsAskedFor)
{
    struct Case {
        int bits, r, g, b;
    } cases[] = {{32, 8, 8, 8}, {24, 8, 8, 8}, {16, 5, 6, 5}, {15, 5, 5, 5}};
    for (const Case &c : cases) {
        int rgb[3];
        vekl_gl_colour_sizes(c.bits, rgb);
        EXPECT_EQ(rgb[0], c.r) << c.bits;
        EXPECT_EQ(rgb[1], c.g) << c.bits;
        EXPECT_EQ(rgb[2], c.b) << c.bits;
    }
    int rgb[3];
    vekl_gl_colour_sizes(32, rgb);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 24);   // 32 is asked for as 24
}
