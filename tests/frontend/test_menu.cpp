// The menus driven as a player drives them: key and pointer events go
// through the platform event queue into the front end's event chain, one
// frame at a time, and the screens are laid out headless (no GL context:
// the rectangles are computed, nothing is drawn).

#include <gtest/gtest.h>
#include <math.h>
#include <limits.h>
#include <string.h>

#include <string>
#include <vector>

#include "frontend/controls.h"
#include "frontend/frame_loop.h"
#include "frontend/hooks.h"
#include "frontend/menu.h"
#include "frontend/menu_series.h"
#include "frontend/settings.h"
#include "frontend/startup.h"
#include "graphics/view.h"
#include "platform/vekl_display.h"
#include "race/demo.h"
#include "race/online_values.h"
#include "race/series.h"
#include "resources/switches.h"
#include "resources/util.h"

// Each test works on the front end's global state, which the fixture sets up afresh. A test queues
// events with key, push or click, then calls frame to have them handled and the screen laid out
// again. Race starts go to fake_start, which records its arguments in starts for the test to
// inspect; one test wires the real session start instead. A click needs a rectangle from an
// earlier drawing, so a screen must have had its frame first. Tests that swap the track or demo
// tables save them and put them back at the end.
enum { KEY = 300 };   // menu key i has code KEY + i

// One recorded session start. The lineup and the demo name are copies, because what they point at
// may change once the start returns: demo_play_file is null again by the time a test looks.
struct StartCall {
    std::vector<int> lineup;   // empty for a time trial
    int play_demo, record, ticks, laps, skill;
    std::string demo;
};
static std::vector<StartCall> starts;
static int disconnects;

static void fake_start(const int *lineup, int play_demo, int record, int ticks, int laps,
                       int skill)
{
    // A std::string can't be built from a null pointer, hence the test on demo_play_file. The
    // lineup starts empty and is filled below if there is one.
    StartCall c{{}, play_demo, record, ticks, laps, skill, demo_play_file ? demo_play_file : ""};
    // A non-null lineup must hold 40 gates, since that many are read whatever the track.
    if (lineup)
        c.lineup.assign(lineup, lineup + 40);
    starts.push_back(c);
}

// Feeds the menus by hand in the order of a running frame: events, pointer, drawing. The queue
// belongs to the fixture object, so no event carries over from one test to the next.
struct MenuFixture : ::testing::Test {
    MainLoopState state;
    VeklEventQueue queue = {};

