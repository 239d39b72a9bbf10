// vekl_devices.cpp — the input devices: cursor, mouse and game controllers.
//
// The display enumerates them when it opens: first the "Mouse" and one device
// per SDL joystick (the roll call), then the "cursor", whose two axes are the
// pointer's position in the window. Joysticks are named "Joystick 1",
// "Joystick 2", ... as their instance names, so that the aliases and the
// de-duplication of names work as on any machine. Buttons are read by
// polling once a binding names them; a change that finds the event queue
// full is kept back and queued at the next poll, so no release is lost.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/vekl_display_impl.h"

// Builds device records for the pointer, the mouse and the SDL joysticks and hands each to the
// display through a table of callbacks. Axis reads fetch the current value on demand, while polls
// compare each button with the last state that reached the event queue and post only the
// differences. The mouse and joystick kinds keep that state in a private block hung on the record,
// and each kind's destroy callback frees what its setup allocated. The joystick limits bound both
// the button array and the counts that the poll loop trusts.
enum {
    DEVICE_MAX_AXES = 100,
    DEVICE_MAX_BUTTONS = 500,
    AXIS_LIMIT = 0x7FFF,
    MOUSE_AXES = 3,      // x, y, wheel
    MOUSE_BUTTONS = 5,   // left, right, middle, X1, X2
};

// The array holds the last state queued for each button, not the last one seen. Its size matches
// the clamp in joystick_counts, which keeps the index in joystick_poll inside it.
struct JoystickData {
    SDL_Joystick *joystick;
    uint8_t buttons[DEVICE_MAX_BUTTONS];
};

struct MouseData {
    uint8_t buttons[MOUSE_BUTTONS];
};

static int device_nothing_to_open(VeklDevice *device)
{
    (void)device;
    return 1;
}

static void device_nothing_to_do(VeklDevice *device)
{
    (void)device;
}

static void device_stamp_now(int *sec, int *usec)
{
    vekl_time(sec, usec);
}

// Queues the change of one button; returns 0 when the queue had no room, so
// the caller keeps the old state and tries again at the next poll.
static int device_button_changed(VeklDevice *device, int index, int down)
{
    int sec, usec;
    device_stamp_now(&sec, &usec);
    // The OR acts as an addition only while the id's low bits are clear: joystick indexes reach
    // 499, which takes nine bits.
    return vekl_post_event(device->display, device->id | index, down, sec, usec);
}

// Does not unlink the record from the display, so it also suits a device that was never added.
static void device_free(VeklDevice *device)
{
    vekl_log("Killing %s\n", device->name);
    free(device->data);
    free(device->name);
    free(device);
}

// Returns a record that is not yet usable: the caller still sets the counts and ops and adds it to
// the display. The zeroed data block means every button starts as released, so one already held is
// reported as a press at the first poll.
static VeklDevice *device_new(VeklDisplay *display, const char *instance_name,
                              const char *product_name, size_t data_size)
{
    vekl_log("%s (%s)\n", instance_name, product_name);
    VeklDevice *device = (VeklDevice *)calloc(1, sizeof(VeklDevice));
    void *data = calloc(1, data_size);
    char *name = vekl_device_unique_name(display, instance_name);
    // All three allocations are tried before this single check; free accepts null, so whichever
    // succeeded are released.
    if (!device || !data || !name) {
        vekl_log("Out of memory\n");
        free(device);
        free(data);
        free(name);
        return nullptr;
    }
    device->display = display;
    device->name = name;
    device->id = vekl_device_id(display, name);
    device->data = data;
    return device;
}

static void device_add_axis_name(VeklDisplay *display, const char *device_name, int index)
{
    char text[256];
    snprintf(text, sizeof(text), "%.200s axis %d", device_name, index);
    vekl_log("Adding axis \"%s\"\n", text);
    const char *name = vekl_intern(text);
    // Two extra slots cover the new name and the closing null: with 3 names stored, 5 pointers are
    // requested.
    const char **names = (const char **)realloc(
        display->axis_names, sizeof(const char *) * ((size_t)display->axis_name_count + 2));
    // A successful realloc may have moved the list, so its pointer is kept even when interning
    // failed. If realloc failed, the old list stays valid.
    if (!name || !names) {
        if (names)
            display->axis_names = names;
        return;
    }
    display->axis_names = names;
    names[display->axis_name_count++] = name;
    names[display->axis_name_count] = nullptr;
}

// ---- the cursor

