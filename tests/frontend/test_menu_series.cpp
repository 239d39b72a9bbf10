// The points-series menus' rules: the grid of a later event, the standings
// cells and order, and the start buttons.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "frontend/controls.h"
#include "frontend/frame_loop.h"
#include "frontend/hooks.h"
#include "frontend/menu.h"
#include "frontend/menu_series.h"
#include "frontend/settings.h"
#include "race/series.h"
#include "race/session.h"

// A series of n robots numbered 100 + k and the given events; round_close
// marks the events that close a round (10, 8, 6, ... by rank).
static Series *make_series(int n, const std::vector<int> &round_close)
{
    series_free_all();
    series_table = (Series *)calloc(1, sizeof(Series));
    series_count = 1;
    Series *s = &series_table[0];
    s->title = "Cup";
    s->rider_count = n;
    for (int k = 0; k < n; k++)
        s->rider_numbers[k] = 100 + k;
    s->event_count = (int)round_close.size();
    s->events = (SeriesEvent *)calloc(round_close.size(), sizeof(SeriesEvent));
    for (int e = 0; e < s->event_count; e++) {
        s->events[e].name = "E";
        s->events[e].laps = 2;
        for (int i = 0; i < 40; i++) {
            s->events[e].points[i] = 40 - i;
            s->events[e].round_points[i] = round_close[e] ? 40 - i : 0;
        }
    }
    return s;
}

struct SeriesMenuFixture : ::testing::Test {
    void SetUp() override
    {
        for (int i = 0; i < MENU_KEY_COUNT; i++)
            menu_keys.code[i] = 300 + i;
        series_playing = series_playing_event = -1;
        menu_screen_changed = 0;
    }
    void TearDown() override { series_free_all(); }
};

TEST_F(SeriesMenuFixture, ALaterEventsGridPutsTheWorstInFront)
{
    Series *s = make_series(19, {1, 1});
    // Previous result: rider k finished k-th, the player (rider 19) last.
    for (int k = 0; k <= 19; k++)
        s->events[0].result[k] = k;
    s->events_done = 1;
    int lineup[40];
    menu_series_lineup(s, lineup);
    EXPECT_EQ(lineup[10], LINEUP_HUMAN);                 // the last rider, first slot
    EXPECT_EQ(lineup[9], LINEUP_ROBOT_NUMBER + 118);     // then the next worst
    EXPECT_EQ(lineup[0], LINEUP_ROBOT_NUMBER + 100);     // the winner: 20th entry
    // The first event: robots in order, the player after them.
    s->events_done = 0;
    menu_series_lineup(s, lineup);
    EXPECT_EQ(lineup[0], LINEUP_ROBOT_NUMBER + 100);
    EXPECT_EQ(lineup[19], LINEUP_HUMAN);
    // A small field uses the sparse grid.
    Series *t = make_series(2, {1, 1});
    t->events[0].result[0] = 2;   // unclassified: placed first
    t->events[0].result[1] = 0;
    t->events[0].result[2] = 1;
    t->events_done = 1;
    menu_series_lineup(t, lineup);
    EXPECT_EQ(lineup[6], LINEUP_ROBOT_NUMBER + 100);
    EXPECT_EQ(lineup[8], LINEUP_HUMAN);
    EXPECT_EQ(lineup[10], LINEUP_ROBOT_NUMBER + 101);
}

TEST_F(SeriesMenuFixture, CellsShowRoundPointsAndPlacesAndAHalfRunRound)
{
    // Round 1: events 0 and 1; round 2: event 2 alone.
    Series *s = make_series(3, {0, 1, 1});
    s->events[0].result[0] = 3;   // rider 0 fourth in the first event
    s->events_done = 1;
    series_rank_rounds(s);
    char cell[64];
    menu_series_cell(s, 1, 0, cell, sizeof cell);
    EXPECT_STREQ(cell, "- (4-)");
    menu_series_cell(s, 2, 0, cell, sizeof cell);
    EXPECT_STREQ(cell, "-");
    int second[4] = {1, 0, 2, 3};
    memcpy(s->events[1].result, second, sizeof second);
    int first[4] = {3, 0, 1, 2};
    memcpy(s->events[0].result, first, sizeof first);
    s->events_done = 2;
    series_rank_rounds(s);
    menu_series_cell(s, 1, 1, cell, sizeof cell);
    EXPECT_STREQ(cell, "40 (1-1)");
}

