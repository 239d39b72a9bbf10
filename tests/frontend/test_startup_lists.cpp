// The lists main builds at start-up: video modes, tracks and demos.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "frontend/startup.h"
#include "tests/support/test_files.h"

// Feeds small hand-written inputs to the builders of the video mode, track and demo lists and
// compares the global arrays they fill. The inputs are arrays closed by a null name or an all-zero
// mode, so no display or data folder is needed. Track names come from this map through fake_desc,
// and a test fills it before it builds the list; ListFixture frees the lists and empties the map
// afterwards. The last test reads real files instead, with track_read_desc.
static std::map<std::string, std::string> descs;

// Takes the place of track_read_desc and keeps its contract: a heap string the receiver frees, or
// null when the folder has no name in the map.
static char *fake_desc(const char *folder)
{
    auto it = descs.find(folder);
    return it == descs.end() ? nullptr : strdup(it->second.c_str());
}

// Copies the C strings so that EXPECT_EQ compares their text, not their pointers; none of the
// count entries may be null.
static std::vector<std::string> strings(char **list, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; i++)
        out.push_back(list[i]);
    return out;
}

struct ListFixture : ::testing::Test {
    void TearDown() override
    {
        track_list_free();
        demo_list_free();
        video_modes_free();
        descs.clear();
    }
};

TEST_F(ListFixture, VideoModesOfTheDesktopDepthAfterTheTwoFixedEntries)
{
    const VeklMode modes[] = {
        {1920, 1080, 24}, {1280, 720, 24}, {800, 600, 16}, {1024, 768, 24}, {0, 0, 0},
    };
    video_modes_build(modes);
    // The 800x600 mode is 16 bits deep and drops out, so three of the four modes join the two
    // fixed names: 2 + 3 = 5.
    ASSERT_EQ(video_mode_count, 5);
    const char *want[] = {"Default Fullscreen", "Windowed", "1920x1080", "1280x720", "1024x768"};
    for (int i = 0; i < 5; i++)
        EXPECT_STREQ(video_mode_names[i], want[i]) << i;
    EXPECT_EQ(video_modes[0].width, 0);
    EXPECT_EQ(video_modes[1].height, 0);
    EXPECT_EQ(video_modes[4].width, 1024);
    EXPECT_EQ(video_modes[4].height, 768);
}

// Only modes of exactly the desktop's depth are listed, deeper ones as well
// as shallower ones left out.
TEST_F(ListFixture, VideoModesKeepOnlyTheDesktopDepth)
{
    const VeklMode modes[] = {
        {1280, 1024, 16}, {1920, 1200, 32}, {1024, 768, 16}, {800, 600, 24}, {640, 480, 16}, {0, 0, 0},
    };
    video_modes_build(modes);
    const char *want[] = {"Default Fullscreen", "Windowed", "1280x1024", "1024x768", "640x480"};
    ASSERT_EQ(video_mode_count, 5);
    for (int i = 0; i < 5; i++)
        EXPECT_STREQ(video_mode_names[i], want[i]) << i;
}

TEST_F(ListFixture, NoDisplayModesLeaveTheTwoFixedEntries)
{
    const VeklMode none[] = {{0, 0, 0}};
    video_modes_build(none);
    EXPECT_EQ(video_mode_count, 2);
}

TEST_F(ListFixture, TracksAreFoundByTheirHeightFieldAndSortedByLongName)
{
    descs = {{"b", "Zebra Flats"}, {"a", "alpha"}, {"d", "Beta"}, {"p", "Rabbit Hill"},
             {"q", "Rabbit"}};
    const char *names[] = {
        "b/terrain.hf", "a/terrain.hf.gz", "c/terrain.png", "x/terrain.hfx", "d/terrain.hf",
        "d/terrain.hf.gz", "e/sub/terrain.hf", "terrain.hf", "p/terrain.hf", "q/terrain.hf",
        "demos/a.zvdemo", nullptr,
    };
    // Counted are a, b, d, e/sub, p and q. The .png, the .hfx, the demo and the terrain.hf outside
    // a folder do not make a track.
    ASSERT_EQ(track_list_build(names, fake_desc), 6);
    // Letter case is ignored, a prefix sorts first, a folder without "desc"
    // is named by itself, and a folder with both files is listed once.
    EXPECT_EQ(strings(track_long_names, track_count),
              (std::vector<std::string>{"alpha", "Beta", "e/sub", "Rabbit", "Rabbit Hill",
                                        "Zebra Flats"}));
    // The folders must move along with their names in the sort: Zebra Flats is last, and so is its
    // folder b.
    EXPECT_EQ(strings(track_folders, track_count),
              (std::vector<std::string>{"a", "d", "e/sub", "q", "p", "b"}));
}