    void SetUp() override
    {
        settings_reset_defaults();
        main_loop_state_init(&state);
        memcpy(state.control_rows, control_map, sizeof(state.control_rows));
        // The defaults are copied whole, then the key codes are replaced: binding i answers to
        // 1000 + i, clear of the characters that tests type and of the menu keys from 300 up. A
        // test opens the chat with 1000 + BIND_CHAT, for example.
        for (int i = 0; i < CONTROL_BINDINGS; i++) {
            control_bindings[i] = CONTROL_BINDING_DEFAULTS[i];
            control_bindings[i].key_code = 1000 + i;
        }
        for (int i = 0; i < MENU_KEY_COUNT; i++)
            menu_keys.code[i] = KEY + i;
        frontend_hooks = FrontendHooks{};
        menu_wire();
        // The fakes go in after menu_wire, so they are what the hooks hold whatever the wiring has
        // put there.
        frontend_hooks.session_start = fake_start;
        frontend_hooks.net_disconnect = [] { disconnects++; };
        starts.clear();
        disconnects = 0;
        menu_screen = MENU_CLOSED;
        menu_item = 0;
        quit_requested = 0;
        rotate_lineup = 0;
        view_window_width = 640;
        view_window_height = 480;
        view_half_extent[0] = 4.0f / 3;
        view_half_extent[1] = 1;
        // Outside the 640 x 480 window, so hovering doesn't disturb the selection in tests that
        // use only keys.
        mouse_x = mouse_y = -100;
        state.view_mode = VIEW_RIDER;
    }
    void TearDown() override
    {
        frontend_hooks = FrontendHooks{};
        menu_screen = MENU_CLOSED;
    }
    void key(int which) { push(KEY + which); }
    // Queues a press and its release. Nothing is handled until frame runs, so all that is pushed
    // between two frames counts as input of the same frame.
    void push(int code)
    {
        vekl_event_push(&queue, code, 1, 0, 0);
        vekl_event_push(&queue, code, 0, 0, 0);
    }
    // One frame: its events through the chain, the pointer, then the drawing
    // that stores the rectangles the next frame tests against.
    void frame()
    {
        VeklEvent e;
        // The queue is emptied before the pointer and the drawing get their turn. Several keys can
        // therefore act in one frame, and clicks are tested against the rectangles of the drawing
        // before.
        while (vekl_event_pop(&queue, &e))
            main_loop_hooks.handle_event(&state, e.code, e.down);
        LoopWorld world;
        main_loop_hooks.read_world(&world);
        if (menu_screen >= 0) {
            // With the button held the pointer drags and doesn't select, so a drag that strays
            // over another row leaves the selection alone.
            if (state.mouse_button_down)
                menu_key(MENU_DRAG_KEY);
            else
                menu_hover_pick();
        }
        // A key that follows a screen change within a frame is dropped. Clearing the flag here,
        // after the events, lets the next frame's keys count again.
        menu_screen_changed = 0;
        menu_draw();
    }
    // Aims at the middle, because a point on an edge is a miss. The rectangle must come from a
    // frame already drawn, and the click takes effect in the next one.
    void click(const MenuRect &r)
    {
        mouse_x = (r.x0 + r.x1) / 2;
        mouse_y = (r.y0 + r.y1) / 2;
        key(MENU_KEY_CURSOR_LEFT);
    }
    // Expects the menu to be closed. A failed ASSERT leaves only this helper and the caller runs
    // on, which is why some tests check menu_screen again themselves.
    void open_main()
    {
        key(MENU_KEY_ESC);
        frame();
        ASSERT_EQ(menu_screen, MENU_MAIN);
    }
    // Relies on the main menu opening at item 0: open(3) sends three Downs and an Enter, which
    // lands on Time Trial. All go in one frame, which works because only the last of them changes
    // the screen.
    void open(int main_item)
    {
        open_main();
        for (int i = 0; i < main_item; i++)
            key(MENU_KEY_DOWN);
        key(MENU_KEY_ENTER);
        frame();
    }
};

// ---- widgets

TEST_F(MenuFixture, SliderKeysAndClicksKeepSinglePrecisionAndTheBar)
{
    // 0.33 + 0.01 in double precision would give 0.34. The expected 0.3400000035762787 is 0.34
    // rounded to a float and widened again, so the exact comparison shows that the result passes
    // through single precision.
    double value = 0.33;
    MenuSlider s = {"S", &value, 0.01, 0, 1, {0, 100, 400, 120}, 200, 400, 0};
    menu_slider_key(&s, KEY + MENU_KEY_RIGHT);
    EXPECT_EQ(value, 0.3400000035762787);

    // The bar runs from x 200 to 400. At x 280 the pointer is 80 / 200 = 0.4 along, which is 0.2
    // of the range 0 to 0.5, or 3.2 steps of 0.0625; three steps make 0.1875. At 399 it is 99.5 of
    // 100 and ends on 100. A start of 50 tells "left alone" from "set to the minimum".
    struct Case {
        double step, lo, hi, start;
        int x;
        double want;
    } cases[] = {
        {1, 0, 100, 50, 190, 0},          // 10 px left of the bar: the minimum
        {1, 0, 100, 50, 184, 50},         // 16 px left: nothing
        {0.0625, 0, 0.5, 0.5, 280, 0.1875},   // 40 % along, nearest step
        {1, 0, 100, 50, 399, 100},
    };
    for (auto &c : cases) {
        double v = c.start;
        MenuSlider t = {"S", &v, c.step, c.lo, c.hi, {0, 100, 400, 120}, 200, 400, 0};
        mouse_x = c.x;
        mouse_y = 110;
        menu_slider_key(&t, KEY + MENU_KEY_CURSOR_LEFT);
        EXPECT_EQ(v, c.want) << c.x;
    }
    // A window so small that the bar has no width: no division by zero.
    double v = 7;
    // Both bar ends are at 1, and the pointer at 1,1 lies strictly inside the 0 to 3 rectangle, so
    // it isn't a miss of the row that leaves the 7 in place.
    MenuSlider tiny = {"S", &v, 1, 0, 100, {0, 0, 3, 3}, 1, 1, 0};
    mouse_x = mouse_y = 1;
    menu_slider_key(&tiny, MENU_DRAG_KEY);
    EXPECT_EQ(v, 7);
}

