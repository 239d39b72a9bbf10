// vekl_input.cpp — input events, control codes and their names.
//
// Every digital input reaches the game as one time-stamped event with an
// integer control code: typed characters 0x00-0xFF, keys 0x1000 + their PC
// set-1 scan code (+0x100 for extended keys), the three window mouse buttons,
// the close request 0xDEAD and device buttons (device id OR button number).
// Keys are named by the game's own fixed table, never by the system, so the
// key names written in "@config" mean the same keys on every machine.
// Aliases give the common controls names that do not depend on the hardware;
// the first registration of a name wins.

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/vekl_display_impl.h"

// Handle for one axis of a device. It borrows the device, which counts its open handles in
// open_axes, and owns nothing but its own memory. The handle comes from vekl_axis_open and is
// freed by vekl_axis_close.
struct VeklAxis {
    VeklDevice *device;
    int index;
};

// Both strings are what vekl_intern returned, so entries are dropped or copied without freeing
// them.
struct VeklAlias {
    const char *name;
    const char *target;
};

// One list for the whole process, not one per display. Entries stay when a window closes, which is
// why registering the same pair again counts as success in vekl_alias.
static VeklVector aliases = {nullptr, 0, 0, sizeof(VeklAlias)};

// In the order names are looked up; a code named twice gets its first name.
const VeklKeyName vekl_key_table[] = {
    {0x01, "Esc"},
    {0x0B, "0"}, {0x02, "1"}, {0x03, "2"}, {0x04, "3"}, {0x05, "4"},
    {0x06, "5"}, {0x07, "6"}, {0x08, "7"}, {0x09, "8"}, {0x0A, "9"},
    {0x1E, "A"}, {0x30, "B"}, {0x2E, "C"}, {0x20, "D"}, {0x12, "E"}, {0x21, "F"},
    {0x22, "G"}, {0x23, "H"}, {0x17, "I"}, {0x24, "J"}, {0x25, "K"}, {0x26, "L"},
    {0x32, "M"}, {0x31, "N"}, {0x18, "O"}, {0x19, "P"}, {0x10, "Q"}, {0x13, "R"},
    {0x1F, "S"}, {0x14, "T"}, {0x16, "U"}, {0x2F, "V"}, {0x11, "W"}, {0x2D, "X"},
    {0x15, "Y"}, {0x2C, "Z"},
    {0x0C, "-"}, {0x0D, "="}, {0x1A, "["}, {0x1B, "]"}, {0x27, ";"}, {0x28, "'"},
    {0x29, "`"}, {0x2B, "\\"}, {0x33, ","}, {0x34, "."}, {0x35, "/"},
    {0x0E, "Backspace"}, {0x0F, "Tab"}, {0x1C, "Enter"}, {0x1D, "Left Ctrl"},
    {0x2A, "Left Shift"}, {0x36, "Right Shift"}, {0x39, "Space"}, {0x39, " "},
    {0x3A, "Caps Lock"}, {0x11D, "Right Ctrl"}, {0x152, "Insert"}, {0x153, "Delete"},
    {0x147, "Home"}, {0x14F, "End"}, {0x149, "Page Up"}, {0x151, "Page Down"},
    {0x148, "Up"}, {0x150, "Down"}, {0x14B, "Left"}, {0x14D, "Right"},
    {0x3B, "F1"}, {0x3C, "F2"}, {0x3D, "F3"}, {0x3E, "F4"}, {0x3F, "F5"}, {0x40, "F6"},
    {0x41, "F7"}, {0x42, "F8"}, {0x43, "F9"}, {0x44, "F10"}, {0x57, "F11"}, {0x58, "F12"},
    {0x45, "Pause"}, {0x145, "Num Lock"}, {0x135, "Keypad /"}, {0x37, "Keypad *"},
    {0x4A, "Keypad -"}, {0x47, "Keypad 7"}, {0x48, "Keypad 8"}, {0x49, "Keypad 9"},
    {0x4E, "Keypad +"}, {0x4B, "Keypad 4"}, {0x4C, "Keypad 5"}, {0x4D, "Keypad 6"},
    {0x4F, "Keypad 1"}, {0x50, "Keypad 2"}, {0x51, "Keypad 3"}, {0x11C, "Keypad Enter"},
    {0x52, "Keypad 0"}, {0x53, "Keypad ."},
};
// Taken from the array itself, so a key added to the table is picked up by the lookups in both
// directions.
const int vekl_key_table_count = (int)(sizeof(vekl_key_table) / sizeof(vekl_key_table[0]));