TEST_F(ListFixture, NoHeightFieldNoTracks)
{
    const char *names[] = {"rabbithill/desc", "textures/x.png", nullptr};
    EXPECT_EQ(track_list_build(names, fake_desc), 0);
    const char *none[] = {nullptr};
    EXPECT_EQ(track_list_build(none, fake_desc), 0);
}

// Two tracks may share a long name: each is still chosen by its own folder.
TEST_F(ListFixture, TrackChoiceIsTheFoldersOwnEntry)
{
    descs = {{"one", "Same Name"}, {"two", "Same Name"}, {"rabbithill", "Rabbit Hill"},
             {"aaa", "Aardvark"}};
    const char *names[] = {"two/terrain.hf", "one/terrain.hf", "rabbithill/terrain.hf",
                           "aaa/terrain.hf", nullptr};
    // Sorted, Aardvark takes index 0, so a lookup that failed would not land on rabbithill by
    // luck.
    ASSERT_EQ(track_list_build(names, fake_desc), 4);
    int rabbit = track_list_choice("rabbithill");
    EXPECT_STREQ(track_folders[rabbit], "rabbithill");
    int one = track_list_choice("one"), two = track_list_choice("two");
    EXPECT_NE(one, two);
    EXPECT_STREQ(track_folders[one], "one");
    EXPECT_STREQ(track_folders[two], "two");
    EXPECT_EQ(strcmp(track_long_names[one], "Same Name"), 0);
    // An unknown folder gives index 0, the same answer as for the first track.
    EXPECT_EQ(track_list_choice("nowhere"), 0);
}

TEST_F(ListFixture, DemosUnderTheDemoFolderInListOrder)
{
    const char *names[] = {
        "demos/b.zvdemo", "demos/sub/a.c.zvdemo", "demos/.zvdemo", "x/demos/c.zvdemo",
        "demos/d.zvdemo.gz", "demosx/e.zvdemo", "demos/z.zvdemo", nullptr,
    };
    // x/demos and demosx are not the demos folder, and the .gz name does not end in .zvdemo, so
    // three of seven drop out.
    ASSERT_EQ(demo_list_build(names), 4);
    EXPECT_EQ(strings(demo_paths, demo_count),
              (std::vector<std::string>{"demos/b.zvdemo", "demos/sub/a.c.zvdemo",
                                        "demos/.zvdemo", "demos/z.zvdemo"}));
    // The name is the last path part without its final .zvdemo, so "a.c" keeps its dot and
    // ".zvdemo" leaves an empty name.
    EXPECT_EQ(strings(demo_names, demo_count),
              (std::vector<std::string>{"b", "a.c", "", "z"}));
    EXPECT_EQ(demo_page, 0);
    EXPECT_STREQ(demo_rows[3], "z");
    EXPECT_EQ(demo_rows[4], nullptr);
}

// The "desc" file read through the file layer from a data folder of our own.
TEST(TrackDesc, LongNameIsTheFirstLineOfDesc)
{
    TempDir folder;
    ASSERT_FALSE(folder.path.empty());
    setenv("ZV_HOME", folder.path.c_str(), 1);
    struct Case {
        const char *track, *bytes;
        // Given apart because the nul case holds a zero byte: strlen would count 3 of its 8 bytes.
        size_t size;
        const char *want;
    } cases[] = {
        {"plain", "Rabbit Hill\nsecond line\n", 25, "Rabbit Hill"},
        {"crlf", "Dune Run\r\n", 10, "Dune Run"},
        {"empty", "\nRest\n", 6, ""},
        {"nul", "Mud\0Pit\n", 8, "Mud"},
        {"noend", "No Line End", 11, "No Line End"},
    };
    for (const Case &c : cases)
        write_bytes(folder.file(std::string(c.track) + "/desc"), c.bytes, c.size);
    for (const Case &c : cases) {
        char *name = track_read_desc(c.track);
        ASSERT_NE(name, nullptr) << c.track;
        EXPECT_STREQ(name, c.want) << c.track;
        free(name);
    }
    // No file gives null, unlike an empty first line, which gives an empty string.
    EXPECT_EQ(track_read_desc("missing"), nullptr);
}
