// Capturing an axis for a binding: a fake controller's axes are read each
// step, and the one pushed furthest past half its range is taken, with its
// direction.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "frontend/controls.h"
#include "frontend/menu.h"
#include "frontend/startup.h"
#include "platform/vekl_display.h"
#include "platform/vekl_display_impl.h"

namespace {

int pad_raw[3];
int pad_open;

int pad_enable(VeklDevice *) { return 1; }
int pad_open_device(VeklDevice *) { return ++pad_open, 1; }
void pad_close(VeklDevice *) { pad_open--; }
int pad_read(VeklDevice *, int index) { return pad_raw[index]; }
void pad_poll(VeklDevice *) {}
void pad_destroy(VeklDevice *) {}
const VeklDeviceOps pad_ops = {pad_enable, pad_open_device, pad_close, pad_read, pad_poll, pad_destroy};

const char *const AXIS_NAMES[] = {"Pad.axis[0]", "Pad.axis[1]", "Pad.axis[2]"};

}  // namespace

TEST(ControlsCapture, TheAxisFurthestPastHalfIsTakenWithItsDirection)
{
    struct Case {
        int raw[3];
        int taken;    // axis index, -1 when the capture goes on
        float hi;
    } cases[] = {
        {{0, 16384, 0}, -1, 0},         // exactly half is not past it
        {{0, -16384, 0}, -1, 0},
        {{0, 16385, 0}, 1, 1},
        {{0, -16385, 0}, 1, -1},
        {{-20000, 30000, 0}, 1, 1},     // the largest size wins, whatever its sign
        {{-30000, 20000, 0}, 0, -1},
        {{25000, -25000, 0}, 0, 1},     // a tie goes to the first
        {{0, 0, -32768}, 2, -1},
    };
    // name lists the capture may still own (a plain array: it outlives the
    // static destructors, so the leak check still sees them held)
    [[maybe_unused]] static const char **kept[sizeof cases / sizeof cases[0]];
    for (const Case &c : cases) {
        VeklDisplay *display = vekl_display_alloc();
        ASSERT_NE(display, nullptr);
        VeklDevice pad = {};
        char pad_name[] = "Pad";
        pad.name = pad_name;
        pad.axis_count = 3;
        pad.ops = &pad_ops;
        vekl_device_add(display, &pad);
        display->axis_names = (const char **)malloc(sizeof(char *) * 4);
        for (int i = 0; i < 3; i++)
            display->axis_names[i] = AXIS_NAMES[i];
        display->axis_names[3] = nullptr;
        VeklDisplay *saved_window = main_window;
        main_window = display;

        ControlBinding binding = {};
        binding.label = "Throttle";
        binding.key_name = "A";
        binding.key_code = 0x1000 + 30;
        binding.lo = 0.25f, binding.hi = 0.75f;   // a range of its own, to be replaced
        memset(pad_raw, 0, sizeof pad_raw);   // centred when the capture starts
        menu_capture_start(&binding);
        kept[&c - cases] = capture_axis_names;
        ASSERT_EQ(capture_binding, &binding);
        memcpy(pad_raw, c.raw, sizeof pad_raw);
        controls_capture_axes();

        SCOPED_TRACE(testing::Message() << "raw " << c.raw[0] << " " << c.raw[1] << " " << c.raw[2]);
        if (c.taken < 0) {
            EXPECT_EQ(capture_binding, &binding);
            EXPECT_STREQ(binding.key_name, "A");
            EXPECT_EQ(binding.axis, nullptr);
            controls_capture_end();
        } else {
            EXPECT_EQ(capture_binding, nullptr);
            EXPECT_EQ(binding.key_name, nullptr);
            EXPECT_EQ(binding.key_code, 0);
            EXPECT_STREQ(binding.axis_name, AXIS_NAMES[c.taken]);
            ASSERT_NE(binding.axis, nullptr);
            EXPECT_EQ(vekl_axis_read(binding.axis), c.raw[c.taken]);
            EXPECT_EQ(pad.open_axes, 1);   // only the taken axis stays open
            EXPECT_EQ(binding.lo, 0.0f);
            EXPECT_EQ(binding.hi, c.hi);
            vekl_axis_close(binding.axis);
        }
        EXPECT_EQ(pad.open_axes, 0);
        main_window = saved_window;
        vekl_display_free(display);
    }
}
