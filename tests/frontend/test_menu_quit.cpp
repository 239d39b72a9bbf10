// Clicking "Quit" through the whole frame loop: the pointer is read from
// axes each frame and a held button drags; the click's own frame change
// must keep that drag from quitting at once.

#include <gtest/gtest.h>
#include <string.h>

#include <deque>
#include <utility>

#include "bike/race_values.h"
#include "frontend/controls.h"
#include "frontend/frame_loop.h"
#include "frontend/hooks.h"
#include "frontend/menu.h"
#include "frontend/settings.h"
#include "frontend/startup.h"
#include "graphics/view.h"
#include "platform/vekl_display.h"
#include "platform/vekl_display_impl.h"
#include "resources/switches.h"

namespace {

int pointer[2];
int ptr_enable(VeklDevice *) { return 1; }
int ptr_open(VeklDevice *) { return 1; }
void ptr_close(VeklDevice *) {}
int ptr_read(VeklDevice *, int index) { return pointer[index]; }
void ptr_poll(VeklDevice *) {}
void ptr_destroy(VeklDevice *) {}
const VeklDeviceOps ptr_ops = {ptr_enable, ptr_open, ptr_close, ptr_read, ptr_poll, ptr_destroy};

double clock_now = 1000;
double now_of(void *) { return clock_now; }
void sleep_for(void *, double s) { clock_now += s; }

std::deque<std::pair<int, int>> events;
int pop(int *code, int *down)
{
    if (events.empty())
        return 0;
    *code = events.front().first;
    *down = events.front().second;
    events.pop_front();
    return 1;
}
int pop_until(int *code, int *down, int, int) { return pop(code, down); }
void title_world(LoopWorld *w) { *w = LoopWorld{}; }
void no_action(MainLoopState *, int) {}

}  // namespace

TEST(MenuQuit, AHeldClickOnQuitQuitsOnlyFromTheSecondFrameOn)
{
    settings_reset_defaults();
    enum { KEY = 300 };
    for (int i = 0; i < MENU_KEY_COUNT; i++)
        menu_keys.code[i] = KEY + i;
    frontend_hooks = FrontendHooks{};
    menu_wire();
    view_window_width = 640;
    view_window_height = 480;
    view_half_extent[0] = 4.0f / 3;
    view_half_extent[1] = 1;

    VeklDisplay *display = vekl_display_alloc();
    VeklDevice ptr = {};
    char name[] = "Ptr";
    ptr.name = name;
    ptr.axis_count = 2;
    ptr.ops = &ptr_ops;
    vekl_device_add(display, &ptr);
    MainLoopState state;
    main_loop_state_init(&state);
    memcpy(state.control_rows, control_map, sizeof(state.control_rows));
    state.cursor_axis_x = vekl_axis_open(display, "Ptr.axis[0]");
    state.cursor_axis_y = vekl_axis_open(display, "Ptr.axis[1]");
    ASSERT_TRUE(state.cursor_axis_x && state.cursor_axis_y);
    state.view_mode = VIEW_TITLE;
    state.last_wall_time = clock_now;
    FrameClock clock = {now_of, sleep_for, nullptr};
    LoopHooks hooks = {title_world, pop_until, pop, main_loop_hooks.handle_event, no_action, nullptr};

    menu_screen = MENU_MAIN;
    menu_item = 0;
    quit_requested = 0;
    menu_draw();   // the rectangles the pointer is tested against
    const MenuRect &r = menu_main_buttons[8].rect;
    ASSERT_LT(r.x0, r.x1);
    pointer[0] = (r.x0 + r.x1) / 2;
    pointer[1] = (r.y0 + r.y1) / 2;
    auto pass = [&](int dx) {
        pointer[0] += dx;
        clock_now += STEP_DT;
        frame_loop_pass(&state, &clock, &hooks);
        menu_draw();
    };
    events.push_back({KEY + MENU_KEY_UP, 0});   // a release: the loop notes the open menu
    pass(0);   // the pointer arrives: hover selects "Quit"
    ASSERT_EQ(menu_item, 8);
    events.push_back({KEY + MENU_KEY_CURSOR_LEFT, 1});   // pressed and held
    pass(1);
    EXPECT_EQ(menu_screen, MENU_QUIT);
    EXPECT_EQ(quit_requested, 0);
    pass(2);   // the drag of the frame after the click is still dropped
    EXPECT_EQ(quit_requested, 0);
    pass(2);
    EXPECT_EQ(quit_requested, 1);

    quit_requested = 0;
    menu_screen = MENU_CLOSED;
    events.clear();
    vekl_axis_close(state.cursor_axis_x);
    vekl_axis_close(state.cursor_axis_y);
    vekl_display_free(display);
    frontend_hooks = FrontendHooks{};
}