TEST_F(MenuFixture, TextEditingAtFullLengthAndInOverwriteMode)
{
    // Three characters, the field's limit, and the terminating zero.
    char buffer[4];
    MenuTextField f = {"N", 3, buffer, 0, 0, {0, 0, 0, 0}};
    strcpy(buffer, "999");
    // The cursor stands behind the last character of a full field with insert_mode at 0: there is
    // nothing to replace and no room to append, so the key is dropped.
    f.cursor = 3;
    menu_text_key(&f, '1');
    EXPECT_STREQ(buffer, "999");
    EXPECT_EQ(f.cursor, 3);

    strcpy(buffer, "abc");
    // With insert_mode at 1 the X pushes the rest to the right: "abc" would become "aXbc" and is
    // cut to "aXb". The check of buffer[3] makes sure that the terminator is still in the last
    // byte.
    f.insert_mode = 1;
    f.cursor = 1;
    menu_text_key(&f, 'X');   // full: the last character drops off
    EXPECT_STREQ(buffer, "aXb");
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(f.cursor, 2);

    f.cursor = 0;
    menu_text_key(&f, 8);     // backspace at 0
    EXPECT_STREQ(buffer, "aXb");
    f.cursor = 3;
    menu_text_key(&f, 127);   // delete at the end
    EXPECT_STREQ(buffer, "aXb");
    // Backspace removes the character before the cursor, here the b, while delete further down
    // removes the one at the cursor, here the a.
    menu_text_key(&f, 8);
    EXPECT_STREQ(buffer, "aX");
    f.cursor = 0;
    menu_text_key(&f, 127);
    EXPECT_STREQ(buffer, "X");
    // Narrowed to a char, 300 would be 44, a comma, so the code has to be range checked before it
    // is stored. The 7 is in range but is a control code.
    menu_text_key(&f, 300);   // not a character
    menu_text_key(&f, 7);
    EXPECT_STREQ(buffer, "X");
}

TEST_F(MenuFixture, ClicksUseThePreviousFramesRectanglesAndMissTheEdges)
{
    open_main();
    // A copy, since each later frame writes the button's rectangle again.
    MenuRect r = menu_main_buttons[3].rect;   // stored by the frame's drawing
    ASSERT_LT(r.x0, r.x1);
    // A hit needs x0 < x < x1 and the same for y, so the four edge points miss and one pixel
    // inside the corner hits. A rectangle without width or height therefore can't be hit at all.
    struct Case {
        int x, y, hit;
    } cases[] = {
        {r.x0, (r.y0 + r.y1) / 2, 0}, {r.x1, (r.y0 + r.y1) / 2, 0},
        {(r.x0 + r.x1) / 2, r.y0, 0}, {(r.x0 + r.x1) / 2, r.y1, 0},
        {r.x0 + 1, r.y0 + 1, 1},
    };
    for (auto &c : cases)
        EXPECT_EQ(menu_rect_hit(&r, c.x, c.y), c.hit) << c.x << "," << c.y;
    // The pointer over "Time Trial" selects it; a click there opens it.
    mouse_x = r.x0 + 2;
    mouse_y = r.y0 + 2;
    // No event is queued here; the selection moves by hovering alone. The click after it is then
    // tested against the rectangles this frame stores.
    frame();
    EXPECT_EQ(menu_item, 3);
    key(MENU_KEY_CURSOR_LEFT);
    frame();
    EXPECT_EQ(menu_screen, MENU_TIME_TRIAL);
}

TEST_F(MenuFixture, SelectionStopsAtBothEndsAndKeysAfterAScreenChangeAreDropped)
{
    open_main();
    key(MENU_KEY_UP);
    frame();
    EXPECT_EQ(menu_item, 0);
    // More Downs than the nine items need, so stopping at item 8 shows a clamp; a wrap would have
    // ended elsewhere.
    for (int i = 0; i < 12; i++)
        key(MENU_KEY_DOWN);
    frame();
    EXPECT_EQ(menu_item, 8);
    // Up to "New Race", open it, and a second key of the same frame is lost.
    for (int i = 0; i < 8; i++)
        key(MENU_KEY_UP);
    frame();
    key(MENU_KEY_ENTER);
    key(MENU_KEY_DOWN);
    frame();
    EXPECT_EQ(menu_screen, MENU_NEW_RACE);
    // Had the Down been taken by the new screen, this would be 1.
    EXPECT_EQ(menu_item, 0);
}

