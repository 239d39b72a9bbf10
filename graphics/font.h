// font.h — the game's bitmap fonts and text drawing.
//
// A font image carries its own metrics: glyph cells are separated by pixels of
// one marker colour (the top-left pixel) along each cell row's top line and
// down column 0. The text font draws every on-screen text; the two digit fonts
// only paint riders' numbers into number-plate images. Text is laid out in
// font units: one line height is 1, x to the right, y up, in the caller's
// matrix. Every table is indexed by the byte as an unsigned char.

#pragma once

#include "resources/image.h"
#include "resources/texture.h"

enum { FONT_CHARS = 256 };

struct Font {
    TextureId texture;                 // 0 when not uploaded
    MipImage *pixels;                  // RGBA chain, null once freed
    int width, height;
    float glyphs[FONT_CHARS][4];       // s0, t0, s1, t1; t grows downward
    float advances[FONT_CHARS];        // line heights
};

extern Font font;                      // "@font.png"
extern Font numbers_font;              // "@numbers.png"
extern Font numbers_condensed_font;    // "@numbers-condensed.png"

// The characters of the text font, "!" to "~" in code order.
extern const char FONT_TEXT_CHARS[];
extern const char FONT_DIGIT_CHARS[];

// Loads the three fonts; the text font is uploaded (needs a context for a
// texture), the digit fonts keep their pixels and become the plate painter.
void font_load_all(void);
// Scans name's cells for chars in order; a missing image leaves the font empty.
void font_load(Font *f, const char *name, const char *chars);
// Scans an RGBA level already in memory (taken over: f->pixels owns it after).
void font_scan(Font *f, MipImage *pixels, int width, int height, const char *chars);
void font_free(Font *f);

// Width of text's last line in font units (text font).
float font_text_width(const char *text);
void font_draw_text(float r, float g, float b, float a, const char *text);
void font_draw_text_white(const char *text);
void font_draw_text_shadowed(float r, float g, float b, float a, const char *text);
void font_draw_text_white_shadowed(const char *text);
// Paints a digit string centred into an RGBA image (the plate painter).
void font_render_digits(unsigned char *pixels, int width, int height, float r, float g, float b,
                        float a, const char *text);

// When set, every text draw goes here instead of OpenGL (shadows included,
// as two calls): lets the HUD's texts be read back without a display.
typedef void (*FontTextHook)(float r, float g, float b, float a, const char *text);
extern FontTextHook font_text_hook;
