// The menus drawn in a real OpenGL context: each screen is written to a PNG
// beside the test binary for a look, and the stored rectangles are checked
// against the pixels they were drawn on.

#include <gtest/gtest.h>

#include "frontend/controls.h"
#include "frontend/menu.h"
#include "frontend/menu_net.h"
#include "frontend/settings.h"
#include "graphics/font.h"
#include "race/series.h"
#include "resources/util.h"
#include <string.h>

#include <string>
#include <vector>
#include "tests/graphics/world_window.h"

struct MenuDisplay : ::testing::Test {
    void SetUp() override
    {
        REQUIRE_WORLD_WINDOW();
        static bool fonts;
        if (!fonts) {
            font_load_all();
            fonts = true;
        }
        settings_reset_defaults();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        view_set_3d(WORLD_W, WORLD_H);
        glDisable(GL_DEPTH_TEST);
    }
    void TearDown() override { menu_screen = MENU_CLOSED; }
    Rgb centre(const MenuRect &r) { return read_rgb((r.x0 + r.x1) / 2, WORLD_H - (r.y0 + r.y1) / 2); }
};

TEST_F(MenuDisplay, NewRaceRowsLandWhereTheirRectanglesSay)
{
    menu_screen = MENU_NEW_RACE;
    menu_item = 2;
    menu_draw();
    ASSERT_TRUE(write_frame_png("menu_new_race.png"));
    // The start button's box is green; the selected Track row is light.
    Rgb start = centre(menu_start_button.rect);
    EXPECT_GT(start.g, start.r + 20);
    MenuRect track = setting_track.rect;
    track.x0 = track.x1 - 20;   // the value box, right of the label
    Rgb value = centre(track);
    EXPECT_GT(value.r, 150);
    // Beside the rows only the backdrop shows.
    Rgb outside = read_rgb(WORLD_W - 5, 5);
    EXPECT_LT(outside.r, 80);
}

namespace {
std::vector<std::string> chat_lines;
void capture_chat(float, float, float, float, const char *text)
{
    if (!strncmp(text, "line ", 5) && (chat_lines.empty() || chat_lines.back() != text))
        chat_lines.push_back(text);   // a shadowed text comes twice
}
}  // namespace

// The chat screen lists the whole ring, the oldest of the 50 newest first.
TEST_F(MenuDisplay, TheChatScreenShowsTheFiftyNewestOldestFirst)
{
    message_clear();
    for (int i = 0; i < 60; i++) {
        char line[16];
        snprintf(line, sizeof line, "line %d", i);
        msg_print(line);
    }
    chat_lines.clear();
    font_text_hook = capture_chat;
    menu_draw_chat();
    font_text_hook = nullptr;
    ASSERT_EQ(chat_lines.size(), 50u);
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(chat_lines[i], "line " + std::to_string(10 + i));
    message_clear();
}

TEST_F(MenuDisplay, MainMenuAndQuitScreen)
{
    menu_screen = MENU_MAIN;
    menu_item = 0;
    menu_draw();
    ASSERT_TRUE(write_frame_png("menu_main.png"));
    // Sampled near the right end of the rows, clear of the labels.
    MenuRect a = menu_main_buttons[0].rect, b = menu_main_buttons[1].rect;
    a.x0 = a.x1 - 6;
    b.x0 = b.x1 - 6;
    Rgb selected = centre(a);
    Rgb plain = centre(b);
    EXPECT_GT(selected.r, plain.r + 50);
    glClear(GL_COLOR_BUFFER_BIT);
    menu_screen = MENU_QUIT;
    menu_draw();
    ASSERT_TRUE(write_frame_png("menu_quit.png"));
}

// The game draws with face culling on; a box shows whichever side is culled
// and whichever winding counts as front, and the culling stays as it was.
TEST_F(MenuDisplay, BoxesShowUnderAnyCulling)
{
    struct { GLenum cull, front; } states[] = {
        {GL_BACK, GL_CCW}, {GL_BACK, GL_CW}, {GL_FRONT, GL_CCW}, {GL_FRONT_AND_BACK, GL_CCW}};
    for (auto &st : states) {
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_CULL_FACE);
        glCullFace(st.cull);
        glFrontFace(st.front);
        menu_screen = MENU_MAIN;
        menu_item = 0;
        menu_draw();
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
        glDisable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        MenuRect a = menu_main_buttons[0].rect, b = menu_main_buttons[1].rect;
        a.x0 = a.x1 - 6;
        b.x0 = b.x1 - 6;
        // On black: the backdrop 0.2 at alpha 0.5 gives 25.5; the selected box
        // 0.9 at 0.8 over it 188.7, the unselected 0.5 at 0.25 over it 51.
        Rgb selected = centre(a), plain = centre(b), backdrop = read_rgb(WORLD_W - 5, WORLD_H - 5);
        SCOPED_TRACE(testing::Message() << "cull " << st.cull << " front " << st.front);
        EXPECT_NEAR(selected.r, 189, 4);
        EXPECT_NEAR(plain.r, 51, 4);
        EXPECT_NEAR(backdrop.r, 26, 3);
    }
}