// Names for codes outside the keyboard range. They are compared before the key table, both when
// parsing a name and when naming a code.
struct VeklSpecialName {
    int code;
    const char *name;
};

static const VeklSpecialName special_names[] = {
    {VEKL_MOUSE_LEFT, "Mouse Left"},
    {VEKL_MOUSE_MIDDLE, "Mouse Middle"},
    {VEKL_MOUSE_RIGHT, "Mouse Right"},
    {VEKL_CLOSE, "Close"},
};

// SDL scan code (USB usage) -> PC set-1 scan code, 0x100 for extended keys.
static const uint16_t scancode_set1[][2] = {
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F}, {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28}, {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35}, {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_PRINTSCREEN, 0x137}, {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_PAUSE, 0x45}, {SDL_SCANCODE_INSERT, 0x152}, {SDL_SCANCODE_HOME, 0x147},
    {SDL_SCANCODE_PAGEUP, 0x149}, {SDL_SCANCODE_DELETE, 0x153}, {SDL_SCANCODE_END, 0x14F},
    {SDL_SCANCODE_PAGEDOWN, 0x151}, {SDL_SCANCODE_RIGHT, 0x14D}, {SDL_SCANCODE_LEFT, 0x14B},
    {SDL_SCANCODE_DOWN, 0x150}, {SDL_SCANCODE_UP, 0x148},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x145}, {SDL_SCANCODE_KP_DIVIDE, 0x135},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_ENTER, 0x11C},
    {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_APPLICATION, 0x15D},
    {SDL_SCANCODE_KP_EQUALS, 0x59},
    {SDL_SCANCODE_F13, 0x64}, {SDL_SCANCODE_F14, 0x65}, {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_F16, 0x67}, {SDL_SCANCODE_F17, 0x68}, {SDL_SCANCODE_F18, 0x69},
    {SDL_SCANCODE_F19, 0x6A}, {SDL_SCANCODE_F20, 0x6B}, {SDL_SCANCODE_F21, 0x6C},
    {SDL_SCANCODE_F22, 0x6D}, {SDL_SCANCODE_F23, 0x6E}, {SDL_SCANCODE_F24, 0x76},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73}, {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79}, {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
    {SDL_SCANCODE_LCTRL, 0x1D}, {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_LGUI, 0x15B}, {SDL_SCANCODE_RCTRL, 0x11D}, {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_RALT, 0x138}, {SDL_SCANCODE_RGUI, 0x15C},
};

// ---- the queue

int vekl_event_push(VeklEventQueue *queue, int code, int down, int sec, int usec)
{
    // A full queue refuses the new event and keeps the older ones; the caller learns of the loss
    // only from the 0 result.
    if (queue->count >= VEKL_EVENT_QUEUE_SIZE)
        return 0;
    // The queue is a ring, so the free slot lies count places after the head, wrapping at the end.
    // With a size of 8, head 6 and count 3, the slot would be 9 % 8 = 1.
    int slot = (queue->head + queue->count) % VEKL_EVENT_QUEUE_SIZE;
    // The top bit marks a release, so a control code must fit in the lower 31 bits. A release of
    // key 0x101E is stored as 0x8000101E, and vekl_event_pop splits it again.
    queue->slots[slot].code = (uint32_t)code | (down ? 0u : 0x80000000u);
    queue->slots[slot].sec = sec;
    queue->slots[slot].usec = usec;
    queue->count++;
    return 1;
}

// Removes the oldest event and unpacks its code and direction. On an empty queue it returns 0 and
// leaves the output untouched. It takes no lock itself; vekl_take_event holds event_lock around
// it.
int vekl_event_pop(VeklEventQueue *queue, VeklEvent *event)
{
    if (queue->count <= 0)
        return 0;
    uint32_t code = queue->slots[queue->head].code;
    event->code = (int)(code & 0x7FFFFFFFu);
    event->down = (code & 0x80000000u) ? 0 : 1;
    event->sec = queue->slots[queue->head].sec;
    event->usec = queue->slots[queue->head].usec;
    queue->head = (queue->head + 1) % VEKL_EVENT_QUEUE_SIZE;
    queue->count--;
    return 1;
}