TEST_F(SeriesMenuFixture, TiedTotalsAreOrderedByTheLatestRoundRank)
{
    Series *s = make_series(1, {1, 1});
    // Round 1: robot wins; round 2: player wins. Equal totals (40 + 39).
    s->events[0].result[0] = 0;
    s->events[0].result[1] = 1;
    s->events[1].result[0] = 1;
    s->events[1].result[1] = 0;
    s->events_done = 2;
    series_rank_rounds(s);
    SeriesRow rows[40];
    int closes[8], last;
    ASSERT_EQ(menu_series_block(s, 0, rows, closes, &last), 2);
    EXPECT_TRUE(last);
    EXPECT_EQ(rows[0].total, rows[1].total);
    EXPECT_EQ(rows[0].rider, 1);   // the player: better in round 2
    // Twelve rounds make two blocks.
    Series *t = make_series(1, std::vector<int>(12, 1));
    EXPECT_EQ(menu_series_block(t, 0, rows, closes, &last), 8);
    EXPECT_FALSE(last);
    EXPECT_EQ(menu_series_block(t, 1, rows, closes, &last), 4);
    EXPECT_TRUE(last);
}

static int starts;
static int start_laps;
TEST_F(SeriesMenuFixture, EnterRecordsThePlayedEventAndAFinishedSeriesOnlyCloses)
{
    frontend_hooks = FrontendHooks{};
    frontend_hooks.session_start = [](const int *, int, int, int, int laps, int) {
        starts++;
        start_laps = laps;
    };
    Series *s = make_series(2, {1});
    series_chosen = 0;
    menu_screen = MENU_SERIES_EVENT;
    menu_item = 1;
    menu_key(300 + MENU_KEY_ENTER);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(start_laps, 2);
    EXPECT_EQ(menu_screen, MENU_CLOSED);
    EXPECT_EQ(series_playing, 0);
    EXPECT_EQ(series_playing_event, 0);
    // While it is being raced, Enter again does nothing.
    menu_screen = MENU_SERIES_EVENT;
    menu_key(300 + MENU_KEY_ENTER);
    EXPECT_EQ(starts, 1);
    // All done: both start buttons only close the menu.
    series_playing = -1;
    s->events_done = 1;
    menu_key(300 + MENU_KEY_ENTER);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(menu_screen, MENU_CLOSED);
    frontend_hooks = FrontendHooks{};
}

TEST_F(SeriesMenuFixture, AShortListNeverSelectsTheHiddenPageButtons)
{
    make_series(1, {1});
    series_page = 0;
    menu_series_rows_fill();
    menu_screen = MENU_SERIES_LIST;
    menu_item = 0;
    menu_key(300 + MENU_KEY_DOWN);
    EXPECT_EQ(menu_item, 2);
    menu_key(300 + MENU_KEY_DOWN);
    EXPECT_EQ(menu_item, 2);
    menu_key(300 + MENU_KEY_UP);
    EXPECT_EQ(menu_item, 0);
    menu_screen = MENU_CLOSED;
}

TEST_F(SeriesMenuFixture, TheGeneratedStarterSeriesLoads)
{
    static const char *const folders[] = {"quarry", "rabbithill", "foxhollow"};
    series_set_tracks(folders, 3);
    ASSERT_EQ(series_load_all(), 1);
    ASSERT_EQ(series_count, 1);
    const Series *s = &series_table[0];
    EXPECT_STREQ(s->title, "Rabbit Hill Cup");
    EXPECT_EQ(s->rider_count, 5);
    EXPECT_EQ(s->skill, 0);
    ASSERT_EQ(s->event_count, 4);
    EXPECT_EQ(s->events[0].track, 1);
    EXPECT_EQ(s->events[3].track, 2);   // the last round on the second track
    EXPECT_NE(s->events[3].round_points[0], 0);
    EXPECT_EQ(s->events[0].round_points[0], 0);   // two motos make the first round
    EXPECT_NE(s->events[1].round_points[0], 0);
    EXPECT_STREQ(s->standings_path, "@rabbithill.series_standings");
}

// Fourteen robots use the sparse grid of 15 places, fifteen the full one:
// the previous winner takes the last place filled, the last rider the first.
TEST_F(SeriesMenuFixture, TheFullGridFromFifteenRobots)
{
    struct Case {
        int robots, last_slot, winner_slot;
    } cases[] = {{14, 6, 34}, {15, 10, 2}, {16, 10, 18}};
    for (const Case &c : cases) {
        Series *s = make_series(c.robots, {1, 1});
        for (int k = 0; k <= c.robots; k++)
            s->events[0].result[k] = c.robots - k;   // the player won, robot 0 last
        s->events_done = 1;
        int lineup[40];
        menu_series_lineup(s, lineup);
        EXPECT_EQ(lineup[c.winner_slot], LINEUP_HUMAN) << c.robots << " robots";
        EXPECT_EQ(lineup[c.last_slot], LINEUP_ROBOT_NUMBER + 100) << c.robots << " robots";
    }
}

