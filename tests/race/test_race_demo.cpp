// Demo files: the header reader against good and bad headers, and the
// recording rule that every frame holds the riders its header names.

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "bike/bike.h"
#include "bike/bike_state.h"
#include "race/demo.h"
#include "race/online_values.h"
#include "race/race.h"
#include "race/state_ring.h"
#include "terrain/track.h"
#include "tests/race/race_fixture.h"
#include "tests/support/test_files.h"

namespace {

// Writes demo headers as text, reads them back through demo_read_header, then records online
// riding and checks the size of the resulting file. The reader takes its track check as a
// callback, and this one accepts a single name, so the header tests don't depend on which tracks
// are installed. The recording test reads its file back with the same reader but passes no
// callback.
int only_rabbithill(const char *name)
{
    return !strcmp(name, "rabbithill");
}

struct ReadResult {
    int accepted;
    DemoHeader header;
};

// A file that can't be opened fails the test and counts as rejected. The header is meaningful only
// when accepted is set, so callers assert that before they look at its fields.
ReadResult read_header(const std::string &text)
{
    TempDir dir;
    std::string path = dir.file("h.zvdemo");
    write_file(path, text);
    ReadResult r;
    Stream *in = vfs_open(path.c_str(), "rb");
    EXPECT_NE(in, nullptr);
    r.accepted = in ? demo_read_header(in, &r.header, only_rabbithill) : 0;
    if (in)
        vfs_close(in);
    return r;
}

// A rider takes two lines, the model and appearance names split by bars and then the plate number,
// 14 bytes here.
const std::string RIDER = "tc125|||||\n42\n";

}  // namespace