// Looks at the oldest event only, since events leave in the order they were pushed. A later event
// with an earlier stamp therefore waits behind the head.
int vekl_event_due(const VeklEventQueue *queue, int sec, int usec)
{
    if (queue->count <= 0)
        return 0;
    int head_sec = queue->slots[queue->head].sec;
    // The limit itself counts as due: with a limit of 5 s 200 us, stamps 4 s 999999 us and 5 s 200
    // us pass, while 5 s 201 us does not.
    return head_sec < sec || (head_sec == sec && queue->slots[queue->head].usec <= usec);
}

// The locked way into the queue. It returns 0 when the queue was full and the event was dropped.
int vekl_post_event(VeklDisplay *display, int code, int down, int sec, int usec)
{
    vekl_mutex_lock(display->event_lock);
    int ok = vekl_event_push(&display->events, code, down, sec, usec);
    vekl_mutex_unlock(display->event_lock);
    return ok;
}

// The result is a snapshot: once the lock is released, another thread may post and use up the
// room.
int vekl_event_room(VeklDisplay *display)
{
    vekl_mutex_lock(display->event_lock);
    int room = VEKL_EVENT_QUEUE_SIZE - display->events.count;
    vekl_mutex_unlock(display->event_lock);
    return room;
}

// With until set, takes the head only if its stamp is not past sec and usec; otherwise takes any
// head. Testing and popping happen under one lock, so the event that was judged due is the one
// removed.
static int vekl_take_event(VeklDisplay *display, int until, int sec, int usec, int *code,
                           int *down)
{
    VeklEvent event;
    int taken = 0;
    vekl_mutex_lock(display->event_lock);
    if (!until || vekl_event_due(&display->events, sec, usec))
        taken = vekl_event_pop(&display->events, &event);
    vekl_mutex_unlock(display->event_lock);
    // The outputs are written only when an event was taken, so callers keep their old values on a
    // 0 result.
    if (taken) {
        *code = event.code;
        *down = event.down;
    }
    return taken;
}

// Shared body of the two public readers. Window messages are pumped first, then the queue is
// tried. Devices are polled only if that gave nothing, followed by one more try, so a call returns
// at once instead of waiting for input.
static int vekl_read_event(VeklDisplay *display, int until, int sec, int usec, int *code,
                           int *down)
{
    vekl_pump_messages(display);
    if (vekl_take_event(display, until, sec, usec, code, down))
        return 1;
    vekl_devices_poll(display->devices);
    return vekl_take_event(display, until, sec, usec, code, down);
}

// Hands out events stamped at or before the given time and leaves later ones queued, so a caller
// can consume input step by step along its own clock.
int vekl_next_event_until(VeklDisplay *display, int *code, int *down, int sec, int usec)
{
    return vekl_read_event(display, 1, sec, usec, code, down);
}

// The zero time passed on is ignored, because until is 0.
int vekl_next_event(VeklDisplay *display, int *code, int *down)
{
    return vekl_read_event(display, 0, 0, 0, code, down);
}

// ---- SDL events into control codes

void vekl_stamp_sdl_event(uint32_t sdl_ticks_ms, int *sec, int *usec)
{
    // SDL stamps events in milliseconds on its own clock, so only the age is carried over to the
    // clock of vekl_time. Unsigned subtraction stays right when the tick counter wraps, and it
    // turns a stamp slightly in the future into a huge age, which the next test resets to 0.
    uint32_t age_ms = SDL_GetTicks() - sdl_ticks_ms;
    if (age_ms > 3600u * 1000u)   // a stamp from the future or from nowhere
        age_ms = 0;
    int s, us;
    vekl_time(&s, &us);
    // Works in whole microseconds so that the borrow from seconds comes out right. At 10 s 5000 us
    // with an age of 20 ms, t is 10005000 - 20000 = 9985000, giving 9 s 985000 us.
    long long t = (long long)s * 1000000 + us - (long long)age_ms * 1000;
    *sec = (int)(t / 1000000);
    *usec = (int)(t % 1000000);
}

// Turns an SDL scan code into a key control code through a direct index table, filled from the
// pair list on the first call. Static storage starts at zero, so a key without a pair yields 0, as
// does a number out of range.
int vekl_key_code_of_scancode(int sdl_scancode)
{
    static int table[SDL_NUM_SCANCODES];
    static int built;
    if (!built) {
        for (auto &pair : scancode_set1)
            table[pair[0]] = VEKL_KEY_BASE + pair[1];
        built = 1;
    }
    if (sdl_scancode < 0 || sdl_scancode >= SDL_NUM_SCANCODES)
        return 0;
    return table[sdl_scancode];
}