static int cursor_read_axis(VeklDevice *device, int index)
{
    // Subtracts the window's corner from the desktop position: pointer x 500 with the window at
    // 320 gives 180. Outside the window the result can be negative or exceed its size; without a
    // window it is the desktop position.
    int x, y, left = 0, top = 0;
    SDL_GetGlobalMouseState(&x, &y);
    if (device->display->window)
        SDL_GetWindowPosition(device->display->window, &left, &top);
    return index == 0 ? x - left : y - top;
}

static void cursor_destroy(VeklDevice *device)
{
    free(device->name);
    free(device);
}

static const VeklDeviceOps cursor_ops = {
    device_nothing_to_open, device_nothing_to_open, device_nothing_to_do,
    cursor_read_axis, device_nothing_to_do, cursor_destroy,
};

void vekl_cursor_device_register(VeklDisplay *display)
{
    VeklDevice *device = (VeklDevice *)calloc(1, sizeof(VeklDevice));
    // The name must be a heap copy because cursor_destroy frees it.
    char *name = (char *)malloc(sizeof("cursor"));
    if (!device || !name) {
        free(device);
        free(name);
        return;
    }
    strcpy(name, "cursor");
    device->name = name;
    device->id = vekl_device_id(display, name);
    device->axis_count = 2;
    device->ops = &cursor_ops;
    vekl_device_add(display, device);
    vekl_alias("cursor-x", "cursor.axis[0]");
    vekl_alias("cursor-y", "cursor.axis[1]");
}

// ---- the mouse, relative: its axes report the motion since the last read

static int mouse_read_axis(VeklDevice *device, int index)
{
    VeklDisplay *display = device->display;
    // Pumping first adds pending motion to the counters before one is taken.
    vekl_pump_messages(display);
    int *motion = index == 0 ? &display->mouse_dx
                : index == 1 ? &display->mouse_dy
                             : &display->mouse_wheel;
    // Reading consumes the motion, so a second read with no movement in between gives 0. The three
    // counters are separate; reading x leaves y and the wheel alone.
    int value = *motion;
    *motion = 0;
    return value;
}

static void mouse_poll(VeklDevice *device)
{
    // The order here defines the key numbers that the aliases use: right is key 1 and middle key
    // 2, unlike SDL's own numbering, where middle comes before right.
    static const uint32_t masks[MOUSE_BUTTONS] = {
        SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK, SDL_BUTTON_X1MASK,
        SDL_BUTTON_X2MASK,
    };
    MouseData *data = (MouseData *)device->data;
    uint32_t state = SDL_GetMouseState(nullptr, nullptr);
    for (int i = 0; i < MOUSE_BUTTONS; i++) {
        uint8_t down = (state & masks[i]) ? 1 : 0;
        // The state is stored only after the event was queued. If a press finds no room and the
        // button is up again by the next poll, the states match and neither change is sent.
        if (down != data->buttons[i] && device_button_changed(device, i, down))
            data->buttons[i] = down;
    }
}

static const VeklDeviceOps mouse_ops = {
    device_nothing_to_open, device_nothing_to_open, device_nothing_to_do,
    mouse_read_axis, mouse_poll, device_free,
};

static void mouse_device_add(VeklDisplay *display)
{
    VeklDevice *device = device_new(display, "Mouse", "SDL mouse", sizeof(MouseData));
    if (!device)
        return;
    device->axis_count = MOUSE_AXES;
    device->button_count = MOUSE_BUTTONS;
    device->ops = &mouse_ops;
    vekl_log("%d axes, %d keys\n", MOUSE_AXES, MOUSE_BUTTONS);
    for (int i = 0; i < MOUSE_AXES; i++)
        vekl_log("axis %d is %s\n", i, "relative");
    vekl_device_add(display, device);
}

// ---- joysticks, absolute

static int joystick_read_axis(VeklDevice *device, int index)
{
    JoystickData *data = (JoystickData *)device->data;
    SDL_JoystickUpdate();
    int value = SDL_JoystickGetAxis(data->joystick, index);
    // SDL's range is -32768 to 32767; raising the lowest value to -32767 makes both directions
    // equal.
    return value < -AXIS_LIMIT ? -AXIS_LIMIT : value;
}

static void joystick_poll(VeklDevice *device)
{
    JoystickData *data = (JoystickData *)device->data;
    SDL_JoystickUpdate();
    for (int i = 0; i < device->button_count; i++) {
        uint8_t down = SDL_JoystickGetButton(data->joystick, i) ? 1 : 0;
        if (down != data->buttons[i] && device_button_changed(device, i, down))
            data->buttons[i] = down;
    }
}