TEST_F(MenuFixture, QuitNeedsAKeyInALaterFrame)
{
    open_main();
    for (int i = 0; i < 8; i++)
        key(MENU_KEY_DOWN);
    frame();
    key(MENU_KEY_ENTER);
    push('q');   // same frame: ignored
    frame();
    EXPECT_EQ(menu_screen, MENU_QUIT);
    EXPECT_EQ(quit_requested, 0);
    // The frame in between has cleared menu_screen_changed, so the same key is accepted now.
    push('q');
    frame();
    EXPECT_EQ(quit_requested, 1);
}

// Esc here closes the menu altogether instead of going back to the main menu, and must not count
// as the key that confirms quitting.
TEST_F(MenuFixture, EscFromQuitKeepsPlaying)
{
    open(8);
    key(MENU_KEY_ESC);
    frame();
    EXPECT_EQ(menu_screen, MENU_CLOSED);
    EXPECT_EQ(quit_requested, 0);
}

// The chat field holds 119 characters; more typing is dropped.
TEST_F(MenuFixture, TheChatFieldHolds119Characters)
{
    // The field is global and keeps its text between tests. Buffer and cursor are reset together,
    // or the cursor would point past the end of the text.
    menu_chat_field.buffer[0] = 0;
    menu_chat_field.cursor = 0;
    push(1000 + BIND_CHAT);
    frame();
    ASSERT_EQ(menu_screen, MENU_CHAT);
    // Typing starts a frame after the chat opened, as keys in the frame of the change would be
    // lost. The first 119 of the 130 letters stay, so the last one kept has index 118, and 118 %
    // 26 = 14 makes it an 'o'.
    for (int i = 0; i < 130; i++)
        push('a' + i % 26);
    frame();
    EXPECT_EQ(strlen(menu_chat_field.buffer), 119u);
    EXPECT_EQ(menu_chat_field.buffer[118], 'a' + 118 % 26);
    menu_chat_field.buffer[0] = 0;
    menu_chat_field.cursor = 0;
}

TEST_F(MenuFixture, TheDisclaimerFadesBetweenNineAndTenSeconds)
{
    // Between the two ends alpha is 10 - clock, so 9.25 gives 0.75. The case at 100 shows that it
    // stays at 0 afterwards and doesn't go negative.
    struct Case {
        double clock;
        float alpha;
    } cases[] = {{0, 1}, {9, 1}, {9.25, 0.75f}, {10, 0}, {100, 0}};
    for (auto &c : cases)
        EXPECT_FLOAT_EQ(menu_disclaimer_alpha(c.clock), c.alpha) << c.clock;
}

TEST_F(MenuFixture, ARefusedChatLineStaysInTheField)
{
    static int taken;
    // The return value decides what happens to the field: zero keeps the text for correction,
    // non-zero clears it. The lambda can set taken without a capture because that is static, and
    // without a capture it converts to a plain function pointer.
    menu_chat_submit = [](const char *text) { return taken = !strcmp(text, "hi"); };
    push(1000 + BIND_CHAT);
    frame();
    ASSERT_EQ(menu_screen, MENU_CHAT);
    push('h');
    push('o');
    key(MENU_KEY_ENTER);
    frame();
    EXPECT_STREQ(menu_chat_field.buffer, "ho");
    push(8);
    push('i');
    frame();
    // Moves the cursor to the front before sending. The submit must still get the whole of "hi",
    // not just the part before the cursor.
    key(MENU_KEY_LEFT);
    key(MENU_KEY_LEFT);
    frame();
    key(MENU_KEY_ENTER);
    frame();
    EXPECT_STREQ(menu_chat_field.buffer, "");
    EXPECT_EQ(menu_chat_field.cursor, 0);
    EXPECT_EQ(taken, 1);
    menu_chat_submit = nullptr;
}

// ---- race menus