// Gives the character for keys that SDL does not report as text input, or 0 if there is none.
// Without this, Enter, Backspace or Ctrl combinations would arrive as key codes only.
int vekl_key_control_char(int sdl_scancode, int sdl_keycode, int sdl_modifiers)
{
    switch (sdl_scancode) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    case SDL_SCANCODE_DELETE: return 127;
    }
    // Ctrl with a letter gives 1 to 26: Ctrl+C is 'c' - 'a' + 1 = 3. Alt held as well cancels
    // this. The test uses the key's symbol, not its position, so it follows the keyboard layout.
    if ((sdl_modifiers & KMOD_CTRL) && !(sdl_modifiers & KMOD_ALT) && sdl_keycode >= 'a' &&
        sdl_keycode <= 'z')
        return sdl_keycode - 'a' + 1;
    return 0;
}

// Decodes one character and moves *text past it, or returns -1 for a malformed sequence. The
// terminating zero is consumed like any other byte, so the caller must stop at the end by itself.
// For example, bytes C3 A9 give (3 << 6) | 0x29 = 0xE9.
int vekl_utf8_next(const char **text)
{
    const unsigned char *p = (const unsigned char *)*text;
    int c = *p++, extra;
    if (c < 0x80)
        extra = 0;
    else if ((c & 0xE0) == 0xC0)
        extra = 1, c &= 0x1F;
    else if ((c & 0xF0) == 0xE0)
        extra = 2, c &= 0x0F;
    else if ((c & 0xF8) == 0xF0)
        extra = 3, c &= 0x07;
    else {
        *text = (const char *)p;
        // The bad lead byte has already been skipped, so a loop over the text still moves forward.
        return -1;
    }
    for (int i = 0; i < extra; i++) {
        // The byte that breaks the sequence is not consumed; the next call starts on it, so a good
        // character after a cut-off one is kept. A terminating zero also fails this test, which
        // stops the decoder at the end of the string.
        if ((*p & 0xC0) != 0x80) {
            *text = (const char *)p;
            return -1;
        }
        c = (c << 6) | (*p++ & 0x3F);
    }
    *text = (const char *)p;
    return c;
}

// Returns 0 for any button other than these three, and the caller then produces no event.
static int vekl_mouse_button_code(int button)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return VEKL_MOUSE_LEFT;
    case SDL_BUTTON_MIDDLE: return VEKL_MOUSE_MIDDLE;
    case SDL_BUTTON_RIGHT: return VEKL_MOUSE_RIGHT;
    }
    return 0;
}

// Produces one press per typed character and no release. Characters above 0xFF have no control
// code and are dropped, as are malformed bytes, which decode to -1.
static int vekl_translate_text(const SDL_TextInputEvent *text, VeklEvent *out, int sec, int usec)
{
    int n = 0;
    const char *p = text->text;
    // strnlen keeps the scan inside the fixed SDL array.
    const char *end = text->text + strnlen(text->text, sizeof(text->text));
    // The second condition protects out, which must hold VEKL_EVENTS_PER_SDL_EVENT entries; text
    // beyond that number is cut.
    while (p < end && n < VEKL_EVENTS_PER_SDL_EVENT) {
        int c = vekl_utf8_next(&p);
        if (c >= 0 && c <= 0xFF)
            out[n++] = VeklEvent{c, 1, sec, usec};
    }
    return n;
}