// The Multiplayer screen's player table while racing online: headings on a
// dark band, a row per rider a unit apart, every second row on a light band;
// not drawn while the client has none to give.
static int three_riders(MenuPlayerRow *rows)
{
    rows[0] = {0, 31, "7", "tc125", "Me"};
    rows[1] = {2, 117, "12", "tc250", "Rival"};
    rows[2] = {5, 8, "999", "tc125", "Third"};
    return 3;
}

TEST_F(MenuDisplay, PlayerTableRowsAndBands)
{
    menu_net_ops.online = [] { return 1; };
    for (int shown = 1; shown >= 0; shown--) {
        glClear(GL_COLOR_BUFFER_BIT);
        menu_net_ops.players = shown ? three_riders : [](MenuPlayerRow *) { return -1; };
        menu_screen = MENU_MULTIPLAYER;
        menu_item = 0;
        menu_draw();
        if (shown) {
            ASSERT_TRUE(write_frame_png("menu_multiplayer_players.png"));
        }
        // The 32-unit frame of a 640 x 480 window: 15 pixels a unit, the
        // table's header row at y -10 (text line y 0..1) from y -1.125.
        auto row_top = [](int row) { return (int)((10 + 1.125 - 1 + row) * 15); };
        auto white_in = [&](int row, float x0, float x1) {
            int n = 0;
            for (int y = row_top(row); y < row_top(row) + 15; y++)
                for (int x = (int)((1.3333334f + x0) * 15); x < (int)((1.3333334f + x1) * 15); x++) {
                    Rgb p = read_rgb(x, WORLD_H - 1 - y);
                    n += p.r > 230 && p.g > 230 && p.b > 230;
                }
            return n;
        };
        SCOPED_TRACE(shown);
        for (int row = 0; row <= 3; row++)   // the headings, then the three riders
            EXPECT_EQ(white_in(row, 0.5f, 4) > 0, shown && row <= 3) << row;
        EXPECT_EQ(white_in(4, 0.5f, 39.5f), 0);
        EXPECT_EQ(white_in(2, 20, 24) > 0, (bool)shown) << "the name from x 20";
        // On black under the backdrop (25.5): the header band 0.75 of it,
        // the second rider's light band 63.75 more, the first none.
        auto band = [&](int row) { return read_rgb((int)((1.3333334f + 38) * 15), WORLD_H - 1 - row_top(row) - 7).r; };
        if (shown) {
            EXPECT_NEAR(band(0), 19, 3);
            EXPECT_NEAR(band(1), 26, 3);
            EXPECT_NEAR(band(2), 83, 3);
        } else {
            EXPECT_NEAR(band(0), 26, 3);
        }
    }
    menu_net_ops = MenuNetOps{};
}

TEST_F(MenuDisplay, SetupScreensForALook)
{
    struct { int screen; const char *png; } screens[] = {
        {MENU_BIKE_SETUP, "menu_bike_setup.png"}, {MENU_SUSPENSION, "menu_suspension.png"},
        {MENU_CONTROLS, "menu_controls.png"},     {MENU_GRAPHICS, "menu_graphics.png"},
        {MENU_MULTIPLAYER, "menu_multiplayer.png"}, {MENU_CHAT, "menu_chat.png"},
        {MENU_SERIES_LIST, "menu_series_list.png"},
    };
    for (auto &s : screens) {
        glClear(GL_COLOR_BUFFER_BIT);
        menu_screen = s.screen;
        menu_item = 1;
        menu_draw();
        EXPECT_TRUE(write_frame_png(s.png));
    }
}

TEST_F(MenuDisplay, SeriesEventPageWithStandings)
{
    static const char *const folders[] = {"rabbithill", "foxhollow"};
    series_set_tracks(folders, 2);
    series_load_all();
    ASSERT_EQ(series_count, 1);
    Series *s = &series_table[0];
    int first[6] = {3, 0, 1, 2, 4, 5}, second[6] = {0, 2, 1, 3, 5, 4};
    memcpy(s->events[0].result, first, sizeof first);
    memcpy(s->events[1].result, second, sizeof second);
    s->events_done = 2;
    series_rank_rounds(s);
    series_chosen = 0;
    menu_screen = MENU_SERIES_EVENT;
    menu_item = 1;
    menu_draw();
    EXPECT_TRUE(write_frame_png("menu_series_event.png"));
    series_free_all();
}
