// The Graphics/Sound screen's rows in their order, its mode switch, and the
// Multiplayer screen's restart request, driven through the menu keys.

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "frontend/controls.h"
#include "frontend/frame_loop.h"
#include "frontend/menu.h"
#include "frontend/menu_net.h"
#include "frontend/settings.h"
#include "frontend/startup.h"
#include "graphics/view.h"
#include "platform/vekl_display.h"
#include "platform/vekl_display_impl.h"

namespace {

// Here the tests call menu_key and menu_hover_pick directly, with no event queue or frame between.
// Each one sets menu_screen and menu_item itself, and calls menu_draw first where it needs
// rectangles, because the drawing is what stores them. The Row list ties the item numbers of the
// Graphics screen to the settings behind them, and the effect of a key is read back from those
// settings, from the display's request fields or from a counter.
enum { KEY = 300 };

// Clears what tests leave in the globals, before and after. menu_screen_changed matters most: no
// frame runs here to reset it, and while it is set keys are dropped.
struct GraphicsMenuFixture : ::testing::Test {
    void SetUp() override
    {
        settings_reset_defaults();
        for (int i = 0; i < MENU_KEY_COUNT; i++)
            menu_keys.code[i] = KEY + i;
        menu_net_ops = MenuNetOps{};
        menu_screen_changed = 0;
        view_window_width = 640;
        view_window_height = 480;
        view_half_extent[0] = 4.0f / 3;
        view_half_extent[1] = 1;
    }
    void TearDown() override
    {
        menu_screen = MENU_CLOSED;
        menu_net_ops = MenuNetOps{};
        settings_reset_defaults();
    }
};

// Items 3 to 18 in the order the screen lists them.
struct Row {
    // Exactly one of the two pointers is set. The helpers below look at slider first and otherwise
    // use choice without a test, so a row with neither would crash them.
    MenuSlider *slider;
    MenuChoice *choice;
};
// Entry k belongs to item 3 + k, and the tests compute item numbers that way. A row added to the
// screen needs its entry at the same place here and in the label list below.
std::vector<Row> graphics_rows()
{
    return {
        {&setting_ground_detail, nullptr},       {&setting_ground_texture_detail, nullptr},
        {nullptr, &setting_ground_texture_dim},  {nullptr, &setting_ground_mipmaps},
        {nullptr, &setting_use_fbo},             {nullptr, &setting_use_shader},
        {&setting_model_detail, nullptr},        {&setting_model_texture_detail, nullptr},
        {&setting_roost_density, nullptr},       {nullptr, &setting_lens_flare},
        {nullptr, &setting_hide_rider},          {nullptr, &setting_rigid_camera},
        {&setting_fov, nullptr},                 {&setting_first_person_height, nullptr},
        {&setting_first_person_angle, nullptr},  {&setting_volume, nullptr},
    };
}

const char *row_label(const Row &r) { return r.slider ? r.slider->label : r.choice->label; }
// Returns a reference to the rectangle inside the setting, so it shows what the latest menu_draw
// stored.
const MenuRect &row_rect(const Row &r) { return r.slider ? r.slider->rect : r.choice->rect; }

}  // namespace

TEST_F(GraphicsMenuFixture, EachRowEditsItsOwnSettingInScreenOrder)
{
    const char *labels[] = {"Ground Geometric Detail", "Ground Texture Levels",
                            "Ground Texture Resolution", "Enable Ground Mipmaps",
                            "Use Framebuffer Objects", "Use Shader Programs",
                            "Model Geometric Detail", "Model Texture Detail", "Roost Density",
                            "Enable Lens Flares", "Hide 1st Person Rider",
                            "Rigid 3rd person camera", "Field Of View", "1st Person Height",
                            "1st Person Angle", "Volume"};
    std::vector<Row> rows = graphics_rows();
    for (size_t k = 0; k < rows.size(); k++) {
        ASSERT_STREQ(row_label(rows[k]), labels[k]);
        settings_reset_defaults();
        for (const Row &r : rows)   // every slider off its ends, so a key always moves it
            if (r.slider)
                *r.slider->value = r.slider->min + 3 * r.slider->step;
        // A choice's index is widened to double so that both kinds of row fit one list, which is
        // compared after the key.
        std::vector<double> before;
        for (const Row &r : rows)
            before.push_back(r.slider ? *r.slider->value : *r.choice->index);
        menu_screen = MENU_GRAPHICS;
        menu_item = 3 + (int)k;
        menu_key(KEY + MENU_KEY_RIGHT);
        EXPECT_EQ(menu_item, 3 + (int)k);
        for (size_t j = 0; j < rows.size(); j++) {
            double now = rows[j].slider ? *rows[j].slider->value : *rows[j].choice->index;
            // Checks both directions at once: the selected row must have changed and the 15 others
            // must not, so two rows wired to the same setting are caught.
            EXPECT_EQ(now != before[j], j == k) << "right on item " << 3 + k << ", row " << labels[j];
        }
    }
}