// Writes the events that one SDL event stands for into out and returns how many, 0 if it is of no
// interest. It does not touch the queue; posting is up to the caller.
int vekl_translate_sdl_event(VeklDisplay *display, const SDL_Event *event, VeklEvent *out)
{
    (void)display;
    int sec, usec, code;
    vekl_stamp_sdl_event(event->common.timestamp, &sec, &usec);
    switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int n = 0;
        code = vekl_key_code_of_scancode(event->key.keysym.scancode);
        if (code)
            out[n++] = VeklEvent{code, event->type == SDL_KEYDOWN, sec, usec};
        // A key press can yield two events with the same stamp, the key code first and then its
        // control character. Pressing Enter gives 0x101C and then 13; releasing it gives only the
        // key release. Repeats are not filtered, so a held key sends further presses.
        if (event->type == SDL_KEYDOWN) {
            int c = vekl_key_control_char(event->key.keysym.scancode, event->key.keysym.sym,
                                          event->key.keysym.mod);
            if (c)
                out[n++] = VeklEvent{c, 1, sec, usec};
        }
        return n;
    }
    case SDL_TEXTINPUT:
        return vekl_translate_text(&event->text, out, sec, usec);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        code = vekl_mouse_button_code(event->button.button);
        if (!code)
            return 0;
        out[0] = VeklEvent{code, event->type == SDL_MOUSEBUTTONDOWN, sec, usec};
        return 1;
    case SDL_WINDOWEVENT:
        if (event->window.event != SDL_WINDOWEVENT_CLOSE)
            return 0;
        // The close request is stamped with the current time, replacing the stamp derived from
        // SDL. It has no matching release.
        vekl_time(&sec, &usec);
        out[0] = VeklEvent{VEKL_CLOSE, 1, sec, usec};
        return 1;
    }
    return 0;
}

// ---- aliases

static const VeklAlias *vekl_alias_find(const char *name)
{
    const VeklAlias *list = (const VeklAlias *)aliases.items;
    for (int i = 0; i < aliases.count; i++)
        if (strcmp(list[i].name, name) == 0)
            return &list[i];
    return nullptr;
}

// Registers a name and returns 1 if the alias is in force with this target, whether new or already
// known. A different target for a known name is logged and refused with 0, so the first
// registration stands.
int vekl_alias(const char *name, const char *target)
{
    const VeklAlias *old = vekl_alias_find(name);
    if (old) {
        if (strcmp(old->target, target) == 0)
            return 1;   // the same registration again (a reopened window)
        vekl_log("Second alias for '%s' ('%s') ignored\n", name, target);
        return 0;
    }
    VeklAlias alias = {vekl_intern(name), vekl_intern(target)};
    if (!alias.name || !alias.target || !vekl_vector_append(&aliases, &alias)) {
        vekl_log("Can't alias %s to %s -- out of memory\n", name, target);
        return 0;
    }
    return 1;
}

// Returns the name itself when it is no alias, so callers can pass any name through. Only one step
// is resolved: a target that is itself an alias is not looked up again.
const char *vekl_alias_lookup(const char *name)
{
    const VeklAlias *alias = vekl_alias_find(name);
    return alias ? alias->target : name;
}

// ---- names

static int vekl_names_equal(const char *a, const char *b, int loose)
{
    return loose ? vekl_name_compare(a, b) == 0 : strcmp(a, b) == 0;
}

// Searches the special names and then the key table, and writes *code only on a match. With loose
// set, vekl_name_compare decides instead of an exact comparison.
static int vekl_parse_key(const char *name, int loose, int *code)
{
    for (const VeklSpecialName &s : special_names)
        if (vekl_names_equal(name, s.name, loose)) {
            *code = s.code;
            return 1;
        }
    // The system names no keys of its own here: the fixed table names them.
    for (int i = 0; i < vekl_key_table_count; i++)
        if (vekl_names_equal(name, vekl_key_table[i].name, loose)) {
            *code = VEKL_KEY_BASE + vekl_key_table[i].scan_code;
            return 1;
        }
    return 0;
}

// "0x%x" with a value up to 0x1FF and nothing after it.
static int vekl_parse_scan_code(const char *name, int *code)
{
    // Requiring a hex digit right after the prefix keeps strtoul from skipping blanks or accepting
    // a sign there.
    if (name[0] != '0' || (name[1] != 'x' && name[1] != 'X') || !isxdigit((unsigned char)name[2]))
        return 0;
    char *end;
    unsigned long value = strtoul(name + 2, &end, 16);
    // Rejects trailing text and large values; on overflow strtoul returns its maximum, which fails
    // here too. "0x11d" gives VEKL_KEY_BASE + 0x11D, the same code as "Right Ctrl".
    if (*end || value > 0x1FF)
        return 0;
    *code = VEKL_KEY_BASE + (int)value;
    return 1;
}

