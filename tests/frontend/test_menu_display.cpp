// The menus drawn in a real OpenGL context: each screen is written to a PNG
// beside the test binary for a look, and the stored rectangles are checked
// against the pixels they were drawn on.

#include <gtest/gtest.h>

#include "frontend/controls.h"
#include "frontend/menu.h"
#include "frontend/settings.h"
#include "graphics/font.h"
#include "race/series.h"
#include <string.h>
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