static const char *const TRACK_NAMES_25[25] = {
    "t00", "t01", "t02", "t03", "t04", "t05", "t06", "t07", "t08", "t09", "t10", "t11", "t12",
    "t13", "t14", "t15", "t16", "t17", "t18", "t19", "t20", "t21", "t22", "t23", "t24",
};

TEST_F(MenuFixture, TheListChooserSkipsEmptyRowsAndSetsTheIndex)
{
    // The whole choice is copied, as names and count are both replaced below. The chooser shows 20
    // rows a page, so 25 tracks leave five for the second.
    MenuChoice saved = setting_track;
    setting_track.names = TRACK_NAMES_25;
    setting_track.count = 25;
    open(0);
    key(MENU_KEY_DOWN);
    key(MENU_KEY_DOWN);
    frame();
    key(MENU_KEY_ENTER);   // "Track" opens the chooser
    frame();
    ASSERT_EQ(menu_screen, MENU_LIST_CHOOSER);
    key(MENU_KEY_UP);
    for (int i = 0; i < 22; i++)
        key(MENU_KEY_DOWN);
    frame();
    EXPECT_EQ(menu_item, 22);
    key(MENU_KEY_ENTER);   // page 1: five rows
    frame();
    EXPECT_EQ(chooser_page, 1);
    // Page 1 fills rows 0 to 4 only. Row 5 was filled on page 0, so its label and rectangle have
    // to be cleared, or a click could still hit the old row.
    EXPECT_EQ(chooser_rows[5].label, nullptr);
    EXPECT_EQ(chooser_rows[5].rect.x0, -1);
    key(MENU_KEY_UP);      // from "Next Page" to the last filled row
    frame();
    EXPECT_EQ(menu_item, 6);
    key(MENU_KEY_DOWN);
    frame();
    EXPECT_EQ(menu_item, 22);
    key(MENU_KEY_ENTER);   // a second "Next Page" stays on page 1
    frame();
    EXPECT_EQ(chooser_page, 1);
    key(MENU_KEY_UP);
    key(MENU_KEY_UP);      // row k = 3 of page 1
    frame();
    EXPECT_EQ(menu_item, 5);
    key(MENU_KEY_ENTER);
    frame();
    // Rows start at item 2, so item 5 is row 3, and page 1 starts at track 20: 20 + 3 = 23.
    EXPECT_EQ(*setting_track.index, 23);
    EXPECT_EQ(menu_screen, MENU_NEW_RACE);
    setting_track = saved;
}

TEST_F(MenuFixture, NewRaceStartsWithTheGatesAndTimeThenRotates)
{
    rotate_lineup = 1;
    *setting_minutes.value = 2;
    *setting_laps.value = 4;
    open(0);
    key(MENU_KEY_DOWN);
    frame();
    click(menu_start_button.rect);
    frame();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(menu_screen, MENU_CLOSED);
    EXPECT_EQ(disconnects, 1);
    // A minute is 7680 ticks, so the 2 minutes set above make 15360.
    EXPECT_EQ(starts[0].ticks, 15360);
    EXPECT_EQ(starts[0].laps, 4);
    // Indices count from 0, so 19 is "Gate 20". The start gets the gates as they stood before the
    // rotation, which shows only in the settings checked below.
    EXPECT_EQ(starts[0].lineup[19], GATE_HUMAN);
    EXPECT_EQ(starts[0].lineup[17], GATE_ROBOT);
    // The human moved from "Gate 20" to "Gate 21" for the next race.
    EXPECT_EQ(*setting_gates[20].index, GATE_HUMAN);
    EXPECT_EQ(*setting_gates[19].index, GATE_ROBOT);
}

TEST(MenuMinutes, AnyRaceLengthBecomesTicksTheClockCanCount)
{
    // Converting a double that doesn't fit an int is undefined, so large values must be clamped
    // before the conversion. NaN compares false with everything and would slip past a plain test
    // for negative values.
    struct Case {
        double minutes;
        int ticks;
    } cases[] = {
        {2, 15360}, {0.5, 3840}, {0, 0}, {-3, 0}, {NAN, 0},
        {2147483647.0, INT_MAX},   // a series event's whole int range
        {1e300, INT_MAX},
    };
    for (const Case &c : cases)
        EXPECT_EQ(menu_minutes_ticks(c.minutes), c.ticks) << c.minutes;
}