// Finds a device and checks that it really has button or axis number n. The caller's own limit is
// tested first, so a negative or too large number fails before the device search.
static VeklDevice *vekl_device_named(VeklDisplay *display, const char *device_name, int n,
                                     int limit_of_n, int is_button)
{
    if (n < 0 || n >= limit_of_n)
        return nullptr;
    VeklDevice *device = vekl_device_find(display, device_name);
    if (!device)
        return nullptr;
    if (n >= (is_button ? device->button_count : device->axis_count))
        return nullptr;
    return device;
}

static int vekl_parse_button(VeklDisplay *display, const char *name, int *code)
{
    char device_name[64];
    int n;
    // Accepts "Pad.key[3]" and "Pad button 3". The first form ends the device name at a dot and
    // the second at a blank, which works because vekl_device_unique_name removes both. The width
    // of 63 leaves room for the terminator in device_name.
    if (sscanf(name, "%63[^.].key[%d]", device_name, &n) != 2 &&
        sscanf(name, "%63s button %d", device_name, &n) != 2)
        return 0;
    // The limit of 256 keeps the button number within the low byte, the part vekl_control_name
    // reads back.
    VeklDevice *device = vekl_device_named(display, device_name, n, 256, 1);
    if (!device)
        return 0;
    // Parsing a button name has this side effect: the device's buttons are switched on, and from
    // then on vekl_devices_poll includes the device if the driver call returned nonzero. The name
    // parses successfully either way.
    device->buttons_enabled = device->ops->enable_buttons(device);
    *code = device->id | n;
    return 1;
}

// Turns a control name or alias into its code. Null or unknown names return 0 and leave *code
// alone. Without a display, key, mouse and close names still work, but device buttons do not.
int vekl_parse_control(VeklDisplay *display, int *code, const char *name)
{
    if (!name)
        return 0;
    name = vekl_alias_lookup(name);
    // The exact pass covers all names before the loose pass starts, so an exact match wins over a
    // loose match that stands earlier in a table.
    if (vekl_parse_key(name, 0, code) || vekl_parse_key(name, 1, code) ||
        vekl_parse_scan_code(name, code))
        return 1;
    return display ? vekl_parse_button(display, name, code) : 0;
}

static const char *vekl_key_name(int scan_code)
{
    for (int i = 0; i < vekl_key_table_count; i++)
        if (vekl_key_table[i].scan_code == scan_code)
            return vekl_key_table[i].name;
    char text[16];
    // A key without a table entry is named by its number, in a form vekl_parse_scan_code reads
    // back. The text is interned because the buffer ends with this call.
    snprintf(text, sizeof(text), "0x%x", scan_code);
    return vekl_intern(text);
}

// The reverse of vekl_parse_control. Returns null for codes without a name, such as typed
// characters, and for device codes whose device is not on the display's list.
const char *vekl_control_name(VeklDisplay *display, int code)
{
    for (const VeklSpecialName &s : special_names)
        if (s.code == code)
            return s.name;
    if (code >= VEKL_KEY_BASE && code <= VEKL_KEY_LAST)
        return vekl_key_name(code - VEKL_KEY_BASE);
    if (!display || code < 0x10000)
        return nullptr;
    // The upper bits select the device and the low byte the button: 0x42410005 is button 5 of the
    // device with id 0x42410000.
    for (VeklDevice *d = display->devices; d; d = d->next)
        if (d->id == (code & 0x7FFF0000)) {
            char text[1100];
            snprintf(text, sizeof(text), "%.1000s button %d", d->name, code & 0xFF);
            return vekl_intern(text);
        }
    return nullptr;
}

// ---- devices and axes

int vekl_device_id(VeklDisplay *display, const char *name)
{
    unsigned even = 0, odd = 0;
    for (int i = 0; name[i]; i++) {
        if (i % 2 == 0)
            even += (unsigned char)name[i];
        else
            odd += (unsigned char)name[i];
    }
    // Bytes at odd positions weigh 256 times those at even ones. For "AB" this is 65 + 256 * 66 =
    // 0x4241, so the id is 0x42410000.
    unsigned id = ((even + 256u * odd) & 0x7FFFu) << 16;
    for (int tries = 0; tries < 65535; tries++) {
        // Zero counts as taken because it is the failure result. On a collision the next id is
        // tried, and the mask wraps the search around; there are 32768 possible ids, so the loop
        // visits each of them.
        int used = id == 0;
        for (VeklDevice *d = display->devices; d && !used; d = d->next)
            used = (unsigned)d->id == id;
        if (!used)
            return (int)id;
        id = (id + 0x10000u) & 0x7FFF0000u;
    }
    return 0;
}

