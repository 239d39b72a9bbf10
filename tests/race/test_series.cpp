// Points series: the file reader against good and hostile files, standings
// read back and clamped, round ranks with ties, and a result recorded once
// into an atomically replaced standings file.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "race/race.h"
#include "race/results.h"
#include "race/series.h"
#include "resources/stream.h"
#include "tests/race/race_fixture.h"

static const char *const FOLDERS[] = {"starter", "quarry"};

static std::string write_home(const std::string &name, const std::string &text)
{
    std::string path = race_test_home() + name;
    mkdir(race_test_home().c_str(), 0755);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

static std::string read_home(const std::string &name)
{
    std::ifstream in(race_test_home() + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// 40 points by position then 40 round points (first given, rest 0).
static std::string tables(int first_points, int first_round)
{
    std::string t;
    for (int i = 0; i < 40; i++)
        t += std::to_string(i < 3 ? first_points - 5 * i : 0) + " ";
    for (int i = 0; i < 40; i++)
        t += std::to_string(i < 3 && first_round ? first_round - 2 * i : 0) + " ";
    return t + "\n";
}

static int read_series(const std::string &text, Series *out)
{
    std::string path = write_home("case.series", text);
    Stream *s = vfs_open(path.c_str(), "rb");
    if (!s)
        return -1;
    int ok = series_read(s, "case.series", out);
    vfs_close(s);
    return ok;
}

struct SeriesFixture : ::testing::Test {
    void SetUp() override
    {
        race_reset_state();
        series_set_tracks(FOLDERS, 2);
    }
    void TearDown() override
    {
        series_free_all();
        race_reset_state();
    }
};

TEST_F(SeriesFixture, ReadsQuotedAndBareItemsAndBoundsEveryCount)
{
    std::string event = "\"Heat One\" starter 2 3\n" + tables(25, 0);
    struct Case {
        std::string text;
        int ok, riders, skill, events;
        const char *title;
    } cases[] = {
        {"\"Spring Cup\" 2 Amateur 7 9 1 " + event, 1, 2, 1, 1, "Spring Cup"},
        {"Cup 0 Expert 1 " + event, 1, 0, 2, 1, "Cup"},
        // Anything but the three exact names is Expert.
        {"Cup 1 novice 5 1 " + event, 1, 1, 2, 1, "Cup"},
        {"Cup 1 Novice 5 1 " + event, 1, 1, 0, 1, "Cup"},
        // Hostile counts are refused before anything is allocated.
        {"Cup -1 Novice 1 " + event, 0, 0, 0, 0, nullptr},
        {"Cup 40 Novice 1 " + event, 0, 0, 0, 0, nullptr},
        {"Cup 1 Novice 5 0 " + event, 0, 0, 0, 0, nullptr},
        {"Cup 1 Novice 5 2000000000 " + event, 0, 0, 0, 0, nullptr},
        {"Cup 1 Novice 5 -3 " + event, 0, 0, 0, 0, nullptr},
        // A race length beyond what the clock counts is cut to the longest event.
        {"Cup 0 Expert 1 \"Heat One\" starter 2147483647 3\n" + tables(25, 0), 1, 0, 2, 1, "Cup"},
        // An unknown track, a cut-short file, a missing closing quote.
        {"Cup 1 Novice 5 1 \"Heat\" nowhere 2 3\n" + tables(25, 0), 0, 0, 0, 0, nullptr},
        {"Cup 1 Novice 5 2 " + event, 0, 0, 0, 0, nullptr},
        {"\"Cup 1 Novice 5 1 ", 0, 0, 0, 0, nullptr},
        {"", 0, 0, 0, 0, nullptr},
    };
    for (auto &c : cases) {
        Series s;
        int ok = read_series(c.text, &s);
        EXPECT_EQ(ok, c.ok) << c.text.substr(0, 40);
        if (ok) {
            EXPECT_STREQ(s.title, c.title);
            EXPECT_EQ(s.rider_count, c.riders);
            EXPECT_EQ(s.skill, c.skill);
            EXPECT_EQ(s.event_count, c.events);
            EXPECT_STREQ(s.events[0].name, "Heat One");
            EXPECT_EQ(s.events[0].track, 0);
            EXPECT_EQ(s.events[0].minutes,
                      c.text.find("2147483647") != std::string::npos ? SERIES_MAX_MINUTES : 2);
            EXPECT_EQ(s.events[0].laps, 3);
        } else {
            EXPECT_EQ(s.events, nullptr);
        }
        series_free(&s);
    }
}

// Two riders plus the player, two one-event rounds.
static void two_round_series(Series *s)
{
    std::string text = "Cup 2 Novice 11 22 2 "
                       "A starter 0 3 " + tables(25, 10) +
                       "B quarry 0 3 " + tables(25, 10);
    ASSERT_EQ(read_series(text, s), 1);
}

TEST_F(SeriesFixture, StandingsAreReadBackClampedAndPartialEventsDoNotCount)
{
    Series s;
    two_round_series(&s);
    struct Case {
        const char *file;
        int done;
        int result0[3];
    } cases[] = {
        {"1 2 3\n2 1 3\n", 2, {0, 1, 2}},
        {"1 2 3\n2 1\n", 1, {0, 1, 2}},
        // Positions out of 1..N+1 are kept to the table.
        {"-7 999 0\n", 1, {0, 2, 0}},
        {"-2147483648 2147483647 1\n", 1, {0, 2, 0}},
        {"", 0, {0, 0, 0}},
    };
    for (auto &c : cases) {
        std::string path = write_home("case.series_standings", c.file);
        Stream *st = vfs_open(path.c_str(), "rb");
        ASSERT_NE(st, nullptr);
        series_read_standings(st, &s);
        vfs_close(st);
        EXPECT_EQ(s.events_done, c.done) << c.file;
        for (int i = 0; c.done && i < 3; i++)
            EXPECT_EQ(s.events[0].result[i], c.result0[i]) << c.file << " rider " << i;
    }
    series_free(&s);
}

TEST_F(SeriesFixture, EqualRoundTotalsGoToTheBetterPlaceInTheClosingEvent)
{
    Series s;
    std::string text = "Cup 2 Novice 11 22 2 "
                       "A starter 0 3 " + tables(25, 0) +
                       "B quarry 0 3 " + tables(25, 10);
    ASSERT_EQ(read_series(text, &s), 1);
    // Event A: rider 0 wins, 1 second, player third; event B reversed between
    // 0 and 1: totals 25+20 = 45 for both robots, 15+15 for the player.
    int a[3] = {0, 1, 2}, b[3] = {1, 0, 2};
    memcpy(s.events[0].result, a, sizeof a);
    memcpy(s.events[1].result, b, sizeof b);
    s.events_done = 2;
    series_rank_rounds(&s);
    EXPECT_EQ(s.events[1].round_rank[1], 0);   // better in the closing event
    EXPECT_EQ(s.events[1].round_rank[0], 1);
    EXPECT_EQ(s.events[1].round_rank[2], 2);
    series_free(&s);
}

TEST_F(SeriesFixture, AResultIsRecordedOnceAndTheLocalPlateNeverTakesARobotsPlace)
{
    GateCourse course({0}, {1, 2});
    Series *table = (Series *)calloc(1, sizeof(Series));
    series_table = table;
    two_round_series(&table[0]);
    table[0].standings_path = strdup("@cup.series_standings");
    series_count = 1;
    // The player wears robot 11's number and wins; robot 22 second.
    Bike *player = course.add_bike(0, "11");
    Bike *robot22 = course.add_bike(1, "22");
    Bike *robot11 = course.add_bike(2, "11");
    (void)player, (void)robot22, (void)robot11;
    rider_kinds[0] = RIDER_LOCAL;
    rider_kinds[1] = rider_kinds[2] = RIDER_ROBOT;
    final_standings[0] = {0, 3, 100};
    final_standings[1] = {1, 3, 200};
    final_standings[2] = {2, 2, 300};
    standings_count = 3;
    race_finished = 1;
    series_playing = 0;
    series_playing_event = 0;

    series_record_result();
    EXPECT_EQ(table[0].events_done, 1);
    EXPECT_EQ(table[0].events[0].result[2], 0);   // the player won
    EXPECT_EQ(table[0].events[0].result[1], 1);   // robot 22
    EXPECT_EQ(table[0].events[0].result[0], 2);   // robot 11: its own place, not the player's
    EXPECT_EQ(series_playing, -1);
    EXPECT_EQ(read_home("cup.series_standings"), "3 2 1 \n");

    series_record_result();   // the session start and the shutdown call it again
    EXPECT_EQ(table[0].events_done, 1);

    // Reset Points lasts: the file is rewritten empty at once.
    series_reset(&table[0]);
    EXPECT_EQ(table[0].events_done, 0);
    EXPECT_EQ(read_home("cup.series_standings"), "");
}