TEST_F(MenuFixture, ARotationOfAnySignKeepsEveryRider)
{
    // In C++ the remainder takes the sign of the dividend: -41 % 40 is -1, which must be brought
    // into 0 to 39 before it can serve as an index. 1000 is 25 full turns and moves nobody.
    for (int r : {0, 1, -1, 39, -41, 1000, -1000}) {
        // 40 gates filled with i % 5 hold each value eight times, so a rider lost or doubled by
        // the rotation upsets a count.
        int lineup[40], count[6] = {0};
        for (int i = 0; i < 40; i++)
            lineup[i] = i % 5;
        menu_rotate_lineup(lineup, 40, r);
        for (int i = 0; i < 40; i++)
            count[lineup[i]]++;
        for (int k = 0; k < 5; k++)
            EXPECT_EQ(count[k], 8) << r;
    }
    // The counts above can't tell the direction. One marked gate does: -1 takes it from 19 to 18.
    int lineup[40] = {0};
    lineup[19] = 1;
    menu_rotate_lineup(lineup, 40, -1);
    EXPECT_EQ(lineup[18], 1);
}

TEST_F(MenuFixture, TimeTrialStartsWithoutALineup)
{
    open(3);
    ASSERT_EQ(menu_screen, MENU_TIME_TRIAL);
    key(MENU_KEY_DOWN);
    // Space starts the race from the selected row just as Enter does.
    push(32);
    frame();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(starts[0].lineup.empty());
    EXPECT_EQ(starts[0].laps, 1000);
}

TEST_F(MenuFixture, NewRacePassesTheRecordDemoChoice)
{
    for (int record : {CHOICE_YES, CHOICE_NO}) {
        starts.clear();
        *setting_record.index = record;
        // Can be called again in the second pass because starting a race has closed the menu.
        open(0);
        key(MENU_KEY_DOWN);
        key(MENU_KEY_ENTER);
        frame();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].record, record);
        EXPECT_EQ(starts[0].play_demo, 0);
    }
}

TEST_F(MenuFixture, TrackRowsStepWithLeftAndRightAndWrap)
{
    static const char *const names[] = {"Alpha", "Bravo", "Charlie"};
    MenuChoice saved = setting_track;
    setting_track.names = names;
    setting_track.count = 3;
    struct Case {
        int main_item;   // New Race or Time Trial
        int start, key, want;
    } cases[] = {
        {0, 0, MENU_KEY_RIGHT, 1}, {0, 2, MENU_KEY_RIGHT, 0}, {0, 0, MENU_KEY_LEFT, 2},
        {0, 2, MENU_KEY_LEFT, 1},  {3, 1, MENU_KEY_RIGHT, 2}, {3, 0, MENU_KEY_LEFT, 2},
    };
    for (const Case &c : cases) {
        open(c.main_item);
        // Enter on this row would open the list chooser; Left and Right must change the track in
        // place, so the screen has to be the same afterwards.
        int screen = menu_screen;
        key(MENU_KEY_DOWN);
        key(MENU_KEY_DOWN);
        frame();
        ASSERT_EQ(menu_item, 2);
        *setting_track.index = c.start;
        key(c.key);
        frame();
        EXPECT_EQ(*setting_track.index, c.want) << "screen " << screen << " from " << c.start;
        EXPECT_EQ(menu_screen, screen);   // no chooser
        // Leaves the screen, since the next case's open sends an Esc of its own and expects it to
        // bring up the main menu.
        key(MENU_KEY_ESC);
        frame();
    }
    setting_track = saved;
}