// Links the device at the front, so searches meet the newest device first. Its name and id should
// be chosen before this call, since both are checked against the devices already listed.
void vekl_device_add(VeklDisplay *display, VeklDevice *device)
{
    device->display = display;
    device->next = display->devices;
    display->devices = device;
}

VeklDevice *vekl_device_find(VeklDisplay *display, const char *name)
{
    for (VeklDevice *d = display->devices; d; d = d->next)
        if (strcmp(d->name, name) == 0)
            return d;
    return nullptr;
}

// Builds a name that the control and axis syntax can parse, without blanks or dots, and unique on
// this display. A second "My Pad" becomes "MyPad#2". The result is allocated with malloc and
// belongs to the caller; null means out of memory.
char *vekl_device_unique_name(VeklDisplay *display, const char *instance_name)
{
    size_t length = strlen(instance_name);
    // The 16 extra bytes hold "#", up to ten digits and the terminator. Each retry writes at name
    // + n, replacing the previous suffix.
    char *name = (char *)malloc(length + 16);
    if (!name)
        return nullptr;
    size_t n = 0;
    for (size_t i = 0; i < length; i++)
        if (instance_name[i] != ' ' && instance_name[i] != '.')
            name[n++] = instance_name[i];
    name[n] = 0;
    for (int suffix = 2; vekl_device_find(display, name); suffix++)
        snprintf(name + n, 16, "#%d", suffix);
    return name;
}

// Devices whose buttons nobody has asked for by name are skipped.
void vekl_devices_poll(VeklDevice *first)
{
    for (VeklDevice *d = first; d; d = d->next)
        if (d->buttons_enabled)
            d->ops->poll(d);
}

// Empties the list before tearing the devices down, so a lookup made meanwhile finds none. A
// device with open axes is closed once, whatever its count, and then destroyed. The VeklAxis
// handles themselves are not freed here.
void vekl_devices_close_all(VeklDisplay *display)
{
    VeklDevice *d = display->devices;
    display->devices = nullptr;
    while (d) {
        // Read before destroy, after which d must not be touched.
        VeklDevice *next = d->next;
        if (d->open_axes) {
            d->ops->close(d);
            d->open_axes = 0;
        }
        d->ops->destroy(d);
        d = next;
    }
}

// Opens an axis by name or alias, as "Pad.axis[0]" or "Pad axis 0". Null is returned for a bad
// name, an unknown device, a missing axis or a failed open.
VeklAxis *vekl_axis_open(VeklDisplay *display, const char *name)
{
    if (!display || !name)
        return nullptr;
    name = vekl_alias_lookup(name);
    char device_name[64];
    int n;
    if (sscanf(name, "%63[^.].axis[%d]", device_name, &n) != 2 &&
        sscanf(name, "%63s axis %d", device_name, &n) != 2)
        return nullptr;
    // The high limit leaves the real check to the device's axis_count.
    VeklDevice *device = vekl_device_named(display, device_name, n, 1 << 30, 0);
    if (!device)
        return nullptr;
    VeklAxis *axis = (VeklAxis *)malloc(sizeof(VeklAxis));
    if (!axis)
        return nullptr;
    axis->device = device;
    axis->index = n;
    // Only the first handle opens the device; later ones just raise the count. The handle is
    // allocated beforehand, so running out of memory never leaves a device open without an owner.
    if (device->open_axes == 0 && !device->ops->open(device)) {
        free(axis);
        return nullptr;
    }
    device->open_axes++;
    return axis;
}

int vekl_axis_read(VeklAxis *axis)
{
    return axis->device->ops->read_axis(axis->device, axis->index);
}

void vekl_axis_close(VeklAxis *axis)
{
    if (!axis)
        return;
    VeklDevice *device = axis->device;
    // The last handle closes the device. The test for a positive count keeps it from going below
    // zero.
    if (device->open_axes > 0 && --device->open_axes == 0)
        device->ops->close(device);
    free(axis);
}

// Never returns null: without a display or a list, the caller gets an array holding just the null
// end mark and can loop over it as usual.
const char *const *vekl_axis_names(VeklDisplay *display)
{
    static const char *const no_names[1] = {nullptr};
    if (!display || !display->axis_names)
        return no_names;
    return display->axis_names;
}