static void joystick_destroy(VeklDevice *device)
{
    // The SDL handle lives in the data block, so it is closed before device_free releases that
    // block.
    JoystickData *data = (JoystickData *)device->data;
    if (data->joystick)
        SDL_JoystickClose(data->joystick);
    device_free(device);
}

static const VeklDeviceOps joystick_ops = {
    device_nothing_to_open, device_nothing_to_open, device_nothing_to_do,
    joystick_read_axis, joystick_poll, joystick_destroy,
};

static void joystick_counts(VeklDevice *device, SDL_Joystick *joystick)
{
    int axes = SDL_JoystickNumAxes(joystick), buttons = SDL_JoystickNumButtons(joystick);
    // SDL returns a negative count on error, which is treated as none.
    axes = axes < 0 ? 0 : axes;
    buttons = buttons < 0 ? 0 : buttons;
    vekl_log("%d axes, %d keys\n", axes, buttons);
    // With 120 axes, the log shows 120, names axis 100 as the first ignored, and axes 0 to 99
    // remain.
    if (axes > DEVICE_MAX_AXES) {
        vekl_log("Wow! This thing has a lot of axes!\nThe first ignored axis is called "
                 "\"axis %d\"\n", DEVICE_MAX_AXES);
        axes = DEVICE_MAX_AXES;
    }
    if (buttons > DEVICE_MAX_BUTTONS) {
        vekl_log("Wow! This thing has a lot of buttons!\nThe first ignored button is "
                 "called \"button %d\"\n", DEVICE_MAX_BUTTONS);
        buttons = DEVICE_MAX_BUTTONS;
    }
    device->axis_count = axes;
    device->button_count = buttons;
}

// SDL counts joysticks from index 0, the names from number 1. A joystick that fails to open still
// uses up its number, so the next one's name does not shift.
static void joystick_device_add(VeklDisplay *display, int index, int number)
{
    char instance[32];
    snprintf(instance, sizeof(instance), "Joystick %d", number);
    const char *product = SDL_JoystickNameForIndex(index);
    VeklDevice *device = device_new(display, instance, product ? product : "",
                                    sizeof(JoystickData));
    if (!device)
        return;
    JoystickData *data = (JoystickData *)device->data;
    data->joystick = SDL_JoystickOpen(index);
    if (!data->joystick) {
        vekl_log("Can't create \"%s\"\n", device->name);
        // Neither ops nor an SDL handle exists yet and the device is not on the display's list, so
        // the plain free is enough.
        device_free(device);
        return;
    }
    device->ops = &joystick_ops;
    joystick_counts(device, data->joystick);
    for (int i = 0; i < device->axis_count; i++)
        vekl_log("axis %d is %s\n", i, "absolute");
    for (int i = 0; i < device->axis_count; i++)
        device_add_axis_name(display, device->name, i);
    vekl_device_add(display, device);
}

static void roll_call_aliases(void)
{
    vekl_alias("mouse-x", "Mouse.axis[0]");
    vekl_alias("mouse-y", "Mouse.axis[1]");
    vekl_alias("mouse-left", "Mouse.key[0]");
    vekl_alias("mouse-right", "Mouse.key[1]");
    vekl_alias("mouse-middle", "Mouse.key[2]");
    // The targets have no blank because device names are stored without blanks: "Joystick 1"
    // becomes "Joystick1". These aliases are registered even when no such joystick was found.
    vekl_alias("joystick-a-x", "Joystick1.axis[0]");
    vekl_alias("joystick-a-y", "Joystick1.axis[1]");
    vekl_alias("joystick-a-1", "Joystick1.key[0]");
    vekl_alias("joystick-a-2", "Joystick1.key[1]");
    vekl_alias("joystick-b-x", "Joystick2.axis[0]");
    vekl_alias("joystick-b-y", "Joystick2.axis[1]");
    vekl_alias("joystick-b-1", "Joystick2.key[0]");
    vekl_alias("joystick-b-2", "Joystick2.key[1]");
}

int vekl_dinput_roll_call(VeklDisplay *display)
{
    vekl_log("DirectInput roll call...\n");
    mouse_device_add(display);
    // A negative result on error simply skips the loop, and the roll call still returns 1.
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; i++)
        joystick_device_add(display, i, i + 1);
    vekl_log("End of DirectInput roll call\n");
    roll_call_aliases();
    return 1;
}