TEST_F(GraphicsMenuFixture, RowsAreDrawnDownTheScreenAndHoverFindsThem)
{
    menu_screen = MENU_GRAPHICS;
    menu_item = 0;
    menu_draw();
    std::vector<Row> rows = graphics_rows();
    for (size_t k = 1; k < rows.size(); k++) {
        // equal steps down the screen: the row above plus one row step
        int step = row_rect(rows[1]).y0 - row_rect(rows[0]).y0;
        EXPECT_GT(step, 0);
        // The rectangles are whole pixels while the row step needn't be, so neighbouring steps may
        // differ by one.
        EXPECT_NEAR(row_rect(rows[k]).y0 - row_rect(rows[k - 1]).y0, step, 1) << row_label(rows[k]);
    }
    for (size_t k = 0; k < rows.size(); k++) {
        const MenuRect &r = row_rect(rows[k]);
        mouse_x = r.x0 + 3;
        mouse_y = (r.y0 + r.y1) / 2;
        // Reset for each row, so that a hover that finds nothing shows up as 0 and can't pass on
        // the previous pick.
        menu_item = 0;
        menu_hover_pick();
        EXPECT_EQ(menu_item, 3 + (int)k) << row_label(rows[k]);
    }
    // The pointer is global and would otherwise still rest on a row in later tests.
    mouse_x = mouse_y = -100;
}

TEST_F(GraphicsMenuFixture, HoverMovesTheSelectionOnlyWhenThePointerMoved)
{
    menu_screen = MENU_GRAPHICS;
    menu_item = 0;
    menu_draw();
    const MenuRect &r = setting_use_fbo.rect;   // item 7
    mouse_x = (r.x0 + r.x1) / 2;
    mouse_y = (r.y0 + r.y1) / 2;
    menu_hover_pick();
    ASSERT_EQ(menu_item, 7);
    struct Case {
        // The moves add up from the row's middle, and the last one, -1,-1, undoes the two before
        // it, so the pointer stays on item 7 throughout. The second 0,0 case shows that a pick
        // takes the new position as the one to compare with: resting there leaves the key's
        // selection alone again.
        int dx, dy, want;   // the pointer's move after a key took the selection to 8
    } cases[] = {{0, 0, 8}, {1, 0, 7}, {0, 1, 7}, {0, 0, 8}, {-1, -1, 7}};
    for (const Case &c : cases) {
        menu_key(KEY + MENU_KEY_DOWN);
        ASSERT_EQ(menu_item, 8);
        mouse_x += c.dx;
        mouse_y += c.dy;
        menu_hover_pick();
        EXPECT_EQ(menu_item, c.want) << c.dx << "," << c.dy;
        // Puts the selection back where the hover had it, so that the next Down gives 8 again in
        // the cases where the pointer rested.
        menu_item = 7;
    }
    mouse_x = mouse_y = -100;
}