TEST_F(MenuFixture, PlaybackRunsTenLapsAndRecordsOnlyWhenRacingAgainst)
{
    // Not named "default", because playing that demo turns recording off, as the next test shows,
    // and would spoil the case that expects a record of 1.
    static char *paths[] = {(char *)"demos/mine.zvdemo"};
    static char *names[] = {(char *)"mine"};
    char **saved_paths = demo_paths, **saved_names = demo_names;
    int saved_count = demo_count;
    demo_paths = paths;
    demo_names = names;
    demo_count = 1;
    // In mode 0 the demo is only watched and the record choice is ignored; in mode 1 the player
    // races against it and the choice is passed on.
    struct Case {
        int mode, record, want_record;
    } cases[] = {{0, CHOICE_YES, 0}, {1, CHOICE_YES, 1}, {1, CHOICE_NO, 0}};
    for (const Case &c : cases) {
        starts.clear();
        demo_page = 0;
        *setting_playback_mode.index = c.mode;
        *setting_record.index = c.record;
        *setting_laps.value = 3;   // the demo's own header sets the laps
        open(1);
        ASSERT_EQ(menu_screen, MENU_PLAYBACK);
        // Item 2 is "Prev Page", so three Downs reach item 3, the first demo row.
        for (int i = 0; i < 3; i++)
            key(MENU_KEY_DOWN);
        frame();
        key(MENU_KEY_ENTER);
        frame();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].play_demo, 1);
        EXPECT_EQ(starts[0].laps, 10) << c.mode;
        EXPECT_EQ(starts[0].ticks, 0);
        EXPECT_EQ(starts[0].record, c.want_record) << c.mode << c.record;
        EXPECT_EQ(starts[0].demo, "@demos/mine.zvdemo");
    }
    demo_paths = saved_paths;
    demo_names = saved_names;
    demo_count = saved_count;
}

TEST_F(MenuFixture, RaceAgainstPlacesThePlayerAndWillNotRecordOverTheDemo)
{
    static char *paths[] = {(char *)"demos/default.zvdemo"};
    static char *names[] = {(char *)"default"};
    char **saved_paths = demo_paths, **saved_names = demo_names;
    int saved_count = demo_count;
    demo_paths = paths;
    demo_names = names;
    demo_count = 1;
    demo_page = 0;
    // With no Human gate set, the start has to find a place for the player itself.
    for (int i = 0; i < GATE_CHOICES; i++)
        *setting_gates[i].index = GATE_EMPTY;
    *setting_playback_mode.index = 1;
    *setting_record.index = CHOICE_YES;
    message_clear();
    open(1);
    ASSERT_EQ(menu_screen, MENU_PLAYBACK);
    for (int i = 0; i < 3; i++)
        key(MENU_KEY_DOWN);
    frame();
    EXPECT_EQ(menu_item, 3);
    key(MENU_KEY_ENTER);
    frame();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].play_demo, 1);
    EXPECT_EQ(starts[0].record, 0);
    EXPECT_EQ(starts[0].lineup[0], 1);   // no Human gate: grid position 1
    EXPECT_EQ(starts[0].demo, "@demos/default.zvdemo");
    EXPECT_EQ(demo_play_file, nullptr);
    // message_next is the slot to be written next, so the newest line is the one before it. Adding
    // MESSAGE_LINES - 1 instead of subtracting 1 keeps the index from going negative when
    // message_next is 0.
    EXPECT_STREQ(message_ring[(message_next + MESSAGE_LINES - 1) % MESSAGE_LINES],
                 "Can't record and play from same file - recording disabled");
    // With no demos, down from "Prev Page" lands on "Next Page".
    demo_count = 0;
    open(1);
    for (int i = 0; i < 3; i++)
        key(MENU_KEY_DOWN);
    frame();
    EXPECT_EQ(menu_item, 23);
    demo_paths = saved_paths;
    demo_names = saved_names;
    demo_count = saved_count;
}

TEST_F(MenuFixture, AFailedTrackLoadClosesTheMenuAndLeavesTheLoadersMessage)
{
    // A writable array instead of a literal, since track_folders points to non-const strings.
    static char folder[] = "no_such_track";
    static char *folders[] = {folder};
    char **saved = track_folders;
    int saved_count = track_count;
    track_folders = folders;
    track_count = 1;
    *setting_track.index = 0;
    frontend_hooks.session_start = nullptr;   // the wiring keeps a hook already set
    frontend_wire_hooks();   // the real session start
    frontend_hooks.net_disconnect = nullptr;
    message_clear();
    open(0);
    key(MENU_KEY_DOWN);
    key(MENU_KEY_ENTER);
    frame();
    EXPECT_EQ(menu_screen, MENU_CLOSED);
    // The whole ring is searched, so the test doesn't depend on where the loader's line lands or
    // on what else is printed.
    bool shown = false;
    for (int i = 0; i < MESSAGE_LINES; i++)
        shown |= strstr(message_ring[i], "no_such_track") != nullptr;
    EXPECT_TRUE(shown);
    EXPECT_GE(message_visible, 1);
    track_folders = saved;
    track_count = saved_count;
}
