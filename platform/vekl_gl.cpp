// vekl_gl.cpp — the OpenGL context and the frame brackets.
//
// The game draws with OpenGL 1.x and reads the extension string, so the
// context is always a compatibility one, never core. It is current on the
// main thread only. Frame begin takes the display lock and frame end gives it
// back after the swap, so the window's size and suspension cannot change in
// the middle of a frame. SDL's swap reports no failure, so frame end always
// tells the frame loop that the buffers were swapped.

#include <stdlib.h>

#include "platform/vekl_display_impl.h"

void vekl_gl_colour_sizes(int colour_bits, int rgb[3])
{
    if (colour_bits == 32)
        colour_bits = 24;
    if (colour_bits >= 24) {
        rgb[0] = rgb[1] = rgb[2] = 8;
    } else if (colour_bits == 16) {
        rgb[0] = 5;
        rgb[1] = 6;
        rgb[2] = 5;
    } else if (colour_bits == 15) {
        rgb[0] = rgb[1] = rgb[2] = 5;
    } else {
        rgb[0] = rgb[1] = rgb[2] = 1;
    }
}

static void vekl_gl_ask(int colour_bits, int alpha, int depth, int stencil, int accum)
{
    int rgb[3];
    vekl_gl_colour_sizes(colour_bits, rgb);
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, rgb[0]);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, rgb[1]);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, rgb[2]);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, alpha ? accum : 0);
}

// The window with a pixel format as close to the asked one as X offers: when
// no visual matches, the extra buffers are dropped and it is tried again.
static VeklDisplay *vekl_gl_window(const char *title, int width, int height, int flags,
                                   int alpha, int depth, int stencil, int accum)
{
    vekl_gl_ask(flags & 0xFF, alpha, depth, stencil, accum);
    VeklDisplay *display = vekl_window_open(title, width, height, flags);
    if (display || (accum == 0 && stencil == 0 && alpha == 0))
        return display;
    vekl_log("Trying again without alpha, stencil and accumulation buffers\n");
    vekl_gl_ask(flags & 0xFF, 0, depth, 0, 0);
    return vekl_window_open(title, width, height, flags);
}

VeklDisplay *vekl_gl_open(const char *title, int width, int height, int flags, int alpha_bits,
                          int depth_bits, int stencil_bits, int accum_bits)
{
    if (!vekl_video_acquire())
        return nullptr;
    VeklDisplay *display = vekl_gl_window(title, width, height, flags, alpha_bits, depth_bits,
                                          stencil_bits, accum_bits);
    vekl_video_release();
    if (!display)
        return nullptr;
    VeklGlContext *gl = (VeklGlContext *)calloc(1, sizeof(VeklGlContext));
    if (!gl) {
        vekl_error("Out of memory\n");
        vekl_window_close(display);
        return nullptr;
    }
    vekl_log("Creating OpenGL context\n");
    gl->context = SDL_GL_CreateContext(display->window);
    if (!gl->context || SDL_GL_MakeCurrent(display->window, gl->context) != 0) {
        vekl_log("Couldn't create OpenGL context\n");
        vekl_log("SDL: %s\n", SDL_GetError());
        if (gl->context)
            SDL_GL_DeleteContext(gl->context);
        free(gl);
        vekl_window_close(display);
        return nullptr;
    }
    SDL_GL_SetSwapInterval(0);
    display->gl = gl;
    SDL_GL_GetDrawableSize(display->window, &display->client_width, &display->client_height);
    return display;
}

void vekl_gl_close(VeklDisplay *display)
{
    if (!display)
        return;
    if (display->gl) {
        vekl_log("Deleting OpenGL context\n");
        SDL_GL_MakeCurrent(display->window, nullptr);
        SDL_GL_DeleteContext(display->gl->context);
        free(display->gl);
        display->gl = nullptr;
    }
    vekl_window_close(display);
}

static int vekl_window_shows_nothing(VeklDisplay *display)
{
    if (display->minimised)
        return 1;
    uint32_t flags = SDL_GetWindowFlags(display->window);
    return (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
}

VeklFrame *vekl_gl_begin_frame(VeklDisplay *display)
{
    if (!display || !display->gl || vekl_window_shows_nothing(display))
        return nullptr;
    vekl_mutex_lock(display->display_lock);
    if (display->suspended) {
        vekl_mutex_unlock(display->display_lock);
        return nullptr;
    }
    display->in_frame = 1;
    VeklFrame *frame = &display->frame;
    frame->pixels = nullptr;
    frame->width = display->client_width;
    frame->height = display->client_height;
    int width, height;
    SDL_GL_GetDrawableSize(display->window, &width, &height);
    if (width > 0 && height > 0) {
        frame->width = width;
        frame->height = height;
    }
    frame->pitch = 0;
    frame->extra = 0;
    return frame;
}

int vekl_gl_end_frame(VeklDisplay *display)
{
    if (!display || !display->gl)
        return 0;
    SDL_GL_SwapWindow(display->window);
    if (display->in_frame) {
        display->in_frame = 0;
        vekl_mutex_unlock(display->display_lock);
    }
    // Events that came in during the frame get stamped now rather than at
    // the first step, so a press and release within one frame stay apart.
    vekl_pump_messages(display);
    return 1;
}

void *vekl_gl_proc(const char *name)
{
    return SDL_GL_GetProcAddress(name);
}
