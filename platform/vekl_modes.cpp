// vekl_modes.cpp — the list of display modes and the fullscreen mode choice.
//
// The list is built once, before any window opens: the desktop mode first,
// then every mode the display lists with a depth of 8, 15, 16, 24 or 32 bits,
// each size and depth once (modes differing only in refresh rate are one).
// The list always has room for the desktop mode on top of every listed mode,
// so a desktop mode missing from the display's own list still fits.

#include <stdlib.h>

#include "platform/vekl_display_impl.h"

static VeklMode *display_modes;

static int vekl_mode_depth_known(int bits)
{
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

static int vekl_mode_kept(const VeklMode *modes, int count, const VeklModeInfo *mode)
{
    for (int i = 0; i < count; i++)
        if (modes[i].width == mode->width && modes[i].height == mode->height &&
            modes[i].bits == mode->bits)
            return 1;
    return 0;
}

VeklMode *vekl_modes_build(const VeklModeInfo *desktop, const VeklModeInfo *listed, int count)
{
    if (count < 0)
        count = 0;
    VeklMode *modes = (VeklMode *)calloc((size_t)count + 2, sizeof(VeklMode));
    if (!modes)
        return nullptr;
    int kept = 0;
    if (desktop) {
        if (vekl_mode_depth_known(desktop->bits)) {
            vekl_log("Registry mode is %dx%dx%d@%dhz\n", desktop->width, desktop->height,
                     desktop->bits, desktop->refresh);
            modes[kept++] = VeklMode{desktop->width, desktop->height, desktop->bits};
        } else {
            vekl_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", desktop->width,
                     desktop->height, desktop->bits, desktop->refresh);
        }
    }
    for (int i = 0; i < count; i++) {
        const VeklModeInfo *m = &listed[i];
        if (!vekl_mode_depth_known(m->bits)) {
            vekl_log("Found mode %dx%dx%d@%dhz (ignored)\n", m->width, m->height, m->bits,
                     m->refresh);
            continue;
        }
        if (vekl_mode_kept(modes, kept, m))
            continue;
        vekl_log("Found mode %dx%dx%d@%dhz\n", m->width, m->height, m->bits, m->refresh);
        modes[kept++] = VeklMode{m->width, m->height, m->bits};
    }
    modes[kept] = VeklMode{0, 0, 0};
    return modes;
}

static VeklModeInfo vekl_mode_info(const SDL_DisplayMode *mode)
{
    return VeklModeInfo{mode->w, mode->h, (int)SDL_BITSPERPIXEL(mode->format),
                        mode->refresh_rate};
}

static VeklMode *vekl_modes_from_sdl(void)
{
    SDL_DisplayMode mode;
    VeklModeInfo desktop;
    int have_desktop = SDL_GetDesktopDisplayMode(0, &mode) == 0;
    if (have_desktop)
        desktop = vekl_mode_info(&mode);
    int count = SDL_GetNumDisplayModes(0);
    if (count < 0)
        count = 0;
    VeklModeInfo *listed = (VeklModeInfo *)calloc((size_t)count + 1, sizeof(VeklModeInfo));
    if (!listed)
        return nullptr;
    int n = 0;
    for (int i = 0; i < count; i++)
        if (SDL_GetDisplayMode(0, i, &mode) == 0)
            listed[n++] = vekl_mode_info(&mode);
    VeklMode *modes = vekl_modes_build(have_desktop ? &desktop : nullptr, listed, n);
    free(listed);
    return modes;
}

// The video part started to list the modes stays up for the window that
// usually follows: starting it again costs a second connection to the X
// server and its queries. The first window open takes it over.
static int modes_hold;

const VeklMode *vekl_display_modes(void)
{
    static const VeklMode no_modes[1] = {{0, 0, 0}};
    if (display_modes)
        return display_modes;
    if (!vekl_video_acquire())
        return no_modes;
    display_modes = vekl_modes_from_sdl();
    if (display_modes && !modes_hold)
        modes_hold = 1;
    else
        vekl_video_release();
    return display_modes ? display_modes : no_modes;
}

void vekl_display_modes_hand_over(void)
{
    if (modes_hold) {
        modes_hold = 0;
        vekl_video_release();
    }
}

void vekl_mode_choose(const VeklMode *modes, int width, int height, int desktop_width,
                      int desktop_height, int *out_width, int *out_height)
{
    int best = -1;
    long best_excess = 0;
    for (int i = 0; modes && modes[i].width; i++) {
        if (modes[i].width < width || modes[i].height < height)
            continue;
        long excess = (long)modes[i].width + modes[i].height - width - height;
        if (best < 0 || excess < best_excess) {
            best = i;
            best_excess = excess;
        }
    }
    *out_width = best >= 0 ? modes[best].width : desktop_width;
    *out_height = best >= 0 ? modes[best].height : desktop_height;
}