static int start_record, start_minutes_ticks;
// An event starts on its own track, recording as the "Record Demo" choice says.
TEST_F(SeriesMenuFixture, AnEventStartsOnItsTrackWithTheRecordChoice)
{
    frontend_hooks = FrontendHooks{};
    frontend_hooks.session_start = [](const int *, int, int record, int ticks, int, int) {
        start_record = record;
        start_minutes_ticks = ticks;
    };
    static const char *const tracks[] = {"a", "b", "c", "d", "e"};
    const char *const *saved_names = setting_track.names;
    int saved_count = setting_track.count, saved_index = *setting_track.index;
    setting_track.names = tracks;
    setting_track.count = 5;
    *setting_track.index = 0;
    int saved_record = *setting_record.index;
    for (int record : {1, 0}) {
        Series *s = make_series(3, {1, 1});
        s->events[1].track = 3;
        s->events[1].minutes = 2;
        s->events_done = 1;
        *setting_record.index = record;
        series_chosen = 0;
        start_record = -1;
        ASSERT_EQ(menu_series_event_start(), 1);
        EXPECT_EQ(*setting_track.index, 3);
        EXPECT_EQ(start_record, record);
        EXPECT_EQ(start_minutes_ticks, 2 * 60 * 128);
    }
    *setting_record.index = saved_record;
    setting_track.names = saved_names;
    setting_track.count = saved_count;
    *setting_track.index = saved_index;
    frontend_hooks = FrontendHooks{};
}

// A round's cell before its last event: "- (place-)" only for a two-event
// round whose first event is done; otherwise "-".
TEST_F(SeriesMenuFixture, ACellBeforeTheRoundIsRun)
{
    struct Case {
        std::vector<int> closes;
        int done, close;
        const char *want;
    } cases[] = {
        {{0, 1}, 0, 1, "-"},          // a two-event round not started
        {{0, 1}, 1, 1, "- (3-)"},     // its first event done
        {{0, 0, 1}, 1, 2, "-"},       // a three-event round, one event done
        {{0, 0, 1}, 2, 2, "-"},
        {{1}, 0, 0, "-"},
    };
    for (const Case &c : cases) {
        Series *s = make_series(3, c.closes);
        for (int e = 0; e < s->event_count; e++)
            for (int k = 0; k <= 3; k++)
                s->events[e].result[k] = (k + 2) % 4;
        s->events_done = c.done;
        series_rank_rounds(s);
        char cell[64];
        menu_series_cell(s, c.close, 0, cell, sizeof cell);
        EXPECT_STREQ(cell, c.want) << c.done << " events done";
    }
}

// Ties are broken by the rank in the latest round scored, not in a later
// round that has not been run.
TEST_F(SeriesMenuFixture, TiesFollowTheLatestScoredRound)
{
    Series *s = make_series(1, {1, 1, 1});
    s->events[0].result[0] = 0, s->events[0].result[1] = 1;   // robot wins round 1
    s->events[1].result[0] = 1, s->events[1].result[1] = 0;   // player wins round 2
    s->events_done = 2;
    series_rank_rounds(s);
    s->events[2].round_rank[0] = 0;   // left over from an earlier run of the series
    s->events[2].round_rank[1] = 1;
    SeriesRow rows[40];
    int closes[8], last;
    menu_series_block(s, 0, rows, closes, &last);
    EXPECT_EQ(rows[0].total, rows[1].total);
    EXPECT_EQ(rows[0].rider, 1) << "the player won the latest scored round";
    struct Pair {
        SeriesRow a, b;
        int sign;
    } pairs[] = {{{0, 50, 3}, {1, 40, 0}, -1}, {{0, 40, 0}, {1, 50, 3}, 1},
                 {{0, 40, 1}, {1, 40, 2}, -1}, {{0, 40, 2}, {1, 40, 1}, 1}, {{0, 40, 1}, {1, 40, 1}, 0}};
    for (const Pair &p : pairs) {
        int r = menu_series_rank_compare(&p.a, &p.b);
        EXPECT_EQ((r > 0) - (r < 0), p.sign) << p.a.total << "/" << p.a.last_rank << " vs " << p.b.total << "/"
                                             << p.b.last_rank;
    }
}