// The bar spans from the split plus one margin to the row's right end, in
// the row's own pixel scale.
TEST_F(GraphicsMenuFixture, SliderBarsLieRightOfTheSplit)
{
    // Twice the fixture's size in the same 4:3 shape, so a bar computed in some fixed pixel scale
    // would miss.
    view_window_width = 1280;
    view_window_height = 960;
    struct Case {
        int screen;
        MenuSlider *slider;
        float width, split;
    } cases[] = {
        {MENU_GRAPHICS, &setting_ground_detail, 41.99667f, 0.5f},
        {MENU_GRAPHICS, &setting_volume, 41.99667f, 0.5f},
        {MENU_NEW_RACE, &setting_minutes, 27.166666f, 0.375f},
        {MENU_NEW_RACE, &setting_laps, 27.166666f, 0.375f},
    };
    for (const Case &c : cases) {
        menu_screen = c.screen;
        menu_item = 0;
        // A value the layout doesn't produce, so ends left over from an earlier drawing can't
        // pass.
        c.slider->bar_x0 = c.slider->bar_x1 = -7;
        menu_draw();
        const MenuRect &r = c.slider->rect;
        ASSERT_GT(r.x1, r.x0) << c.slider->label;
        // Pixels per layout unit, taken from the row itself. A New Race bar starts 27.166666 *
        // 0.375 + 0.125 = 10.3125 units into its row. As the row's ends are whole pixels, the
        // result is allowed to be 1.5 off.
        float ppu = (float)(r.x1 - r.x0) / c.width;
        EXPECT_NEAR(c.slider->bar_x0, r.x0 + (c.width * c.split + 0.125f) * ppu, 1.5f) << c.slider->label;
        EXPECT_EQ(c.slider->bar_x1, r.x1) << c.slider->label;
    }
}

TEST_F(GraphicsMenuFixture, SwitchModeAsksForTheChosenWindow)
{
    // The entry of zeros ends the list. Choices 0 and 1 are the desktop's mode and the window, so
    // the list starts at choice 2, and choice 3 is its second entry, 1280 x 720.
    const VeklMode modes[] = {{1920, 1080, 32}, {1280, 720, 32}, {0, 0, 0}};
    video_modes_build(modes);
    // Only allocated, with no window opened: the switch is a request left in its fields, which the
    // test can read.
    VeklDisplay *display = vekl_display_alloc();
    VeklDisplay *saved = main_window;
    main_window = display;
    xres = 800;
    yres = 600;
    struct Case {
        int index;
        int request;          // 1 fullscreen, 2 windowed
        int width, height;
    } cases[] = {
        {0, 1, 0, 0},         // the desktop's own mode
        {1, 2, 800, 600},     // windowed at the window size settings
        {3, 1, 1280, 720},
    };
    for (const Case &c : cases) {
        display->mode_request = 0;
        // -1 can't be mistaken for an answer, whereas 0 is what the desktop's own mode asks for.
        display->request_width = display->request_height = -1;
        *setting_video_mode.index = c.index;
        startup_video_mode = -1;
        menu_screen = MENU_GRAPHICS;
        menu_item = 2;
        menu_key(KEY + MENU_KEY_ENTER);
        EXPECT_EQ(display->mode_request, c.request) << c.index;
        EXPECT_EQ(display->request_width, c.width) << c.index;
        EXPECT_EQ(display->request_height, c.height) << c.index;
        EXPECT_EQ(startup_video_mode, c.index);
    }
    // The global is put back before the display is freed, so it doesn't point at freed memory.
    main_window = saved;
    vekl_display_free(display);
    video_modes_free();
}

TEST_F(GraphicsMenuFixture, RequestRestartClosesTheMenuOnlineOrNot)
{
    // Static, because the hooks are plain function pointers and their lambdas can't capture.
    static int requests, is_online;
    // The first case leaves the hooks empty, as with no client at all, and Enter must cope with
    // that. In all three the menu closes, but only a client that is online gets the request.
    struct Case {
        int with_client, online, requests;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}};
    for (const Case &c : cases) {
        menu_net_ops = MenuNetOps{};
        requests = 0;
        is_online = c.online;
        if (c.with_client) {
            menu_net_ops.online = [] { return is_online; };
            menu_net_ops.request_restart = [] { requests++; };
        }
        menu_screen = MENU_MULTIPLAYER;
        menu_item = 2;
        menu_key(KEY + MENU_KEY_ENTER);
        EXPECT_EQ(menu_screen, MENU_CLOSED) << c.with_client << c.online;
        EXPECT_EQ(menu_item, 0);
        EXPECT_EQ(requests, c.requests);
    }
}