// The numbers after the version are the rider count, the time limit in ticks, the laps and the
// gate drop tick. One rider line pair must follow for each rider counted, and the last line needs
// its newline too.
TEST(DemoHeader, AcceptsAndRejects)
{
    std::string long_track(1100, 'a');
    struct Case {
        const char *what;
        std::string text;
        int accepted;
    } cases[] = {
        {"version 5, three riders", "ZV05 3 0 5 1792\nrabbithill\n" + RIDER + RIDER + RIDER, 1},
        {"version 4 without a gate drop", "ZV04 2 0 3\nrabbithill\n" + RIDER + RIDER, 1},
        {"no riders", "ZV05 0 0 1 1500\nrabbithill\n", 1},
        {"version 6", "ZV06 1 0 3 1792\nrabbithill\n" + RIDER, 0},
        {"41 riders", "ZV05 41 0 3 1792\nrabbithill\n", 0},
        {"negative riders", "ZV05 -1 0 3 1792\nrabbithill\n", 0},
        {"a count beyond int", "ZV05 99999999999999999999 0 3 1792\nrabbithill\n", 0},
        {"negative laps", "ZV05 1 0 -3 1792\nrabbithill\n" + RIDER, 0},
        {"two numbers", "ZV05 1\nrabbithill\n" + RIDER, 0},
        {"not a demo", "PK\x03\x04 1 2 3\nrabbithill\n", 0},
        {"an unknown track", "ZV05 1 0 3 1792\nmoonbase\n" + RIDER, 0},
        {"a track with a path", "ZV05 1 0 3 1792\n../rabbithill\n" + RIDER, 0},
        {"a track line over 1023 bytes", "ZV05 0 0 3 1792\n" + long_track + "\n", 0},
        {"fewer rider lines than riders", "ZV05 2 0 3 1792\nrabbithill\n" + RIDER, 0},
        {"a number line without its newline", "ZV05 1 0 3 1792\nrabbithill\ntc125||||\n42", 0},
        {"empty", "", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(read_header(c.text).accepted, c.accepted) << c.what;
}

TEST(DemoHeader, FieldsAndDefaults)
{
    ReadResult v5 = read_header("ZV05 3 0 5 1792\nrabbithill\n" + RIDER + RIDER + RIDER);
    ASSERT_TRUE(v5.accepted);
    EXPECT_EQ(v5.header.gate_drop_tick, 1792);
    EXPECT_EQ(v5.header.laps, 5);
    // The two text lines are 16 and 11 bytes and the three riders 14 each, so the size is 69, the
    // offset at which the frames begin.
    EXPECT_EQ(v5.header.size, (int)strlen("ZV05 3 0 5 1792\nrabbithill\n") + 3 * (int)RIDER.size());

    ReadResult v4 = read_header("ZV04 2 0 3\nrabbithill\n" + RIDER + RIDER);
    ASSERT_TRUE(v4.accepted);
    EXPECT_EQ(v4.header.gate_drop_tick, DEMO_DEFAULT_GATE_DROP);
    // Two riders share 52 bytes, so a version 4 state takes 26.
    EXPECT_EQ(v4.header.riders * bike_state_size(v4.header.version), 52);

    // With the laps left out the reader takes one lap, and 600 is still read as the time limit.
    ReadResult three = read_header("ZV05 1 600\nrabbithill\n" + RIDER);
    ASSERT_TRUE(three.accepted);
    EXPECT_EQ(three.header.laps, 1);
    EXPECT_EQ(three.header.time_limit_ticks, 600);
}

// Names that carry a folder path come out null while plain ones are kept. The short model name
// becomes the full one, an unknown model gets the bike that bike_info_choose picks, and the plate
// is cut to three characters. An empty plate line gives an empty string, not null.
TEST(DemoHeader, RiderNamesPassTheAppearanceLists)
{
    ReadResult r = read_header(
        "ZV05 3 0 3 1792\nrabbithill\n"
        "ta250|@rider_body.png|@../../etc/passwd.png|/tmp/x.png|@rider_head.png\n123456\n"
        "no-such-bike|||\n9\n"
        "tc125\n\n");
    ASSERT_TRUE(r.accepted);
    const DemoRider *d = r.header.rider;
    EXPECT_STREQ(d[0].model, "ta250(2008)");
    EXPECT_STREQ(d[0].body, "@rider_body.png");
    EXPECT_STREQ(d[0].head, "@rider_head.png");
    EXPECT_EQ(d[0].bike, nullptr);
    EXPECT_EQ(d[0].wheels, nullptr);
    EXPECT_STREQ(d[0].plate, "123");
    EXPECT_STREQ(d[1].model, bike_info_choose("no-such-bike")->name);
    EXPECT_STREQ(d[2].model, "tc125");
    EXPECT_EQ(d[2].body, nullptr);
    EXPECT_STREQ(d[2].plate, "");
}

TEST(DemoRecording, OnlineFramesKeepTheSlotsOfTheHeader)
{
    GateCourse course({0}, {1, 0});
    track_name = "rabbithill";
    // Set after the course is built, because its constructor resets the socket and the race slot.
    net_socket = 3;   // online, warm-up riding: remote and robot riders are recorded
    race_slot = RACE_NO_SLOT;
    race_ring_reset();
    course.add_bike(0);   // the local rider: not recorded now
    course.add_bike(2);
    course.add_bike(5);
    // add_bike marks each rider as local, so the kinds are changed afterwards, and before
    // recording starts and the header counts its riders.
    rider_kinds[2] = RIDER_REMOTE;
    rider_kinds[5] = RIDER_ROBOT;
    demo_record_start();
    ASSERT_NE(demo_write_stream, nullptr);
    for (race_clock.tick = 0; race_clock.tick < 200; race_clock.tick++) {
        if (race_clock.tick == 150) {
            race_slot = 0;   // now every bike would count, the frames must not change size
            rider_kinds[0] = RIDER_ROBOT;
        }
        demo_record_frame();
    }
    // The stream has to be closed before the file is read back, so that the last frames are in it.
    demo_close_streams();
    std::string text = read_text(race_test_home() + "demos/default.zvdemo");
    // Two riders, no time limit, the three laps the course sets, and a gate drop of 0 from the
    // cleared clock.
    std::string header = "ZV05 2 0 3 0\nrabbithill\n";
    ASSERT_EQ(text.compare(0, header.size(), header), 0) << text.substr(0, 40);
    Stream *in = vfs_open((race_test_home() + "demos/default.zvdemo").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    static DemoHeader read_back;
    ASSERT_TRUE(demo_read_header(in, &read_back, nullptr));
    vfs_close(in);
    // Past the header the file holds nothing but packed states, one per rider and frame. Had the
    // third bike joined at tick 150, the 50 frames from there to 199 would have added 50 more
    // states.
    size_t header_size = (size_t)read_back.size;
    // ticks 127..199 wrote frames: 73 frames of two riders
    EXPECT_EQ(text.size(), header_size + 73 * 2 * PACKED_STATE_SIZE);
    // The course doesn't reset the track name, so the test clears it for those that follow.
    track_name = nullptr;
}
