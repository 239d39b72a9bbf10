// fuzz_control_names.cpp — the control-name parser against any names.
//
// Control names come from the settings file: keys by name (exact, then
// loosely), scan codes "0x1A", aliases, and device buttons ("Pad.key[3]",
// "Pad button 3") of a display with two fake devices. Each line of the input
// is one name. A name that parses must give a code the display can name again.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/vekl.h"
#include "platform/vekl_display.h"
#include "platform/vekl_display_impl.h"

static VeklDisplay *display;
static VeklDevice devices[2];

static int fake_enable(VeklDevice *) { return 1; }
static int fake_open(VeklDevice *) { return 1; }
static void fake_close(VeklDevice *) {}
static int fake_read_axis(VeklDevice *, int) { return 0; }
static void fake_poll(VeklDevice *) {}
static void fake_destroy(VeklDevice *) {}
static const VeklDeviceOps fake_ops = {fake_enable, fake_open, fake_close,
                                       fake_read_axis, fake_poll, fake_destroy};

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    display = vekl_display_alloc();
    if (!display)
        abort();
    const char *names[2] = {"Pad", "Wheel"};
    const int buttons[2] = {12, 256};
    for (int i = 0; i < 2; i++) {
        devices[i].name = vekl_device_unique_name(display, names[i]);
        devices[i].id = vekl_device_id(display, devices[i].name);
        devices[i].button_count = buttons[i];
        devices[i].axis_count = 2;
        devices[i].ops = &fake_ops;
        vekl_device_add(display, &devices[i]);
    }
    vekl_alias("Throttle", "Up");
    vekl_alias("Fire", "Pad button 2");
    vekl_alias("Loop", "Loop");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    std::string text((const char *)data, size);
    size_t at = 0;
    for (int line = 0; line < 16 && at <= text.size(); line++) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string name = text.substr(at, end - at);
        at = end + 1;
        name = name.c_str();
        int code = -1;
        for (VeklDisplay *d : {display, (VeklDisplay *)nullptr}) {
            if (!vekl_parse_control(d, &code, name.c_str()))
                continue;
            if (!vekl_control_name(d, code))
                abort();
        }
    }
    return 0;
}
